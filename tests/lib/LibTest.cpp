// libzopra through its C interface: the same bytes as zopra-cli for every
// method, outlines, playback comparison, errors, progress and stops, and
// many calls at once on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../GifPlan.h"
#include "../TestSupport.h"
#include "../oracle/Corpus.h"
#include "cError.h"
#include "zopra/zopra.h"

namespace zopra::test {
namespace {

namespace fs = std::filesystem;

// Each deleter hands its handle back to the library's own free function. Holding handles this way
// matters because a failing ASSERT returns from the test body at once, and any handle freed by
// hand further down would leak.
struct OptionsDeleter {
    void operator()(zopra_options* o) const { zopra_options_free(o); }
};
struct ResultDeleter {
    void operator()(zopra_result* r) const { zopra_result_free(r); }
};
struct InfoDeleter {
    void operator()(zopra_info* i) const { zopra_info_free(i); }
};
using Options = std::unique_ptr<zopra_options, OptionsDeleter>;
using Result = std::unique_ptr<zopra_result, ResultDeleter>;
using Info = std::unique_ptr<zopra_info, InfoDeleter>;

// Setting the method is checked with EXPECT, not ASSERT, because ASSERT returns without a value
// and so does not compile in a function that returns one. A refused method shows up as a test
// failure, and the caller still gets the options.
Options NewOptions(zopra_method method = ZOPRA_METHOD_MBR) {
    Options o(zopra_options_new());
    EXPECT_EQ(zopra_options_set_method(o.get(), method), ZOPRA_OK);
    return o;
}

// Wraps the C call and passes ownership of the result to the caller. It also holds every test to
// one rule: even a failed call must give a result object, and the error stored there must equal
// the returned code. That lets tests ask only the result. A null options pointer is passed on as
// it is.
Result Optimize(const zopra_options* o, const std::vector<uint8_t>& bytes) {
    zopra_result* r = nullptr;
    const zopra_error e = zopra_optimize(o, bytes.data(), bytes.size(), &r);
    EXPECT_NE(r, nullptr);
    EXPECT_EQ(e, zopra_result_error(r));
    return Result(r);
}

// Copies the bytes, so they outlive the result. Calls such as DataOf(Optimize(...).get()) depend
// on this, since the temporary result is freed at the end of the statement. A result without data
// becomes an empty vector.
std::vector<uint8_t> DataOf(const zopra_result* r) {
    const uint8_t* d = zopra_result_data(r);
    return d ? std::vector<uint8_t>(d, d + zopra_result_size(r)) : std::vector<uint8_t>{};
}

// An animation with something to gain: a 64-entry palette of which a few
// entries are used, and full frames that differ in a pixel each.
std::vector<uint8_t> Shrinkable(int Variant = 0) {
    GifPlan s{.W = 16, .H = 16};
    s.Colors.clear();
    // Gives 64 distinct greys. The last is 63 * 3 = 189 in each channel, so no channel overflows
    // into the next one.
    for (int i = 0; i < 64; ++i) s.Colors.push_back(uint32_t(i) * 0x030303u);
    std::vector<uint8_t> pixels(256);
    // Uses only palette entries 0 to 4. Variant shifts the pattern, which repeats after five, so
    // variants 0 and 5 have the same first frame and differ in their number of frames.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 7 + size_t(Variant)) % 5);
    s.Frames = {{.W = 16, .H = 16, .Pixels = pixels}};
    // Adds three to five copies of the first frame: variant 0 gives 3 and variant 5 gives 3 + 5 %
    // 3 = 5.
    for (int n = 0; n < 3 + Variant % 3; ++n) {
        s.Frames.push_back(s.Frames.front());
        // The changed pixel gets a value of 5 or more, which the base pattern lacks, so the change
        // is real. Its place runs from 17 * 3 = 51 to 17 * 7 = 119, well inside the 256 pixels.
        s.Frames.back().Pixels[size_t(17 * (n + 3))] = uint8_t(5 + n);
    }
    return Encode(s);
}

// Indexed by the zopra_method value, so the order must follow that enum. A swapped pair would make
// the command line run another method than the library call it is compared with.
const char* const kMethodNames[] = {"mbr", "diff", "best", "max"};

// Small corpus files of different kinds: transparency, disposals, local
// palettes.
const char* const kCorpusFiles[] = {
    "debian-libjs-dojo-dojox/usr/share/javascript/dojox/editor/plugins/resources/emoticons/emoticonYes.gif",
    "pillow/Tests/images/dispose_bgnd_transparency.gif",
    "pygif-test-suite/test-suite/dispose-restore-background.gif",
    "debian-src-qtbase-opensource-src/tests/auto/gui/image/qmovie/animations/comicsecard.gif",
};

// One engine: for each method (and the lossy mode), the library gives the
// bytes "zopra-cli optimize -" writes for the same file.
TEST(Library, GivesTheBytesOfTheCommandLineForEveryMethod) {
    const fs::path corpus = corpus::Dir();
    if (corpus.empty()) ZOPRA_NEED_SHARED("shared corpus not found (ZOPRA_SHARED_DIR)");
    if (CliPath().empty()) GTEST_SKIP() << "zopra-cli not known (ZOPRA_CLI)";
    TempDir tmp;
    // A lossy value of 0 leaves the --lossy argument off the command line, while the library is
    // still given the 0 explicitly.
    struct Case {
        zopra_method method;
        unsigned lossy;
    };
    const Case cases[] = {{ZOPRA_METHOD_MBR, 0}, {ZOPRA_METHOD_DIFF, 0}, {ZOPRA_METHOD_BEST, 0},
                          {ZOPRA_METHOD_MAX, 0}, {ZOPRA_METHOD_MAX, 20}};
    // Counts the results that were not skipped, for the check after the loops.
    int optimized = 0;
    for (const char* name : kCorpusFiles) {
        const fs::path file = corpus / name;
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        const std::vector<uint8_t> original = ReadBytes(file);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + kMethodNames[c.method] + " lossy " + std::to_string(c.lossy));
            std::vector<std::string> args = {"optimize", "--method", kMethodNames[c.method]};
            if (c.lossy > 0) args.insert(args.end(), {"--lossy", std::to_string(c.lossy)});
            args.push_back("-");
            // Every case writes to the same out.gif, so it must be read back before the next run.
            // Checking the exit code first keeps output left by an earlier case from being
            // compared after a failed run.
            const ProgramRun cli = RunProgram(CliPath(), args, {.input = file, .output = tmp / "out.gif"});
            ASSERT_EQ(cli.exitCode, 0) << cli.err;

            Options o = NewOptions(c.method);
            ASSERT_EQ(zopra_options_set_lossy(o.get(), c.lossy), ZOPRA_OK);
            const Result r = Optimize(o.get(), original);
            ASSERT_EQ(zopra_result_error(r.get()), ZOPRA_OK) << zopra_result_message(r.get());
            EXPECT_EQ(DataOf(r.get()), ReadBytes(tmp / "out.gif"));
            EXPECT_EQ(zopra_result_original_size(r.get()), original.size());
            // A skipped file comes back as its original bytes, not as an empty result. With the
            // comparison above, this also shows that the command line wrote the original.
            if (zopra_result_kind(r.get()) == ZOPRA_SKIPPED) {
                EXPECT_EQ(DataOf(r.get()), original);
            } else {
                ++optimized;
                EXPECT_LT(zopra_result_size(r.get()), original.size());
                EXPECT_EQ(zopra_result_smallest_size(r.get()), zopra_result_size(r.get()));
                // The result names the method that produced the bytes, not the one asked for: a
                // request for BEST or MAX must still report MBR or DIFF.
                EXPECT_TRUE(zopra_result_method(r.get()) == ZOPRA_METHOD_MBR ||
                            zopra_result_method(r.get()) == ZOPRA_METHOD_DIFF);
                // The exact kind is checked for lossless cases only. A lossy run just has to be
                // neither failed nor skipped, and smaller than the original.
                if (c.lossy == 0) {
                    EXPECT_EQ(zopra_result_kind(r.get()), ZOPRA_OPTIMIZED);
                }
            }
        }
    }
    EXPECT_GT(optimized, 0) << "no file was made smaller: the comparison shows little";
}

