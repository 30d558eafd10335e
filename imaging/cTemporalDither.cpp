#include "cTemporalDither.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>

namespace zopra {

struct cTemporalDither::cWorker {
    cWorker(const palettes::Table& Table, int32_t Entries, int32_t Width)
        : Matcher(Table, Entries), Above(size_t(Width) * 3, 0) {}
    cColorMatcher Matcher;
    // The errors the row above left (as in cTemporalDither::error_), as they
    // were when this worker finished that row: the pixels' own values may
    // change meanwhile under the next picture's worker.
    std::vector<int16_t> Above;
};

cTemporalDither::cTemporalDither(const palettes::Table& Table, int32_t Entries, int32_t Width, int32_t Height,
                                 cTemporalDitherOptions Options)
    : table_(Table),
      entries_(std::clamp<int32_t>(Entries, 1, palettes::kTableEntries)),
      width_(std::max<int32_t>(Width, 1)),
      height_(std::max<int32_t>(Height, 1)),
      options_(Options),
      strength_(int32_t(std::lround(std::clamp(Options.Strength, 0.0f, 1.0f) * 256))),
      shown_(size_t(width_) * size_t(height_), 0),
      anchor_(size_t(width_) * size_t(height_), 0),
      last_(size_t(width_) * size_t(height_), 0),
      bias_(size_t(width_) * size_t(height_) * 3, 0),
      error_(size_t(width_) * size_t(height_) * 3, 0) {}

void cTemporalDither::DitherRow(const cPicture& Picture, int32_t y, bool Temporal, cWorker& Worker) {
    cColorMatcher& matcher = Worker.Matcher;
    const int32_t still = options_.StillLevels;
    const float slack = options_.KeepSlack;
    const size_t row = size_t(y) * size_t(width_);
    const uint8_t* src = Picture.Pixels + size_t(y) * Picture.SourceStride;
    uint8_t* out = Picture.Indices + size_t(y) * Picture.IndexStride;
    uint8_t* shown = shown_.data() + row;
    uint32_t* anchor = anchor_.data() + row;
    uint32_t* last = last_.data() + row;
    int16_t* bias = bias_.data() + row * 3;
    int16_t* error = error_.data() + row * 3;
    const int16_t* above = y > 0 ? Worker.Above.data() : nullptr;
    // Rows go alternately left to right and right to left: step is this
    // row's direction, the row above went the other way.
    const bool backwards = (y & 1) != 0;
    const int32_t step = backwards ? -1 : 1;
    // Each pixel gathers the errors passed to it (Floyd-Steinberg, in
    // 1/256 of a level: 7/16 from the pixel before it in this row; from the
    // row above, 1/16 from the pixel after it, 5/16 from the one above and
    // 3/16 from the one before), each share rounded toward zero.
    const auto share = [this](const int16_t* e, size_t c, int32_t sixteenths) {
        return int32_t(e[c]) * strength_ * sixteenths / 16;
    };
    for (int32_t k = 0; k < width_; ++k) {
        const int32_t x = backwards ? width_ - 1 - k : k;
        const uint8_t* p = src + size_t(x) * 4;
        const uint32_t color = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        // A pixel of the colour it had in the picture before (and the
        // state it left then) comes out as it did then: its entry, and the
        // error it passes on, are the same.
        if (Temporal && color == last[x]) {
            out[x] = shown[x];
            continue;
        }
        last[x] = color;
        int16_t* b = bias + size_t(x) * 3;
        uint8_t want[3];
        uint8_t chosen = 0;
        const uint32_t a = anchor[x];
        bool fresh = true;
        if (Temporal && std::abs(int32_t(p[2]) - int32_t(a >> 16)) <= still &&
            std::abs(int32_t(p[1]) - int32_t((a >> 8) & 0xFF)) <= still &&
            std::abs(int32_t(p[0]) - int32_t(a & 0xFF)) <= still) {
            // A still pixel asks for its colour plus the error it had when
            // its entry was chosen, not the error reaching it now: it keeps
            // its entry and passes on the error it passed on then, so that
            // changes elsewhere do not ripple through still areas. Only an
            // entry that has become clearly worse than the nearest is
            // replaced.
            for (size_t c = 0; c < 3; ++c) want[c] = uint8_t(std::clamp(p[c] + b[c], 0, 255));
            chosen = shown[x];
            fresh = false;
            // Unchanged, it asks for the very colour its entry is nearest to.
            const float keptDistance = color == a ? 0 : matcher.Distance(want[2], want[1], want[0], chosen);
            if (keptDistance > slack) {
                float bestDistance = 0;
                matcher.Nearest(want[2], want[1], want[0], &bestDistance);
                fresh = keptDistance > bestDistance + slack;
            }
        }
        if (fresh) {
            int32_t e[3] = {0, 0, 0};
            const bool before = k > 0, after = k + 1 < width_;
            const int16_t* left = error + size_t(x - step) * 3;
            for (size_t c = 0; c < 3; ++c) {
                if (before) e[c] += share(left, c, 7);
                if (above) {
                    e[c] += share(above + size_t(x) * 3, c, 5);
                    if (after) e[c] += share(above + size_t(x + step) * 3, c, 1);
                    if (before) e[c] += share(above + size_t(x - step) * 3, c, 3);
                }
            }
            for (size_t c = 0; c < 3; ++c) {
                want[c] = uint8_t(std::clamp(p[c] + ((e[c] + 128) >> 8), 0, 255));
                b[c] = int16_t(int32_t(want[c]) - int32_t(p[c]));
            }
            chosen = matcher.Nearest(want[2], want[1], want[0]);
            anchor[x] = color;
        }
        shown[x] = chosen;
        out[x] = chosen;
        const uint8_t* entry = table_.data() + 4 * size_t(chosen);
        for (size_t c = 0; c < 3; ++c) error[size_t(x) * 3 + c] = int16_t(int32_t(want[c]) - int32_t(entry[c]));
    }
    std::copy(error, error + size_t(width_) * 3, Worker.Above.begin());
}

void cTemporalDither::Run(std::span<const cPicture> Pictures, int32_t Threads) {
    if (Pictures.empty()) return;
    const bool temporal = options_.Temporal;
    const bool first = temporal && hasPrevious_;
    const size_t workers = size_t(std::clamp<int64_t>(Threads, 1, int64_t(Pictures.size())));
    if (workers == 1) {
        cWorker worker(table_, entries_, width_);
        for (size_t i = 0; i < Pictures.size(); ++i)
            for (int32_t y = 0; y < height_; ++y) DitherRow(Pictures[i], y, i > 0 ? temporal : first, worker);
        hasPrevious_ = true;
        return;
    }

    // Worker w dithers pictures w, w + workers, ...; rowsDone[i] counts the
    // rows picture i has finished, which picture i + 1 waits for.
    std::unique_ptr<std::atomic<int32_t>[]> rowsDone(new std::atomic<int32_t>[Pictures.size()]);
    for (size_t i = 0; i < Pictures.size(); ++i) rowsDone[i].store(0);
    std::atomic<bool> failed{false};
    // A failure ends every wait: all rows count as done.
    auto fail = [&] {
        failed.store(true);
        for (size_t i = 0; i < Pictures.size(); ++i) {
            rowsDone[i].store(height_, std::memory_order_release);
            rowsDone[i].notify_all();
        }
    };
    std::vector<std::exception_ptr> errors(workers);
    auto work = [&](size_t w) {
        try {
            cWorker worker(table_, entries_, width_);
            for (size_t i = w; i < Pictures.size(); i += workers) {
                for (int32_t y = 0; y < height_; ++y) {
                    if (i > 0) {
                        int32_t done;
                        while ((done = rowsDone[i - 1].load(std::memory_order_acquire)) <= y)
                            rowsDone[i - 1].wait(done, std::memory_order_acquire);
                        if (failed.load()) return;
                    }
                    DitherRow(Pictures[i], y, i > 0 ? temporal : first, worker);
                    rowsDone[i].store(y + 1, std::memory_order_release);
                    rowsDone[i].notify_all();
                }
            }
        } catch (...) {
            errors[w] = std::current_exception();
            fail();
        }
    };
    std::vector<std::thread> threads;
    try {
        for (size_t w = 1; w < workers; ++w) threads.emplace_back(work, w);
    } catch (...) {
        // No thread to be had: the ones started give up their waits.
        fail();
        for (std::thread& t : threads) t.join();
        throw;
    }
    work(0);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
    hasPrevious_ = true;
}

}  // namespace zopra
