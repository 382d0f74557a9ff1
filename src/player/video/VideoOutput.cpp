/*
 * Draws a TVideoView into one of three outputs. VideoPieces maps the view's fractional Source
 * rectangle and zoom mode to pairs of target and source rectangles, in pixels of the decoded
 * picture; the software output paints those pieces with QPainter through PaintVideoView, while the
 * OpenGL window uploads the frame's YUV planes or a BGRx picture into textures and draws the same
 * pieces as textured triangles, converting colour in a shader. The GStreamer output only hands its
 * native window to a sink and forwards expose events. Each output copies the view on ShowView and
 * draws it on its next paint; CreateVideoOutput picks one, falling back to software.
 */
#include "player/video/VideoOutput.h"

#include "media/gst/PlaybackPipeline.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QRegion>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace korvant {

namespace {

QRectF SourcePixels(const TVideoView& view, QSizeF size) {
    const double w = size.width(), h = size.height();
    // Source is in fractions of the picture; an edge below 1 gets one extra pixel and the result
    // is clipped to the picture. For Source (0.25,0.25)-(0.5,0.5) on 1920x1080: x runs 480 to 961,
    // y 270 to 541.
    return QRectF(QPointF(view.Source.left() * w, view.Source.top() * h),
                  QPointF((view.Source.right() * w) + (view.Source.right() >= 1 ? 0 : 1),
                          (view.Source.bottom() * h) + (view.Source.bottom() >= 1 ? 0 : 1)))
        .intersected(QRectF(0, 0, w, h));
}

// The largest rectangle of the picture's aspect centred in `area`.
QRectF FitInside(QSizeF picture, const QRectF& area) {
    // A 1920x1080 picture in an 800x600 area becomes 800x450, placed 75 pixels from the top.
    picture.scale(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center().x() - picture.width() / 2, area.center().y() - picture.height() / 2,
                  picture.width(), picture.height());
}

// Gives an output a window of its own on X11; elsewhere (offscreen, Wayland) it stays a plain
// widget of the main window.
void OwnNativeWindow(QWidget& output) {
    // WA_DontCreateNativeAncestors keeps the parents from being made native along with the output.
    if (QGuiApplication::platformName() != "xcb") return;
    output.setAttribute(Qt::WA_NativeWindow, true);
    output.setAttribute(Qt::WA_DontCreateNativeAncestors, true);
}

} // namespace

std::vector<TVideoPiece> VideoPieces(const QRect& target, const TVideoView& view) {
    const QSize full = view.FullSize();
    // An empty picture size, target or visible part gives no pieces, which callers draw as black.
    if (full.isEmpty() || target.isEmpty()) return {};
    const QRectF source = SourcePixels(view, QSizeF(full));
    if (source.isEmpty()) return {};
    const QRectF area(target);
    switch (view.Mode) {
    case TZoomMode::Letterbox:
        return {{FitInside(source.size(), area), source}};
    case TZoomMode::NotLinear: {
        // The middle 60% of the picture keeps its aspect at the panel's height; the sides
        // take what is left, stretched.
        const double scale = area.height() / source.height();
        // For a 1600x900 source in a 1200x600 area: scale 0.667, middle 640 wide, sides 280 each,
        // drawn from 320-pixel strips at each edge while the middle shows the remaining 960 source
        // pixels.
        const double middle = source.width() * 0.6 * scale;
        // Falls back when the middle alone would fill the width, or when the whole picture at
        // panel height already fits.
        if (middle >= area.width() || area.width() <= source.width() * scale) {
            // No room to widen: kept in aspect, as in Letterbox.
            return {{FitInside(source.size(), area), source}};
        }
        const double side = (area.width() - middle) / 2;
        const double srcSide = source.width() * 0.2;
        return {
            {QRectF(area.left(), area.top(), side, area.height()),
             QRectF(source.left(), source.top(), srcSide, source.height())},
            {QRectF(area.left() + side, area.top(), middle, area.height()),
             QRectF(source.left() + srcSide, source.top(), source.width() - 2 * srcSide, source.height())},
            {QRectF(area.right() - side, area.top(), side, area.height()),
             QRectF(source.right() - srcSide, source.top(), srcSide, source.height())}};
    }
    default:
        // Stretch, Custom and Pan and Scan draw the chosen Source over the whole target; the zoom
        // has already picked Source.
        return {{area, source}};
    }
}

