// zopra-cli palette as a user runs it: every palette kind on PNG and JPEG
// input, the saved GIF read back by our reader, transparency, and the exit
// codes of bad input and bad usage.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <fstream>
#include <regex>

#include "ImagingTestUtil.h"
#include "cGIF.h"
#include "cPal32.h"

namespace zopra::test {
namespace {

namespace fs = std::filesystem;

using Result = ProgramRun;

// Each test runs the palette command as a separate process, then checks its exit code, its printed
// text and the GIF it wrote. The fixture finds the program, supplies a generated picture and owns
// a temporary folder that is new for each test. Run puts the subcommand name before the arguments,
// Number extracts counts from the output, and cGIF reads the saved file back for comparison with
// palettes built in the test. Within one test the runs share the folder, so a later run can meet
// the output of an earlier one.
class PaletteCli : public ::testing::Test {
protected:
    void SetUp() override {
        cli_ = CliPath();
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so a build without
        // the program reports skipped tests instead of failures.
        if (!fs::exists(cli_)) GTEST_SKIP() << cli_ << " does not exist: build zopra-cli";
    }

    Result Run(const std::vector<std::string>& args) {
        std::vector<std::string> all{"palette"};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(cli_, all);
    }

    // A picture with smooth gradients and some flat areas.
    std::string SavePhoto(const std::string& name) {
        // The largest channel values are 63 * 4 = 252, 47 * 5 = 235 and (63 + 47) * 2 = 220, so
        // every colour stays within the 0 to 255 that QColor accepts. A larger picture would need
        // smaller factors.
        QImage img(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                img.setPixelColor(x, y, x < 8 ? QColor(250, 250, 250) : QColor(x * 4, y * 5, (x + y) * 2));
        const std::string path = (dir_ / name).string();
        // Qt picks the format from the file suffix, so the name passed in decides between PNG and
        // JPEG.
        EXPECT_TRUE(img.save(QString::fromStdString(path)));
        return path;
    }

    std::string cli_;
    TempDir dir_;
};

// The number after a label in the command's output, e.g. "palette bw: 2 entries".
int Number(const std::string& text, const std::string& pattern) {
    std::smatch m;
    // The pattern needs one capture group of digits. A printed count cannot be negative, so -1 is
    // free to mean that nothing matched.
    if (!std::regex_search(text, m, std::regex(pattern))) return -1;
    return std::stoi(m[1]);
}

TEST_F(PaletteCli, EveryPaletteKindOnPngAndJpeg) {
    // At most one of the three expectations is set in a row. The octree rows set none and get only
    // the checks that hold for any palette.
    struct Kind {
        std::string name;
        int fixedGrey, fixedHalftone;  // the palette to expect, -1 when none
        bool webSafe;
    };
    const Kind kinds[] = {
        {"bw", 0, -1, false},         {"grey16", 1, -1, false},     {"grey256", 2, -1, false},
        {"halftone:8", -1, 0, false}, {"halftone:27", -1, 1, false}, {"halftone:64", -1, 2, false},
        {"halftone:125", -1, 3, false}, {"halftone:216", -1, 4, false}, {"websafe", -1, -1, true},
        {"octree:8", -1, -1, false},  {"octree:100", -1, -1, false}, {"octree:256", -1, -1, false},
    };
    // PNG input dithered plainly, JPEG input with diffusion.
    for (const std::string& input : {SavePhoto("photo.png"), SavePhoto("photo.jpg")}) {
        for (const Kind& k : kinds) {
            const bool diffuse = input.ends_with(".jpg");
            SCOPED_TRACE(input + " " + k.name + (diffuse ? " diffused" : ""));
            const std::string out = (dir_ / "out.gif").string();
            std::vector<std::string> args = {input, out, "--palette", k.name};
            if (diffuse) args.push_back("--diffuse");
            const Result r = Run(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // The name goes into the regular expression unescaped, which works because the names
            // contain only letters, digits and colons.
            const int entries = Number(r.out, "palette " + k.name + ": (\\d+) entries");
            ASSERT_GT(entries, 0) << r.out;
            EXPECT_EQ(Number(r.out, "out\\.gif: \\d+ unique colours, (\\d+) bytes"), int(fs::file_size(out)));
            EXPECT_LE(Number(r.out, "out\\.gif: (\\d+) unique colours"), entries);

            cGIF gif;
            ASSERT_EQ(gif.LoadFromFile(out).Text(), "");
            EXPECT_FALSE(gif.IsDamaged()) << gif.DamageReason();
            ASSERT_EQ(gif.FramesCount(), 1);
            EXPECT_FALSE(gif.LoopExtension());
            EXPECT_FALSE(gif.FrameUseTransparentColor(1));
            ASSERT_TRUE(gif.GlobalPaletteExists());
            EXPECT_GE(gif.GlobalPaletteEntries(), entries);
            // A GIF colour table has a power of two entries, at least 2. The two bounds together
            // demand the smallest one that fits: 27 entries need 32, which is below 54, while 64
            // would fail. The 3 lets a palette of one entry have its table of 2.
            EXPECT_LT(gif.GlobalPaletteEntries(), std::max(entries * 2, 3));
            const cDib& pixels = gif.FrameDIBXOR(1);
            ASSERT_EQ(pixels.Width(), 64);
            ASSERT_EQ(pixels.Height(), 48);
            // No pixel may point at the entries that only fill the table up to a power of two.
            EXPECT_LT(MaxPixelValue(pixels), entries);

            cPal32 want;
            if (k.fixedGrey >= 0) want.CreateGreyscale(k.fixedGrey);
            else if (k.fixedHalftone >= 0) want.CreateHalfTone(k.fixedHalftone);
            else if (k.webSafe) want.CreateWebSafe();
            else continue;  // the octree palette depends on the picture
            ASSERT_EQ(entries, want.MaxCount());
            for (int i = 0; i < entries; ++i)
                ASSERT_EQ(EntryAt(gif.lpGlobalPalette(), i), EntryAt(want.PalettePtr(), i)) << "entry " << i;
        }
    }
}

TEST_F(PaletteCli, FewColoursComeBackExactlyWithTheTransparentEntry) {
    // Four colours in 2 x 2 blocks, lossless input.
    const QColor colours[4] = {QColor(10, 20, 30), QColor(200, 100, 50), QColor(0, 255, 0), QColor(255, 255, 255)};
    // Along the top row the block number x / 2 runs 0, 1, 2, 3, so the colours first appear in
    // array order. The octree numbers few colours by first appearance, which is why the checks
    // below can use the array position as the palette index.
    QImage img(8, 6, QImage::Format_RGB32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) img.setPixelColor(x, y, colours[(x / 2 + y / 2) % 4]);
    const std::string input = (dir_ / "four.png").string();
    ASSERT_TRUE(img.save(QString::fromStdString(input)));
    const std::string out = (dir_ / "four.gif").string();

    struct Case {
        std::vector<std::string> options;
        bool transparent;
        int index;
    };
    // Diffusion and weights must not change the result here: every pixel has an exact entry, so
    // there is no error to spread, and four colours fit in eight without merging.
    const Case cases[] = {
        {{}, false, 0},
        {{"--transparent", "2"}, true, 2},
        {{"--transparent=0", "--diffuse", "--weights", "1000,1000,1000"}, true, 0},
        {{"--transparent", "200"}, false, 0},  // beyond the palette: nothing is transparent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> args = {input, out, "--palette", "octree:8"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("4 unique colours"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("palette octree:8: 4 entries"), std::string::npos) << r.out;

        cGIF gif;
        ASSERT_TRUE(gif.LoadFromFile(out));
        EXPECT_EQ(gif.GlobalPaletteEntries(), 4);
        for (int i = 0; i < 4; ++i) {
            const QColor& q = colours[i];
            EXPECT_EQ(EntryAt(gif.lpGlobalPalette(), i), (Rgb{uint8_t(q.red()), uint8_t(q.green()), uint8_t(q.blue())}));
        }
        const cDib& pixels = gif.FrameDIBXOR(1);
        // The index follows from the block formula alone; at x = 5, y = 3 it is (2 + 1) % 4 = 3.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(pixels.Row(y)[x], (x / 2 + y / 2) % 4) << x << "," << y;
        EXPECT_EQ(gif.FrameUseTransparentColor(1), c.transparent);
        if (c.transparent) {
            EXPECT_EQ(gif.FrameTransparentColorIndex(1), c.index);
        }
    }
}

TEST_F(PaletteCli, NoiseAndWeightsRun) {
    const std::string input = SavePhoto("photo.png");
    const std::string out = (dir_ / "out.gif").string();
    // These runs check only that the options are accepted and give a readable GIF. Noise 25 and 0
    // are the ends of its range, as 26 and -1 are refused below, and the last row leaves blue as
    // the only channel with a weight.
    for (const auto& options : std::vector<std::vector<std::string>>{
             {"--noise", "25", "--palette", "grey16"},
             {"--noise", "0", "--palette", "websafe", "--diffuse"},
             {"--weights", "360,436,341", "--palette", "octree:12"},
             {"--weights", "0,0,1000", "--palette", "octree:256"},
         }) {
        SCOPED_TRACE(::testing::PrintToString(options));
        std::vector<std::string> args = {input, out};
        args.insert(args.end(), options.begin(), options.end());
        const Result r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        cGIF gif;
        ASSERT_TRUE(gif.LoadFromFile(out));
        EXPECT_FALSE(gif.IsDamaged());
    }
}

TEST_F(PaletteCli, BadFilesExitOneAndBadUsageTwo) {
    const std::string good = SavePhoto("photo.png");
    const std::string text = (dir_ / "notes.png").string();
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // closed before the program opens the file.
    std::ofstream(text) << "not a picture\n";
    const std::string missing = (dir_ / "missing.png").string();
    for (const std::string& bad : {text, missing}) {
        const Result r = Run({bad, (dir_ / "out.gif").string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.gif"));
    }
    // A damaged image and one over the memory budget: the reason on one
    // line, and not a word from the image libraries.
    const std::vector<uint8_t> jpeg = DetailedPicture("jpg");
    const std::string cut = (dir_ / "cut.jpg").string();
    WriteBytes(cut, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2)));
    const std::string declared = (dir_ / "declared.png").string();
    WriteBytes(declared, PngDeclaring(20000, 10000));
    // Only the header of the second file claims 20000 x 10000, so the refusal has to come from the
    // declared size. The expected figure matches 8 bytes a pixel: 1,600,000,000 bytes are 1525.9
    // units of 1024 * 1024, rounded to 1526, which exceeds the budget of 1000.
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } refused[] = {
        {{cut, (dir_ / "out.gif").string()}, cut + ": damaged image\n"},
        {{declared, (dir_ / "out.gif").string(), "--memory-budget", "1000"},
         declared + ": image too large: 20000 x 10000 needs 1526 MB\n"},
    };
    for (const auto& c : refused) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // The reason above ends in a newline, so a count of one means that it closes the only line
        // printed.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.gif"));
    }

