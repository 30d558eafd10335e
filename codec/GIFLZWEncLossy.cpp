#include "GIFLZWEncLossy.h"

#include <algorithm>
#include <bit>

#include "GIFFormat.h"
#include "LZWCodeWriting.h"

namespace zopra {

namespace {

using lzw::BitPacker;
using lzw::kCompatTableLimit;
using lzw::kMaxCodeBits;
using lzw::kTableLimit;
using lzw::kWindow;
using lzw::kWindowFactor;

}  // namespace

uint32_t cLZWEncoderLossy::Cost(const cFrame& Frame, size_t At, uint32_t Value) const noexcept {
    if (int(Value) == Frame.Transparent) return Frame.TransparentCost.empty() ? 0 : Frame.TransparentCost[At];
    const uint32_t a = Frame.ClassColour[Frame.Pixels[At] & kClassMask], b = (*Frame.Palette)[Value];
    const int32_t dr = int32_t(a >> 16 & 0xFF) - int32_t(b >> 16 & 0xFF);
    const int32_t dg = int32_t(a >> 8 & 0xFF) - int32_t(b >> 8 & 0xFF);
    const int32_t db = int32_t(a & 0xFF) - int32_t(b & 0xFF);
    return uint32_t(dr * dr + dg * dg + db * db);
}

void cLZWEncoderLossy::EmptyTable(uint32_t Next) {
    std::fill(child_.begin(), child_.begin() + std::ptrdiff_t(std::min<uint32_t>(Next, kTableLimit)), uint16_t(0));
}

bool cLZWEncoderLossy::EncodeStream(std::vector<uint8_t>& Out, std::vector<uint8_t>& Chosen, const cFrame& Frame,
                                    int MinimumCodeSize, eFullTable Policy) {
    const size_t n = Frame.Pixels.size();
    const int m = MinimumCodeSize;
    const uint32_t clear = 1u << m;
    const uint32_t end = clear + 1;
    const uint32_t limit = compat_ ? kCompatTableLimit : kTableLimit;
    if (compat_) Policy = eFullTable::ClearAtOnce;
    const size_t start = Out.size();
    lastFilled_ = false;
    Chosen.assign(n, 0);
    EmptyTable(kTableLimit);

    BitPacker w(Out);
    int size = m + 1;
    uint32_t largest = (1u << size) - 1;
    uint32_t next = clear + 2;
    bool pendingClear = true;
    // The code widths follow the decoder (see cLZWEncoderMax::EncodeStream).
    // Each string is entered one code late here, as the decoder does: the
    // entry made of a code's string and the next code's first value is made
    // once that value is chosen, and takes the code number the usual
    // encoder would have given it.
    auto writeCode = [&](uint32_t c) {
        w.Put(c, size);
        if (pendingClear) {
            size = m + 1;
            largest = (1u << size) - 1;
            pendingClear = false;
        } else if (next > largest) {
            ++size;
            largest = size == kMaxCodeBits ? kTableLimit : (1u << size) - 1;
        }
    };
    writeCode(clear);
    if (n == 0) {
        writeCode(end);
        w.Finish();
        return true;
    }
    // The values below the clear code, as the classes' bit sets hold them.
    std::array<uint64_t, 4> below{};
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t from = 64 * k;
        below[k] = clear >= from + 64 ? ~uint64_t(0) : clear > from ? (uint64_t(1) << (clear - from)) - 1 : 0;
    }
    const int transparent = Frame.Transparent >= 0 && uint32_t(Frame.Transparent) < clear ? Frame.Transparent : -1;
    bool filled = false;
    uint64_t codesSinceClear = 0, pixelsSinceClear = 0;
    double fillRate = 0;
    uint64_t codesFull = 0, pixelsFull = 0;
    std::array<uint32_t, kWindow> window{};
    uint64_t windowSum = 0;

