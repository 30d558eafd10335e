#include "mFixedPalettes.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace zopra::palettes {

namespace {

void Put(Table& table, int32_t entry, int32_t r, int32_t g, int32_t b) {
    uint8_t* p = table.data() + 4 * entry;
    p[0] = uint8_t(b);
    p[1] = uint8_t(g);
    p[2] = uint8_t(r);
    p[3] = 0;
}

// The eight dark and the eight bright standard colours, red, green, blue.
constexpr uint8_t kDark[8][3] = {{0, 0, 0},   {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                 {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {192, 192, 192}};
constexpr uint8_t kBright[8][3] = {{128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                   {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

void SetColors(Table& table, const uint8_t (&colors)[8][3], int32_t FirstEntry) {
    for (int32_t i = 0; i < 8; ++i) Put(table, FirstEntry + i, colors[i][0], colors[i][1], colors[i][2]);
}

// The cube's colours the standard blocks already hold: black, white, the
// three two-channel mixes of 255 and the three pure primaries.
bool InStandardColors(int32_t r, int32_t g, int32_t b) {
    const int32_t sum = r + g + b;
    if (sum == 0 || sum == 765) return true;
    if (sum == 510 && (r == 0 || g == 0 || b == 0)) return true;
    const int32_t nonZero = (r != 0) + (g != 0) + (b != 0);
    return sum == 255 && nonZero == 1;
}

}  // namespace

int32_t WriteGreyscale(Table& table, int32_t GreyLevels) {
    constexpr int32_t kStep[3] = {255, 17, 1};
    const int32_t s = kStep[std::clamp(GreyLevels, 0, 2)];
    const int32_t count = 255 / s + 1;
    for (int32_t i = 0; i < count; ++i) Put(table, i, i * s, i * s, i * s);
    return count;
}

int32_t WriteHalfTone(Table& table, int32_t HalftoneLevels) {
    constexpr int32_t kStep[5] = {256, 128, 85, 64, 51};
    const int32_t step = kStep[std::clamp(HalftoneLevels, 0, 4)];
    // The channel values 0, step, 2 * step ... up to 256, which is kept as 255.
    int32_t values[6]{};
    int32_t n = 0;
    for (int32_t v = 0; v <= 256; v += step) values[n++] = std::min(v, 255);
    int32_t entry = 0;
    for (int32_t b = 0; b < n; ++b)
        for (int32_t g = 0; g < n; ++g)
            for (int32_t r = 0; r < n; ++r) Put(table, entry++, values[r], values[g], values[b]);
    return entry;
}

int32_t WriteWebSafe(Table& table) {
    SetColors(table, kDark, 0);
    SetColors(table, kBright, 248);
    int32_t entry = 8;
    for (int32_t b = 0; b <= 255; b += 51)
        for (int32_t g = 0; g <= 255; g += 51)
            for (int32_t r = 0; r <= 255; r += 51)
                if (!InStandardColors(r, g, b)) Put(table, entry++, r, g, b);
    // Entry 216 stays black; 217..247 are the greys 8 to 248.
    for (int32_t i = 217; i <= 247; ++i) Put(table, i, (i - 216) * 8, (i - 216) * 8, (i - 216) * 8);
    return kTableEntries;
}

cNearestColor::cNearestColor(const uint8_t* Palette, int32_t Count) noexcept
    : count_(Palette ? std::clamp(Count, 0, kTableEntries) : 0) {
    std::array<int32_t, kTableEntries> order{};
    std::iota(order.begin(), order.begin() + count_, 0);
    std::stable_sort(order.begin(), order.begin() + count_,
                     [&](int32_t a, int32_t b) { return Palette[4 * a + 1] < Palette[4 * b + 1]; });
    for (int32_t k = 0; k < count_; ++k) {
        const uint8_t* e = Palette + 4 * order[size_t(k)];
        b_[size_t(k)] = e[0];
        g_[size_t(k)] = e[1];
        r_[size_t(k)] = e[2];
        index_[size_t(k)] = order[size_t(k)];
    }
}

uint8_t cNearestColor::Find(int32_t R, int32_t G, int32_t B) const noexcept {
    if (count_ == 0) return 0;
    int32_t best = std::numeric_limits<int32_t>::max();
    int32_t bestIndex = kTableEntries;
    auto check = [&](int32_t k) {
        const int32_t dr = r_[size_t(k)] - R, dg = g_[size_t(k)] - G, db = b_[size_t(k)] - B;
        const int32_t d = dr * dr + dg * dg + db * db;
        if (d < best || (d == best && index_[size_t(k)] < bestIndex)) {
            best = d;
            bestIndex = index_[size_t(k)];
        }
    };
    // Walk outwards from the entries of the query's green. A side is done
    // once its green distance alone is beyond the best distance; an equal
    // one may still tie with a lower index, so it is looked at.
    int32_t up = int32_t(std::lower_bound(g_.begin(), g_.begin() + count_, G) - g_.begin());
    int32_t down = up - 1;
    while (up < count_ || down >= 0) {
        if (up < count_) {
            const int32_t dg = g_[size_t(up)] - G;
            if (dg * dg > best) up = count_;
            else check(up++);
        }
        if (down >= 0) {
            const int32_t dg = G - g_[size_t(down)];
            if (dg * dg > best) down = -1;
            else check(down--);
        }
    }
    return uint8_t(bestIndex);
}

}  // namespace zopra::palettes
