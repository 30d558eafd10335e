// cCanvasView: the view behind both canvas controls (ucCanvas, bitmaps of
// any depth; ucCanvas32, true-colour images), free of any widget: where the
// picture sits in the control, fitted or at an integer zoom; how far a zoomed
// picture larger than the control is scrolled, and how a drag with the hand
// pans it, as do scroll bars, the wheel and the arrow keys; which picture
// pixel each device pixel of the control shows and which one lies under the
// pointer; and the cursor to show.
//
// Positions are in control pixels (logical pixels: a high-density screen has
// Ratio device pixels to one), fractional where the pointer is between
// device pixels' edges. Painting and picking go through one mapping from a
// device pixel to a picture pixel, so the pixel a click reports is the one
// drawn under the pointer at every zoom, in fit mode and at every ratio.
#pragma once

#include <cstdint>
#include <vector>

namespace zopra {

class cDib;

class cCanvasView {
public:
    // Arrow: nothing to drag; HandOver: a drag would pan; HandCatch: a drag
    // pans now; Tool: a work mode other than 0 (picking), which never pans.
    enum class CursorKind { Arrow, HandOver, HandCatch, Tool };

    // Integer zoom; a value of 0 or less is stored as 1. Takes effect at the
    // next Layout.
    int32_t Zoom() const noexcept { return zoom_; }
    void Zoom(int32_t New_Zoom) noexcept { zoom_ = New_Zoom <= 0 ? 1 : New_Zoom; }
    // Fit mode: a picture larger than the control is shrunk proportionally
    // to fit (a smaller one keeps its size), centred; it never scrolls, and
    // the zoomed view's scroll position is kept for when fit mode ends.
    // Takes effect at the next Layout.
    bool FitMode() const noexcept { return fitMode_; }
    void FitMode(bool New_FitMode) noexcept { fitMode_ = New_FitMode; }
    // 0: a left-button drag pans; any other value: a tool mode (picking).
    int32_t WorkMode() const noexcept { return workMode_; }
    void WorkMode(int32_t New_WorkMode) noexcept { workMode_ = New_WorkMode; }

    // Lays a picture of ImageW x ImageH pixels (none when either is 0 or
    // less) out in a control of ControlW x ControlH. A zoomed picture keeps
    // its relative scroll position; one that could not scroll before starts
    // centred, as does a picture after none. Returns whether there is one.
    // With Bar above 0 the control shows scroll bars Bar pixels thick where
    // the zoomed picture is larger than the room left for it: a vertical
    // one along its right edge, a horizontal one along its bottom (the one
    // may take the room that makes the other needed); the picture is laid
    // out in what the bars leave.
    bool Layout(int32_t ControlW, int32_t ControlH, int32_t ImageW, int32_t ImageH, int32_t Bar = 0);
    // The scroll bars the last layout shows: BarX across the bottom, BarY
    // down the right edge. None in fit mode.
    bool BarX() const noexcept { return barX_; }
    bool BarY() const noexcept { return barY_; }

    bool HasImage() const noexcept { return x_.image > 0; }
    // The canvas: the rectangle of the control the picture covers (all 0
    // without a picture; at least 1 x 1 with one).
    int32_t CanvasX() const noexcept { return x_.pos; }
    int32_t CanvasY() const noexcept { return y_.pos; }
    int32_t CanvasW() const noexcept { return x_.len; }
    int32_t CanvasH() const noexcept { return y_.len; }
    // How far the zoomed picture is scrolled, in control pixels from its
    // left or top edge, and the largest offsets (0 where it fits, and in
    // fit mode).
    double ScrollX() const noexcept { return fitMode_ ? 0.0 : x_.scroll; }
    double ScrollY() const noexcept { return fitMode_ ? 0.0 : y_.scroll; }
    double MaxScrollX() const noexcept { return fitMode_ ? 0.0 : x_.maxScroll; }
    double MaxScrollY() const noexcept { return fitMode_ ? 0.0 : y_.maxScroll; }
    // Whether a drag can pan: a zoomed picture larger than the control.
    bool CanScroll() const noexcept { return MaxScrollX() > 0 || MaxScrollY() > 0; }

