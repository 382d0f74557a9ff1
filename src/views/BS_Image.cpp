/*
 * Paints one stored QImage at the widget's top-left corner and re-emits mouse enter, leave, press,
 * move, release, double-click and wheel events as signals with widget-local positions. An owner
 * makes a picture with NewPicture, sized to the widget in device pixels, draws into it through
 * Picture(), and then calls SetPicture or PictureChanged to schedule a repaint. paintEvent fills
 * any strip the picture does not cover with the palette's window colour.
 */
#include "views/BS_Image.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace korvant {

TBS_Image::TBS_Image(QWidget* parent) : QWidget(parent) {
    // Tracking delivers MouseMove while no button is held, so owners can follow plain hovering.
    setMouseTracking(true);
    // Qt then skips erasing the background, so paintEvent must cover every pixel itself, which the
    // null branch and the two edge fills do.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TBS_Image::SetPicture(const QImage& image) {
    picture_ = image;
    update();
}

qreal TBS_Image::Scale() const {
    return devicePixelRatioF();
}

QImage TBS_Image::NewPicture(const QColor& colour) const {
    const qreal scale = Scale();
    // max(1, …) keeps a zero-sized widget from giving a null image; a 200x50 widget at ratio 2
    // gets a 400x100 image that paints back at 200x50.
    QImage image(QSize(std::max(1, width()), std::max(1, height())) * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(colour);
    return image;
}

void TBS_Image::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (picture_.isNull()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    painter.drawImage(QPoint(0, 0), picture_);
    // A picture narrower than the control (before the first redraw after a resize) leaves no
    // stale pixels behind.
    const QSize shown = picture_.deviceIndependentSize().toSize();
    if (shown.width() < width())
        painter.fillRect(shown.width(), 0, width() - shown.width(), height(), palette().window());
    if (shown.height() < height())
        painter.fillRect(0, shown.height(), width(), height() - shown.height(), palette().window());
}

void TBS_Image::enterEvent(QEnterEvent*) {
    emit MouseEnter();
}
void TBS_Image::leaveEvent(QEvent*) {
    emit MouseLeave();
}

void TBS_Image::mousePressEvent(QMouseEvent* event) {
    emit MousePress(event->position().toPoint(), event->button(), event->modifiers());
}
void TBS_Image::mouseMoveEvent(QMouseEvent* event) {
    emit MouseMove(event->position().toPoint(), event->buttons());
}
void TBS_Image::mouseReleaseEvent(QMouseEvent* event) {
    emit MouseRelease(event->position().toPoint(), event->button());
}
void TBS_Image::mouseDoubleClickEvent(QMouseEvent* event) {
    emit MouseDoubleClick(event->position().toPoint());
}
void TBS_Image::wheelEvent(QWheelEvent* event) {
    emit MouseWheel(event->position().toPoint(), event->angleDelta().y());
    event->accept();
}

} // namespace korvant
