// cOctree: the colour tree behind the octree palette of cPal32.
//
// Every colour added is sorted down a tree that halves each channel's range
// at every level (a channel's value is scaled by its weight before it is
// compared); nodes at the last level are leaves that sum the colours that
// reach them. ReduceTree merges the children of the inner node pushed last
// on the deepest level's list into that node. Nodes are numbered records in
// one array; released ones are reused.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mFixedPalettes.h"

namespace zopra {

class cOctree {
public:
    // nLevels is taken within 1..8.
    cOctree(int32_t nLevels, float RWeight, float GWeight, float BWeight);

    void AddColor(uint8_t R, uint8_t G, uint8_t B);
    // Merges one node into a leaf; false when only the root's children are
    // left (the root is never merged).
    bool ReduceTree();
    // Leaves holding at least one colour.
    int32_t LeafCount() const noexcept { return leafCount_; }
    // Writes one entry per leaf, in node-number order, the rounded mean of
    // its colours; returns the number written (at most 256).
    int32_t WritePalette(palettes::Table& table) const;

private:
    struct OctreeNode {
        bool IsLeaf = false;
        bool InReducibleList = false;
        int64_t SumR = 0, SumG = 0, SumB = 0;
        int32_t PixelCount = 0;
        std::array<int32_t, 8> Child{};
        int32_t NextNode = 0;
    };

    int32_t NewNode();
    void FreeNode(int32_t n);

    std::vector<OctreeNode> nodes_;  // record 0 unused; node 1 is the root
    int32_t nodeCount_ = 1;
    int32_t freeList_ = 0;
    int32_t leafCount_ = 0;
    std::array<int32_t, 9> reducibleList_{};  // levels 1..8
    int32_t maxLevel_;
    std::array<float, 3> weight_;
};

}  // namespace zopra
