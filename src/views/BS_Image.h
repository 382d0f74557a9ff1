// The picture control of the gauges, the seek strip and the graph strips: it shows one picture
// at the control's size (sharp on high-density screens) and reports the mouse to its owner.
#pragma once

#include <QImage>
#include <QWidget>

namespace korvant {

class TBS_Image : public QWidget {
    Q_OBJECT
public:
    explicit TBS_Image(QWidget* parent = nullptr);

    // The picture shown; its device-independent size is the control's size once painted into.
    QImage& Picture() { return picture_; }
    const QImage& Picture() const { return picture_; }
    void SetPicture(const QImage& image);
    // Device pixels per control pixel for new pictures.
    qreal Scale() const;
    // A new blank picture of the control's current size.
    QImage NewPicture(const QColor& colour = Qt::white) const;
    // Shows what was painted into the picture.
    void PictureChanged() { update(); }

signals:
    void MouseEnter();
    void MouseLeave();
    void MousePress(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void MouseMove(QPoint pos, Qt::MouseButtons buttons);
    void MouseRelease(QPoint pos, Qt::MouseButton button);
    void MouseDoubleClick(QPoint pos);
    // angleDelta in eighths of a degree: one wheel step is 120.
    void MouseWheel(QPoint pos, int angleDelta);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QImage picture_;
};

} // namespace korvant
