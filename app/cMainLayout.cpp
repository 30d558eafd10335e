/*
 * Turns a window size and two bar positions into rectangles. The bars are limited and placed
 * first, since the four panes are cut from their corrected positions; the viewer then depends on
 * the tree's height and the options panel on the report's bottom edge.
 */
#include "cMainLayout.h"

#include <algorithm>

namespace zopra {

namespace {

std::optional<QRect> Place(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w < 0 || h < 0) return std::nullopt;
    return QRect(x, y, w, h);
}

}  // namespace

cLayout cMainLayout::Compute(const cLayoutInput& In) {
    cLayout out;
    const int32_t inner = In.H - In.S;
    QRect sh = In.SplitterH, sv = In.SplitterV;

    // The limits: a maximum below the minimum counts as the minimum.
    out.xMax = std::max<double>(In.W - kMargin, kMargin);
    out.xMin = kMargin;
    out.yMax = std::max<double>(inner - kMargin, kMargin);
    out.yMin = kMargin;
    if (In.Normal) {
        // With W = 800 xMax is 725, so a bar at 760 moves to 725 and keeps its width.
        if (sh.left() > out.xMax) sh.moveLeft(int(out.xMax));
        if (sv.top() > out.yMax) sv.moveTop(int(out.yMax));
    }

    if (auto r = Place(sh.left(), 0, sh.width(), inner - 3)) {
        out.SplitterH = r;
        sh = *r;
    }
    if (auto r = Place(0, sv.top(), sh.left(), sv.height())) {
        out.SplitterV = r;
        sv = *r;
    }
    out.Tree = Place(0, 0, sh.left(), sv.top());
    const int32_t treeHeight = out.Tree ? out.Tree->height() : 0;
    out.Viewer = Place(0, sv.top() + sv.height(), sh.left(), inner - sv.height() - treeHeight - 4);
    const int32_t right = sh.left() + sh.width();
    out.Report = Place(right - 1, -1, In.W - right + 2, inner - 230);
    const int32_t reportBottom = out.Report ? out.Report->top() + out.Report->height() : -1;
    const int32_t reportHeight = out.Report ? out.Report->height() : 0;
    // With inner = 600 the report is 370 high from -1, so this starts at 369 and gets 600 - 370 -
    // 3 = 227, kOptionsHeight.
    out.Options = Place(right, reportBottom, In.W - right, inner - reportHeight - 3);
    return out;
}

}  // namespace zopra
