// The adaptive video palette: building it (exact colours, every entry used,
// entries spent where the pixels are), the perceptual nearest-entry search,
// and the dithering that stays still where the picture is still.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "ImagingTestUtil.h"
#include "cColorMatcher.h"
#include "cPal32.h"
#include "cPaletteBuilder.h"
#include "cTemporalDither.h"

namespace zopra::test {
namespace {

// Pictures as the video converter hands them over: 4 bytes a pixel (blue,
// green, red, 255), rows without padding.
struct Picture {
    // Rows run top to bottom without padding, so pixel (x, y) starts at byte (y * Width + x) * 4
    // and the bytes between two rows are Width * 4.
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Bytes;

    // Filling with 255 gives the fourth byte of each pixel its fixed value. Set never writes that
    // byte, so the fill is what puts it there; pixels not yet set are white.
    Picture(int32_t w, int32_t h) : Width(w), Height(h), Bytes(size_t(w) * size_t(h) * 4, 255) {}
    void Set(int32_t x, int32_t y, Rgb c) {
        uint8_t* p = Bytes.data() + (size_t(y) * size_t(Width) + size_t(x)) * 4;
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
    }
    Rgb At(int32_t x, int32_t y) const {
        // The bytes lie blue first while Rgb is red first, so the order is turned round here just
        // as in Set.
        const uint8_t* p = Bytes.data() + (size_t(y) * size_t(Width) + size_t(x)) * 4;
        return {p[2], p[1], p[0]};
    }
    size_t Pixels() const { return size_t(Width) * size_t(Height); }
};

// One row, a pixel for each list element. A colour listed several times therefore counts several
// times, which is how the tests state frequencies.
Picture FromColors(const std::vector<Rgb>& colors) {
    Picture p(int32_t(colors.size()), 1);
    for (size_t i = 0; i < colors.size(); ++i) p.Set(int32_t(i), 0, colors[i]);
    return p;
}

// The table has room for 256 entries but only the first Entries belong to the palette. It starts
// as zeros, so anything found behind them was written by the builder.
struct Built {
    palettes::Table Table{};
    int32_t Entries = 0;
    std::vector<Rgb> Colors() const {
        std::vector<Rgb> out;
        for (int32_t i = 0; i < Entries; ++i) out.push_back(EntryAt(Table.data(), i));
        return out;
    }
};

Built Build(const std::vector<const Picture*>& pictures, int32_t maxColors) {
    cPaletteBuilder builder;
    // The pictures all go into the same builder before the table is made, so a sequence gets one
    // palette shared by its pictures, weighted by their pixels together.
    for (const Picture* p : pictures) builder.AddPixels(p->Bytes.data(), p->Pixels());
    Built b;
    b.Entries = builder.Build(b.Table, maxColors);
    return b;
}

// Every colour of the cube reached in steps: 65,536 distinct colours.
Picture Gradient() {
    Picture p(256, 256);
    // Red is x and green is y, so no two pixels are equal. Blue stays within a byte: at x = y =
    // 255 it is (255 + 510) / 3 = 255.
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x) p.Set(x, y, {uint8_t(x), uint8_t(y), uint8_t((x + 2 * y) / 3)});
    return p;
}

TEST(PaletteBuilder, PicturesOfFewColoursKeepExactlyThoseColours) {
    std::vector<Rgb> distinct;
    // Red alone keeps the 256 colours apart. Blue wraps round beyond i = 36 (37 * 7 = 259 becomes
    // 3), which spreads it without creating repeats.
    for (int32_t i = 0; i < 256; ++i) distinct.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    struct Case {
        const char* what;
        std::vector<Rgb> pixels;
        int32_t maxColors;
        std::vector<Rgb> want;  // in this order; empty: the pixels' colours in any order
    };
    const Rgb a{10, 20, 30}, b{200, 100, 50}, c{0, 255, 0}, d{1, 1, 1}, e{0, 0, 0};
    // In the first case the counts are e 4, a 3, b 2, and c and d 1 each. The tie puts c (0, 255,
    // 0) before d (1, 1, 1), so green cannot be the leading part of the colour value. In the
    // second, black and (1, 1, 1) are close enough to be merged by coarse counting, yet both must
    // survive.
    const Case cases[] = {
        {"most frequent first, equal counts by colour value", {b, a, c, a, b, a, d, e, e, e, e}, 8, {e, a, b, c, d}},
        {"colours a cell of the counts shares stay apart", {d, e, d}, 256, {d, e}},
        {"one colour", std::vector<Rgb>(9, c), 1, {c}},
        {"255 colours for 255 entries", std::vector<Rgb>(distinct.begin(), distinct.begin() + 255), 255, {}},
        {"256 colours for 256 entries", distinct, 256, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Picture p = FromColors(k.pixels);
        const Built built = Build({&p}, k.maxColors);
        if (!k.want.empty()) {
            EXPECT_EQ(built.Colors(), k.want);
        } else {
            // Sorted lists are compared instead of sets, so a colour that came out twice in place
            // of another would still fail the test.
            std::vector<Rgb> got = built.Colors(), want = k.pixels;
            const auto order = [](Rgb x, Rgb y) { return std::tie(x.r, x.g, x.b) < std::tie(y.r, y.g, y.b); };
            std::sort(got.begin(), got.end(), order);
            std::sort(want.begin(), want.end(), order);
            EXPECT_EQ(got, want);
        }
        // The table behind the last entry must remain black, since other code receives all 256
        // entries, not just the used ones.
        for (int32_t i = built.Entries; i < 256; ++i) EXPECT_EQ(EntryAt(built.Table.data(), i), Rgb{}) << i;
    }
}

TEST(PaletteBuilder, SmallCases) {
    cPaletteBuilder none;
    palettes::Table table{};
    // Without any pixels there is nothing to choose from: the count is 0, even though 255 entries
    // were allowed.
    EXPECT_EQ(none.Build(table, 255), 0);

    // 256 colours for 255 entries: no longer exact, but every entry is taken.
    std::vector<Rgb> distinct;
    // Green takes each value twice, but red differs throughout, so this is one colour more than
    // fits and at least two have to share an entry.
    for (int32_t i = 0; i < 256; ++i) distinct.push_back({uint8_t(i), uint8_t(i / 2), 0});
    const Picture p = FromColors(distinct);
    const Built built = Build({&p}, 255);
    EXPECT_EQ(built.Entries, 255);
    // The set drops repeats, so its size reaches 255 only if no entry duplicates another.
    std::set<std::tuple<int, int, int>> seen;
    for (const Rgb& c : built.Colors()) seen.insert({c.r, c.g, c.b});
    EXPECT_EQ(seen.size(), 255u) << "entries repeat";

    // One entry for many colours: their mean.
    const Picture two = FromColors({{0, 0, 0}, {100, 50, 20}, {100, 50, 20}, {0, 0, 0}});
    // The mean weighs pixels: two black and two (100, 50, 20) give 200 / 4 = 50, 100 / 4 = 25 and
    // 40 / 4 = 10.
    EXPECT_EQ(Build({&two}, 1).Colors(), (std::vector<Rgb>{{50, 25, 10}}));
}

TEST(PaletteBuilder, ManyColoursFillEveryEntryAndServeBetterThanTheOctree) {
    const Picture gradient = Gradient();
    cDIB32 image;
    ASSERT_TRUE(image.Create(gradient.Width, gradient.Height));
    // One straight copy is enough because both sides use 4 bytes a pixel, and rows of 256 * 4
    // bytes need no padding.
    std::copy(gradient.Bytes.begin(), gradient.Bytes.end(), image.DIBitsPtr());
    cPal32 octree;
    octree.CreateOptimal(image, 256, 8, 1, 1, 1);
    palettes::Table octreeTable{};
    std::copy(octree.PalettePtr(), octree.PalettePtr() + 1024, octreeTable.data());

    // The mean perceptual error of each pixel's nearest entry, and the
    // entries that are some pixel's nearest.
    const auto serve = [&](const palettes::Table& table, int32_t entries, std::set<int>& used) {
        // Both palettes are judged by this same search and distance, so the two errors can be
        // compared directly.
        cColorMatcher matcher(table, entries);
        double error = 0;
        for (int32_t y = 0; y < gradient.Height; ++y)
            for (int32_t x = 0; x < gradient.Width; ++x) {
                const Rgb c = gradient.At(x, y);
                float d = 0;
                // Nearest returns the index and hands back the distance through its last argument.
                // The index goes into the set, the distance into the sum.
                used.insert(matcher.Nearest(c.r, c.g, c.b, &d));
                error += d;
            }
        return error / double(gradient.Pixels());
    };
    std::set<int> octreeUsed;
    const double octreeError = serve(octreeTable, octree.MaxCount(), octreeUsed);
    for (const int32_t maxColors : {255, 256}) {
        SCOPED_TRACE(maxColors);
        const Built built = Build({&gradient}, maxColors);
        ASSERT_EQ(built.Entries, maxColors);
        std::set<int> used;
        const double error = serve(built.Table, built.Entries, used);
        // Full use is a stricter demand than a full count: an entry may exist and still never be
        // the nearest to a pixel.
        EXPECT_EQ(int32_t(used.size()), maxColors) << "entries that serve no pixel";
        // The margin asks for an error at least a quarter below the octree's, so a tie or a slight
        // gain is not enough.
        EXPECT_LT(error, octreeError * 0.75) << "octree: " << octree.MaxCount() << " entries";
    }
}

TEST(PaletteBuilder, EntriesGoWhereThePixelsAre) {
    // Two shades of many colours each: dark ones in nine pixels of ten,
    // bright ones in the tenth.
    Picture p(200, 100);
    // A fixed seed gives the same picture in each run, so the bounds below cannot pass one time
    // and fail another.
    std::mt19937 random(7);
    for (int32_t y = 0; y < p.Height; ++y)
        for (int32_t x = 0; x < p.Width; ++x) {
            // Values of 0 to 63 keep the two groups far apart: dark red ends at 63 and bright red
            // starts at 192. The test for red below 128 further down then sorts entries without
            // doubt.
            const uint8_t v = uint8_t(random() % 64);
            const uint8_t w = uint8_t(random() % 64);
            if (x < 180) p.Set(x, y, {v, w, uint8_t(v / 2)});
            else p.Set(x, y, {uint8_t(192 + v), uint8_t(192 + w), 200});
        }
    const Built built = Build({&p}, 64);
    ASSERT_EQ(built.Entries, 64);
    int32_t dark = 0;
    for (const Rgb& c : built.Colors()) dark += c.r < 128 ? 1 : 0;
    // Dark pixels are 180 of 200 in a row. The accepted range is 41 to 62 of the 64 entries, so
    // the bright tenth is left with at least two.
    EXPECT_GT(dark, 40);
    EXPECT_LT(dark, 63) << "the bright shade needs entries too";
}

TEST(ColorMatcher, NearestIsTheExactNearestByThePerceptualDistance) {
    std::mt19937 random(11);
    for (const int32_t entries : {1, 2, 17, 255, 256}) {
        SCOPED_TRACE(entries);
        palettes::Table table{};
        // Four bytes an entry, of which the fourth stays 0 and the other three are random.
        for (int32_t i = 0; i < 4 * entries; ++i) table[size_t(i)] = (i % 4 == 3) ? 0 : uint8_t(random());
        // A colour nearest to entry 0 is then equally near to entry 2, and the search has to
        // answer 0. Without this copy, ties would be left to chance.
        if (entries > 2) std::copy(table.begin(), table.begin() + 4, table.begin() + 8);  // equal entries 0 and 2
        cColorMatcher matcher(table, entries);
        std::vector<Rgb> colors = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        for (int32_t i = 0; i < 20000; ++i) colors.push_back({uint8_t(random()), uint8_t(random()), uint8_t(random())});
        // Offsets run from -3 to 3. The remainder is made an int before 3 is taken off, as an
        // unsigned value would wrap below zero. With 256 entries each is visited 11 or 12 times; a
        // single entry has no neighbours to confuse, so it is skipped.
        for (int32_t i = 0; i < 3000 && entries > 1; ++i) {  // next to the entries, where cells are crowded
            const uint8_t* e = table.data() + 4 * (i % entries);
            colors.push_back({uint8_t(std::clamp<int>(e[2] + int(random() % 7) - 3, 0, 255)),
                              uint8_t(std::clamp<int>(e[1] + int(random() % 7) - 3, 0, 255)),
                              uint8_t(std::clamp<int>(e[0] + int(random() % 7) - 3, 0, 255))});
        }
        for (const Rgb& c : colors) {
            // Every entry tried: the least distance, the lowest index among equals.
            uint8_t want = 0;
            // The strict comparison keeps the earlier index when distances are equal. The counter
            // is an int because with 256 entries a byte could never reach the end of the loop.
            for (int32_t i = 1; i < entries; ++i)
                if (matcher.Distance(c.r, c.g, c.b, uint8_t(i)) < matcher.Distance(c.r, c.g, c.b, want)) want = uint8_t(i);
            float d = -1;
            const uint8_t got = matcher.Nearest(c.r, c.g, c.b, &d);
            ASSERT_EQ(got, want) << ::testing::PrintToString(c);
            // The index must match exactly, while the distance may differ by a few float rounding
            // steps.
            EXPECT_FLOAT_EQ(d, matcher.Distance(c.r, c.g, c.b, want));
        }
    }
}

// A picture sequence: a gradient (colours between the entries, so the
// dither mixes them), optionally with codec-like noise of one level, and a
// red square moving right through the top rows.
Picture Scene(int32_t index, bool noise) {
    Picture p(96, 64);
    // The seed depends on the index, so noise differs from picture to picture but is the same in
    // each run.
    std::mt19937 random(uint32_t(100 + index));
    for (int32_t y = 0; y < p.Height; ++y)
        for (int32_t x = 0; x < p.Width; ++x) {
            int32_t r = 40 + 2 * x, g = 30 + 3 * y;
            const int32_t b = 200 - x - y;
            if (noise) {
                // The remainder 0 to 2 less 1 moves red and green by -1, 0 or 1. Blue carries no
                // noise.
                r += int32_t(random() % 3) - 1;
                g += int32_t(random() % 3) - 1;
            }
            p.Set(x, y, {uint8_t(std::clamp(r, 0, 255)), uint8_t(std::clamp(g, 0, 255)), uint8_t(b)});
        }
    // The square is 8 x 8 and moves two pixels a picture: columns 4 to 11 in picture 0 and 18 to
    // 25 in picture 7.
    for (int32_t y = 4; y < 12; ++y)
        for (int32_t x = 4 + 2 * index; x < 12 + 2 * index; ++x) p.Set(x, y, {250, 20, 20});
    return p;
}

bool InSquarePath(int32_t x, int32_t y, int32_t index) {
    // Covers the square's place in this picture and the one before, as both hide or uncover the
    // gradient. For index 1 that is columns 4 to 13, 80 pixels in all. Outside it, two
    // neighbouring pictures differ by noise at most.
    return y >= 4 && y < 12 && x >= 4 + 2 * (index - 1) && x < 12 + 2 * index;
}

// The dither carries state from one picture to the next, so calls on the same object must follow
// the order of the sequence.
std::vector<uint8_t> Dither(cTemporalDither& dither, const Picture& p) {
    std::vector<uint8_t> indices(p.Pixels());
    dither.Next({p.Bytes.data(), size_t(p.Width) * 4, indices.data(), size_t(p.Width)});
    return indices;
}

TEST(TemporalDither, StillAreasKeepTheirEntriesWhileOtherPartsMove) {
    struct Case {
        const char* what;
        bool noise;
        bool temporal;
        // The lower bound matters for the cases without temporal dithering: it shows that this
        // scene does make changes ripple, so the zero in the first case is a real result.
        double most, least;  // bounds on the share of still pixels that change
    };
    const Case cases[] = {
        {"still: nothing changes", false, true, 0, 0},
        {"still through noise of a level: almost nothing changes", true, true, 0.01, 0},
        {"each picture on its own: the change ripples on", false, false, 1, 0.1},
        {"each picture on its own, with noise", true, false, 1, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Picture> scenes;
        for (int32_t i = 0; i < 8; ++i) scenes.push_back(Scene(i, c.noise));
        std::vector<const Picture*> all;
        for (const Picture& s : scenes) all.push_back(&s);
        // One palette for the whole sequence is required here, since indices of different pictures
        // are compared directly.
        const Built built = Build(all, 16);  // coarse: strong dithering
        cTemporalDitherOptions options;
        options.Temporal = c.temporal;
        cTemporalDither dither(built.Table, built.Entries, 96, 64, options);
        std::vector<uint8_t> before = Dither(dither, scenes[0]);
        size_t still = 0, changed = 0;
        for (int32_t i = 1; i < 8; ++i) {
            const std::vector<uint8_t> now = Dither(dither, scenes[size_t(i)]);
            for (int32_t y = 0; y < 64; ++y)
                for (int32_t x = 0; x < 96; ++x) {
                    if (InSquarePath(x, y, i)) continue;
                    // Seven comparisons of 6,144 - 80 pixels make 42,448 still ones. The 1 % bound
                    // thus allows 424 changes, and the lower bound of 10 % asks for at least
                    // 4,245.
                    ++still;
                    changed += now[size_t(y) * 96 + size_t(x)] != before[size_t(y) * 96 + size_t(x)] ? 1 : 0;
                }
            before = now;
        }
        const double share = double(changed) / double(still);
        EXPECT_LE(share, c.most) << changed << " of " << still;
        EXPECT_GE(share, c.least) << changed << " of " << still;
    }
}

TEST(TemporalDither, ThreadsGiveTheIndicesOfOnePictureAfterAnother) {
    std::vector<Picture> scenes;
    for (int32_t i = 0; i < 7; ++i) scenes.push_back(Scene(i, true));
    std::vector<const Picture*> all;
    for (const Picture& s : scenes) all.push_back(&s);
    const Built built = Build(all, 40);

    cTemporalDither one(built.Table, built.Entries, 96, 64);
    std::vector<std::vector<uint8_t>> want;
    // The single-picture calls give the reference that the threaded runs must match byte for byte.
    for (const Picture& s : scenes) want.push_back(Dither(one, s));
    // Eight threads are more than the pictures of either run, which covers threads left without
    // one of their own.
    for (const int32_t threads : {2, 3, 8}) {
        SCOPED_TRACE(threads);
        // A new object for each thread count, as state left by the previous round would change the
        // first picture.
        cTemporalDither many(built.Table, built.Entries, 96, 64);
        // Two runs: the second goes on from the first's last picture.
        std::vector<std::vector<uint8_t>> got(scenes.size(), std::vector<uint8_t>(96 * 64));
        // These hold raw pointers into scenes and got. Both vectors have their full size by now
        // and must not grow until the runs are done.
        std::vector<cTemporalDither::cPicture> pictures;
        for (size_t i = 0; i < scenes.size(); ++i)
            pictures.push_back({scenes[i].Bytes.data(), 96 * 4, got[i].data(), 96});
        many.Run(std::span(pictures).first(3), threads);
        many.Run(std::span(pictures).subspan(3), threads);
        for (size_t i = 0; i < scenes.size(); ++i) EXPECT_EQ(got[i], want[i]) << "picture " << i;
    }
}

TEST(TemporalDither, PaletteColoursComeOutExactlyAndFollowWhatMoves) {
    const Rgb back{40, 90, 160}, square{250, 250, 0}, other{0, 0, 0};
    std::vector<Picture> scenes;
    for (int32_t i = 0; i < 5; ++i) {
        Picture p(40, 30);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x) p.Set(x, y, x >= 3 * i && x < 3 * i + 6 && y >= 10 && y < 16 ? square : back);
        // The square reaches column 17 at most, so this corner pixel stays visible and the
        // sequence has exactly three colours.
        p.Set(39, 29, other);
        scenes.push_back(std::move(p));
    }
    std::vector<const Picture*> all;
    for (const Picture& s : scenes) all.push_back(&s);
    const Built built = Build(all, 255);
    ASSERT_EQ(built.Entries, 3);
    cTemporalDither dither(built.Table, built.Entries, 40, 30);
    // With an exact palette there is no error to spread. Pixels the square has just left must show
    // the background at once, so an entry kept too long from the previous picture would fail here.
    for (const Picture& s : scenes) {
        const std::vector<uint8_t> indices = Dither(dither, s);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x)
                ASSERT_EQ(EntryAt(built.Table.data(), indices[size_t(y) * 40 + size_t(x)]), s.At(x, y)) << x << ", " << y;
    }
}

TEST(TemporalDither, StrengthIsTheShareOfTheErrorPassedOn) {
    // Grey 64 between black and white: kept as the nearest entry without
    // diffusion, mixed to the right mean with all of the error passed on.
    palettes::Table table{};
    // Bytes 4 to 6 are the colour of entry 1, making it white; entry 0 stays black from the zeroed
    // table.
    std::fill(table.begin() + 4, table.begin() + 7, uint8_t(255));
    const Picture grey = [] {
        Picture p(64, 64);
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) p.Set(x, y, Grey(64));
        return p;
    }();
    // The second number is the expected mean level, and -1 means that only a range is checked.
    const std::pair<float, double> cases[] = {{0.0f, 0.0}, {1.0f, 64.0}, {0.75f, -1}};
    for (const auto& [strength, mean] : cases) {
        SCOPED_TRACE(strength);
        cTemporalDitherOptions options;
        options.Strength = strength;
        cTemporalDither dither(table, 2, 64, 64, options);
        const std::vector<uint8_t> indices = Dither(dither, grey);
        // Index 1 is white, so its share times 255 is the mean level. A mean of 64 needs about
        // 1,028 white pixels of 4,096, and the tolerance of 2 levels is about 32 pixels.
        const double got = 255.0 * double(std::count(indices.begin(), indices.end(), 1)) / double(indices.size());
        if (mean >= 0) EXPECT_NEAR(got, mean, 2.0);
        else EXPECT_TRUE(got > 5 && got < 64) << got;  // some, less than all
    }
}

}  // namespace
}  // namespace zopra::test
