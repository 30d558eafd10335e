#include "cPaletteBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <set>

#include "cColorMatcher.h"

namespace zopra {

namespace {

// Refinement rounds of k-means at most; it stops earlier once a round
// lowers the error by less than kSettled of it.
constexpr int32_t kMaxRounds = 8;
constexpr double kSettled = 1e-3;

// One occupied cell: its mean colour, where that lies in the perceptual
// space, and how many pixels it holds.
struct cPoint {
    PerceptualColor At;
    double Weight;
    double Sum[3];  // red, green, blue sums of its pixels
};

// A range of the points in median cut, and its best cut.
struct cBox {
    size_t Begin = 0, End = 0;
    double Gain = 0;  // how much the best cut lowers the squared error
    int32_t Axis = -1;
    float Below = 0;  // points under this value along Axis go to the lower part
};

// Bins along an axis in which a box's cut is looked for.
constexpr int32_t kCutBins = 256;

// Finds the cut of a box that lowers its weighted squared error the most,
// over all three axes, at the borders of kCutBins equal bins between the
// box's lowest and highest value: the error falls by |s1|^2 / w1 +
// |s2|^2 / w2 - |s|^2 / w for the parts' weights w and sums s.
void FindCut(cBox& box, const std::vector<uint32_t>& order, const std::vector<cPoint>& points) {
    box.Gain = 0;
    box.Axis = -1;
    if (box.End - box.Begin < 2) return;
    double total = 0, sum[3] = {0, 0, 0};
    float low[3] = {points[order[box.Begin]].At[0], points[order[box.Begin]].At[1], points[order[box.Begin]].At[2]};
    float high[3] = {low[0], low[1], low[2]};
    for (size_t i = box.Begin; i < box.End; ++i) {
        const cPoint& p = points[order[i]];
        total += p.Weight;
        for (size_t c = 0; c < 3; ++c) {
            sum[c] += p.Weight * double(p.At[c]);
            low[c] = std::min(low[c], p.At[c]);
            high[c] = std::max(high[c], p.At[c]);
        }
    }
    const double whole = (sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / total;
    std::vector<std::array<double, 4>> bins(kCutBins);
    for (int32_t axis = 0; axis < 3; ++axis) {
        const float span = high[size_t(axis)] - low[size_t(axis)];
        if (!(span > 0)) continue;
        const float scale = float(kCutBins) / span;
        bins.assign(kCutBins, {0, 0, 0, 0});
        for (size_t i = box.Begin; i < box.End; ++i) {
            const cPoint& p = points[order[i]];
            const int32_t b = std::min(kCutBins - 1, int32_t((p.At[size_t(axis)] - low[size_t(axis)]) * scale));
            std::array<double, 4>& bin = bins[size_t(b)];
            bin[0] += p.Weight;
            for (size_t c = 0; c < 3; ++c) bin[c + 1] += p.Weight * double(p.At[c]);
        }
        double w = 0, s[3] = {0, 0, 0};
        for (int32_t b = 0; b + 1 < kCutBins; ++b) {
            const std::array<double, 4>& bin = bins[size_t(b)];
            if (bin[0] == 0) continue;
            w += bin[0];
            for (size_t c = 0; c < 3; ++c) s[c] += bin[c + 1];
            const double rest = total - w;
            if (rest <= 0) break;
            const double r[3] = {sum[0] - s[0], sum[1] - s[1], sum[2] - s[2]};
            const double gain = (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / w +
                                (r[0] * r[0] + r[1] * r[1] + r[2] * r[2]) / rest - whole;
            if (gain > box.Gain) {
                box.Gain = gain;
                box.Axis = axis;
                box.Below = low[size_t(axis)] + float(b + 1) / scale;
            }
        }
    }
}

// Median cut of the points into at most Count boxes; returns each point's box.
std::vector<uint16_t> MedianCut(const std::vector<cPoint>& points, int32_t count) {
    std::vector<uint32_t> order(points.size());
    std::iota(order.begin(), order.end(), 0u);
    std::vector<cBox> boxes(1);
    boxes[0].End = points.size();
    FindCut(boxes[0], order, points);
    while (int32_t(boxes.size()) < count) {
        size_t pick = boxes.size();
        for (size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i].Axis >= 0 && (pick == boxes.size() || boxes[i].Gain > boxes[pick].Gain)) pick = i;
        if (pick == boxes.size()) break;
        const cBox whole = boxes[pick];
        const auto first = order.begin() + std::ptrdiff_t(whole.Begin);
        const auto middle = std::stable_partition(first, order.begin() + std::ptrdiff_t(whole.End), [&](uint32_t i) {
            return points[i].At[size_t(whole.Axis)] < whole.Below;
        });
        cBox low, high;
        low.Begin = whole.Begin;
        low.End = high.Begin = whole.Begin + size_t(middle - first);
        high.End = whole.End;
        if (low.End == low.Begin || high.End == high.Begin) {
            // A cut at a bin border that the values' rounding left empty.
            boxes[pick].Axis = -1;
            continue;
        }
        FindCut(low, order, points);
        FindCut(high, order, points);
        boxes[pick] = low;
        boxes.push_back(high);
    }
    std::vector<uint16_t> owner(points.size());
    for (size_t b = 0; b < boxes.size(); ++b)
        for (size_t i = boxes[b].Begin; i < boxes[b].End; ++i) owner[order[i]] = uint16_t(b);
    return owner;
}

// The weighted means of the groups in the perceptual space; Weights gets
// each group's weight (0 for an empty group).
std::vector<PerceptualColor> Centres(const std::vector<cPoint>& points, const std::vector<uint16_t>& owner,
                                     size_t groups, std::vector<double>& weights) {
    std::vector<std::array<double, 3>> sums(groups, {0, 0, 0});
    weights.assign(groups, 0);
    for (size_t i = 0; i < points.size(); ++i) {
        const cPoint& p = points[i];
        weights[owner[i]] += p.Weight;
        for (size_t c = 0; c < 3; ++c) sums[owner[i]][c] += p.Weight * double(p.At[c]);
    }
    std::vector<PerceptualColor> centres(groups);
    for (size_t g = 0; g < groups; ++g)
        if (weights[g] > 0)
            for (size_t c = 0; c < 3; ++c) centres[g][c] = float(sums[g][c] / weights[g]);
    return centres;
}

// K-means rounds from the median cut's groups. Each point moves to its
// nearest centre (found by walking the centres in luma order from the
// point's luma); a centre left without points is moved onto the point that
// contributes the most error, which then forms a group of its own.
void Refine(const std::vector<cPoint>& points, std::vector<uint16_t>& owner, size_t groups) {
    double lastError = -1;
    for (int32_t round = 0; round < kMaxRounds; ++round) {
        std::vector<double> weights;
        std::vector<PerceptualColor> centres = Centres(points, owner, groups, weights);
        // Empty groups take the worst served points.
        std::vector<float> cost(points.size());
        for (size_t i = 0; i < points.size(); ++i)
            cost[i] = float(points[i].Weight) * PerceptualDistance(points[i].At, centres[owner[i]]);
        for (size_t g = 0; g < groups; ++g) {
            if (weights[g] > 0) continue;
            const size_t worst = size_t(std::max_element(cost.begin(), cost.end()) - cost.begin());
            if (cost[worst] <= 0) break;
            centres[g] = points[worst].At;
            cost[worst] = 0;
        }

        std::vector<std::pair<float, uint16_t>> byLuma(groups);
        for (size_t g = 0; g < groups; ++g) byLuma[g] = {centres[g][0], uint16_t(g)};
        std::sort(byLuma.begin(), byLuma.end());
        double error = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const PerceptualColor& p = points[i].At;
            uint16_t best = owner[i];
            float bestDistance = PerceptualDistance(p, centres[best]);
            const auto start = std::lower_bound(byLuma.begin(), byLuma.end(), std::pair<float, uint16_t>{p[0], 0});
            for (auto it = start; it != byLuma.end(); ++it) {
                const float dy = it->first - p[0];
                if (dy * dy >= bestDistance) break;
                const float d = PerceptualDistance(p, centres[it->second]);
                if (d < bestDistance || (d == bestDistance && it->second < best)) {
                    bestDistance = d;
                    best = it->second;
                }
            }
            for (auto it = start; it != byLuma.begin();) {
                --it;
                const float dy = p[0] - it->first;
                if (dy * dy >= bestDistance) break;
                const float d = PerceptualDistance(p, centres[it->second]);
                if (d < bestDistance || (d == bestDistance && it->second < best)) {
                    bestDistance = d;
                    best = it->second;
                }
            }
            owner[i] = best;
            error += points[i].Weight * double(bestDistance);
        }
        if (lastError >= 0 && lastError - error <= kSettled * lastError) break;
        lastError = error;
    }
}

uint32_t Pack(uint8_t r, uint8_t g, uint8_t b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; }

void Put(palettes::Table& table, int32_t i, uint32_t rgb) {
    uint8_t* e = table.data() + 4 * i;
    e[0] = uint8_t(rgb);
    e[1] = uint8_t(rgb >> 8);
    e[2] = uint8_t(rgb >> 16);
    e[3] = 0;
}

uint8_t Mean(double sum, double count) { return uint8_t(std::clamp<long>(std::lround(sum / count), 0, 255)); }

}  // namespace

cPaletteBuilder::cPaletteBuilder() : cells_(kCells, {0, 0, 0, 0}), exactKey_(kExactSlots, 0), exactPixels_(kExactSlots, 0) {}

void cPaletteBuilder::CountExact(uint32_t Color) {
    const uint32_t key = Color + 1;
    size_t slot = (Color * 2654435761u) >> 15;  // the top 17 bits: one of the slots
    while (exactKey_[slot] != 0 && exactKey_[slot] != key) slot = (slot + 1) & (kExactSlots - 1);
    if (exactKey_[slot] == 0) {
        if (exactCount_ == kExactLimit) {
            exactOverflow_ = true;
            std::vector<uint32_t>().swap(exactKey_);
            std::vector<uint64_t>().swap(exactPixels_);
            return;
        }
        exactKey_[slot] = key;
        ++exactCount_;
    }
    ++exactPixels_[slot];
}

void cPaletteBuilder::AddPixels(const uint8_t* Pixels, size_t Count) {
    constexpr int32_t shift = 8 - kCellBits;
    for (size_t i = 0; i < Count; ++i, Pixels += 4) {
        const uint8_t b = Pixels[0], g = Pixels[1], r = Pixels[2];
        std::array<uint64_t, 4>& cell =
            cells_[(uint32_t(r >> shift) << (2 * kCellBits)) | (uint32_t(g >> shift) << kCellBits) | (b >> shift)];
        ++cell[0];
        cell[1] += r;
        cell[2] += g;
        cell[3] += b;
        if (!exactOverflow_) CountExact(Pack(r, g, b));
    }
    pixels_ += Count;
}

int32_t cPaletteBuilder::BuildExact(palettes::Table& Table) const {
    std::vector<std::pair<uint64_t, uint32_t>> colors;  // count, colour
    for (size_t s = 0; s < exactKey_.size(); ++s)
        if (exactKey_[s] != 0) colors.push_back({exactPixels_[s], exactKey_[s] - 1});
    // Most frequent first; equal counts by colour value.
    std::sort(colors.begin(), colors.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (size_t i = 0; i < colors.size(); ++i) Put(Table, int32_t(i), colors[i].second);
    return int32_t(colors.size());
}

int32_t cPaletteBuilder::Build(palettes::Table& Table, int32_t MaxColors) const {
    Table.fill(0);
    MaxColors = std::clamp<int32_t>(MaxColors, 1, palettes::kTableEntries);
    if (pixels_ == 0) return 0;
    if (!exactOverflow_ && exactCount_ <= MaxColors) return BuildExact(Table);

    // The colours to split: the distinct ones while they were counted,
    // else the cells.
    std::vector<cPoint> points;
    const auto add = [&](uint64_t count, double r, double g, double b) {
        const double n = double(count);
        cPoint p;
        p.Weight = n;
        p.Sum[0] = r;
        p.Sum[1] = g;
        p.Sum[2] = b;
        p.At = ToPerceptual(float(r / n), float(g / n), float(b / n));
        points.push_back(p);
    };
    if (!exactOverflow_) {
        points.reserve(size_t(exactCount_));
        for (size_t s = 0; s < exactKey_.size(); ++s) {
            if (exactKey_[s] == 0) continue;
            const uint32_t rgb = exactKey_[s] - 1;
            const double n = double(exactPixels_[s]);
            add(exactPixels_[s], n * double(rgb >> 16), n * double((rgb >> 8) & 0xFF), n * double(rgb & 0xFF));
        }
    } else {
        for (const std::array<uint64_t, 4>& cell : cells_)
            if (cell[0] != 0) add(cell[0], double(cell[1]), double(cell[2]), double(cell[3]));
    }

    std::vector<uint16_t> owner(points.size());
    size_t groups = points.size();
    if (points.size() <= size_t(MaxColors)) {
        std::iota(owner.begin(), owner.end(), uint16_t(0));
    } else {
        owner = MedianCut(points, MaxColors);
        groups = size_t(*std::max_element(owner.begin(), owner.end())) + 1;
        Refine(points, owner, groups);
    }

    // Each group's entry is the mean colour of its pixels.
    std::vector<std::array<double, 4>> sums(groups, {0, 0, 0, 0});
    for (size_t i = 0; i < points.size(); ++i) {
        std::array<double, 4>& s = sums[owner[i]];
        s[0] += points[i].Weight;
        for (size_t c = 0; c < 3; ++c) s[c + 1] += points[i].Sum[c];
    }
    std::vector<std::pair<double, uint32_t>> entries;  // pixels, colour
    std::set<uint32_t> taken;
    for (const std::array<double, 4>& s : sums) {
        if (s[0] <= 0) continue;
        const uint32_t rgb = Pack(Mean(s[1], s[0]), Mean(s[2], s[0]), Mean(s[3], s[0]));
        if (taken.insert(rgb).second) entries.push_back({s[0], rgb});
    }
    // Groups that rounded to the same colour, or stayed empty, leave room:
    // the most populous cells whose colours are not entries yet fill it.
    if (entries.size() < size_t(MaxColors)) {
        std::vector<size_t> byWeight(points.size());
        std::iota(byWeight.begin(), byWeight.end(), size_t(0));
        std::stable_sort(byWeight.begin(), byWeight.end(),
                         [&](size_t a, size_t b) { return points[a].Weight > points[b].Weight; });
        for (const size_t i : byWeight) {
            if (entries.size() >= size_t(MaxColors)) break;
            const cPoint& p = points[i];
            const uint32_t rgb = Pack(Mean(p.Sum[0], p.Weight), Mean(p.Sum[1], p.Weight), Mean(p.Sum[2], p.Weight));
            if (taken.insert(rgb).second) entries.push_back({0, rgb});
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < entries.size(); ++i) Put(Table, int32_t(i), entries[i].second);
    return int32_t(entries.size());
}

}  // namespace zopra
