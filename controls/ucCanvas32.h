// ucCanvas32: shows a true-colour image at an integer zoom, centred when it
// is smaller than the control and panned when it is larger: with the mouse
// (open and closed hand cursors), the scroll bars it then shows, the wheel
// (Shift: across) and the arrow keys; or shrunk to fit in fit mode. Mouse
// events carry image coordinates; picking mode shows an eyedropper and
// never pans with the mouse. The view (layout, scrolling, picking, cursor)
// is cCanvasView's, shared with ucCanvas; this widget paints it on an inner
// canvas widget, which takes the focus, and turns Qt's events into its own.
#pragma once

#include <QCursor>
#include <QEvent>
#include <QWidget>
#include <cstdint>

#include "cCanvasView.h"
#include "cDIB32.h"
#include "mCanvasWidget.h"

namespace zopra {

class ucCanvas32 : public QWidget {
    Q_OBJECT
public:
    explicit ucCanvas32(QWidget* parent = nullptr);

    // The image shown, owned by the control. After changing it call Resize
    // (a new size) or Repaint (new pixels).
    cDIB32& DIB() noexcept { return dib_; }
    const cDIB32& DIB() const noexcept { return dib_; }

    // Redraws the visible part of the image.
    void Repaint();
    // Recomputes the layout, as a size change of the control does.
    void Resize();

    int32_t Zoom() const noexcept { return view_.Zoom(); }
    void Zoom(int32_t New_Zoom) noexcept { view_.Zoom(New_Zoom); }
    // 0: panning mode; any other value: picking mode.
    int32_t WorkMode() const noexcept { return view_.WorkMode(); }
    void WorkMode(int32_t New_WorkMode);
    bool FitMode() const noexcept { return view_.FitMode(); }
    void FitMode(bool New_FitMode) noexcept { view_.FitMode(New_FitMode); }

    // The view as last laid out, in this control's pixels (the inner canvas
    // widget sits at its CanvasX, CanvasY), and that canvas widget.
    const cCanvasView& View() const noexcept { return view_; }
    QWidget* Canvas() const noexcept { return canvas_; }

    // The size a layout gives the control when there is room; it shrinks
    // down to its minimum size and grows as far as the window lets it.
    QSize sizeHint() const override { return sizeHint_; }
    void SizeHint(const QSize& New_SizeHint) {
        sizeHint_ = New_SizeHint;
        updateGeometry();
    }

signals:
    // Button: 1 left, 2 right, 4 middle (or-ed while moving); Shift: 1 shift,
    // 2 control, 4 alt; x, y: image coordinates, not clipped to the image.
    void MouseDown(int Button, int Shift, int x, int y);
    void MouseMove(int Button, int Shift, int x, int y);
    void MouseUp(int Button, int Shift, int x, int y);
    // A key went down on the canvas while no drag was in progress.
    void KeyDown(int KeyCode, int Shift);
    // The view moved: a drag, a scroll bar, the wheel or an arrow key.
    void Scroll();
    // The layout was recomputed with an image present.
    void Resized();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Mouse handling in this control's coordinates, for events on the canvas
    // and on the surface around it alike.
    void CanvasMouse(QEvent::Type type, QMouseEvent* event, QPointF pos);
    void PaintCanvas();
    void ApplyCursor();
    // After the view moved: paint, set the bars, tell the listeners.
    void Scrolled();

    cDIB32 dib_;
    cCanvasView view_;
    cCanvasBars bars_{*this, view_, [this] { Scrolled(); }};
    QWidget* canvas_ = nullptr;
    QCursor pickColor_;
    cDib buffer_;  // the canvas in device pixels
    QSize sizeHint_{320, 240};
};

}  // namespace zopra
