// The video outputs inside the video panel: our software output painting pictures with QPainter
// and our OpenGL output drawing them as textures. Both are given the visible part of the picture
// (VideoZoom.h) and take pictures on the main thread only.
#pragma once

#include "media/gst/PlaybackPipeline.h"
#include "player/video/VideoZoom.h"

#include <QImage>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QOpenGLShaderProgram;

namespace korvant {

enum class TVideoOutputKind { GstSink, Software, OpenGL };

// What one output shows: the picture, the part of it in view, the mode and the flips.
struct TVideoView {
    // The picture in BGRx, possibly scaled for the output; null for YUV frames.
    QImage Picture;
    // The decoded frame the picture is, or was scaled from; may be null (a bare picture).
    std::shared_ptr<const TVideoFrame> Frame;
    // The decoded picture's size, which the zoom and the aspect are reckoned in; the size of
    // Picture while empty.
    QSize PictureSize;
    QRectF Source{QPointF(0, 0), QPointF(1, 1)};
    TZoomMode Mode = TZoomMode::Letterbox;
    bool FlipV = false;
    bool FlipH = false;

    bool HasPicture() const { return !Picture.isNull() || Frame != nullptr; }
    QSize FullSize() const { return PictureSize.isValid() ? PictureSize : Picture.size(); }
};

// One piece of the picture drawn into the output: where, and which part of the picture (in
// pixels of the full-size picture). Letterbox, Custom, Pan and Scan and Stretch give one piece,
// the non-linear stretch three. Flips are left to the output.
struct TVideoPiece {
    QRectF Target;
    QRectF Source;
};
std::vector<TVideoPiece> VideoPieces(const QRect& target, const TVideoView& view);

// Paints the view into `target`: kept in aspect (Letterbox), stretched, stretched
// non-linearly (the middle keeps its aspect), or the visible part filling it (Custom, Pan and Scan).
void PaintVideoView(class QPainter& painter, const QRect& target, const TVideoView& view);

// The size the software output wants pictures scaled to when the whole picture is shown at
// `shown`: that size while it is smaller than the decoded one, else empty (the decoded size).
QSize ScaledPictureSize(QSize shown, QSize decoded);

class IVideoOutput {
public:
    virtual ~IVideoOutput() = default;
    virtual QWidget* Widget() = 0;
    virtual void ShowView(const TVideoView& view) = 0;
    virtual const TVideoView& View() const = 0;
    // The native window a GStreamer sink draws into; 0 when we paint the pictures ourselves.
    virtual uintptr_t WindowHandle() { return 0; }
    // Whether the output takes the decoder's YUV planes as they are; else BGRx pictures scaled
    // to its size.
    virtual bool TakesYuv() const { return false; }
};

class TVideoOutputSoftware : public QWidget, public IVideoOutput {
public:
    explicit TVideoOutputSoftware(QWidget* parent);
    QWidget* Widget() override { return this; }
    void ShowView(const TVideoView& view) override;
    const TVideoView& View() const override { return view_; }

protected:
    void paintEvent(class QPaintEvent* event) override;

private:
    TVideoView view_;
};

// The window the OpenGL output draws into: its own surface, so a picture is drawn and put on
// the screen in one pass, without composing the main window.
class TVideoWindowGL : public QOpenGLWindow, protected QOpenGLFunctions {
public:
    explicit TVideoWindowGL(QWidget* owner);
    ~TVideoWindowGL() override;
    void ShowView(const TVideoView& view);

protected:
    void initializeGL() override;
    void paintGL() override;
    // Mouse, wheel and menu events belong to the output widget, where the main window watches.
    bool event(QEvent* event) override;

private:
    // Loads the view's planes into the textures when they changed; the program's mode.
    int Upload();
    void UploadPlane(int index, int width, int height, int bytesPerPixel, int stride, const uint8_t* data);

    QWidget* owner_;
    TVideoView view_;
    std::unique_ptr<QOpenGLShaderProgram> program_;
    GLuint textures_[3] = {0, 0, 0};
    QSize textureSizes_[3];
    // What the textures hold: the frame or the picture's key, and the program's mode for it.
    std::weak_ptr<const TVideoFrame> uploadedFrame_;
    qint64 uploadedPicture_ = 0;
    int mode_ = -1;
    bool rowLength_ = true; // the context can upload rows with padding in one go
};

// Draws the decoder's planes as textures, converted to RGB by a shader.
class TVideoOutputOpenGL : public QWidget, public IVideoOutput {
public:
    explicit TVideoOutputOpenGL(QWidget* parent);
    QWidget* Widget() override { return this; }
    void ShowView(const TVideoView& view) override;
    const TVideoView& View() const override { return view_; }
    bool TakesYuv() const override { return true; }
    // The picture as it is on the screen (the window's screenshot).
    QImage Grab();
    // Whether this machine can make an OpenGL context at all (the start-up probe).
    static bool Available();

protected:
    bool event(QEvent* event) override;

private:
    TVideoView view_;
    TVideoWindowGL* window_;
};

// A plain native window GStreamer's own X11 sink draws into; we paint nothing there. It keeps
// the view only so the window can place it like the other outputs.
class TVideoOutputGstSink : public QWidget, public IVideoOutput {
public:
    explicit TVideoOutputGstSink(QWidget* parent);
    QWidget* Widget() override { return this; }
    void ShowView(const TVideoView& view) override { view_ = view; }
    const TVideoView& View() const override { return view_; }
    uintptr_t WindowHandle() override;
    // The sink draws; our pictures only give the size and the frame saved, so none is converted.
    bool TakesYuv() const override { return true; }
    QPaintEngine* paintEngine() const override { return nullptr; }
    // Called when the window must be drawn again (uncovered): the sink redraws its last picture.
    std::function<void()> OnExpose;
    // The sink this display allows ("xvimagesink", else "ximagesink"); empty where there is none
    // or the platform is not X11 (Wayland, offscreen).
    static const std::string& SinkName();

protected:
    void paintEvent(class QPaintEvent* event) override;

private:
    TVideoView view_;
};

// The output of a renderer item; OpenGL falls back to software without a context, and the
// simple item is GStreamer's sink where the display allows it, else the software output too.
IVideoOutput* CreateVideoOutput(TVideoOutputKind renderer, QWidget* parent);

} // namespace korvant
