/*
 * Runs a batch's writes on threads of its own. Add queues a job, Serve takes jobs in order and
 * calls write_ outside the lock, and Finish lets the queue run empty before joining. underWay_
 * counts a queued job until its memory is freed, which bounds the jobs held.
 */
#include "cWritePool.h"

namespace zopra {

// limit_ follows the threads asked for, even if fewer start: 4 gives 8.
cWritePool::cWritePool(size_t Threads, WriteFn Write) : write_(std::move(Write)), limit_(2 * Threads) {
    for (size_t t = 0; t < Threads; ++t) {
        try {
            threads_.emplace_back([this] { Serve(); });
        } catch (const std::exception&) {
            break;
        }
    }
}

cWritePool::~cWritePool() { Finish(); }

void cWritePool::Serve() {
    for (;;) {
        std::pair<size_t, std::unique_ptr<iJob>> job;
        {
            std::unique_lock<std::mutex> guard(lock_);
            ready_.wait(guard, [&] { return !queued_.empty() || ended_; });
            // Tests the queue, not ended_, so jobs still queued at the end are written.
            if (queued_.empty()) return;
            job = std::move(queued_.front());
            queued_.pop_front();
        }
        write_(job.first, *job.second, flushes_);
        // Its memory goes back before another file may queue.
        job.second.reset();
        {
            std::lock_guard<std::mutex> guard(lock_);
            --underWay_;
        }
        room_.notify_one();
    }
}

void cWritePool::Add(size_t Index, std::unique_ptr<iJob> Job) {
    if (threads_.empty()) {
        write_(Index, *Job, flushes_);
        return;
    }
    bool queuedIt = false;
    {
        std::unique_lock<std::mutex> guard(lock_);
        room_.wait(guard, [&] { return underWay_ < limit_; });
        try {
            queued_.emplace_back(Index, std::move(Job));
            ++underWay_;
            queuedIt = true;
        } catch (const std::bad_alloc&) {
        }
    }
    // Without memory for its place in the queue, it is written here.
    if (!queuedIt) write_(Index, *Job, flushes_);
    ready_.notify_one();
}

// May be called again; a later Add then writes in its caller's thread.
void cWritePool::Finish() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ended_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
}

}  // namespace zopra
