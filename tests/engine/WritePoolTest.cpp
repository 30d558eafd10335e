// The batch run's write threads: every write handed over is done once and
// has ended when Finish returns (or the pool is destroyed), jobs are let go
// once written, no more than twice as many writes as threads wait at once,
// and a pool without threads writes on the caller's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "cWritePool.h"

namespace zopra {
namespace {

// A job that counts how many of its kind are alive.
struct cCountedJob : cWritePool::iJob {
    explicit cCountedJob(std::atomic<int>& Alive) : alive(Alive) { ++alive; }
    ~cCountedJob() override { --alive; }
    std::atomic<int>& alive;
};

TEST(WritePool, EachWriteIsDoneOnceAndAllHaveEndedAtFinish) {
    for (const size_t threads : {size_t(0), size_t(1), size_t(3), size_t(8)}) {
        SCOPED_TRACE(threads);
        std::atomic<int> alive{0};
        std::mutex lock;
        std::map<size_t, int> written;
        std::set<const cFolderFlushes*> flushes;
        std::set<std::thread::id> writers;
        cWritePool pool(threads, [&](size_t Index, cWritePool::iJob&, cFolderFlushes& Flushes) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard<std::mutex> guard(lock);
            ++written[Index];
            flushes.insert(&Flushes);
            writers.insert(std::this_thread::get_id());
        });
        constexpr size_t kCount = 40;
        for (size_t i = 0; i < kCount; ++i) pool.Add(i, std::make_unique<cCountedJob>(alive));
        pool.Finish();
        ASSERT_EQ(written.size(), kCount);
        for (const auto& [index, times] : written) EXPECT_EQ(times, 1) << index;
        // Writes share one set of folder flushes.
        EXPECT_EQ(flushes.size(), 1u);
        EXPECT_EQ(alive.load(), 0);
        if (threads == 0) {
            ASSERT_EQ(writers.size(), 1u);
            EXPECT_EQ(*writers.begin(), std::this_thread::get_id());
        } else {
            EXPECT_EQ(writers.count(std::this_thread::get_id()), 0u);
        }
    }
}

TEST(WritePool, AddWaitsWhileTwiceTheThreadsAreUnderWayAndJobsGoOnceWritten) {
    std::atomic<int> alive{0};
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    int started = 0;
    int aliveWhileWriting = 0;
    cWritePool pool(1, [&](size_t, cWritePool::iJob&, cFolderFlushes&) {
        std::unique_lock<std::mutex> guard(lock);
        ++started;
        aliveWhileWriting = std::max(aliveWhileWriting, alive.load());
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
    });
    // One thread: one write under way and one queued fill it.
    pool.Add(0, std::make_unique<cCountedJob>(alive));
    pool.Add(1, std::make_unique<cCountedJob>(alive));
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return started == 1; });
    }
    std::atomic<bool> thirdAdded{false};
    std::thread third([&] {
        pool.Add(2, std::make_unique<cCountedJob>(alive));
        thirdAdded = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(thirdAdded.load());
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    third.join();
    pool.Finish();
    EXPECT_TRUE(thirdAdded.load());
    EXPECT_EQ(started, 3);
    // At most the one written and the two waiting were ever held.
    EXPECT_LE(aliveWhileWriting, 3);
    EXPECT_EQ(alive.load(), 0);
}

TEST(WritePool, DestroyingThePoolWaitsForItsWrites) {
    std::atomic<int> alive{0};
    std::atomic<int> written{0};
    {
        cWritePool pool(2, [&](size_t, cWritePool::iJob&, cFolderFlushes&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ++written;
        });
        for (size_t i = 0; i < 6; ++i) pool.Add(i, std::make_unique<cCountedJob>(alive));
    }
    EXPECT_EQ(written.load(), 6);
    EXPECT_EQ(alive.load(), 0);
}

}  // namespace
}  // namespace zopra
