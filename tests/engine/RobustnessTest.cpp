// The engine on inputs at the edges of what it holds: the most frames a
// document can have, files larger than the memory a run may use, runs whose
// threads cannot start or whose observer throws, and large files that must
// not be copied into memory to be read.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>

#include "CopyDocument.h"
#include "EngineTestUtil.h"
#include "cBatchRun.h"
#include "cGIFPlayer.h"
#include "cMemoryBudget.h"
#include "mGIFOptimizer.h"

namespace zopra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteBytes;

// Frames 1 x 1 frames whose pixels alternate between black and white, so
// that every frame changes the picture and none can be dropped.
cGIF OnePixelFrames(int Frames) {
    cGIF g;
    for (int k = 1; k <= Frames; ++k) {
        const auto n = int16_t(k);
        g.FrameInsert(n, 1, 1);
        g.FrameDelay(n, 10);
        g.FrameDIBXOR(n).Row(0)[0] = uint8_t(k & 1);
        g.LocalPaletteEntries(n, 2);
        std::fill_n(g.lpLocalPalette(n) + 4, 3, uint8_t(255));
        g.FrameMask(n, 0);
    }
    g.GlobalPaletteExists(true);
    g.GlobalPaletteEntries(2);
    std::fill_n(g.lpGlobalPalette() + 4, 3, uint8_t(255));
    return g;
}

// 32767 frames: every loop over the frames reaches the top of the 16-bit
// frame numbers and must stop there rather than wrap.
TEST(MostFrames, CopyPlayOptimizeAndCompare) {
    const cGIF original = OnePixelFrames(32767);
    ASSERT_EQ(original.FramesCount(), 32767);

    cGIF copy;
    CopyDocument(original, copy);
    ASSERT_EQ(copy.FramesCount(), 32767);
    EXPECT_EQ(copy.FrameDIBXOR(32767).Row(0)[0], 1);

    cGIFPlayer player(original, eOddDisposal::Keep);
    int drawn = 0;
    while (player.StepFrame()) ++drawn;
    EXPECT_EQ(drawn, 32767);
    EXPECT_EQ(ComparePlayback(original, copy).Result, cPlaybackComparison::eResult::Same);

    for (const eMethod method : {MinimumBoundingRectangle, FrameDifferencing}) {
        SCOPED_TRACE("method " + std::to_string(method));
        cGIF work;
        CopyDocument(original, work);
        cProgress progress;
        ASSERT_TRUE(OptimizeDocument(work, {.Method = method}, progress));
        EXPECT_EQ(work.FramesCount(), 32767);
        const cPlaybackComparison same = ComparePlayback(original, work);
        EXPECT_EQ(same.Result, cPlaybackComparison::eResult::Same) << same.Detail;
    }
}

// A small animation with a palette to spare, and a pipeline that cuts it.
std::vector<uint8_t> Roomy() {
    test::GifPlan s{.W = 8, .H = 8};
    s.Colors.clear();
    for (int i = 0; i < 256; ++i) s.Colors.push_back(uint32_t(i) * 0x010101u);
    s.Frames = {{.W = 8, .H = 8, .Fill = 1}, {.X = 2, .Y = 2, .W = 3, .H = 3, .Fill = 0}};
    return test::Encode(s);
}

cStatus CutPalette(cGIF& g) {
    g.GlobalPaletteEntries(2);
    return {};
}

std::vector<cBatchFile> WriteCopies(const TempDir& tmp, const std::vector<uint8_t>& bytes, int Count) {
    std::vector<cBatchFile> files;
    for (int i = 0; i < Count; ++i) {
        const fs::path p = tmp / (std::to_string(i) + ".gif");
        WriteBytes(p, bytes);
        files.push_back({p, {}});
    }
    return files;
}