void PaintVideoView(QPainter& painter, const QRect& target, const TVideoView& view) {
    const std::vector<TVideoPiece> pieces =
        view.Picture.isNull() ? std::vector<TVideoPiece>{} : VideoPieces(target, view);
    if (pieces.empty()) {
        painter.fillRect(target, Qt::black);
        return;
    }
    // Pieces are reckoned on the decoded picture; the picture may be scaled from it.
    const QSize full = view.FullSize();
    // Picture may be smaller than the decoded size: 960x540 against 1920x1080 gives sx = sy = 0.5,
    // so pieces are scaled into the picture's own pixels.
    const double sx = double(view.Picture.width()) / full.width();
    const double sy = double(view.Picture.height()) / full.height();
    auto inPicture = [&](const QRectF& r) {
        return QRectF(r.left() * sx, r.top() * sy, r.width() * sx, r.height() * sy);
    };
    if (pieces.size() == 1 && !view.FlipV && !view.FlipH) {
        // A picture scaled to the place it fills is copied as it is: no filtering per pixel.
        // (A pixel of rounding either way is not worth a scaling pass.)
        const QRect from = inPicture(pieces[0].Source).toRect();
        const QRect to(pieces[0].Target.toRect().topLeft(), from.size());
        const QSizeF wanted = pieces[0].Target.size();
        // Only within one pixel of the target's size is the picture blitted unscaled at the
        // target's corner; the rest of the target is filled black bar by bar, so the picture
        // itself is never overdrawn.
        if (std::abs(wanted.width() - from.width()) <= 1 && std::abs(wanted.height() - from.height()) <= 1) {
            for (const QRect& bar : QRegion(target).subtracted(QRegion(to)))
                painter.fillRect(bar, Qt::black);
            painter.drawImage(to.topLeft(), view.Picture, from);
            return;
        }
    }
    // Slow path: the whole target is cleared, then each piece is drawn scaled with smooth
    // filtering; save and restore keep the flip and the hint off the caller's painter.
    painter.fillRect(target, Qt::black);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Flips mirror the whole target around its centre.
    if (view.FlipV || view.FlipH) {
        // Translating to the centre, scaling by -1 and translating back mirrors around the
        // target's centre instead of its origin.
        painter.translate(target.center());
        painter.scale(view.FlipH ? -1 : 1, view.FlipV ? -1 : 1);
        painter.translate(-target.center());
    }
    for (const TVideoPiece& piece : pieces)
        painter.drawImage(piece.Target, view.Picture, inPicture(piece.Source));
    painter.restore();
}

QSize ScaledPictureSize(QSize shown, QSize decoded) {
    if (shown.isEmpty() || decoded.isEmpty()) return {};
    // A size is returned only when smaller than the decoded one in both directions: 1280x720
    // against 1920x1080 gives 1280x720, while 1920x800 gives an empty size because the width is
    // not smaller.
    if (shown.width() >= decoded.width() || shown.height() >= decoded.height()) return {};
    return shown;
}

TVideoOutputSoftware::TVideoOutputSoftware(QWidget* parent) : QWidget(parent) {
    setObjectName("VideoOutput");
    // A window of its own: a new picture is put on the screen alone, without composing the
    // whole main window again (the map's browser makes that an OpenGL pass).
    OwnNativeWindow(*this);
    // PaintVideoView covers every pixel of the rectangle, black or picture, so Qt need not clear
    // behind it.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMouseTracking(true);
}

void TVideoOutputSoftware::ShowView(const TVideoView& view) {
    view_ = view;
    // Only schedules a repaint; the copied view is drawn in paintEvent.
    update();
}

void TVideoOutputSoftware::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintVideoView(painter, rect(), view_);
}