// What the options change reaches the engine: each differs from the
// defaults on a file where it matters.
TEST(Library, OptionsReachTheEngine) {
    const std::vector<uint8_t> anim = Shrinkable();
    // Made without NewOptions, which would set a method. These options are untouched, so they can
    // stand for the defaults in the comparison with null options below.
    const Options defaults(zopra_options_new());
    const Result plain = Optimize(defaults.get(), anim);
    ASSERT_EQ(zopra_result_kind(plain.get()), ZOPRA_OPTIMIZED);
    // NULL options are the defaults.
    EXPECT_EQ(DataOf(Optimize(nullptr, anim).get()), DataOf(plain.get()));

    const Options diff = NewOptions(ZOPRA_METHOD_DIFF);
    EXPECT_EQ(zopra_result_method(Optimize(diff.get(), anim).get()), ZOPRA_METHOD_DIFF);

    // A memory limit below what the file needs refuses it before decoding.
    const Options small = NewOptions();
    ASSERT_EQ(zopra_options_set_memory_limit(small.get(), 1000), ZOPRA_OK);
    // A refusal must be consistent in all its parts: the error code, the failed kind, null data
    // and a message that names the memory budget.
    const Result refused = Optimize(small.get(), anim);
    EXPECT_EQ(zopra_result_error(refused.get()), ZOPRA_ERR_TOO_LARGE);
    EXPECT_EQ(zopra_result_kind(refused.get()), ZOPRA_FAILED);
    EXPECT_EQ(zopra_result_data(refused.get()), nullptr);
    EXPECT_NE(std::string(zopra_result_message(refused.get())).find("memory budget"), std::string::npos)
        << zopra_result_message(refused.get());
}

