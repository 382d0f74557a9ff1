// The picture in the video panel: the output of the renderer item, the zoom modes and commands,
// panning a Custom-zoomed picture, full screen with the bottom panel at the lower edge, the
// cursor hidden while playing, and saving the frame or the window as a JPEG.
#include "infra/Translate.h"
#include "infra/Utils.h"
#include "player/video/FrameCapture.h"
#include "player/video/VideoOutput.h"
#include "player/window/ControlPanel.h"
#include "player/window/FormMain.h"
#include "views/ViewText.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace korvant {

namespace {

const char* const ZoomModeItems[] = {"N_VideoZoom_Custom", "N_VideoZoom_Letterbox", "N_VideoZoom_PanAndScan",
                                     "N_VideoZoom_Stretch", "N_VideoZoom_NotLinear"};

// Seconds of a picture's timeline to a row's offset: milliseconds from the entry's start.
int64_t OffsetMs(const TOpenEntry* entry, double position) {
    return entry ? entry->Timeline.MsAt(position) : -1;
}

} // namespace

void TFormMain::CreateChosenVideoOutput() {
    TVideoOutputKind renderer = TVideoOutputKind::Software;
    if (menus_.Action(TMenuItem::N_Playback_Renderer_EVR)->isChecked()) {
        // No OpenGL context (a remote or headless display): the software output instead.
        if (TVideoOutputOpenGL::Available()) {
            renderer = TVideoOutputKind::OpenGL;
        } else {
            SetMenuItemChecked(*menus_.Action(TMenuItem::N_Playback_Renderer_WMR), true);
        }
    } else if (menus_.Action(TMenuItem::N_Playback_Renderer_NUL)->isChecked()) {
        // GStreamer's own sink needs an X11 window; elsewhere (Wayland, offscreen) the software output.
        if (!TVideoOutputGstSink::SinkName().empty()) {
            renderer = TVideoOutputKind::GstSink;
        } else {
            SetMenuItemChecked(*menus_.Action(TMenuItem::N_Playback_Renderer_WMR), true);
        }
    }
    // The old output goes only after the sink was given the new window: a sink left drawing
    // into a destroyed window would take the program down.
    IVideoOutput* previous = videoOutput_;
    videoOutput_ = CreateVideoOutput(renderer, panelVideo_);
    QWidget* output = videoOutput_->Widget();
    output->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(output, &QWidget::customContextMenuRequested, this,
            [this, output](QPoint at) { popupVideo_->popup(output->mapToGlobal(at)); });
    if (auto* overlay = dynamic_cast<TVideoOutputGstSink*>(videoOutput_)) {
        overlay->OnExpose = [this, overlay] {
            if (core_->Playback() != nullptr)
                core_->Playback()->PlaceVideoWindow(0, 0, overlay->width(), overlay->height());
        };
        if (core_->Playback() != nullptr)
            core_->Playback()->SetVideoWindow(TVideoOutputGstSink::SinkName(), overlay->WindowHandle());
    } else if (core_->Playback() != nullptr) {
        core_->Playback()->SetVideoWindow({}, 0);
    }
    if (previous != nullptr) {
        output->setCursor(previous->Widget()->cursor());
        delete previous->Widget();
    }
    output->show();
    menus_.Action(TMenuItem::N_VideoZoom_NotLinear)->setEnabled(renderer == TVideoOutputKind::OpenGL);
    // The sink neither flips nor stretches non-linearly; both our outputs flip.
    menus_.Action(TMenuItem::N_VideoZoom_FlipV)->setEnabled(renderer != TVideoOutputKind::GstSink);
    menus_.Action(TMenuItem::N_VideoZoom_FlipH)->setEnabled(renderer != TVideoOutputKind::GstSink);
    if (!restoring_) ApplyLanguage(); // the disabled item says which output it needs
    ApplyVideoZoom();
}

void TFormMain::ChangeVideoOutput() {
    const int row = OpenedRow();
    const bool active = core_->Playback()->Active();
    const TMediaTime position = core_->Position();
    if (active) StopPlayback();
    CreateChosenVideoOutput();
    if (active && row >= 0) {
        OpenRecording(row, false);
        SeekTo(position);
    }
}

