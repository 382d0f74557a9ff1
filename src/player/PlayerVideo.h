// The video outputs inside the video panel: our software output painting pictures with QPainter
// and our OpenGL output drawing them as textures. Both are given the visible part of the picture
// (PlayerVideoZoom.h) and take pictures on the main thread only.
#pragma once

#include "player/PlayerVideoZoom.h"

#include <QImage>
#include <QOpenGLWidget>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

namespace korvant {

enum class TVideoRenderer { Simple, Software, OpenGL };

// What one output shows: the picture, the part of it in view, the mode and the flips.
struct TVideoView {
    QImage Picture;
    QRectF Source{QPointF(0, 0), QPointF(1, 1)};
    TZoomMode Mode = TZoomMode::Letterbox;
    bool FlipV = false;
    bool FlipH = false;
};

// Paints the view into `target`: kept in aspect (Letterbox), stretched, stretched
// non-linearly (the middle keeps its aspect), or the visible part filling it (Custom, Pan and Scan).
void PaintVideoView(class QPainter& painter, const QRect& target, const TVideoView& view);

class IVideoOutput {
public:
    virtual ~IVideoOutput() = default;
    virtual QWidget* Widget() = 0;
    virtual void ShowView(const TVideoView& view) = 0;
    virtual const TVideoView& View() const = 0;
    // The native window a GStreamer sink draws into; 0 when we paint the pictures ourselves.
    virtual uintptr_t WindowHandle() { return 0; }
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

class TVideoOutputOpenGL : public QOpenGLWidget, public IVideoOutput {
public:
    explicit TVideoOutputOpenGL(QWidget* parent);
    QWidget* Widget() override { return this; }
    void ShowView(const TVideoView& view) override;
    const TVideoView& View() const override { return view_; }
    // Whether this machine can make an OpenGL context at all (the start-up probe).
    static bool Available();

protected:
    void paintGL() override;

private:
    TVideoView view_;
};

// A plain native window GStreamer's own X11 sink draws into; we paint nothing there. It keeps
// the view only so the window can place it like the other outputs.
class TVideoOutputOverlay : public QWidget, public IVideoOutput {
public:
    explicit TVideoOutputOverlay(QWidget* parent);
    QWidget* Widget() override { return this; }
    void ShowView(const TVideoView& view) override { view_ = view; }
    const TVideoView& View() const override { return view_; }
    uintptr_t WindowHandle() override;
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
IVideoOutput* CreateVideoOutput(TVideoRenderer renderer, QWidget* parent);

} // namespace korvant