// Failures come back as a result that carries the kind and the words.
TEST(Library, FailuresCarryTheirKindAndMessage) {
    struct Case {
        std::vector<uint8_t> bytes;
        zopra_error error;
    };
    std::vector<uint8_t> damaged = Shrinkable();
    // Cuts off the end of the file and leaves the header whole, so the bytes are still recognised
    // as a GIF. The cut reaches into image data, which is why SameComparesPlayback expects an LZW
    // error for the same cut.
    damaged.resize(damaged.size() - 40);
    const Case cases[] = {
        {{}, ZOPRA_ERR_EMPTY_FILE},
        {{'G', 'I', 'F', '8', '9', 'b', 0, 0}, ZOPRA_ERR_NOT_GIF},
        {damaged, ZOPRA_ERR_DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        // For the empty case data() may be null with size 0. That must count as an empty file,
        // unlike the null pointer with size 5 below, which is a wrong argument.
        const Result r = Optimize(nullptr, c.bytes);
        EXPECT_EQ(zopra_result_error(r.get()), c.error) << zopra_error_name(zopra_result_error(r.get()));
        EXPECT_EQ(zopra_result_kind(r.get()), ZOPRA_FAILED);
        EXPECT_EQ(zopra_result_size(r.get()), 0u);
        EXPECT_NE(std::string(zopra_result_message(r.get())), "");
    }
    // The Optimize helper takes a vector and cannot pass a null pointer with a nonzero size, so
    // this call is made directly and its result freed by hand.
    zopra_result* r = nullptr;
    EXPECT_EQ(zopra_optimize(nullptr, nullptr, 5, &r), ZOPRA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(zopra_result_error(r), ZOPRA_ERR_INVALID_ARGUMENT);
    zopra_result_free(r);
    // Without a place to put the result, the return code is the only way to report the error.
    EXPECT_EQ(zopra_optimize(nullptr, damaged.data(), damaged.size(), nullptr), ZOPRA_ERR_INVALID_ARGUMENT);

    zopra_options* o = zopra_options_new();
    // ZOPRA_LOSSY_MAX is itself inside the range, so one more is the first value to be refused.
    // Likewise 4 is the first number after the four methods listed in kMethodNames.
    EXPECT_EQ(zopra_options_set_lossy(o, ZOPRA_LOSSY_MAX + 1), ZOPRA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(zopra_options_set_method(o, zopra_method(4)), ZOPRA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(zopra_options_set_verify(nullptr, 1), ZOPRA_ERR_INVALID_ARGUMENT);
    zopra_options_free(o);
}

// Every error kind has its C kind: the same name and text, and a number
// of its own.
TEST(Library, EveryErrorKindHasItsCKind) {
    // The same number k is cast to both enums, so the two must be numbered alike. The bound is
    // inclusive, because kLastError is itself a valid kind.
    for (int k = 0; k <= int(kLastError); ++k) {
        SCOPED_TRACE(k);
        const auto e = zopra_error(k);
        EXPECT_STREQ(zopra_error_name(e), ErrorName(eError(k)));
        EXPECT_STREQ(zopra_strerror(e), ErrorText(eError(k)));
    }
    EXPECT_STREQ(zopra_error_name(ZOPRA_OK), "none");
    EXPECT_STREQ(zopra_error_name(ZOPRA_ERR_NOT_GIF), "not_gif");
    EXPECT_STREQ(zopra_strerror(ZOPRA_ERR_TOO_LARGE), "too large for the memory budget");
    // Numbers just outside the range, on either side, must still give a printable string.
    EXPECT_STREQ(zopra_error_name(zopra_error(int(kLastError) + 1)), "unknown");
    EXPECT_STREQ(zopra_strerror(zopra_error(-1)), "unknown error");
    EXPECT_STREQ(zopra_version(), ZOPRA_VERSION_STRING);
}

// The callback sees the work rise to its end, on the calling thread; its
// answer or the stop flag ends the work early.
TEST(Library, ProgressRisesAndAStopEndsTheWork) {
    const std::vector<uint8_t> anim = Shrinkable();
    // State shared between the test and the callback through the user pointer. It has to stay
    // alive for as long as the options may call back with it.
    struct Seen {
        std::vector<int> values;
        std::thread::id thread;
        bool otherThread = false;
        // Negative means never stop.
        int stopAt = -1;  // answer "stop" once a value reaches this
    };
    // The lambda captures nothing, because only then does it convert to a plain C function
    // pointer. All it needs arrives through user. A nonzero answer asks for the work to stop.
    auto callback = [](void* user, int permille) -> int {
        auto& seen = *static_cast<Seen*>(user);
        seen.values.push_back(permille);
        seen.otherThread = seen.otherThread || std::this_thread::get_id() != seen.thread;
        return seen.stopAt >= 0 && permille >= seen.stopAt ? 1 : 0;
    };
    const Options o = NewOptions(ZOPRA_METHOD_MAX);
    Seen all;
    all.thread = std::this_thread::get_id();
    ASSERT_EQ(zopra_options_set_progress(o.get(), callback, &all), ZOPRA_OK);
    EXPECT_EQ(zopra_result_kind(Optimize(o.get(), anim).get()), ZOPRA_OPTIMIZED);
    ASSERT_FALSE(all.values.empty());
    // Sorted allows repeated values: progress may stand still but must not fall back.
    EXPECT_TRUE(std::is_sorted(all.values.begin(), all.values.end()));
    // The last report has to come near the end but need not be exactly 1000.
    EXPECT_GE(all.values.back(), 900);
    EXPECT_LE(all.values.back(), 1000);
    EXPECT_FALSE(all.otherThread);

    Seen stopped;
    stopped.thread = std::this_thread::get_id();
    // With 1, reports of 0 pass and the first real progress is answered with a stop.
    stopped.stopAt = 1;
    ASSERT_EQ(zopra_options_set_progress(o.get(), callback, &stopped), ZOPRA_OK);
    const Result cancelled = Optimize(o.get(), anim);
    EXPECT_EQ(zopra_result_error(cancelled.get()), ZOPRA_ERR_CANCELLED);
    // The complete run above had to reach 900, so a last value below that shows that the work
    // ended early.
    EXPECT_LT(stopped.values.back(), 900);

    // The callback must go first. Left in place, it would cancel the next run by itself, and the
    // stop flag would not be what is tested.
    ASSERT_EQ(zopra_options_set_progress(o.get(), nullptr, nullptr), ZOPRA_OK);
    zopra_stop* stop = zopra_stop_new();
    ASSERT_EQ(zopra_options_set_stop(o.get(), stop), ZOPRA_OK);
    // A flag that is attached but not raised must not disturb the work.
    EXPECT_EQ(zopra_result_kind(Optimize(o.get(), anim).get()), ZOPRA_OPTIMIZED);
    zopra_stop_request(stop);
    EXPECT_EQ(zopra_stop_requested(stop), 1);
    // The flag stays raised after a cancelled call: this call and the outline below are both
    // stopped by the one request.
    EXPECT_EQ(zopra_result_error(Optimize(o.get(), anim).get()), ZOPRA_ERR_CANCELLED);
    // Every call given the flag: the outline too.
    zopra_info* info = nullptr;
    EXPECT_EQ(zopra_info_read(o.get(), anim.data(), anim.size(), &info), ZOPRA_ERR_CANCELLED);
    EXPECT_EQ(info, nullptr);
    // Detached before it is freed, because the options live on until the end of the test.
    ASSERT_EQ(zopra_options_set_stop(o.get(), nullptr), ZOPRA_OK);
    zopra_stop_free(stop);
}

// The outline describes each frame as the file states it, and tells a
// damaged file from one that is no GIF.
TEST(Library, InfoDescribesScreenLoopAndFrames) {
    GifPlan s{.W = 20, .H = 10, .Loops = 3};
    // The frames cover different features: plain, then offset with transparency and interlacing,
    // then a local palette. The loop below compares against this plan, so fields left unset are
    // checked against the plan's own defaults.
    s.Frames = {{.W = 20, .H = 10, .Delay = 7},
                {.X = 2, .Y = 3, .W = 5, .H = 4, .Transparent = 1, .Disposal = 2, .Delay = 0, .Interlaced = true},
                {.X = 1, .Y = 1, .W = 3, .H = 2, .Disposal = 3, .Delay = 12, .LocalColors = {0x112233, 0x445566}}};
    const std::vector<uint8_t> bytes = Encode(s);
    zopra_info* raw = nullptr;
    ASSERT_EQ(zopra_info_read(nullptr, bytes.data(), bytes.size(), &raw), ZOPRA_OK);
    // Info takes over ownership, while raw stays in use for reading. It must not be freed
    // separately.
    const Info info(raw);
    EXPECT_EQ(zopra_info_screen_width(raw), 20);
    EXPECT_EQ(zopra_info_screen_height(raw), 10);
    EXPECT_EQ(zopra_info_has_loop(raw), 1);
    EXPECT_EQ(zopra_info_loop_count(raw), 3);
    EXPECT_EQ(zopra_info_global_palette_entries(raw), 4);
    EXPECT_EQ(zopra_info_damage(raw), ZOPRA_OK);
    EXPECT_STREQ(zopra_info_damage_message(raw), "");
    ASSERT_EQ(zopra_info_frame_count(raw), 3);
    EXPECT_EQ(zopra_info_declared_frames(raw), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const FramePlan& f = s.Frames[size_t(i)];
        EXPECT_EQ(zopra_info_frame_left(raw, i), f.X);
        EXPECT_EQ(zopra_info_frame_top(raw, i), f.Y);
        EXPECT_EQ(zopra_info_frame_width(raw, i), f.W);
        EXPECT_EQ(zopra_info_frame_height(raw, i), f.H);
        EXPECT_EQ(zopra_info_frame_delay(raw, i), f.Delay);
        EXPECT_EQ(zopra_info_frame_disposal(raw, i), f.Disposal);
        EXPECT_EQ(zopra_info_frame_transparent(raw, i), f.Transparent);
        // Frames without a local palette must report 0; the third reports its 2 colors.
        EXPECT_EQ(zopra_info_frame_local_palette_entries(raw, i), int(f.LocalColors.size()));
        EXPECT_EQ(zopra_info_frame_interlaced(raw, i), f.Interlaced ? 1 : 0);
    }
    // Frame indexes start at 0, so 3 is one past the end. Bad indexes give neutral answers: 0 for
    // a width, but -1 for the transparent entry, where 0 would be a valid palette index.
    EXPECT_EQ(zopra_info_frame_width(raw, 3), 0);
    EXPECT_EQ(zopra_info_frame_transparent(raw, -1), -1);

    std::vector<uint8_t> cut = bytes;
    cut.resize(cut.size() - 12);
    zopra_info* damaged = nullptr;
    // Reading the outline of a damaged file succeeds and reports the damage inside the outline,
    // whereas zopra_optimize fails with an error on such a file.
    ASSERT_EQ(zopra_info_read(nullptr, cut.data(), cut.size(), &damaged), ZOPRA_OK);
    EXPECT_NE(zopra_info_damage(damaged), ZOPRA_OK);
    EXPECT_STRNE(zopra_info_damage_message(damaged), "");
    zopra_info_free(damaged);

    // Starts out non-null on purpose, so the null check below proves that the failed call cleared
    // it. Nothing leaks, since info still owns the object.
    zopra_info* none = raw;
    const uint8_t text[] = "not a picture";
    EXPECT_EQ(zopra_info_read(nullptr, text, sizeof text, &none), ZOPRA_ERR_NOT_GIF);
    EXPECT_EQ(none, nullptr);
    const Options small = NewOptions();
    // The memory limit also applies to reading an outline.
    ASSERT_EQ(zopra_options_set_memory_limit(small.get(), 100), ZOPRA_OK);
    EXPECT_EQ(zopra_info_read(small.get(), bytes.data(), bytes.size(), &none), ZOPRA_ERR_TOO_LARGE);
}

// Two files play the same when every picture, its time and the loop count
// are the same, however they are stored.
TEST(Library, SameComparesPlayback) {
    const std::vector<uint8_t> anim = Shrinkable();
    const Result optimized = Optimize(nullptr, anim);
    const std::vector<uint8_t> smaller = DataOf(optimized.get());
    // Makes sure that the first cases compare files that really differ in their bytes.
    ASSERT_LT(smaller.size(), anim.size());
    GifPlan slower{.W = 4, .H = 4}, faster = slower, looping = slower;
    slower.Frames = {{.Fill = 1, .Delay = 20}, {.Fill = 2, .Delay = 20}};
    faster.Frames = {{.Fill = 1, .Delay = 20}, {.Fill = 2, .Delay = 10}};
    // Copied again because the copy made in the declaration was taken before slower had its
    // frames. Now only the loop count differs, just as faster differs only in its second delay, 10
    // instead of 20.
    looping = slower;
    looping.Loops = 2;
    std::vector<uint8_t> cut = anim;
    cut.resize(cut.size() - 40);
    struct Case {
        std::vector<uint8_t> a, b;
        zopra_error error;
        int same;
    };
    const Case cases[] = {
        {anim, smaller, ZOPRA_OK, 1},
        {smaller, anim, ZOPRA_OK, 1},
        {anim, anim, ZOPRA_OK, 1},
        {Encode(slower), Encode(faster), ZOPRA_OK, 0},
        {Encode(slower), Encode(looping), ZOPRA_OK, 0},
        {anim, Encode(slower), ZOPRA_OK, 0},
        // Damage in image data is told by its LZW kind.
        {anim, cut, ZOPRA_ERR_LZW_OUT_OF_DATA, -1},
        {cut, anim, ZOPRA_ERR_LZW_OUT_OF_DATA, -1},
        {anim, {'G', 'I', 'F'}, ZOPRA_ERR_NOT_GIF, -1},
        {{}, anim, ZOPRA_ERR_EMPTY_FILE, -1},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        const Case& c = cases[k];
        // Starts at -1, the value the error cases expect, so a failed call must not leave 0 or 1
        // behind, which could be taken for an answer.
        int same = -1;
        EXPECT_EQ(zopra_same(c.a.data(), c.a.size(), c.b.data(), c.b.size(), &same), c.error);
        EXPECT_EQ(same, c.same);
    }
    EXPECT_EQ(zopra_same(anim.data(), anim.size(), anim.data(), anim.size(), nullptr), ZOPRA_ERR_INVALID_ARGUMENT);
}

// Many calls at once on different inputs, sharing one options object, give
// what one call at a time gives.
TEST(Library, CallsOnManyThreadsGiveWhatOneThreadGives) {
    std::vector<std::vector<uint8_t>> inputs;
    for (int v = 0; v < 6; ++v) inputs.push_back(Shrinkable(v));
    // The corpus is optional here: the test runs on the 6 generated inputs alone, or on 10 with
    // the corpus files.
    if (const fs::path corpus = corpus::Dir(); !corpus.empty())
        for (const char* name : kCorpusFiles) inputs.push_back(ReadBytes(corpus / name));
    const Options o = NewOptions(ZOPRA_METHOD_BEST);
    std::vector<std::vector<uint8_t>> expected;
    // Worked out on one thread before any other starts. From then on the inputs, the expected
    // bytes and the options are only read, so the threads need no lock.
    for (const auto& in : inputs) expected.push_back(DataOf(Optimize(o.get(), in).get()));

    constexpr int kThreads = 6, kRounds = 2;
    // The threads only count, and the totals are checked after all of them have joined.
    std::atomic<int> mismatches{0}, calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                for (size_t k = 0; k < inputs.size(); ++k) {
                    // Each thread starts at a different input, so different files are in work at
                    // the same time. With 6 inputs, thread 2 visits 2, 3, 4, 5, 0, 1. For this t
                    // is captured by value, as the loop variable changes while threads start.
                    const size_t i = (k + size_t(t)) % inputs.size();
                    zopra_result* r = nullptr;
                    zopra_optimize(o.get(), inputs[i].data(), inputs[i].size(), &r);
                    if (DataOf(r) != expected[i]) ++mismatches;
                    // Runs the comparison concurrently too. It reads the result's own buffer, so
                    // the result can be freed only afterwards.
                    int same = 0;
                    if (zopra_same(inputs[i].data(), inputs[i].size(), zopra_result_data(r), zopra_result_size(r),
                                   &same) != ZOPRA_OK || same != 1)
                        ++mismatches;
                    zopra_result_free(r);
                    ++calls;
                }
        });
    for (auto& th : threads) th.join();
    // Shows that no thread skipped work: 6 * 2 * 6 = 72 calls without the corpus, 6 * 2 * 10 = 120
    // with it.
    EXPECT_EQ(calls.load(), kThreads * kRounds * int(inputs.size()));
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace zopra::test