    // Whether a string of Length pixels costing Cost keeps the mean (a
    // string is at most a table's worth of pixels, so that no product
    // overflows below the cap).
    const bool anyMean = Frame.MeanCost >= (UINT64_MAX >> 13);
    auto keepsMean = [&](uint64_t Cost, uint32_t Length) {
        return Length == 1 || anyMean || Cost <= Frame.MeanCost * Length;
    };
    // The previous code since the last clear (-1 for none), and where its
    // string lies.
    int32_t prev = -1;
    uint32_t prevLength = 0;
    size_t prevStart = 0;
    size_t i = 0;
    while (i < n) {
        cMatch best;
        // Every string from an allowed first value, followed through the
        // table as far as the pixels allow.
        auto search = [&](uint32_t root) {
            stack_.clear();
            stack_.push_back({uint16_t(root), 1, Cost(Frame, i, root)});
            while (!stack_.empty()) {
                const cItem it = stack_.back();
                stack_.pop_back();
                if ((it.Length > best.Length || (it.Length == best.Length && it.Cost < best.Cost)) &&
                    keepsMean(it.Cost, it.Length))
                    best = {it.Code, it.Length, it.Cost};
                const size_t j = i + it.Length;
                if (j >= n) continue;
                for (uint16_t c = child_[it.Code]; c != 0; c = sibling_[c]) {
                    const uint32_t v = value_[c];
                    if (Allowed(Frame, j, v)) stack_.push_back({c, it.Length + 1, it.Cost + Cost(Frame, j, v)});
                }
            }
        };
        const uint16_t word = Frame.Pixels[i];
        const size_t cls = word & kClassMask;
        // The transparent value first: on a tie it is kept, and runs of it
        // over what stays form.
        if (transparent >= 0 && (word & kTransparentAllowed) != 0) search(uint32_t(transparent));
        if (!Frame.First.empty() && cls != 0) {
            const uint32_t v = Frame.First[cls];
            if (int(v) != transparent && v < clear) search(v);
        }
        for (uint32_t k = 0; k < 4 && Frame.First.empty(); ++k) {
            uint64_t bits = Frame.Allowed[4 * cls + k] & below[k];
            while (bits != 0) {
                const uint32_t v = 64 * k + uint32_t(std::countr_zero(bits));
                bits &= bits - 1;
                if (int(v) != transparent) search(v);
            }
        }
        // A pixel whose first value is the transparent one, or beyond the
        // codes: any allowed value.
        if (best.Length == 0 && !Frame.First.empty())
            for (uint32_t k = 0; k < 4; ++k) {
                uint64_t bits = Frame.Allowed[4 * cls + k] & below[k];
                while (bits != 0) {
                    const uint32_t v = 64 * k + uint32_t(std::countr_zero(bits));
                    bits &= bits - 1;
                    if (int(v) != transparent) search(v);
                }
            }
        if (best.Length == 0) {
            Out.resize(start);
            return false;
        }
        // The code the decoder has not entered yet: the previous string and
        // its own first value, when the pixels allow that string.
        bool pendingUsed = false;
        if (prev >= 0 && next < limit && i + prevLength + 1 <= n && prevLength + 1 >= best.Length) {
            uint64_t cost = 0;
            bool fits = true;
            for (uint32_t k = 0; k <= prevLength && fits; ++k) {
                const uint32_t v = Chosen[prevStart + (k < prevLength ? k : 0)];
                fits = Allowed(Frame, i + k, v);
                if (fits) cost += Cost(Frame, i + k, v);
            }
            if (fits && (prevLength + 1 > best.Length || cost < best.Cost) && keepsMean(cost, prevLength + 1)) {
                best = {next, prevLength + 1, cost};
                pendingUsed = true;
            }
        }
        if (pendingUsed) {
            for (uint32_t k = 0; k < prevLength; ++k) Chosen[i + k] = Chosen[prevStart + k];
            Chosen[i + prevLength] = Chosen[prevStart];
        } else {
            uint32_t c = best.Code;
            for (size_t k = best.Length; k-- > 0;) {
                if (c < clear) {
                    Chosen[i + k] = uint8_t(c);
                } else {
                    Chosen[i + k] = value_[c];
                    c = parent_[c];
                }
            }
        }
        if (prev >= 0 && next < limit) {
            value_[next] = Chosen[i];
            parent_[next] = uint16_t(prev);
            sibling_[next] = child_[size_t(prev)];
            child_[next] = 0;
            child_[size_t(prev)] = uint16_t(next);
            ++next;
            if (next == limit) {
                filled = true;
                fillRate = double(pixelsSinceClear) / double(codesSinceClear);
                codesFull = pixelsFull = windowSum = 0;
            }
        }
        writeCode(best.Code);
        ++codesSinceClear;
        pixelsSinceClear += best.Length;
        prev = int32_t(best.Code);
        prevLength = best.Length;
        prevStart = i;
        i += best.Length;
        if (i >= n || next < limit) continue;
        bool clearNow = false;
        const size_t at = size_t(codesFull % kWindow);
        ++codesFull;
        pixelsFull += best.Length;
        switch (Policy) {
            case eFullTable::ClearAtOnce: clearNow = true; break;
            case eFullTable::Keep: break;
            case eFullTable::ClearOnWindow:
                windowSum += best.Length;
                if (codesFull > kWindow) windowSum -= window[at];
                window[at] = best.Length;
                clearNow = codesFull >= kWindow && double(windowSum) < kWindowFactor * fillRate * double(kWindow);
                break;
        }
        if (clearNow) {
            EmptyTable(next);
            next = clear + 2;
            pendingClear = true;
            writeCode(clear);
            codesSinceClear = pixelsSinceClear = 0;
            prev = -1;
        }
    }
    writeCode(end);
    w.Finish();
    lastFilled_ = filled;
    return true;
}

bool cLZWEncoderLossy::EncodeFrame(std::vector<uint8_t>& Out, std::vector<uint8_t>& Chosen, const cFrame& Frame,
                                   int MinimumCodeSize) {
    best_.clear();
    if (!EncodeStream(best_, bestChosen_, Frame, MinimumCodeSize, eFullTable::Keep)) return false;
    // Where the table never fills, every policy writes the same stream.
    if (lastFilled_) {
        for (const eFullTable policy : {eFullTable::ClearOnWindow, eFullTable::ClearAtOnce}) {
            if (compat_) break;
            trial_.clear();
            if (EncodeStream(trial_, trialChosen_, Frame, MinimumCodeSize, policy) && trial_.size() < best_.size()) {
                std::swap(best_, trial_);
                std::swap(bestChosen_, trialChosen_);
            }
        }
    }
    gif::AppendSubBlocks(Out, best_);
    Chosen = bestChosen_;
    return true;
}

}  // namespace zopra
