// Helpers for the codec tests: a builder for small GIF byte sequences, an
// LZW code packer, a plain table-free LZW writer, a textbook LZW decoder to
// check the codec's encoder against, and a walker over the blocks of a GIF
// stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "../TestSupport.h"
#include "cDib.h"

namespace zopra::test {

// Packs codes of any width least significant bit first.
class CodePacker {
public:
    void Put(uint32_t code, int size) {
        acc_ |= uint64_t(code) << bits_;
        bits_ += size;
        while (bits_ >= 8) {
            bytes_.push_back(uint8_t(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    std::vector<uint8_t> Finish() {
        if (bits_ > 0) bytes_.push_back(uint8_t(acc_));
        acc_ = 0;
        bits_ = 0;
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t acc_ = 0;
    int bits_ = 0;
};

// Splits data into sub-blocks of at most chunk bytes and adds the terminator.
inline std::vector<uint8_t> SubBlocks(std::span<const uint8_t> data, size_t chunk = 255) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < data.size(); i += chunk) {
        const size_t n = std::min(chunk, data.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + std::ptrdiff_t(i), data.begin() + std::ptrdiff_t(i + n));
    }
    out.push_back(0);
    return out;
}

// Concatenated contents of a chain of sub-blocks (the terminator ends it).
inline std::vector<uint8_t> JoinSubBlocks(std::span<const uint8_t> blocks) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < blocks.size() && blocks[i] != 0) {
        const size_t n = blocks[i];
        out.insert(out.end(), blocks.begin() + std::ptrdiff_t(i + 1),
                   blocks.begin() + std::ptrdiff_t(std::min(blocks.size(), i + 1 + n)));
        i += n + 1;
    }
    return out;
}

// LZW data that needs no string table: a clear code before every pixel keeps
// every code minimumCodeSize + 1 bits wide. Any decoder reads it.
inline std::vector<uint8_t> PlainLZW(std::span<const uint8_t> pixels, int minimumCodeSize,
                                     bool withEnd = true) {
    const uint32_t clear = 1u << minimumCodeSize;
    const int size = minimumCodeSize + 1;
    CodePacker p;
    for (const uint8_t v : pixels) {
        p.Put(clear, size);
        p.Put(v, size);
    }
    if (withEnd) p.Put(clear + 1, size);
    return p.Finish();
}

// A straightforward LZW decoder with a table of strings, growing the code
// size when the table reaches the next power of two, and decoding on at 12
// bits without new entries once the table is full.
struct RefDecoded {
    std::vector<uint8_t> pixels;  // in stream order
    int clears = 0;
    bool sawEnd = false;
    bool bad = false;
};

inline RefDecoded RefDecodeLZW(std::span<const uint8_t> data, int m) {
    RefDecoded r;
    const uint32_t clear = 1u << m, end = clear + 1;
    std::vector<std::vector<uint8_t>> table;
    int size = m + 1;
    int64_t prev = -1;
    auto reset = [&] {
        table.clear();
        for (uint32_t i = 0; i < clear + 2; ++i) table.push_back({uint8_t(i)});
        size = m + 1;
        prev = -1;
    };
    reset();
    size_t pos = 0;
    uint64_t buf = 0;
    int bits = 0;
    for (;;) {
        while (bits < size && pos < data.size()) {
            buf |= uint64_t(data[pos++]) << bits;
            bits += 8;
        }
        if (bits < size) break;
        const uint32_t code = uint32_t(buf & ((1u << size) - 1));
        buf >>= size;
        bits -= size;
        if (code == clear) {
            ++r.clears;
            reset();
            continue;
        }
        if (code == end) {
            r.sawEnd = true;
            break;
        }
        std::vector<uint8_t> s;
        if (prev < 0) {
            if (code >= clear) {
                r.bad = true;
                break;
            }
            s = table[code];
        } else if (code < table.size()) {
            s = table[code];
            if (table.size() < 4096) {
                auto e = table[size_t(prev)];
                e.push_back(s[0]);
                table.push_back(std::move(e));
            }
        } else if (code == table.size() && table.size() < 4096) {
            s = table[size_t(prev)];
            s.push_back(s[0]);
            table.push_back(s);
        } else {
            r.bad = true;
            break;
        }
        r.pixels.insert(r.pixels.end(), s.begin(), s.end());
        prev = code;
        if (table.size() >= (size_t(1) << size) && size < 12) ++size;
    }
    return r;
}

// Rows of a picture of the given height in the order a GIF stream holds them.
inline std::vector<int> StreamRowOrder(int height, bool interlaced) {
    std::vector<int> rows;
    if (!interlaced) {
        for (int y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < height; y += step[p]) rows.push_back(y);
    return rows;
}

// An 8-bit bitmap holding pixels (row after row, width * height values).
inline cDib MakeDib8(int w, int h, std::span<const uint8_t> pixels) {
    cDib d;
    d.Create(w, h, 8);
    for (int y = 0; y < h; ++y)
        std::memcpy(d.Row(y), pixels.data() + size_t(y) * size_t(w), size_t(w));
    return d;
}

// The pixels of an 8-bit bitmap, row after row, without padding.
inline std::vector<uint8_t> Pixels(const cDib& d) {
    std::vector<uint8_t> out;
    for (int y = 0; y < d.Height(); ++y) out.insert(out.end(), d.Row(y), d.Row(y) + d.Width());
    return out;
}

// Random pixels below limit; runs > 0 makes runs of up to that length.
inline std::vector<uint8_t> RandomPixels(size_t n, int limit, uint32_t seed, int runs = 0) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(n);
    while (out.size() < n) {
        const auto v = uint8_t(rng() % uint32_t(limit));
        const size_t len = runs > 0 ? 1 + rng() % uint32_t(runs) : 1;
        for (size_t i = 0; i < len && out.size() < n; ++i) out.push_back(v);
    }
    return out;
}

struct Rgb {
    uint8_t r, g, b;
};

// Size field of a colour table of n entries (n a power of two, 2 to 256).
inline uint8_t SizeField(size_t n) {
    uint8_t s = 0;
    while ((size_t(2) << s) < n) ++s;
    return s;
}

// Builds GIF byte sequences block by block.
class GifBuilder {
public:
    explicit GifBuilder(const char* header = "GIF89a") { Raw(header); }

