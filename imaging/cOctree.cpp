/*
 * Groups an image's colours into a limited number of cells and averages each one. AddColor walks
 * from the root to a leaf, creating nodes on the way and putting each inner node it passes on its
 * level's reducible list. ReduceTree takes nodes off those lists and turns them into leaves, and
 * WritePalette finally reads the leaves. A record's NextNode links either a reducible list or the
 * free list, and index 0 means none in both.
 */
#include "cOctree.h"

#include <algorithm>

#include "cDib.h"

namespace zopra {

namespace {

// Records the tree starts with: node 1 (the root) and spares.
constexpr int32_t kInitialRecords = 50;

// (lo / 2 + hi / 2) rounded to the nearest integer, halves to even.
constexpr uint8_t Mid(uint8_t lo, uint8_t hi) {
    // Only an odd sum with an odd half rounds up: 0 and 255 give 127.5, so 128, while 0 and 1 give
    // 0.5, so 0.
    const int32_t sum = lo + hi;
    const int32_t half = sum >> 1;
    return uint8_t((sum & 1) && (half & 1) ? half + 1 : half);
}
static_assert(Mid(0, 255) == 128 && Mid(128, 255) == 192 && Mid(0, 128) == 64 && Mid(1, 2) == 2);

}  // namespace

cOctree::cOctree(int32_t nLevels, float RWeight, float GWeight, float BWeight)
    : nodes_(size_t(kInitialRecords) + 1), maxLevel_(std::clamp(nLevels, 1, 8)),
      weight_{RWeight, GWeight, BWeight} {}

void cOctree::AddColor(uint8_t R, uint8_t G, uint8_t B) {
    const uint8_t value[3] = {R, G, B};
    uint8_t lo[3] = {0, 0, 0}, hi[3] = {255, 255, 255};
    int32_t node = 1;
    for (int32_t level = 1;; ++level) {
        int32_t slot = 0;
        for (int c = 0; c < 3; ++c) {
            const uint8_t mid = Mid(lo[c], hi[c]);
            // A value equal to the midpoint goes to the lower half.
            if (float(value[c]) * weight_[size_t(c)] > float(mid)) {
                // Bit 0 stands for red, bit 1 for green and bit 2 for blue. At weight 1 a red of
                // 200 passes 128 on level 1 and 192 on level 2, setting bit 0 both times.
                slot |= 1 << c;
                lo[c] = mid;
            } else {
                hi[c] = mid;
            }
        }
        int32_t child = nodes_[size_t(node)].Child[size_t(slot)];
        if (child == 0) {
            child = NewNode();  // may move the records
            nodes_[size_t(node)].Child[size_t(slot)] = child;
            // A reused record still holds its old sums, so they are reset here; NewNode has
            // cleared Child, and FreeNode InReducibleList.
            OctreeNode& n = nodes_[size_t(child)];
            n.IsLeaf = level == maxLevel_;
            n.NextNode = 0;
            n.PixelCount = 0;
            n.SumR = n.SumG = n.SumB = 0;
        }
        OctreeNode& n = nodes_[size_t(child)];
        if (n.IsLeaf) {
            if (n.PixelCount == 0) ++leafCount_;
            ++n.PixelCount;
            n.SumR += R;
            n.SumG += G;
            n.SumB += B;
            return;
        }
        // The flag keeps a node from being pushed twice, which would overwrite its link and
        // corrupt the list.
        if (!n.InReducibleList) {
            n.NextNode = reducibleList_[size_t(level)];
            reducibleList_[size_t(level)] = child;
            n.InReducibleList = true;
        }
        node = child;
    }
}

bool cOctree::ReduceTree() {
    // Starting at the deepest level guarantees that the node's children are all leaves, since an
    // inner child would still be on the next deeper list.
    int32_t level = maxLevel_;
    while (level >= 1 && reducibleList_[size_t(level)] == 0) --level;
    if (level < 1) return false;
    const int32_t node = reducibleList_[size_t(level)];
    reducibleList_[size_t(level)] = nodes_[size_t(node)].NextNode;

    int64_t r = 0, g = 0, b = 0;
    int32_t pixels = 0;
    for (int32_t k = 0; k < 8; ++k) {
        const int32_t child = nodes_[size_t(node)].Child[size_t(k)];
        if (child == 0) continue;
        const OctreeNode& c = nodes_[size_t(child)];
        r += c.SumR;
        g += c.SumG;
        b += c.SumB;
        pixels += c.PixelCount;
        FreeNode(child);
        --leafCount_;
        nodes_[size_t(node)].Child[size_t(k)] = 0;
    }
    OctreeNode& n = nodes_[size_t(node)];
    n.SumR = r;
    n.SumG = g;
    n.SumB = b;
    n.PixelCount = pixels;
    n.IsLeaf = true;
    // Merging k leaves lowers the count by k - 1, so a node with a single child leaves it
    // unchanged and callers have to loop.
    ++leafCount_;
    return true;
}

int32_t cOctree::NewNode() {
    ++nodeCount_;
    if (freeList_ != 0) {
        const int32_t n = freeList_;
        freeList_ = nodes_[size_t(n)].NextNode;
        nodes_[size_t(n)].Child.fill(0);
        return n;
    }
    const int32_t last = int32_t(nodes_.size()) - 1;
    // With the free list empty, records 1 to nodeCount_ - 1 are all in use, so nodeCount_ is the
    // next fresh number. Node 51 is the first to outgrow the array, which then gets 57 records,
    // numbers 0 to 56.
    if (nodeCount_ > last) nodes_.resize(size_t(RoundHalfEven(nodeCount_ * 1.1)) + 1);
    return nodeCount_;
}

void cOctree::FreeNode(int32_t n) {
    OctreeNode& node = nodes_[size_t(n)];
    node.NextNode = freeList_;
    freeList_ = n;
    // WritePalette scans released records too and skips them because of this.
    node.IsLeaf = false;
    node.InReducibleList = false;
    --nodeCount_;
}

int32_t cOctree::WritePalette(palettes::Table& table) const {
    int32_t entries = 0;
    for (size_t i = 1; i < nodes_.size() && entries < palettes::kTableEntries; ++i) {
        const OctreeNode& n = nodes_[i];
        if (!n.IsLeaf || n.PixelCount == 0) continue;
        const double count = n.PixelCount;
        uint8_t* e = table.data() + 4 * entries++;
        e[0] = uint8_t(RoundHalfEven(double(n.SumB) / count));
        e[1] = uint8_t(RoundHalfEven(double(n.SumG) / count));
        e[2] = uint8_t(RoundHalfEven(double(n.SumR) / count));
        e[3] = 0;
    }
    return entries;
}

}  // namespace zopra
