// Where the main window's parts go for a window size and the two splitter
// bars' positions: the folder tree above the viewer on the left of the
// vertical bar, the report list above the options panel on its right. The
// bars stay 75 pixels from the edges; they are pulled back only while the
// window is in its normal state.
#pragma once

#include <cstdint>
#include <optional>

#include <QRect>

namespace zopra {

struct cLayoutInput {
    int32_t W = 0, H = 0;  // the window's inner size, status bar included
    int32_t S = 20;        // the status bar's height
    QRect SplitterH;       // the vertical bar (dragged sideways)
    QRect SplitterV;       // the horizontal bar (dragged up and down)
    bool Normal = true;    // neither minimized nor maximized
};

struct cLayout {
    // A part whose size would come out negative keeps its old place.
    std::optional<QRect> SplitterH, SplitterV, Tree, Viewer, Report, Options;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

class cMainLayout {
public:
    static constexpr int32_t kMargin = 75;
    // The options panel's height.
    static constexpr int32_t kOptionsHeight = 227;

    static cLayout Compute(const cLayoutInput& In);
};

}  // namespace zopra