namespace {

// Mode 0 draws an RGB texture; 1 converts three planes (I420), 2 a luma and an interleaved
// chroma plane (NV12, chroma as luminance and alpha).
const char* const VertexShader = R"(
attribute vec2 position;
attribute vec2 texcoord;
varying vec2 coord;
void main() {
    coord = texcoord;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

// Mode 0 ignores matrix and offset; the YUV modes subtract offset before the matrix and clamp the
// result to 0..1. For NV12 the chroma texture is luminance-alpha, so U is read from red and V from
// alpha.
const char* const FragmentShader = R"(
#ifdef GL_ES
precision mediump float;
#endif
varying vec2 coord;
uniform sampler2D plane0;
uniform sampler2D plane1;
uniform sampler2D plane2;
uniform int mode;
uniform mat3 matrix;
uniform vec3 offset;
void main() {
    if (mode == 0) {
        gl_FragColor = vec4(texture2D(plane0, coord).rgb, 1.0);
        return;
    }
    vec3 yuv;
    yuv.x = texture2D(plane0, coord).r;
    if (mode == 1) {
        yuv.y = texture2D(plane1, coord).r;
        yuv.z = texture2D(plane2, coord).r;
    } else {
        vec4 uv = texture2D(plane1, coord);
        yuv.y = uv.r;
        yuv.z = uv.a;
    }
    gl_FragColor = vec4(clamp(matrix * (yuv - offset), 0.0, 1.0), 1.0);
}
)";

// YUV to RGB as GStreamer converts for the software output: BT.601 or BT.709, studio or full
// levels.
QMatrix3x3 YuvMatrix(bool bt709, bool fullRange) {
    // kr and kb are the luma weights of the chosen standard; studio levels stretch luma by 255/219
    // and chroma by 255/224.
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
    const double ys = fullRange ? 1.0 : 255.0 / 219.0, cs = fullRange ? 1.0 : 255.0 / 224.0;
    const double rv = 2 * (1 - kr), bu = 2 * (1 - kb);
    // Rows are red, green and blue: red adds V, blue adds U, green subtracts both. BT.601 at
    // studio levels gives about 1.164 for Y, 1.596 for V in red and 2.017 for U in blue.
    const float rows[9] = {float(ys),
                           0.0f,
                           float(cs * rv), //
                           float(ys),
                           float(-cs * bu * kb / kg),
                           float(-cs * rv * kr / kg), //
                           float(ys),
                           float(cs * bu),
                           0.0f};
    return QMatrix3x3(rows);
}

} // namespace

// The container takes ownership of window_, and the zero-margin layout makes the window cover the
// widget exactly, so its coordinates match the widget's.
TVideoOutputOpenGL::TVideoOutputOpenGL(QWidget* parent) : QWidget(parent), window_(new TVideoWindowGL(this)) {
    setObjectName("VideoOutput");
    setMouseTracking(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(QWidget::createWindowContainer(window_, this));
}

void TVideoOutputOpenGL::ShowView(const TVideoView& view) {
    view_ = view;
    // view_ is kept here too, so View() answers without asking the window.
    window_->ShowView(view);
}

QImage TVideoOutputOpenGL::Grab() {
    return window_->grabFramebuffer();
}

bool TVideoOutputOpenGL::event(QEvent* event) {
    // The cursor shown over the picture is the drawing window's.
    if (event->type() == QEvent::CursorChange) window_->setCursor(cursor());
    return QWidget::event(event);
}

// NoPartialUpdate means each paintGL redraws the whole window, which paintGL does by clearing
// first.
TVideoWindowGL::TVideoWindowGL(QWidget* owner) : QOpenGLWindow(NoPartialUpdate), owner_(owner) {}

TVideoWindowGL::~TVideoWindowGL() {
    // No program means initializeGL never ran, so no textures exist; otherwise the context must be
    // current to delete them.
    if (program_ == nullptr) return;
    makeCurrent();
    glDeleteTextures(3, textures_);
    program_.reset();
    doneCurrent();
}

void TVideoWindowGL::ShowView(const TVideoView& view) {
    view_ = view;
    update();
}

bool TVideoWindowGL::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The positions are the window's, which coincide with the owner's because the window fills
        // it; the copy is sent synchronously and the original is consumed.
        QMouseEvent copy(mouse->type(), mouse->position(), mouse->scenePosition(), mouse->globalPosition(),
                         mouse->button(), mouse->buttons(), mouse->modifiers());
        QCoreApplication::sendEvent(owner_, &copy);
        return true;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        QWheelEvent copy(wheel->position(), wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                         wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted());
        QCoreApplication::sendEvent(owner_, &copy);
        return true;
    }
    case QEvent::ContextMenu: {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        QContextMenuEvent copy(menu->reason(), menu->pos(), menu->globalPos(), menu->modifiers());
        QCoreApplication::sendEvent(owner_, &copy);
        return true;
    }
    default:
        return QOpenGLWindow::event(event);
    }
}

