// ucCanvas: a widget that shows a cDib of any depth, fitted or at an integer
// zoom, lets a zoomed picture larger than the widget be dragged with the
// left button (open and closed hand cursors) or moved with the scroll bars
// it then shows, the wheel (Shift: across) and, once clicked, the arrow
// keys, and reports the mouse in
// picture coordinates so that a tool can work on pixels. In a work mode
// other than 0 a drag does not scroll and the tool cursor (UserIcon)
// replaces the hand. The view (layout, scrolling, picking, cursor) is
// cCanvasView's, shared with ucCanvas32; this widget paints it on a
// background colour and turns Qt's events into its own.
#pragma once

#include <QCursor>
#include <QWidget>
#include <cstdint>

#include "cCanvasView.h"
#include "cDib.h"
#include "mCanvasWidget.h"

namespace zopra {

class ucCanvas : public QWidget {
    Q_OBJECT

public:
    explicit ucCanvas(QWidget* Parent = nullptr);

    // The bitmap shown. Its owner fills or re-creates it, then calls
    // Resize (after a change of size) and Repaint.
    cDib& DIB() noexcept { return dib_; }
    const cDib& DIB() const noexcept { return dib_; }

    // Paints the control again from DIB.
    void Repaint();
    // Lays the picture out again without painting; needed after DIB, Zoom
    // or FitMode changed.
    void Resize();

    int32_t Zoom() const noexcept { return view_.Zoom(); }
    void Zoom(int32_t New_Zoom) noexcept { view_.Zoom(New_Zoom); }
    bool FitMode() const noexcept { return view_.FitMode(); }
    void FitMode(bool New_FitMode) noexcept { view_.FitMode(New_FitMode); }
    int32_t WorkMode() const noexcept { return view_.WorkMode(); }
    void WorkMode(int32_t New_WorkMode);
    // The tool cursor; null until one is set (the cursor then does not
    // change in tool mode).
    const QCursor& UserIcon() const noexcept { return userIcon_; }
    void UserIcon(const QCursor& New_MouseIcon);
    // A colour value: red + green * 256 + blue * 65536, or a system colour
    // code (top bit set, its number in the low byte). Setting it repaints.
    uint32_t BackColor() const noexcept { return backColor_; }
    void BackColor(uint32_t New_BackColor);
    // BackColor as an RGB value, a system colour resolved to what it shows.
    uint32_t BackColorRGB() const;

    // The view as last laid out, in this widget's pixels.
    const cCanvasView& View() const noexcept { return view_; }

    // Colour values (RGB or system colour codes) as Qt colours.
    static QColor ToQColor(uint32_t Color);

    // The size a layout gives the control when there is room; it shrinks
    // down to its minimum size and grows as far as the window lets it.
    QSize sizeHint() const override { return sizeHint_; }
    void SizeHint(const QSize& New_SizeHint) {
        sizeHint_ = New_SizeHint;
        updateGeometry();
    }

signals:
    // Button: 1 left, 2 right, 4 middle; Shift: 1 Shift, 2 Ctrl, 4 Alt;
    // x, y: the picture pixel under the pointer.
    void MouseDown(int Button, int Shift, int x, int y);
    void MouseMove(int Button, int Shift, int x, int y);
    void MouseUp(int Button, int Shift, int x, int y);
    // The picture moved: a drag, a scroll bar, the wheel or an arrow key.
    void Scroll();
    // The widget was resized, laid out and repainted.
    void Resized();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void UpdateCursor();
    // After the view moved: paint, set the bars, tell the listeners.
    void Scrolled();
    // The picture pixel under a point of the widget.
    int PictureX(const QPointF& At) const;
    int PictureY(const QPointF& At) const;

    cDib dib_;
    cCanvasView view_;
    cCanvasBars bars_{*this, view_, [this] { Scrolled(); }};
    cDib buffer_;  // the canvas in device pixels
    QCursor userIcon_;
    bool hasUserIcon_ = false;
    uint32_t backColor_ = 0x8000000C;  // the application workspace colour
    QSize sizeHint_{320, 240};
};

}  // namespace zopra
