/*
 * Moves a bar with the mouse inside its parent widget. A press stores where in the bar it was
 * grabbed, each move turns the pointer into a limited edge position, moves the bar and then emits
 * Move, and the release ends the drag and emits Release. dragging_ links the handlers and also
 * switches the raised frame on in paintEvent. Until Initialize has given a window, a drag shows
 * the frame but neither moves the bar nor emits anything.
 */
#include "ucSplitter.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "mSystemColor.h"

namespace zopra {

ucSplitter::ucSplitter(QWidget* Parent) : QWidget(Parent) { setCursor(Qt::SplitHCursor); }

int32_t ucSplitter::Clamp(int32_t Pointer, int32_t Grab, double Min, double Max) noexcept {
    double v = double(int64_t(Pointer) - int64_t(Grab));
    // Max is tested last and so wins if the limits cross. Pointer 130 grabbed at 4 gives 126,
    // which limits of 50 and 120 turn into 120.
    if (v < Min) v = Min;
    if (v > Max) v = Max;
    return int32_t(std::nearbyint(v));
}

void ucSplitter::Initialize(QWidget* ParentWindow) { parentWindow_ = ParentWindow; }

void ucSplitter::Orientation(int32_t New_Orientation) {
    orientation_ = New_Orientation;
    setCursor(orientation_ == 1 ? Qt::SplitVCursor : Qt::SplitHCursor);
}

// Each limit is checked against the other's present value and all start at 0, so the order of
// calls matters: for 50 to 200, xMax must be set first, or xMin is stored as 0.
void ucSplitter::xMax(double New_xMax) noexcept { xMax_ = New_xMax < xMin_ ? xMin_ : New_xMax; }
void ucSplitter::xMin(double New_xMin) noexcept { xMin_ = New_xMin > xMax_ ? xMax_ : New_xMin; }
void ucSplitter::yMax(double New_yMax) noexcept { yMax_ = New_yMax < yMin_ ? yMin_ : New_yMax; }
void ucSplitter::yMin(double New_yMin) noexcept { yMin_ = New_yMin > yMax_ ? yMax_ : New_yMin; }

void ucSplitter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    if (!dragging_) return;
    const int w = width() - 1, h = height() - 1;
    p.setPen(TranslateColor(kSys3DHighlight, palette()));
    p.drawLine(0, 0, w, 0);
    p.drawLine(0, 0, 0, h);
    p.setPen(TranslateColor(kSysButtonShadow, palette()));
    p.drawLine(w, 0, w, h);
    p.drawLine(0, h, w + 1, h);
}

void ucSplitter::mousePressEvent(QMouseEvent* Event) {
    dragging_ = true;
    const QPointF at = Event->position();
    grabX_ = int32_t(std::nearbyint(at.x()));
    grabY_ = int32_t(std::nearbyint(at.y()));
    update();
    Event->accept();
}

void ucSplitter::mouseMoveEvent(QMouseEvent* Event) {
    // The global position is used below because the bar moves under the pointer, which shifts its
    // own coordinates during the drag.
    if (!dragging_ || !parentWindow_ || !parentWidget()) return;
    // The pointer in the coordinates of the widget the bar is placed in.
    const QPoint at = parentWidget()->mapFromGlobal(Event->globalPosition().toPoint());
    if (orientation_ == 0) {
        const int32_t x = Clamp(at.x(), grabX_, xMin_, xMax_);
        move(x, y());
        emit Move(x, at.y());
    } else {
        const int32_t y = Clamp(at.y(), grabY_, yMin_, yMax_);
        move(x(), y);
        emit Move(at.x(), y);
    }
}

void ucSplitter::mouseReleaseEvent(QMouseEvent*) {
    if (!dragging_) return;
    // Cleared before Release is emitted, so a listener already finds Dragging() false.
    dragging_ = false;
    update();
    if (parentWindow_) emit Release();
}

}  // namespace zopra