void TVideoWindowGL::initializeGL() {
    initializeOpenGLFunctions();
    program_ = std::make_unique<QOpenGLShaderProgram>();
    program_->addShaderFromSourceCode(QOpenGLShader::Vertex, VertexShader);
    program_->addShaderFromSourceCode(QOpenGLShader::Fragment, FragmentShader);
    // Attribute locations are bound before linking so they match the indices 0 and 1 used in
    // paintGL.
    program_->bindAttributeLocation("position", 0);
    program_->bindAttributeLocation("texcoord", 1);
    // A failed link is only logged; paintGL then leaves the window black.
    if (!program_->link()) qWarning("video output: %s", qPrintable(program_->log()));
    glGenTextures(3, textures_);
    for (GLuint texture : textures_) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    QOpenGLContext* context = QOpenGLContext::currentContext();
    // Desktop OpenGL and OpenGL ES 3 support GL_UNPACK_ROW_LENGTH; ES 2 does not, which sends
    // padded rows through the row-by-row path.
    rowLength_ = !context->isOpenGLES() || context->format().majorVersion() >= 3;
    // Fresh textures have no storage, so the recorded sizes and the upload cache are cleared to
    // force allocation and a full upload on the next paint.
    for (QSize& size : textureSizes_)
        size = QSize();
    uploadedFrame_.reset();
    uploadedPicture_ = 0;
    mode_ = -1;
}

void TVideoWindowGL::UploadPlane(int index, int width, int height, int bytesPerPixel, int stride,
                                 const uint8_t* data) {
    // Rows may be longer than the picture (padding); one byte alignment takes any width.
    const GLenum format = bytesPerPixel == 1   ? GL_LUMINANCE
                          : bytesPerPixel == 2 ? GL_LUMINANCE_ALPHA
                                               : GL_RGBA;
    // With four bytes per pixel the internal format is RGBA but the bytes are read as BGRA, the
    // memory order of QImage's 32-bit formats on little-endian machines.
    const GLenum source = bytesPerPixel == 4 ? GL_BGRA : format;
    glActiveTexture(GL_TEXTURE0 + index);
    glBindTexture(GL_TEXTURE_2D, textures_[index]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Storage is reallocated only when the plane's size changes; a same-size frame only overwrites
    // it.
    if (textureSizes_[index] != QSize(width, height)) {
        glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, source, GL_UNSIGNED_BYTE, nullptr);
        textureSizes_[index] = QSize(width, height);
    }
    if (stride == width * bytesPerPixel) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, source, GL_UNSIGNED_BYTE, data);
    } else if (rowLength_) {
        // Row length counts pixels, not bytes: a luma plane with a 2048-byte stride uses 2048, an
        // NV12 chroma plane with the same stride 1024. It is reset afterwards because unpack state
        // belongs to the whole context.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / bytesPerPixel);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, source, GL_UNSIGNED_BYTE, data);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        // Without row length support each row is sent on its own, starting one stride after the
        // previous.
        for (int y = 0; y < height; ++y)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, width, 1, source, GL_UNSIGNED_BYTE,
                            data + ptrdiff_t(y) * stride);
    }
}

