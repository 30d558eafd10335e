/*
 * Plays an animated GIF, or shows a still image, scaled into the widget inside an optional frame.
 * The core object holds the document and the composed picture; a timer drives OnTick, which has
 * the core draw a frame, sets the wait until the next one and asks for a repaint. Loading goes
 * through StartAnimation, which restarts the core with the background colour, recomputes the
 * fitted rectangle and either starts the timer or draws a single frame. A still image counts only
 * while no GIF is loaded, and paintEvent relies on UpdateFit having run after a change of picture,
 * frame or size.
 */
#include "ucGIFViewer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include "mSystemColor.h"

namespace zopra {

ucGIFViewer::ucGIFViewer(QWidget* Parent) : QWidget(Parent), backColor_(kSysButtonFace) {
    // Qt's default coarse timers may be off by about 5 percent, which would show in frame timing.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ucGIFViewer::OnTick);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

uint32_t ucGIFViewer::BackRGB() const { return uint32_t(ColorToRGB(TranslateColor(backColor_, palette()))); }

// The thin frame is the style's sunken panel, the frame the folder tree and
// the report list beside the viewer have.
QStyleOptionFrame ucGIFViewer::FrameOption() const {
    QStyleOptionFrame opt;
    opt.initFrom(this);
    opt.rect = rect();
    opt.frameShape = QFrame::StyledPanel;
    opt.state |= QStyle::State_Sunken;
    opt.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this);
    opt.midLineWidth = 0;
    return opt;
}

QRect ucGIFViewer::Inner() const {
    if (borderStyle_ != 1) return rect();
    const int w = FrameOption().lineWidth;
    // A frame 2 pixels wide leaves 196 x 96 at (2, 2) of a 200 x 100 widget.
    return rect().adjusted(w, w, -w, -w);
}

void ucGIFViewer::UpdateFit() {
    const QRect in = Inner();
    const bool still = !core_.GIFLoaded() && !still_.isNull();
    const QRect r = cGIFViewerCore::FitRect(still ? still_.width() : core_.Picture().Width(),
                                            still ? still_.height() : core_.Picture().Height(), in.width(), in.height());
    // The fitted rectangle is relative to the inner area, so it is shifted past the frame. An
    // empty one makes paintEvent fill with background only.
    fit_ = r.isNull() ? QRect() : r.translated(in.topLeft());
}

bool ucGIFViewer::LoadFromFile(const std::filesystem::path& Filename) {
    timer_.stop();
    still_ = QImage();
    const bool ok = bool(core_.LoadFromFile(Filename));
    if (!ok) {
        fit_ = QRect();
        update();
        return false;
    }
    StartAnimation(autoPlay_);
    return true;
}

bool ucGIFViewer::LoadDocument(cGIF&& Gif) {
    timer_.stop();
    still_ = QImage();
    if (!core_.Adopt(std::move(Gif))) {
        fit_ = QRect();
        update();
        return false;
    }
    StartAnimation(autoPlay_);
    return true;
}

void ucGIFViewer::ShowStill(const QImage& Picture) {
    timer_.stop();
    // The GIF has to go first, since a loaded one takes precedence over the still image.
    core_.Destroy();
    still_ = Picture;
    UpdateFit();
    update();
}

void ucGIFViewer::StartAnimation(bool PlayNow) {
    if (!core_.GIFLoaded()) return;
    core_.Restart(BackRGB());
    UpdateFit();
    if (core_.GIFFrames() >= 2 && PlayNow) {
        // One millisecond brings the first frame almost at once; OnTick then sets the real
        // interval.
        timer_.start(1);
    } else {
        // With a single frame, or when not playing, the first frame is drawn here and the timer
        // stays stopped.
        OnTick();
    }
    update();
}

void ucGIFViewer::OnTick() {
    const int16_t drawn = core_.Tick();
    // Zero means no frame was drawn, so playing ends without a signal or repaint.
    if (drawn == 0) {
        timer_.stop();
        return;
    }
    // On a stopped timer this only stores the interval, so stepping with NextFrame does not start
    // playback.
    timer_.setInterval(core_.NextInterval());
    emit GIFFrameRendered(drawn);
    update();
}

// Starting without an argument resumes with the interval last set.
void ucGIFViewer::Play() {
    if (core_.GIFFrames() >= 2)
        timer_.start();
    else
        timer_.stop();
}

void ucGIFViewer::Pause() { timer_.stop(); }

void ucGIFViewer::Rewind() {
    // The core is only reset: no frame is drawn here, and a running timer keeps running.
    if (core_.GIFLoaded()) core_.Restart(BackRGB());
}

void ucGIFViewer::NextFrame() {
    // Stepping has no effect while the timer is playing.
    if (core_.GIFLoaded() && !timer_.isActive()) OnTick();
}

void ucGIFViewer::Destroy() {
    timer_.stop();
    still_ = QImage();
    core_.Destroy();
    fit_ = QRect();
    update();
}

QImage ucGIFViewer::GIFCurrentFrameImage() const {
    const cDib& pic = core_.Picture();
    if (!core_.GIFLoaded() || !pic.hDib() || pic.BPP() != 32) return {};
    const QImage view(pic.lpBits(), pic.Width(), pic.Height(), pic.BytesPerScanLine(), QImage::Format_RGB32);
    // The QImage above merely wraps the core's pixels; the deep copy lets the result outlive them.
    return view.copy();
}

void ucGIFViewer::BackColor(int32_t New_BackColor) {
    backColor_ = New_BackColor;
    const bool playing = timer_.isActive();
    timer_.stop();
    // The core gets the background only on a restart, so a new colour takes the animation back to
    // its beginning, playing on only if it was playing before.
    StartAnimation(playing);
    update();
}

void ucGIFViewer::BorderStyle(int16_t New_BorderStyle) {
    borderStyle_ = New_BorderStyle == 1 ? 1 : 0;
    UpdateFit();
    update();
}

void ucGIFViewer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor back = TranslateColor(backColor_, palette());
    const QRect in = Inner();
    if (borderStyle_ == 1) {
        // Whole pixels under the frame first: the style may leave some of
        // its band to the window's colour, and at a device pixel ratio
        // above 1 a line one device pixel wide leaves the rest of the
        // pixel.
        for (const QRect& r : QRegion(rect()).subtracted(QRegion(in))) p.fillRect(r, palette().color(QPalette::Window));
        const QStyleOptionFrame opt = FrameOption();
        style()->drawPrimitive(QStyle::PE_Frame, &opt, &p, this);
    }
    const cDib& pic = core_.Picture();
    const bool still = !core_.GIFLoaded() && !still_.isNull();
    // An empty fit covers both a missing picture and a widget too small to hold one.
    if ((!still && (!core_.GIFLoaded() || !pic.hDib())) || fit_.isEmpty()) {
        p.fillRect(in, back);
        return;
    }
    // Around the picture, then the picture itself with nearest-pixel scaling.
    const QRegion around = QRegion(in).subtracted(QRegion(fit_));
    for (const QRect& r : around) p.fillRect(r, back);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (still) {
        p.drawImage(fit_, still_);
        return;
    }
    // The pixels are wrapped without copying, which suffices because the image is used only within
    // this call.
    const QImage view(pic.lpBits(), pic.Width(), pic.Height(), pic.BytesPerScanLine(), QImage::Format_RGB32);
    p.drawImage(fit_, view);
}

void ucGIFViewer::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    UpdateFit();
    update();
}

void ucGIFViewer::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::PaletteChange) update();
}

void ucGIFViewer::mousePressEvent(QMouseEvent* Event) {
    emit MouseDown(Event->button(), Event->modifiers(), Event->position());
    QWidget::mousePressEvent(Event);
}

void ucGIFViewer::mouseReleaseEvent(QMouseEvent* Event) {
    // A release outside the widget is no click, so dragging off before letting go cancels it.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) emit Click();
    QWidget::mouseReleaseEvent(Event);
}

void ucGIFViewer::mouseDoubleClickEvent(QMouseEvent* Event) {
    emit DblClick();
    // The base handler calls mousePressEvent, so MouseDown follows DblClick.
    QWidget::mouseDoubleClickEvent(Event);
}

}  // namespace zopra