    const std::string noFolder = (dir_ / "no-folder" / "out.gif").string();
    // The input is good here, so the message must name the output path, whose folder does not
    // exist.
    const Result unwritable = Run({good, noFolder});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_NE(unwritable.err.find(noFolder), std::string::npos) << unwritable.err;

    const std::string out = (dir_ / "out.gif").string();
    // Several rows lie one step outside a limit: octree:7 and octree:257 around 8 to 256, noise 26
    // above 25, weight 1001 above 1000. The form with an equals sign is accepted for
    // --transparent, but --diffuse is a plain switch and takes no value.
    const std::vector<std::vector<std::string>> usage = {
        {},
        {good},
        {good, out, "extra"},
        {good, out, "--palette"},
        {good, out, "--palette", "rainbow"},
        {good, out, "--palette", "octree:7"},
        {good, out, "--palette", "octree:257"},
        {good, out, "--palette", "halftone:100"},
        {good, out, "--noise", "26"},
        {good, out, "--noise", "-1"},
        {good, out, "--weights", "1,2"},
        {good, out, "--weights", "1,2,1001"},
        {good, out, "--transparent", "256"},
        {good, out, "--transparent", "x"},
        {good, out, "--sharpen"},
        {good, out, "--diffuse=yes"},
        {good, out, "--memory-budget", "0"},
    };
    for (const auto& args : usage) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Result r = Run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("usage: zopra-cli"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // This relies on no earlier run in the test having succeeded with the same path. A single
        // accepted row would leave the file behind and fail the rows after it too.
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
}  // namespace zopra::test