int TVideoWindowGL::Upload() {
    const std::shared_ptr<const TVideoFrame>& frame = view_.Frame;
    const bool yuv = frame && (frame->Format == TPixelFormat::I420 || frame->Format == TPixelFormat::NV12);
    // Owner comparisons in both directions hold only for the same control block, so this detects
    // the very frame uploaded last, as long as it is still alive.
    const bool sameFrame = frame && !uploadedFrame_.expired() && !uploadedFrame_.owner_before(frame) &&
                           !frame.owner_before(uploadedFrame_);
    // The early return covers YUV frames and frames converted here; a view with its own Picture is
    // checked by cache key below.
    if (yuv || (frame && view_.Picture.isNull())) {
        if (sameFrame) return mode_;
    }
    if (yuv) {
        // Chroma planes are half size rounded up: a 1921x1081 frame has 961x541 chroma.
        const int w = frame->Width, h = frame->Height, cw = (w + 1) / 2, ch = (h + 1) / 2;
        UploadPlane(0, w, h, 1, frame->Strides[0], frame->Planes[0]);
        if (frame->Format == TPixelFormat::I420) {
            UploadPlane(1, cw, ch, 1, frame->Strides[1], frame->Planes[1]);
            UploadPlane(2, cw, ch, 1, frame->Strides[2], frame->Planes[2]);
            mode_ = 1;
        } else {
            UploadPlane(1, cw, ch, 2, frame->Strides[1], frame->Planes[1]);
            mode_ = 2;
        }
        uploadedFrame_ = frame;
        // Clearing the picture key makes a picture shown after this frame upload again.
        uploadedPicture_ = 0;
        return mode_;
    }
    // A BGRx picture (or any other frame, converted once).
    QImage picture = view_.Picture;
    if (picture.isNull() && frame) {
        if (auto bgrx = FrameAsBgrx(frame))
            picture =
                QImage(bgrx->Data, bgrx->Width, bgrx->Height, bgrx->Stride, QImage::Format_RGB32).copy();
    }
    if (picture.isNull()) return -1;
    // A Picture already in the texture, recognised by QImage's cache key, is not uploaded again.
    if (!view_.Picture.isNull() && view_.Picture.cacheKey() == uploadedPicture_ && mode_ == 0) return mode_;
    // ARGB32 has the same byte layout, so only other formats are converted; the shader ignores
    // alpha.
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    UploadPlane(0, picture.width(), picture.height(), 4, int(picture.bytesPerLine()), picture.constBits());
    uploadedPicture_ = view_.Picture.cacheKey();
    // The frame is remembered only when the picture was converted from it, so the early return
    // above reuses that conversion; a view with its own Picture records no frame.
    uploadedFrame_ = view_.Picture.isNull() ? frame : std::weak_ptr<const TVideoFrame>();
    mode_ = 0;
    return mode_;
}

