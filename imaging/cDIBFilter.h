// cDIBFilter: random brightness noise on a true-colour image.
//
// The generator belongs to the object: two filters made with the same seed
// add the same noise to the same image.
#pragma once

#include <cstdint>
#include <random>

namespace zopra {

class cDIB32;

class cDIBFilter {
public:
    static constexpr uint32_t kDefaultSeed = 5489u;

    explicit cDIBFilter(uint32_t Seed = kDefaultSeed) : generator_(Seed) {}
    void Seed(uint32_t New_Seed) { generator_.seed(New_Seed); }

    // Adds to every xyStep-th pixel of every xyStep-th row one random value e
    // from -Level to +Level (a uniform u in [0, 1) gives e = round(u * 2 Level
    // - Level), halves to even) on blue, green and red alike, each clamped to
    // 0..255. Does nothing on an empty image or for xyStep below 1.
    void Noise(cDIB32& Image, int32_t Level, int32_t xyStep);

private:
    std::mt19937 generator_;
};

}  // namespace zopra