// The budget decides how many files are under way at once: all of them when
// they fit together, one at a time when two do not fit, none when one alone
// is more than the whole budget.
TEST(MemoryBudget, DecidesWhatRunsTogether) {
    const std::vector<uint8_t> bytes = Roomy();
    const uint64_t need = cBatchRun({.DryRun = true}).MemoryNeed(bytes);
    ASSERT_GT(need, 0u);
    struct Case {
        uint64_t budget;
        int fewest, most;  // files under way at the same time
        eFileOutcome outcome;
    };
    const Case cases[] = {
        {need * 4, 2, 4, eFileOutcome::Optimized},
        {need * 2 - 1, 1, 1, eFileOutcome::Optimized},
        {need - 1, 0, 0, eFileOutcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("budget " + std::to_string(c.budget) + " for files of " + std::to_string(need));
        TempDir tmp;
        const auto files = WriteCopies(tmp, bytes, 4);
        cBatchRun run({.DryRun = true, .Jobs = 4, .MemoryBudget = c.budget});
        std::atomic<int> running{0}, most{0}, arrived{0};
        run.Pipeline([&](cGIF& g, const OptimizeOptions&, iProgress&) {
            const int now = ++running;
            ++arrived;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // Where files must run together, the first ones wait (a while at
            // most) until as many have come.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (arrived.load() < c.fewest && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            --running;
            return CutPalette(g);
        });
        for (const cFileResult& r : run.Run(files)) {
            EXPECT_EQ(r.Outcome, c.outcome) << r.Reason;
            if (c.outcome == eFileOutcome::Failed) {
                EXPECT_EQ(r.Reason, "too large for the memory budget");
            }
        }
        EXPECT_GE(most.load(), c.fewest);
        EXPECT_LE(most.load(), c.most);
    }
}

// A large request is served before smaller ones made after it, even those
// that would fit at once: a large file is not passed over for ever.
TEST(MemoryBudget, ServesInTheOrderAsked) {
    cMemoryBudget budget(10);
    EXPECT_FALSE(budget.Acquire(11));
    ASSERT_TRUE(budget.Acquire(6));
    std::atomic<int> order{0};
    int large = 0, small = 0;
    auto waitForWaiters = [&budget](uint64_t n) {
        while (budget.Waiting() < n) std::this_thread::yield();
    };
    std::thread first([&] {
        budget.Acquire(8);
        large = ++order;
        budget.Release(8);
    });
    waitForWaiters(1);
    std::thread second([&] {
        budget.Acquire(3);
        small = ++order;
        budget.Release(3);
    });
    waitForWaiters(2);
    EXPECT_EQ(order.load(), 0);
    budget.Release(6);
    first.join();
    second.join();
    EXPECT_EQ(large, 1);
    EXPECT_EQ(small, 2);
    EXPECT_EQ(budget.InUse(), 0u);
}

// A file that declares a 32767 x 32767 frame with almost no data would take
// more than a gigabyte once decoded: it fails before anything is allocated.
TEST(MemoryBudget, HugeDeclaredFrameFailsWithoutAllocating) {
    const std::vector<uint8_t> huge{'G', 'I', 'F', '8', '9', 'a', 0xFF, 0x7F, 0xFF, 0x7F, 0x80, 0, 0, 0, 0, 0,
                                    255, 255, 255, 0x2C, 0, 0, 0, 0, 0xFF, 0x7F, 0xFF, 0x7F, 0, 2, 2, 0x44, 0x01,
                                    0, 0x3B};
    TempDir tmp;
    WriteBytes(tmp / "huge.gif", huge);
    cBatchRun run({.DryRun = true, .MemoryBudget = uint64_t(256) << 20});
    EXPECT_GT(run.MemoryNeed(huge), uint64_t(1) << 30);
    bool called = false;
    run.Pipeline([&](cGIF&, const OptimizeOptions&, iProgress&) {
        called = true;
        return cStatus{};
    });
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const cFileResult r = run.Run({{tmp / "huge.gif", {}}})[0];
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(r.Outcome, eFileOutcome::Failed);
    EXPECT_EQ(r.Reason, "too large for the memory budget");
    EXPECT_FALSE(called);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes";
}

// Restores the default attributes of new threads when the test ends.
struct DefaultThreadAttributes {
    pthread_attr_t saved{};
    DefaultThreadAttributes() { pthread_getattr_default_np(&saved); }
    ~DefaultThreadAttributes() {
        pthread_setattr_default_np(&saved);
        pthread_attr_destroy(&saved);
    }
};

// Neither a thread the system refuses to start nor an observer that throws
// from a worker thread may end the process; the files are all processed.
TEST(BatchRunThreads, SurviveUnstartableThreadsAndThrowingObservers) {
    struct Thrower : iBatchObserver {
        std::atomic<int> calls{0};
        void FileStarted(size_t) override { Throw(); }
        void FileFinished(size_t, const cFileResult&, int64_t) override { Throw(); }
        const cStopToken* StopToken() override { return Throw(), nullptr; }
        iProgress* FileProgress(size_t) override { return Throw(), nullptr; }
        void Throw() {
            ++calls;
            throw std::runtime_error("observer failed");
        }
    };
    for (const bool threadsFail : {false, true}) {
        SCOPED_TRACE(threadsFail ? "no thread can start" : "threads start");
        DefaultThreadAttributes restore;
        if (threadsFail) {
            // A stack as large as the address space: no thread can be made.
            pthread_attr_t huge;
            pthread_attr_init(&huge);
            ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t(1) << 47), 0);
            ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
            pthread_attr_destroy(&huge);
            EXPECT_THROW(std::thread([] {}).join(), std::system_error);
        }
        TempDir tmp;
        const auto files = WriteCopies(tmp, Roomy(), 5);
        cBatchRun run({.DryRun = true, .Jobs = 3});
        run.Pipeline([](cGIF& g, const OptimizeOptions&, iProgress&) { return CutPalette(g); });
        Thrower observer;
        const auto results = run.Run(files, &observer);
        for (const cFileResult& r : results) EXPECT_EQ(r.Outcome, eFileOutcome::Optimized) << r.Reason;
        EXPECT_GT(observer.calls.load(), 5);
        EXPECT_GT(run.SavedTotal(), 0);
    }
}

