// cWritePool: the writes of a batch run. Flushing a file waits for the disk,
// not for a core: the writes are done by threads of their own while the
// workers go on with the next files, several at a time (the file system
// commits flushes that wait together in one go, and writes renamed into one
// folder at about the same time share its flush). Each write keeps the order
// of its own steps; the pool only decides which thread does it and when.
// Few writes wait at once, as each holds its file's bytes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "AtomicFile.h"

namespace zopra {

class cWritePool {
public:
    // One file's writes waiting for a thread; what it holds (its bytes, its
    // memory) goes once it is written.
    class iJob {
    public:
        virtual ~iJob() = default;
    };
    // Does the writes of file Index, sharing the folders' flushes in
    // Flushes; it must not throw.
    using WriteFn = std::function<void(size_t Index, iJob& Job, cFolderFlushes& Flushes)>;

    // Threads: the write threads to start (0: each write is done by the
    // thread that hands it in). A thread the system cannot start leaves the
    // pool with fewer; with none, writes are done as with 0.
    cWritePool(size_t Threads, WriteFn Write);
    cWritePool(const cWritePool&) = delete;
    cWritePool& operator=(const cWritePool&) = delete;
    // Waits for every write (see Finish).
    ~cWritePool();

    // Hands file Index's writes over, waiting while twice as many writes as
    // threads are queued or under way. Without threads, or without memory
    // for its place in the queue, the writes are done here.
    void Add(size_t Index, std::unique_ptr<iJob> Job);
    // Waits until every write handed over has ended and the threads are
    // gone.
    void Finish();

private:
    void Serve();

    WriteFn write_;
    size_t limit_ = 0;
    std::mutex lock_;
    std::condition_variable ready_, room_;
    std::deque<std::pair<size_t, std::unique_ptr<iJob>>> queued_;
    size_t underWay_ = 0;  // queued or being written
    bool ended_ = false;
    cFolderFlushes flushes_;
    std::vector<std::thread> threads_;
};

}  // namespace zopra
