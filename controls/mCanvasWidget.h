// What the two canvas controls (ucCanvas, ucCanvas32) share on the widget
// side: their cursors (the default arrow, an open hand over a picture a drag
// can pan, a closed hand while it pans, a tool cursor in a work mode such as
// picking), the drawing of what their view shows, their scroll bars, the
// wheel and the arrow keys, and the codes their mouse events carry.
#pragma once

#include <QCursor>
#include <QPointF>
#include <Qt>
#include <cstdint>
#include <functional>

#include "cCanvasView.h"

class QKeyEvent;
class QPainter;
class QScrollBar;
class QWheelEvent;
class QWidget;

namespace zopra {

class cDib;

// An eyedropper of 32 x 32 pixels, its tip (the hot spot) at (9, 23).
QCursor PickColorCursor();

// Gives Widget the cursor for Kind; Tool shows *ToolCursor, or leaves the
// cursor as it is when ToolCursor is null.
void ShowCanvasCursor(QWidget& Widget, cCanvasView::CursorKind Kind, const QCursor* ToolCursor);

// Draws what View shows of Picture (empty: nothing) onto its canvas, whose
// top left corner is at Origin in Painter's (logical) pixels: every device
// pixel shows the picture pixel View maps it to, the one View picks there.
// Buffer keeps the device-pixel image between paints.
void DrawCanvas(QPainter& Painter, const cCanvasView& View, const cDib& Picture, QPointF Origin, cDib& Buffer);

// A canvas control's two scroll bars, children of the control: shown and
// placed where the view's last layout (with Extent as the bars' room) puts
// them, kept at its scroll offsets, and moving it when the user moves one.
class cCanvasBars {
public:
    // Moved runs after a bar moved the view.
    cCanvasBars(QWidget& Owner, cCanvasView& View, std::function<void()> Moved);
    cCanvasBars(const cCanvasBars&) = delete;
    cCanvasBars& operator=(const cCanvasBars&) = delete;

    // The bars' thickness in the control's style.
    int32_t Extent() const;
    // Shows and places the bars and sets them from the view; call after
    // every layout and every move of the view.
    void Update();

private:
    void FromBar();

    QWidget& owner_;
    cCanvasView& view_;
    std::function<void()> moved_;
    QScrollBar* across_ = nullptr;
    QScrollBar* down_ = nullptr;
    bool updating_ = false;
};

// The wheel and the arrow keys on a canvas: true when Event is one that
// pans View (a wheel over a picture that can scroll, or an arrow key with
// it); Moved tells whether the view moved.
bool WheelPans(cCanvasView& View, const QWheelEvent& Event, bool& Moved);
bool KeyPans(cCanvasView& View, const QKeyEvent& Event, bool& Moved);

// Mouse buttons as 1 left, 2 right, 4 middle; keys held as 1 Shift, 2 Ctrl,
// 4 Alt.
int ButtonCode(Qt::MouseButtons Buttons);
int ShiftCode(Qt::KeyboardModifiers Modifiers);

}  // namespace zopra