    // Scrolls the zoomed picture to offsets x, y (kept within 0 and the
    // largest offsets), or by dx, dy; nothing in fit mode. True when the
    // view moved.
    bool ScrollTo(double x, double y) noexcept;
    bool ScrollBy(double dx, double dy) noexcept { return ScrollTo(x_.scroll + dx, y_.scroll + dy); }
    // One step of an arrow key or a scroll bar's arrow: 20 control pixels,
    // rounded up to whole zoomed picture pixels.
    double LineStep() const noexcept;
    // The arrow keys: Across and Down steps (negative: left, up).
    bool Step(int32_t Across, int32_t Down) noexcept { return ScrollBy(Across * LineStep(), Down * LineStep()); }
    // The wheel turned by AngleX, AngleY eighths of a degree (120 a notch;
    // positive away from the user, or to the left), Lines steps a notch:
    // it scrolls the picture up or down, and across with Shift held (Shift
    // turns a vertical wheel into a horizontal one).
    bool Wheel(int32_t AngleX, int32_t AngleY, bool Shift, int32_t Lines) noexcept;

    // The picture pixel under control point (x, y) on a screen of Ratio
    // device pixels to a control pixel: the one painted at the device pixel
    // under it. Not clipped: points off the picture give values below 0 or
    // at or beyond its size (0 without a picture).
    int32_t ImageX(double x, double Ratio = 1.0) const noexcept { return x_.Pick(x, Ratio, fitMode_, zoom_); }
    int32_t ImageY(double y, double Ratio = 1.0) const noexcept { return y_.Pick(y, Ratio, fitMode_, zoom_); }

    // The canvas in device pixels, and the picture column (row) each of its
    // device columns (rows) shows, always inside the picture.
    int32_t DeviceW(double Ratio) const noexcept { return x_.DeviceLen(Ratio); }
    int32_t DeviceH(double Ratio) const noexcept { return y_.DeviceLen(Ratio); }
    std::vector<int32_t> SourceColumns(double Ratio) const { return x_.Sources(Ratio, fitMode_, zoom_); }
    std::vector<int32_t> SourceRows(double Ratio) const { return y_.Sources(Ratio, fitMode_, zoom_); }
    // Makes Canvas a DeviceW x DeviceH 32-bit bitmap holding what the canvas
    // shows of Picture (of the size last laid out, any depth), opaque: blue,
    // green, red, 255. False, and Canvas empty, without a picture or when
    // the sizes disagree or the memory cannot be had.
    bool Render(const cDib& Picture, double Ratio, cDib& Canvas) const;

    // The mouse, in control pixels. LeftAlone: the left button is the only
    // one down; it starts a drag, which pans in work mode 0. MouseMove moves
    // the picture with the pointer, within its edges, and returns true when
    // the view scrolled.
    void MouseDown(bool LeftAlone, double x, double y) noexcept;
    bool MouseMove(double x, double y) noexcept;
    void MouseUp() noexcept { dragging_ = false; }
    bool Dragging() const noexcept { return dragging_; }

    CursorKind Cursor() const noexcept;

private:
    // One direction of the layout.
    struct Axis {
        int32_t image = 0;           // the picture's length (0: none)
        int32_t pos = 0, len = 0;    // the canvas within the control
        double scroll = 0;           // the zoomed view's offset, kept in fit mode
        double maxScroll = 0;        // its largest value at the last zoomed layout
        void Zoomed(int32_t Control, int32_t Zoom);
        int32_t Source(int64_t Device, double Ratio, bool Fit, int32_t Zoom) const noexcept;
        int32_t Pick(double At, double Ratio, bool Fit, int32_t Zoom) const noexcept;
        int32_t DeviceLen(double Ratio) const noexcept;
        std::vector<int32_t> Sources(double Ratio, bool Fit, int32_t Zoom) const;
    };

    int32_t zoom_ = 1;
    bool fitMode_ = false;
    int32_t workMode_ = 0;
    Axis x_, y_;
    bool barX_ = false, barY_ = false;
    bool dragging_ = false;
    double lastX_ = 0, lastY_ = 0;
};

}  // namespace zopra