void TFormMain::ShowFrame() {
    std::shared_ptr<const TVideoFrame> frame = core_->Playback()->TakeFrame();
    if (!frame || frame->Data == nullptr || frame->Width <= 0) return;
    // An output painting BGRx may still meet a YUV picture of the previous output.
    if (!videoOutput_->TakesYuv() && frame->Format != TPixelFormat::BGRx) {
        frame = FrameAsBgrx(frame);
        if (!frame) return;
    }
    frame_ = frame;
    const QSize size =
        frame->Full ? QSize(frame->Full->Width, frame->Full->Height) : QSize(frame->Width, frame->Height);
    if (size != pictureSize_) {
        pictureSize_ = size;
        ApplyVideoZoom();
    } else {
        TVideoView view = videoOutput_->View();
        SetViewPicture(view);
        videoOutput_->ShowView(view);
    }
}

void TFormMain::SetViewPicture(TVideoView& view) const {
    view.Frame = frame_;
    view.PictureSize = pictureSize_;
    view.Picture = QImage();
    if (frame_ && frame_->Format == TPixelFormat::BGRx) {
        // The picture keeps the frame alive instead of copying it.
        auto* holder = new std::shared_ptr<const TVideoFrame>(frame_);
        view.Picture = QImage(
            frame_->Data, frame_->Width, frame_->Height, frame_->Stride, QImage::Format_RGB32,
            [](void* info) { delete static_cast<std::shared_ptr<const TVideoFrame>*>(info); }, holder);
    }
}

void TFormMain::ApplyVideoZoom(TZoomCommand command, int percent) {
    if (videoOutput_ == nullptr) return;
    for (int i = 0; i < 5; ++i) {
        if (menus_.Action(ZoomModeItems[i])->isChecked()) videoZoom_.Mode = static_cast<TZoomMode>(i);
    }
    // A mode the output cannot draw is placed as Letterbox.
    if (videoZoom_.Mode == TZoomMode::NotLinear &&
        !menus_.Action(TMenuItem::N_VideoZoom_NotLinear)->isEnabled())
        videoZoom_.Mode = TZoomMode::Letterbox;
    videoZoom_.FlipV = menus_.Action(TMenuItem::N_VideoZoom_FlipV)->isChecked();
    videoZoom_.FlipH = menus_.Action(TMenuItem::N_VideoZoom_FlipH)->isChecked();
    const QRect panel = panelVideo_->contentsRect();
    ApplyZoomCommand(videoZoom_, command, pictureSize_, panel.size(), 2.0, percent);
    if (command != TZoomCommand::None) {
        SetMenuItemChecked(*menus_.Action(ZoomModeItems[static_cast<int>(videoZoom_.Mode)]), true);
    }
    QAction* custom = menus_.Action(TMenuItem::N_VideoZoom_Custom);
    custom->setText(CustomZoomCaption(custom->text(), videoZoom_));
    placement_ = PlaceVideo(videoZoom_, pictureSize_, panel);
    TVideoView view;
    SetViewPicture(view);
    view.Source = placement_.Source;
    view.Mode = videoZoom_.Mode;
    view.FlipV = videoZoom_.FlipV;
    view.FlipH = videoZoom_.FlipH;
    QWidget* output = videoOutput_->Widget();
    if (!placement_.VisibleRect.isEmpty()) output->setGeometry(placement_.VisibleRect);
    videoOutput_->ShowView(view);
    // The software output is given pictures GStreamer scaled to the size the whole picture is
    // shown at, so it paints them without scaling.
    if (core_->Playback() != nullptr) {
        const QSize scaled =
            videoOutput_->TakesYuv() ? QSize() : ScaledPictureSize(placement_.VideoRect.size(), pictureSize_);
        core_->Playback()->SetPictureSize(scaled.width(), scaled.height());
    }
    if (const uintptr_t handle = videoOutput_->WindowHandle(); handle != 0 && core_->Playback() != nullptr) {
        // The window changes when the panel moves in and out of full screen: bind it again.
        core_->Playback()->SetVideoWindow(TVideoOutputGstSink::SinkName(), handle);
        core_->Playback()->PlaceVideoWindow(0, 0, output->width(), output->height());
    }
}

void TFormMain::ResetVideoZoom() {
    videoZoom_.Zoom = 1.0;
    videoZoom_.PanX = videoZoom_.PanY = 0.5;
    if (menus_.Action(TMenuItem::N_VideoZoom_Custom)->isChecked())
        SetMenuItemChecked(*menus_.Action(TMenuItem::N_VideoZoom_Letterbox), true);
    frame_.reset();
    pictureSize_ = QSize();
    ApplyVideoZoom();
}

void TFormMain::SelectZoomMode(QAction& item) {
    if (!item.isVisible()) return;
    ApplyVideoZoom();
}

