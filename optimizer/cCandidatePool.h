// cCandidatePool: the results one file's decision weighs (the file made by
// each method, searched encodings, rebuilt and lossy animations), in the
// order they were made, which decides between equal sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "GIFComments.h"

namespace zopra {

struct cCandidate {
    std::vector<uint8_t> Bytes;
    int16_t Method = 0;
    bool Rebuilt = false;  // made from the played pictures, not the file's frames
    bool Lossy = false;    // within the lossy bound only
    size_t Order = 0;
};

class cCandidatePool {
public:
    // Comments do not change how a file plays, and the documents the
    // methods make hold none: the file's own Comments are written into
    // every candidate as it is added (with the frames they came before, or
    // at the end). Empty when they are to go.
    explicit cCandidatePool(cGIFComments Comments) : comments_(std::move(Comments)) {}

    bool Empty() const noexcept { return items_.empty(); }
    std::vector<cCandidate>& Items() noexcept { return items_; }

    // Adds the next candidate in order.
    void Add(std::vector<uint8_t> Bytes, int16_t Method, bool Rebuilt, bool Lossy = false);
    // Takes Count places in the order for candidates that come later but
    // rank as made now; gives the first.
    size_t Reserve(size_t Count);
    // Adds a candidate at the place Order that Reserve gave.
    void AddAt(size_t Order, std::vector<uint8_t> Bytes, int16_t Method, bool Rebuilt);

    // Keeps the smallest candidates only as far as KeepBytes holds them
    // (the smallest always). With KeepOwn, also the smallest made from the
    // file's own frames when a rebuilt one is the smallest: it is kept in
    // place of a rebuilt one that turns out to play differently.
    void KeepSmallest(uint64_t KeepBytes, bool KeepOwn);
    // Smallest first; on equal sizes the earlier candidate first.
    void Sort();

private:
    std::vector<uint8_t> Carry(std::vector<uint8_t> Bytes) const;

    cGIFComments comments_;
    std::vector<cCandidate> items_;
    size_t made_ = 0;
};

}  // namespace zopra