    GifBuilder& Raw(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    GifBuilder& Bytes(std::initializer_list<uint8_t> b) {
        bytes.insert(bytes.end(), b);
        return *this;
    }
    GifBuilder& Bytes(std::span<const uint8_t> b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    GifBuilder& U16(uint16_t v) { return Bytes({uint8_t(v), uint8_t(v >> 8)}); }

    // Screen descriptor with its packed byte as given.
    GifBuilder& ScreenPacked(uint16_t w, uint16_t h, uint8_t packed, uint8_t bg = 0, uint8_t aspect = 0) {
        U16(w).U16(h);
        return Bytes({packed, bg, aspect});
    }
    // Screen descriptor followed by the global table (none when empty).
    GifBuilder& Screen(uint16_t w, uint16_t h, const std::vector<Rgb>& global = {}, bool sorted = false,
                       uint8_t bg = 0, uint8_t aspect = 0) {
        uint8_t packed = 0;
        if (!global.empty()) packed = uint8_t(0x80 | (sorted ? 0x08 : 0) | SizeField(global.size()));
        ScreenPacked(w, h, packed, bg, aspect);
        return Table(global);
    }
    GifBuilder& Table(const std::vector<Rgb>& t) {
        for (const auto& c : t) Bytes({c.r, c.g, c.b});
        return *this;
    }
    // Graphic control extension; packed = disposal << 2 | user input << 1 | transparent.
    GifBuilder& Gce(uint8_t packed, uint16_t delay, uint8_t index) {
        Bytes({0x21, 0xF9, 4, packed}).U16(delay);
        return Bytes({index, 0});
    }
    GifBuilder& App(const std::string& ident11, std::span<const uint8_t> data) {
        Bytes({0x21, 0xFF, 11}).Raw(ident11);
        return Bytes(SubBlocks(data));
    }
    GifBuilder& Loop(uint16_t count, uint8_t id = 1) {
        const uint8_t d[3] = {id, uint8_t(count), uint8_t(count >> 8)};
        return App("NETSCAPE2.0", d);
    }
    GifBuilder& Comment(const std::string& text) {
        Bytes({0x21, 0xFE});
        return Bytes(SubBlocks({reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
    }
    // An image whose data is given already compressed (split into sub-blocks here).
    GifBuilder& ImageData(uint16_t left, uint16_t top, uint16_t w, uint16_t h, uint8_t packed,
                          uint8_t minCodeSize, std::span<const uint8_t> lzw,
                          const std::vector<Rgb>& local = {}) {
        Bytes({0x2C}).U16(left).U16(top).U16(w).U16(h).Bytes({packed});
        Table(local);
        Bytes({minCodeSize});
        return Bytes(SubBlocks(lzw));
    }
    // An image of pixels given in picture order (rows reordered when
    // interlaced), compressed without a string table. A local table sets
    // the local flag and size field.
    GifBuilder& Image(uint16_t left, uint16_t top, uint16_t w, uint16_t h,
                      std::span<const uint8_t> pixels, uint8_t minCodeSize = 2, bool interlaced = false,
                      const std::vector<Rgb>& local = {}, bool sorted = false) {
        std::vector<uint8_t> ordered;
        for (const int y : StreamRowOrder(h, interlaced))
            ordered.insert(ordered.end(), pixels.begin() + std::ptrdiff_t(y * w),
                           pixels.begin() + std::ptrdiff_t((y + 1) * w));
        uint8_t packed = interlaced ? 0x40 : 0;
        if (!local.empty()) packed = uint8_t(packed | 0x80 | (sorted ? 0x20 : 0) | SizeField(local.size()));
        return ImageData(left, top, w, h, packed, minCodeSize, PlainLZW(ordered, minCodeSize), local);
    }
    GifBuilder& Trailer() { return Bytes({0x3B}); }

    std::vector<uint8_t> bytes;
};

// The blocks of a GIF stream as the writer lays them out.
struct GifBlock {
    char kind = 0;          // 'G' control, 'A' application, 'C' comment, 'X' other extension, 'I' image
    size_t offset = 0;      // of the introducer
    std::vector<uint8_t> head;  // fixed bytes after the label (control: packed, delay, index; image: the 9 descriptor bytes)
    std::vector<uint8_t> table; // local colour table of an image (3 bytes per entry)
    uint8_t minCodeSize = 0;
    std::vector<uint8_t> data;  // joined sub-block contents
    std::vector<uint8_t> subBlockSizes;
};

struct GifLayout {
    std::string header;
    std::vector<uint8_t> screen;  // 7 bytes
    std::vector<uint8_t> global;  // 3 bytes per entry
    std::vector<GifBlock> blocks;
    bool trailer = false;
    bool atEnd = false;  // nothing follows the trailer
    bool ok = false;
};

inline GifLayout WalkGif(std::span<const uint8_t> b) {
    GifLayout g;
    size_t p = 0;
    auto has = [&](size_t n) { return b.size() - p >= n; };
    auto chain = [&](GifBlock& blk) {
        while (p < b.size() && b[p] != 0) {
            const size_t n = b[p];
            blk.subBlockSizes.push_back(uint8_t(n));
            if (!has(n + 1)) return false;
            blk.data.insert(blk.data.end(), b.begin() + std::ptrdiff_t(p + 1), b.begin() + std::ptrdiff_t(p + 1 + n));
            p += n + 1;
        }
        if (p >= b.size()) return false;
        ++p;
        return true;
    };
    if (!has(13)) return g;
    g.header.assign(b.begin(), b.begin() + 6);
    g.screen.assign(b.begin() + 6, b.begin() + 13);
    p = 13;
    if (g.screen[4] & 0x80) {
        const size_t n = 3 * (size_t(2) << (g.screen[4] & 7));
        if (!has(n)) return g;
        g.global.assign(b.begin() + std::ptrdiff_t(p), b.begin() + std::ptrdiff_t(p + n));
        p += n;
    }
    while (p < b.size()) {
        GifBlock blk;
        blk.offset = p;
        const uint8_t intro = b[p++];
        if (intro == 0x3B) {
            g.trailer = true;
            g.atEnd = p == b.size();
            break;
        }
        if (intro == 0x21) {
            if (!has(2)) return g;
            const uint8_t label = b[p++];
            blk.kind = label == 0xF9 ? 'G' : label == 0xFF ? 'A' : label == 0xFE ? 'C' : 'X';
            if (label == 0xF9 || label == 0xFF) {
                const size_t n = b[p++];
                if (!has(n)) return g;
                blk.head.assign(b.begin() + std::ptrdiff_t(p), b.begin() + std::ptrdiff_t(p + n));
                p += n;
            }
            if (!chain(blk)) return g;
        } else if (intro == 0x2C) {
            blk.kind = 'I';
            if (!has(9)) return g;
            blk.head.assign(b.begin() + std::ptrdiff_t(p), b.begin() + std::ptrdiff_t(p + 9));
            p += 9;
            if (blk.head[8] & 0x80) {
                const size_t n = 3 * (size_t(2) << (blk.head[8] & 7));
                if (!has(n)) return g;
                blk.table.assign(b.begin() + std::ptrdiff_t(p), b.begin() + std::ptrdiff_t(p + n));
                p += n;
            }
            if (!has(1)) return g;
            blk.minCodeSize = b[p++];
            if (!chain(blk)) return g;
        } else {
            return g;
        }
        g.blocks.push_back(std::move(blk));
    }
    g.ok = g.trailer;
    return g;
}

// Names of the entries (files and folders) directly in a folder, sorted.
inline std::vector<std::string> Entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Kinds of the blocks in order, e.g. "AGIGI".
inline std::string BlockKinds(const GifLayout& g) {
    std::string s;
    for (const auto& b : g.blocks) s += b.kind;
    return s;
}

}  // namespace zopra::test
