#include "cCanvasView.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>

#include "cDib.h"

namespace zopra {

namespace {

// A pointer position on a device pixel's edge may come out a hair below it
// after the division by the ratio and the product with it again.
constexpr double kEdgeSlack = 1e-6;

int32_t ToInt32(double v) noexcept { return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX))); }

}  // namespace

void cCanvasView::Axis::Zoomed(int32_t Control, int32_t Zoom) {
    const int64_t zoomed = int64_t(image) * Zoom;  // at most 2^62
    const double newMax = Control >= zoomed ? 0.0 : double(zoomed - Control);
    len = int32_t(std::min<int64_t>(zoomed, Control));
    pos = (Control - len) / 2;
    // The same fraction of the new range as of the old one; centred when
    // the picture could not scroll before.
    scroll = maxScroll > 0 ? newMax * (scroll / maxScroll) : newMax / 2;
    scroll = std::clamp(scroll, 0.0, newMax);
    maxScroll = newMax;
}

// Device pixel Device of the canvas (counted from its near edge) shows the
// picture pixel at its near edge: a fitted picture scales by the canvas's
// share of it, a zoomed one by Zoom after the scroll offset.
int32_t cCanvasView::Axis::Source(int64_t Device, double Ratio, bool Fit, int32_t Zoom) const noexcept {
    if (image <= 0) return 0;
    const double v = Fit ? double(Device) * double(image) / (double(len) * Ratio)
                         : (scroll * Ratio + double(Device)) / (double(Zoom) * Ratio);
    return ToInt32(std::floor(v));
}

int32_t cCanvasView::Axis::Pick(double At, double Ratio, bool Fit, int32_t Zoom) const noexcept {
    if (image <= 0 || !(Ratio > 0)) return 0;
    const double device = std::floor((At - double(pos)) * Ratio + kEdgeSlack);
    return Source(int64_t(std::clamp(device, -1e15, 1e15)), Ratio, Fit, Zoom);
}

int32_t cCanvasView::Axis::DeviceLen(double Ratio) const noexcept {
    if (image <= 0 || !(Ratio > 0)) return 0;
    return std::max<int32_t>(1, ToInt32(std::round(double(len) * Ratio)));
}

std::vector<int32_t> cCanvasView::Axis::Sources(double Ratio, bool Fit, int32_t Zoom) const {
    std::vector<int32_t> out(size_t(DeviceLen(Ratio)));
    for (size_t t = 0; t < out.size(); ++t) out[t] = std::clamp(Source(int64_t(t), Ratio, Fit, Zoom), 0, image - 1);
    return out;
}

bool cCanvasView::Layout(int32_t ControlW, int32_t ControlH, int32_t ImageW, int32_t ImageH, int32_t Bar) {
    ControlW = std::max(ControlW, 0);
    ControlH = std::max(ControlH, 0);
    barX_ = barY_ = false;
    if (ImageW <= 0 || ImageH <= 0) {
        // Forgetting the scroll position lets the next picture start centred.
        x_ = Axis{};
        y_ = Axis{};
        return false;
    }
    if (!fitMode_ && Bar > 0) {
        const int64_t w = int64_t(ImageW) * zoom_, h = int64_t(ImageH) * zoom_;
        barX_ = w > ControlW;
        barY_ = h > ControlH;
        // A bar along one edge takes room the other direction may miss.
        if (barX_ != barY_) {
            if (barX_) barY_ = h > ControlH - Bar;
            else barX_ = w > ControlW - Bar;
        }
        if (barY_) ControlW = std::max(ControlW - Bar, 0);
        if (barX_) ControlH = std::max(ControlH - Bar, 0);
    }
    x_.image = ImageW;
    y_.image = ImageH;
    if (fitMode_) {
        int64_t w = ImageW, h = ImageH;
        if (ImageW > ControlW || ImageH > ControlH) {
            // The side that runs out of room first sets the scale.
            if (int64_t(ControlW) * ImageH < int64_t(ControlH) * ImageW) {
                w = ControlW;
                h = RoundHalfEven(double(ControlW) * ImageH / ImageW);
            } else {
                h = ControlH;
                w = RoundHalfEven(double(ControlH) * ImageW / ImageH);
            }
        }
        // A long, thin picture keeps a line of pixels across.
        x_.len = int32_t(std::max<int64_t>(w, 1));
        y_.len = int32_t(std::max<int64_t>(h, 1));
        x_.pos = (ControlW - x_.len) / 2;
        y_.pos = (ControlH - y_.len) / 2;
    } else {
        x_.Zoomed(ControlW, zoom_);
        y_.Zoomed(ControlH, zoom_);
    }
    return true;
}

