/*
 * Holds one file's encoded results until the best is chosen. Comments are merged in on entry, so
 * the sizes compared later include them. An order number from one shared counter breaks ties, and
 * trimming sorts before it cuts the tail.
 */
#include "cCandidatePool.h"

#include <algorithm>

namespace zopra {

namespace {

bool Before(const cCandidate& a, const cCandidate& b) {
    return a.Bytes.size() != b.Bytes.size() ? a.Bytes.size() < b.Bytes.size() : a.Order < b.Order;
}

}  // namespace

std::vector<uint8_t> cCandidatePool::Carry(std::vector<uint8_t> Bytes) const {
    return comments_.Empty() ? std::move(Bytes) : WithComments(Bytes, comments_);
}

void cCandidatePool::Add(std::vector<uint8_t> Bytes, int16_t Method, bool Rebuilt, bool Lossy) {
    items_.push_back({Carry(std::move(Bytes)), Method, Rebuilt, Lossy, made_++});
}

size_t cCandidatePool::Reserve(size_t Count) {
    const size_t first = made_;
    // Places that are never filled leave gaps, which do no harm: order numbers are only compared.
    made_ += Count;
    return first;
}

void cCandidatePool::AddAt(size_t Order, std::vector<uint8_t> Bytes, int16_t Method, bool Rebuilt) {
    items_.push_back({Carry(std::move(Bytes)), Method, Rebuilt, false, Order});
}

void cCandidatePool::KeepSmallest(uint64_t KeepBytes, bool KeepOwn) {
    if (items_.size() < 2) return;
    Sort();
    size_t keep = 1;
    uint64_t held = items_.front().Bytes.size();
    while (keep < items_.size() && held + items_[keep].Bytes.size() <= KeepBytes) held += items_[keep++].Bytes.size();
    if (KeepOwn && items_.front().Rebuilt) {
        const auto own = std::find_if(items_.begin(), items_.end(), [](const cCandidate& c) { return !c.Rebuilt; });
        if (own != items_.end() && own - items_.begin() >= std::ptrdiff_t(keep)) {
            // With keep 2 and the first own result at index 4, it moves to index 2 and the two
            // between shift up one. The kept part stays sorted, though it may now exceed
            // KeepBytes.
            std::rotate(items_.begin() + std::ptrdiff_t(keep), own, own + 1);
            ++keep;
        }
    }
    items_.resize(keep);
    items_.shrink_to_fit();
}

void cCandidatePool::Sort() { std::sort(items_.begin(), items_.end(), Before); }

}  // namespace zopra