void TFormMain::CustomZoomDialog() {
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, Tr("Mes_CustomZoomTitle"), Tr("Mes_CustomZoomText") + ":",
                              QLineEdit::Normal, QString::number(videoZoom_.Zoom * 100, 'g', 6), &ok);
    if (!ok) return;
    videoZoom_.Zoom = ParseZoomPercent(text) / 100;
    SetMenuItemChecked(*menus_.Action(TMenuItem::N_VideoZoom_Custom), true);
    ApplyVideoZoom();
}

bool TFormMain::FullScreenShown() const {
    return fullScreen_ != nullptr && fullScreen_->isVisible();
}

void TFormMain::ToggleFullScreen() {
    if (fullScreen_ == nullptr) {
        fullScreen_ = new QWidget(this, Qt::Window | Qt::FramelessWindowHint);
        fullScreen_->setObjectName("FormFullScreen");
        auto* layout = new QVBoxLayout(fullScreen_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        mouseHideTimer_ = new QTimer(this);
        mouseHideTimer_->setObjectName("TimerMouseHide");
        mouseHideTimer_->setSingleShot(true);
        mouseHideTimer_->setInterval(2000);
        connect(mouseHideTimer_, &QTimer::timeout, this,
                [this] { videoOutput_->Widget()->setCursor(Qt::BlankCursor); });
    }
    fullScreen_->setWindowTitle(Tr("N_FullScreen") + " - KORVANT PLAYER");
    if (!FullScreenShown()) {
        const QList<int> sizes = splitterBottom_->sizes();
        fullScreen_->setProperty("splitterSizes", QVariant::fromValue(sizes));
        fullScreen_->layout()->addWidget(panelVideo_);
        panelVideo_->setFrameShape(QFrame::NoFrame);
        if (QScreen* screen = this->screen()) fullScreen_->setGeometry(screen->geometry());
        fullScreen_->showFullScreen();
    } else {
        if (panelBottom_->parentWidget() == fullScreen_) splitterBottom_->insertWidget(1, panelBottom_);
        splitterBottom_->insertWidget(0, panelVideo_);
        panelVideo_->setFrameShape(QFrame::Panel);
        fullScreen_->hide();
        splitterBottom_->setSizes(fullScreen_->property("splitterSizes").value<QList<int>>());
        if (isMinimized()) showNormal();
        activateWindow();
    }
    panelVideo_->show();
    // A native window stays behind in the window it was shown in: the sink gets a new one.
    if (videoOutput_->WindowHandle() != 0) CreateChosenVideoOutput();
    videoOutput_->Widget()->unsetCursor();
    ApplyVideoZoom();
    SyncTick();
}

bool TFormMain::VideoMouseEvent(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && watched->isWidgetType() && core_->Playback()->Active() &&
        controlPanel_->isAncestorOf(static_cast<QWidget*>(watched)) && watched != controlPanel_->Volume()) {
        // Over the control panel: while playing a jump (up back, down forward) without the
        // jump pause; while paused a frame forward (down) or a second back (up).
        const int steps = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
        if (steps == 0) return true;
        if (core_->Playback()->Playing()) {
            core_->JumpGuard().Clear();
            Jump(steps > 0 ? -1 : 1);
        } else if (steps < 0) {
            StepFrame();
        } else {
            BackFrames();
        }
        return true;
    }
    const bool inVideo = watched == panelVideo_ || (videoOutput_ && watched == videoOutput_->Widget());
    if (!inVideo && watched != fullScreen_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::MiddleButton) {
            ToggleFullScreen();
            return true;
        }
        if (mouse->button() != Qt::LeftButton) return false;
        if (videoZoom_.Mode == TZoomMode::Custom && !panning_) {
            panning_ = true;
            panCursor_ = mouse->globalPosition().toPoint();
        } else if (menus_.Action(TMenuItem::N_Playback_PauseOnClick)->isChecked() &&
                   core_->Playback()->Active()) {
            PlayPause(!core_->Playing());
        }
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
        // With pause on click the two clicks already toggled play.
        if (menus_.Action(TMenuItem::N_Playback_PauseOnClick)->isChecked()) {
            if (core_->Playback()->Active()) PlayPause(!core_->Playing());
            return true;
        }
        ToggleFullScreen();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (FullScreenShown()) {
            const int y = panelVideo_->mapFromGlobal(mouse->globalPosition().toPoint()).y();
            const int height = panelVideo_->height();
            if (y >= height - 3 && panelBottom_->parentWidget() != fullScreen_) {
                fullScreen_->layout()->addWidget(panelBottom_);
            } else if (y < height - 50 && panelBottom_->parentWidget() == fullScreen_) {
                splitterBottom_->insertWidget(1, panelBottom_);
            }
        }
        if (panning_ && placement_.VideoRect.width() > 0 && placement_.VideoRect.height() > 0) {
            const QPoint now = mouse->globalPosition().toPoint();
            if (now != panCursor_) {
                videoZoom_.PanX += double(now.x() - panCursor_.x()) / placement_.VideoRect.width();
                videoZoom_.PanY += double(now.y() - panCursor_.y()) / placement_.VideoRect.height();
                panCursor_ = now;
                ApplyVideoZoom();
            }
        }
        if (videoOutput_) videoOutput_->Widget()->unsetCursor();
        if (mouseHideTimer_) {
            mouseHideTimer_->stop();
            if (core_->Playing()) mouseHideTimer_->start();
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (panning_) {
            panning_ = false;
            ApplyVideoZoom();
        }
        return false;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int steps = wheel->angleDelta().y() / 120;
        if (steps == 0 || !core_->Playback()->Active()) return false;
        for (int i = 0; i < std::abs(steps); ++i) {
            ApplyZoomCommand(videoZoom_, steps > 0 ? TZoomCommand::In : TZoomCommand::Out, pictureSize_,
                             panelVideo_->contentsRect().size(), 1.2);
        }
        SetMenuItemChecked(*menus_.Action(ZoomModeItems[static_cast<int>(videoZoom_.Mode)]), true);
        ApplyVideoZoom();
        return true;
    }
    case QEvent::Resize:
        if (watched == panelVideo_) ApplyVideoZoom();
        return false;
    case QEvent::Close:
        if (watched == fullScreen_) close();
        return false;
    default:
        return false;
    }
}

