// What the two canvas controls (ucCanvas, ucCanvas32) share on the widget
// side: their cursors (the default arrow, an open hand over a picture a drag
// can pan, a closed hand while it pans, a tool cursor in a work mode such as
// picking), the drawing of what their view shows, and the codes their mouse
// events carry.
#pragma once

#include <QCursor>
#include <QPointF>
#include <Qt>

#include "cCanvasView.h"

class QPainter;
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

// Mouse buttons as 1 left, 2 right, 4 middle; keys held as 1 Shift, 2 Ctrl,
// 4 Alt.
int ButtonCode(Qt::MouseButtons Buttons);
int ShiftCode(Qt::KeyboardModifiers Modifiers);

}  // namespace zopra
