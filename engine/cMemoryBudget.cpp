/*
 * Shares a fixed number of bytes among threads, first come, first served. Acquire draws a ticket
 * and sleeps until that ticket is served and its bytes fit; Release gives bytes back and wakes the
 * sleepers. A Lease pairs the two for one holder.
 */
#include "cMemoryBudget.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <string>

namespace zopra {

uint64_t cMemoryBudget::InUse() const {
    std::lock_guard<std::mutex> guard(lock_);
    return inUse_;
}

uint64_t cMemoryBudget::Waiting() const {
    std::lock_guard<std::mutex> guard(lock_);
    return nextTicket_ - serving_;
}

bool cMemoryBudget::Acquire(uint64_t Bytes) {
    // Such a request could never be met, and its ticket would block every later one.
    if (Bytes > total_) return false;
    std::unique_lock<std::mutex> guard(lock_);
    const uint64_t ticket = nextTicket_++;
    // With 60 of 100 in use, a request for 50 waits, and a later one for 10 waits behind it.
    changed_.wait(guard, [&] { return serving_ == ticket && total_ - inUse_ >= Bytes; });
    inUse_ += Bytes;
    ++serving_;
    // The next in line may fit as well.
    changed_.notify_all();
    return true;
}

void cMemoryBudget::Release(uint64_t Bytes) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Stops at 0 instead of wrapping round.
        inUse_ -= std::min(Bytes, inUse_);
    }
    changed_.notify_all();
}

bool cMemoryBudget::Lease::Take(cMemoryBudget& Budget, uint64_t Bytes) {
    // Bytes still held here could make the new request wait for ever.
    Return();
    if (!Budget.Acquire(Bytes)) return false;
    budget_ = &Budget;
    bytes_ = Bytes;
    return true;
}

void cMemoryBudget::Lease::Keep(uint64_t Bytes) noexcept {
    if (!budget_ || Bytes >= bytes_) return;
    budget_->Release(bytes_ - Bytes);
    bytes_ = Bytes;
}

void cMemoryBudget::Lease::Return() noexcept {
    if (budget_) budget_->Release(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

uint64_t cMemoryBudget::DefaultTotal() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    uint64_t memory = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : uint64_t(1) << 32;
    // A control group's limit ("max" when there is none).
    std::ifstream limit("/sys/fs/cgroup/memory.max");
    std::string text;
    if (limit >> text && !text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        try {
            memory = std::min<uint64_t>(memory, std::stoull(text));
        } catch (const std::exception&) {
        }
    }
    return memory / 2;
}

}  // namespace zopra