bool cCanvasView::Render(const cDib& Picture, double Ratio, cDib& Canvas) const {
    if (!HasImage() || !Picture.hDib() || Picture.Width() != x_.image || Picture.Height() != y_.image ||
        !(Ratio > 0)) {
        Canvas.Destroy();
        return false;
    }
    const int32_t w = DeviceW(Ratio), h = DeviceH(Ratio);
    if (!(Canvas.hDib() && Canvas.Width() == w && Canvas.Height() == h && Canvas.BPP() == 32) &&
        !Canvas.Create(w, h, 32))
        return false;
    const std::vector<int32_t> cols = SourceColumns(Ratio), rows = SourceRows(Ratio);

    // Every pixel as blue, green, red, 255 (little-endian 0xFFRRGGBB);
    // indexed pixels through their colour table.
    std::array<uint32_t, 256> table{};
    for (size_t i = 0; i < table.size(); ++i) {
        const uint8_t* e = Picture.ColorTable().data() + 4 * i;
        table[i] = 0xFF000000u | (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0];
    }
    const int32_t bpp = Picture.BPP();
    for (int32_t r = 0; r < h; ++r) {
        auto* out = reinterpret_cast<uint32_t*>(Canvas.Row(r));
        if (r > 0 && rows[size_t(r)] == rows[size_t(r - 1)]) {
            std::memcpy(out, Canvas.Row(r - 1), size_t(w) * 4);
            continue;
        }
        const uint8_t* in = Picture.Row(rows[size_t(r)]);
        for (int32_t c = 0; c < w; ++c) {
            const int32_t x = cols[size_t(c)];
            uint32_t v;
            switch (bpp) {
                case 1: v = table[(in[x >> 3] >> (7 - (x & 7))) & 1u]; break;
                case 4: v = table[(x & 1) ? (in[x >> 1] & 0x0Fu) : (in[x >> 1] >> 4)]; break;
                case 8: v = table[in[x]]; break;
                case 24: {
                    const uint8_t* p = in + size_t(x) * 3;
                    v = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
                    break;
                }
                default: {
                    const uint8_t* p = in + size_t(x) * 4;
                    v = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
                    break;
                }
            }
            out[c] = v;
        }
    }
    return true;
}

bool cCanvasView::ScrollTo(double x, double y) noexcept {
    if (fitMode_ || !HasImage()) return false;
    const double oldX = x_.scroll, oldY = y_.scroll;
    // NaN stays where it was.
    if (x == x) x_.scroll = std::clamp(x, 0.0, x_.maxScroll);
    if (y == y) y_.scroll = std::clamp(y, 0.0, y_.maxScroll);
    return x_.scroll != oldX || y_.scroll != oldY;
}

double cCanvasView::LineStep() const noexcept {
    constexpr int64_t kStep = 20;
    return double((kStep + zoom_ - 1) / zoom_) * double(zoom_);
}

bool cCanvasView::Wheel(int32_t AngleX, int32_t AngleY, bool Shift, int32_t Lines) noexcept {
    constexpr double kNotch = 120;
    double across = AngleX, down = AngleY;
    if (Shift && down != 0) {
        across = down;
        down = 0;
    }
    const double step = LineStep() * std::max(Lines, 1) / kNotch;
    // Turned away from the user, the wheel shows what lies above (left).
    return ScrollBy(-across * step, -down * step);
}

void cCanvasView::MouseDown(bool LeftAlone, double x, double y) noexcept {
    dragging_ = LeftAlone;
    lastX_ = x;
    lastY_ = y;
}

bool cCanvasView::MouseMove(double x, double y) noexcept {
    if (!dragging_ || workMode_ != 0 || fitMode_) return false;
    // The picture follows the pointer, device pixel for device pixel, and
    // stops at its edges.
    const double oldX = x_.scroll, oldY = y_.scroll;
    x_.scroll = std::clamp(x_.scroll + (lastX_ - x), 0.0, x_.maxScroll);
    y_.scroll = std::clamp(y_.scroll + (lastY_ - y), 0.0, y_.maxScroll);
    lastX_ = x;
    lastY_ = y;
    return x_.scroll != oldX || y_.scroll != oldY;
}

cCanvasView::CursorKind cCanvasView::Cursor() const noexcept {
    if (workMode_ != 0) return CursorKind::Tool;
    if (!CanScroll()) return CursorKind::Arrow;
    return dragging_ ? CursorKind::HandCatch : CursorKind::HandOver;
}

}  // namespace zopra
