/*
 * Turns a value and a maximum into a filled length in pixels and paints the filled and unfilled
 * parts side by side inside the border. Whatever changes the geometry (border, orientation, size)
 * measures that length again into paintedLength_ and asks for a repaint. Value compares the new
 * length with paintedLength_ and stops there when they are equal. Painting works out its
 * rectangles afresh from the current fields, so paintedLength_ decides only whether to repaint,
 * never what is drawn.
 */
#include "ucProgress.h"

#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>
#include <algorithm>
#include <limits>

#include "mSystemColor.h"

namespace zopra {

ucProgress::ucProgress(QWidget* Parent)
    : QWidget(Parent), backColor_(kSysButtonFace), foreColor_(kSysHighlight) {
    // Qt no longer clears the background before paintEvent, so the border, RestRect and BarRect
    // must together cover the control.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int32_t ucProgress::BarLength(int32_t Inner, int32_t Value, int32_t Max) noexcept {
    if (Max <= 0) Max = 1;
    // The product is made in 64 bits, where two 32-bit factors cannot overflow. An Inner of 150
    // with 1 of 100 gives 1, not 1.5.
    const int64_t len = int64_t(Inner) * int64_t(Value) / int64_t(Max);
    // Value may lie far beyond Max, so the quotient can leave the 32-bit range and is held at its
    // ends.
    return int32_t(std::clamp<int64_t>(len, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

int32_t ucProgress::BorderWidth() const noexcept {
    return borderStyle_ == 1 ? 1 : borderStyle_ == 2 ? 2 : 0;
}

QRect ucProgress::Inner() const {
    const int b = BorderWidth();
    return rect().adjusted(b, b, -b, -b);
}

int32_t ucProgress::CurrentLength() const {
    const QRect in = Inner();
    return BarLength(orientation_ == 1 ? in.height() : in.width(), value_, max_);
}

QRect ucProgress::BarRect() const {
    const QRect in = Inner();
    const int32_t len = std::max<int32_t>(0, CurrentLength());
    if (orientation_ == 1) {
        const int32_t h = std::min<int32_t>(len, in.height());
        // QRect::bottom() is the last row inside, hence the + 1. With rows 2 to 97 and a length of
        // 24 the bar starts at 98 - 24 = 74.
        return QRect(in.left(), in.bottom() + 1 - h, in.width(), h);
    }
    return QRect(in.left(), in.top(), std::min<int32_t>(len, in.width()), in.height());
}

QRect ucProgress::RestRect() const {
    const QRect in = Inner();
    // Limited to the same range as in BarRect, so that the two rectangles meet without a gap or an
    // overlap.
    const int32_t len = std::clamp<int32_t>(CurrentLength(), 0, orientation_ == 1 ? in.height() : in.width());
    if (orientation_ == 1) return QRect(in.left(), in.top(), in.width(), in.height() - len);
    return QRect(in.left() + len, in.top(), in.width() - len, in.height());
}

void ucProgress::BorderStyle(int32_t New_BorderStyle) {
    if (New_BorderStyle < 0 || New_BorderStyle > 2) return;
    borderStyle_ = New_BorderStyle;
    // The border changes the inner size; with the old length kept, the next Value call would
    // compare against a measure that no longer holds.
    paintedLength_ = CurrentLength();
    update();
}

void ucProgress::Orientation(int32_t New_Orientation) {
    if (New_Orientation != 0 && New_Orientation != 1) return;
    // A resizeEvent caused here still measures along the old axis, so the length is taken again
    // once orientation_ is set.
    if (New_Orientation != orientation_) resize(height(), width());
    orientation_ = New_Orientation;
    paintedLength_ = CurrentLength();
    update();
}

void ucProgress::BackColor(int32_t New_BackColor) {
    backColor_ = New_BackColor;
    update();
}

void ucProgress::ForeColor(int32_t New_ForeColor) {
    foreColor_ = New_ForeColor;
    update();
}

void ucProgress::Max(int32_t New_Max) { max_ = New_Max <= 0 ? 1 : New_Max; }

void ucProgress::Value(int32_t New_Value) {
    value_ = New_Value;
    const int32_t len = CurrentLength();
    // With 60 inner pixels and a Max of 100, both 50 and 51 give 30, so that step costs no
    // repaint.
    if (len == paintedLength_) return;
    paintedLength_ = len;
    ++valueRepaints_;
    update();
}

void ucProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    if (borderStyle_ == 1) {
        // The whole band, whatever the screen's pixels are: a line of one
        // pixel would cover only part of it where a pixel is several.
        p.fillRect(rect(), pal.color(QPalette::Dark));
    } else if (borderStyle_ == 2) {
        qDrawShadePanel(&p, rect(), pal, true, 2);
    }
    if (!isEnabled()) {
        p.fillRect(Inner(), pal.color(QPalette::Disabled, QPalette::Button));
        p.fillRect(BarRect(), pal.color(QPalette::Disabled, QPalette::Highlight));
        return;
    }
    p.fillRect(RestRect(), TranslateColor(backColor_, pal));
    p.fillRect(BarRect(), TranslateColor(foreColor_, pal));
}

void ucProgress::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    paintedLength_ = CurrentLength();
    update();
}

void ucProgress::mouseReleaseEvent(QMouseEvent* Event) {
    // A button released outside the control is no click, so the user can still back out after
    // pressing.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) emit Click();
    QWidget::mouseReleaseEvent(Event);
}

}  // namespace zopra