void TFormMain::SaveCurrentFrame(bool window) {
    core_->ReadPosition();
    const TMediaTime position = core_->Position();
    if (core_->Playing()) PlayPause(false);
    // The paused picture and the window are drawn again before anything is taken.
    QApplication::processEvents();
    {
        QEventLoop wait;
        QTimer::singleShot(500, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    QApplication::processEvents();
    QImage picture;
    std::string shortName, longName;
    if (window) {
        if (FullScreenShown()) ToggleFullScreen();
        QApplication::processEvents();
        // GStreamer's sink draws past Qt: its picture is only on the screen, so the window is
        // copied from there.
        if (videoOutput_->WindowHandle() != 0 && screen() != nullptr)
            picture = screen()->grabWindow(winId()).toImage();
        // The OpenGL output draws into a window of its own, which the widgets' grab leaves out:
        // its picture is laid over the window's.
        if (auto* gl = dynamic_cast<TVideoOutputOpenGL*>(videoOutput_); gl != nullptr && picture.isNull()) {
            picture = grab().toImage();
            QPainter painter(&picture);
            painter.drawImage(gl->mapTo(this, QPoint(0, 0)), gl->Grab());
        }
        if (picture.isNull()) picture = grab().toImage();
        shortName = "Window";
        longName = "Screenshot";
    } else {
        // The decoded picture at its full size, whatever the window shows.
        // A YUV picture is converted now, only for the frame saved.
        if (auto frame = FrameAsBgrx(core_->Playback()->LastFrame()); frame && frame->Data != nullptr) {
            picture =
                QImage(frame->Data, frame->Width, frame->Height, frame->Stride, QImage::Format_RGB32).copy();
        }
        shortName = "Frame";
        longName = "Video frame";
    }
    if (picture.isNull()) return;
    const TOpenEntry* entry = core_->Entry();
    const double fraction = entry ? entry->FractionAt(position) : 0;
    TDateTime shot = entry ? entry->Timeline.ClockAt(fraction) + timeZoneShift_ : 0;
    const int64_t offset = entry ? OffsetMs(entry, fraction) : -1;
    if (!HasDate(shot)) {
        const QDateTime now = QDateTime::currentDateTime();
        shot = EncodeDateTime({now.date().year(), now.date().month(), now.date().day(), now.time().hour(),
                               now.time().minute(), now.time().second(), now.time().msec()});
    }
    const std::string proposed = CaptureFileName(shortName, shot, offset);
    const std::string description = CaptureDescription(longName, windowTitle().toStdString(), offset, shot);
    const QString chosen = ChooseJpegFile(this, QString::fromStdString(proposed));
    if (chosen.isEmpty()) return;
    std::optional<TMovingPoint> point;
    if (entry) {
        const TMovingValue value = entry->ValueAt(position);
        if (value.Exact && value.HasPoint()) point = value.Point;
    }
    if (TResult saved = SaveCapture(chosen, picture, description, shot, point); !saved) {
        ShowMessageWindow(QString::fromStdString(RenderResult(saved)), Tr("Error"), TMessageButtons::Ok,
                          TMessageIcon::Error, this);
    }
}

} // namespace korvant