// Kilobytes of the process's data segment (what RLIMIT_DATA limits).
uint64_t DataKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    uint64_t value = 0;
    while (status >> key) {
        if (key == "VmData:" && status >> value) return value;
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// Runs File through a batch run with a memory budget of 64 MB, the
// process's data segment limited to 128 MB more than it holds; 0 when the
// file is refused as too large.
int RunUnderDataLimit(const fs::path& File) {
    const rlim_t limit = rlim_t(DataKilobytes() * 1024 + (uint64_t(128) << 20));
    const rlimit data{limit, limit};
    if (setrlimit(RLIMIT_DATA, &data) != 0) return 3;
    cBatchRun run({.DryRun = true, .MemoryBudget = uint64_t(64) << 20});
    const cFileResult r = run.Run({{File, {}}})[0];
    return r.Failure == eError::TooLarge ? 0 : 1;
}

// A half-gigabyte sparse file (a GIF header, then nothing written) is
// larger than the budget: it is refused before it is read, within a
// process whose own memory is limited to far less.
TEST(InputFiles, AFileLargerThanTheBudgetIsNotRead) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own memory does not run under a data limit";
#endif
    TempDir tmp;
    const fs::path file = tmp / "sparse.gif";
    WriteBytes(file, {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0});
    fs::resize_file(file, uint64_t(512) << 20);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(RunUnderDataLimit(file)), ::testing::ExitedWithCode(0), "");
}

// A valid GIF of two 8192 x 8192 frames of one colour: about 150 MB of
// bitmaps once read, from a file of a few hundred kilobytes.
std::vector<uint8_t> TwoLargeFrames() {
    cGIF g;
    for (int16_t n = 1; n <= 2; ++n) {
        g.FrameInsert(n, 8192, 8192);
        g.LocalPaletteEntries(n, 2);
        g.FrameMask(n, 0);
    }
    g.GlobalPaletteExists(true);
    g.GlobalPaletteEntries(2);
    std::vector<uint8_t> bytes;
    if (const cStatus saved = g.SaveToStream(bytes, 1, 2, 0); !saved) ADD_FAILURE() << saved.Text();
    return bytes;
}