void TVideoWindowGL::paintGL() {
    const qreal ratio = devicePixelRatio();
    // The viewport is in device pixels, while the pieces below are computed in the window's
    // logical size.
    glViewport(0, 0, GLsizei(width() * ratio), GLsizei(height() * ratio));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (program_ == nullptr || !program_->isLinked() || !view_.HasPicture()) return;
    const std::vector<TVideoPiece> pieces = VideoPieces(QRect(QPoint(0, 0), size()), view_);
    const QSize full = view_.FullSize();
    if (pieces.empty() || full.isEmpty()) return;
    const int mode = Upload();
    if (mode < 0) return;
    program_->bind();
    program_->setUniformValue("plane0", 0);
    program_->setUniformValue("plane1", 1);
    program_->setUniformValue("plane2", 2);
    // Texture units 0 to 2 still hold the textures UploadPlane bound to them, also when Upload
    // reused the previous upload.
    program_->setUniformValue("mode", mode);
    const bool bt709 = view_.Frame && view_.Frame->Bt709, fullRange = view_.Frame && view_.Frame->FullRange;
    // For a picture without a frame, matrix and offset are set but mode 0 does not use them.
    program_->setUniformValue("matrix", YuvMatrix(bt709, fullRange));
    program_->setUniformValue("offset", fullRange ? 0.0f : 16.0f / 255, 128.0f / 255, 128.0f / 255);
    // Widget pixels to clip space; a flip mirrors the whole output around its centre.
    const double w = width(), h = height();
    const float fx = view_.FlipH ? -1 : 1, fy = view_.FlipV ? -1 : 1;
    std::vector<GLfloat> vertices, coords;
    for (const TVideoPiece& piece : pieces) {
        const QRectF& t = piece.Target;
        const QRectF& s = piece.Source;
        // Window pixels map to clip space -1..1 with y pointing up: on an 800-wide window x = 100
        // gives -0.75. Negating the coordinates mirrors about the centre.
        const float x0 = fx * float(2 * t.left() / w - 1), x1 = fx * float(2 * t.right() / w - 1);
        const float y0 = fy * float(1 - 2 * t.top() / h), y1 = fy * float(1 - 2 * t.bottom() / h);
        // Texture coordinates are fractions of the decoded size, so they hold alike for a scaled
        // picture and for half-size chroma planes.
        const float u0 = float(s.left() / full.width()), u1 = float(s.right() / full.width());
        const float v0 = float(s.top() / full.height()), v1 = float(s.bottom() / full.height());
        vertices.insert(vertices.end(), {x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1});
        coords.insert(coords.end(), {u0, v0, u1, v0, u0, v1, u1, v0, u1, v1, u0, v1});
    }
    program_->enableAttributeArray(0);
    program_->enableAttributeArray(1);
    program_->setAttributeArray(0, GL_FLOAT, vertices.data(), 2);
    program_->setAttributeArray(1, GL_FLOAT, coords.data(), 2);
    // vertices holds two floats per vertex and six vertices per piece, two triangles each; half
    // its size is the vertex count.
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size() / 2));
    program_->disableAttributeArray(0);
    program_->disableAttributeArray(1);
    program_->release();
    // UploadPlane may leave unit 1 or 2 active; unit 0 is made active again.
    glActiveTexture(GL_TEXTURE0);
}

bool TVideoOutputOpenGL::Available() {
    // A throwaway context and offscreen surface: true only when the context can be made current on
    // that surface.
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.create();
    return surface.isValid() && context.makeCurrent(&surface);
}

TVideoOutputGstSink::TVideoOutputGstSink(QWidget* parent) : QWidget(parent) {
    setObjectName("VideoOutput");
    // A window of its own for the sink; Qt neither paints it nor clears it.
    setAttribute(Qt::WA_NativeWindow, true);
    setAttribute(Qt::WA_DontCreateNativeAncestors, true);
    // WA_PaintOnScreen together with a null paintEngine keeps Qt from painting; paintEvent only
    // asks for a redraw through OnExpose.
    setAttribute(Qt::WA_PaintOnScreen, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMouseTracking(true);
}

uintptr_t TVideoOutputGstSink::WindowHandle() {
    // winId() creates the native window if it does not exist yet.
    return static_cast<uintptr_t>(winId());
}

void TVideoOutputGstSink::paintEvent(QPaintEvent*) {
    if (OnExpose) OnExpose();
}

const std::string& TVideoOutputGstSink::SinkName() {
    // Worked out once per process, on the first call; xvimagesink is tried before ximagesink.
    static const std::string name = [] {
        if (QGuiApplication::platformName() != "xcb") return std::string();
        // XVideo scales on the graphics card; plain X images are the fallback every server has.
        for (const char* sink : {"xvimagesink", "ximagesink"})
            if (VideoSinkUsable(sink)) return std::string(sink);
        return std::string();
    }();
    return name;
}

IVideoOutput* CreateVideoOutput(TVideoOutputKind renderer, QWidget* parent) {
    // Each choice falls back to the software output when its requirement fails; the returned
    // widget has `parent` as its Qt parent.
    if (renderer == TVideoOutputKind::OpenGL && TVideoOutputOpenGL::Available())
        return new TVideoOutputOpenGL(parent);
    if (renderer == TVideoOutputKind::GstSink && !TVideoOutputGstSink::SinkName().empty())
        return new TVideoOutputGstSink(parent);
    return new TVideoOutputSoftware(parent);
}

} // namespace korvant
