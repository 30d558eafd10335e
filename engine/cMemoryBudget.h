// cMemoryBudget: the memory that the files of a run processed at the same
// time share. A file takes its estimated need before it is decoded and gives
// it back when done; a file that does not fit beside the others waits until
// they finish, and files get their memory in the order they ask, so a large
// one is not passed over for ever by small ones.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zopra {

class cMemoryBudget {
public:
    explicit cMemoryBudget(uint64_t Total) noexcept : total_(Total) {}
    cMemoryBudget(const cMemoryBudget&) = delete;
    cMemoryBudget& operator=(const cMemoryBudget&) = delete;

    uint64_t Total() const noexcept { return total_; }
    uint64_t InUse() const;
    // The Acquire calls under way: waiting for their turn or for memory.
    uint64_t Waiting() const;

    // Takes Bytes, waiting while the others hold too much. False at once
    // (nothing taken) when Bytes is more than the whole budget.
    bool Acquire(uint64_t Bytes);
    void Release(uint64_t Bytes);

    // Memory taken for as long as the object lives.
    class Lease {
    public:
        Lease() = default;
        ~Lease() { Return(); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        // False (and nothing held) when Bytes is more than the whole budget.
        bool Take(cMemoryBudget& Budget, uint64_t Bytes);
        // Gives back what is held beyond Bytes (a file whose work is done
        // but whose bytes wait to be written).
        void Keep(uint64_t Bytes) noexcept;
        void Return() noexcept;

    private:
        cMemoryBudget* budget_ = nullptr;
        uint64_t bytes_ = 0;
    };

    // Half of the memory this machine (or the control group the program
    // runs in, when that allows less) has: the budget of a run unless one
    // is given.
    static uint64_t DefaultTotal();

private:
    const uint64_t total_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    uint64_t inUse_ = 0;
    uint64_t nextTicket_ = 0;  // handed to the next Acquire
    uint64_t serving_ = 0;     // the ticket whose turn it is
};

}  // namespace zopra