// Reads Bytes (a valid GIF that needs far more memory than it has) with the
// process's data segment limited to 64 MB more than it holds: the reader
// throws std::bad_alloc, and a batch run whose budget lets the file in
// fails with "out of memory", not as damage. 0 when both hold.
int ReadOutOfMemory(const fs::path& File, std::span<const uint8_t> Bytes) {
    const rlim_t limit = rlim_t(DataKilobytes() * 1024 + (uint64_t(64) << 20));
    const rlimit data{limit, limit};
    if (setrlimit(RLIMIT_DATA, &data) != 0) return 3;
    try {
        cGIF gif;
        gif.LoadFromStream(Bytes);
        return 4;  // read without the memory it needs
    } catch (const std::bad_alloc&) {
    }
    cBatchRun run({.DryRun = true, .MemoryBudget = uint64_t(1) << 40});
    const cFileResult r = run.Run({{File, {}}})[0];
    if (r.Failure != eError::OutOfMemory || r.Reason != "out of memory") return 5;
    return 0;
}

// Memory that runs out while a valid file is read is no damage of the file:
// the reader throws std::bad_alloc, and a run reports "out of memory".
TEST(InputFiles, MemoryRunningOutIsNotDamage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own memory does not run under a data limit";
#endif
    const std::vector<uint8_t> bytes = TwoLargeFrames();
    ASSERT_LT(bytes.size(), size_t(1) << 20);
    {
        cGIF gif;
        ASSERT_TRUE(gif.LoadFromStream(bytes));
        ASSERT_FALSE(gif.IsDamaged()) << gif.DamageReason();
    }
    TempDir tmp;
    WriteBytes(tmp / "large.gif", bytes);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(ReadOutOfMemory(tmp / "large.gif", bytes)), ::testing::ExitedWithCode(0), "");
}

// Memory that runs out inside an optimization pass (here: when the pass
// reports its progress) fails the file as out of memory, as it does
// anywhere else, and leaves it as it was.
TEST(InputFiles, MemoryRunningOutInAPassFailsTheFile) {
    // Memory runs out in the step named, where the work reports its units.
    class Progress : public cProgress {
    public:
        explicit Progress(std::string Where) : where_(std::move(Where)) {}
        void Step(const char* New_Step) override { step_ = New_Step; }
        void StepUnits(int32_t, int32_t Count) override {
            if (step_ == where_ && Count > 0) throw std::bad_alloc();
        }

    private:
        std::string where_, step_;
    };
    class Observer : public iBatchObserver {
    public:
        explicit Observer(std::string Where) : progress_(std::move(Where)) {}
        iProgress* FileProgress(size_t) override { return &progress_; }

    private:
        Progress progress_;
    };
    const std::vector<uint8_t> bytes = test::GreyAnimation(16);
    for (const char* where : {"reading", "optimizing"}) {
        for (const eMethod method : {MinimumBoundingRectangle, FrameDifferencing, UseBest}) {
            SCOPED_TRACE(std::string(where) + " " + std::to_string(int(method)));
            TempDir tmp;
            WriteBytes(tmp / "x.gif", bytes);
            cBatchRun run({.Optimize = {.Method = method}});
            Observer observer(where);
            const cFileResult r = run.Run({{tmp / "x.gif", {}}}, &observer)[0];
            EXPECT_EQ(r.Outcome, eFileOutcome::Failed);
            EXPECT_EQ(r.Failure, eError::OutOfMemory);
            EXPECT_EQ(r.Reason, "out of memory");
            // The row still shows the file's size.
            EXPECT_TRUE(r.OriginalSizeKnown);
            EXPECT_EQ(r.OriginalSize, bytes.size());
            EXPECT_EQ(test::ReadBytes(tmp / "x.gif"), bytes);
        }
    }
}

}  // namespace
}  // namespace zopra
