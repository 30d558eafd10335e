// bench_codec: decoding and encoding speed of Zopra's GIF codec against
// giflib on the shared corpus, in the same run and under the same
// conditions (whole files in memory, output into memory).
//
//   bench_codec [--reps N] [--only decode|encode] [--top N]
//
// Every corpus file that giflib decodes is decoded by giflib (DGifOpen from
// memory + DGifSlurp) and by cGIF::LoadFromStream, and encoded by giflib
// (EGifSpew of the slurped file into memory) and by cGIF::SaveToStream.
// Each operation runs N times per file; the best and the median time of each
// file are summed. The ratios ours/giflib are printed with the goals.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/oracle/Corpus.h"
#include "cGIF.h"

namespace {

using Clock = std::chrono::steady_clock;

// A read position over a file's bytes, passed to giflib as UserData. It borrows the vector, which
// must therefore outlive the reading.
struct MemoryInput {
    const std::vector<uint8_t>* bytes;
    size_t pos;
};

// giflib's read callback. Capping the count at what is left keeps pos from passing the end, so the
// subtraction cannot wrap: with 10 bytes left and 256 asked for, it copies 10, and the next call
// returns 0, which giflib takes as the end of the data.
int ReadFromMemory(GifFileType* gif, GifByteType* buf, int len) {
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    const size_t n = std::min(size_t(len), in->bytes->size() - in->pos);
    std::memcpy(buf, in->bytes->data() + in->pos, n);
    in->pos += n;
    return int(n);
}

// giflib's write callback. It appends, so the caller has to empty the vector before each encoding
// or the outputs would pile up.
int WriteToMemory(GifFileType* gif, const GifByteType* buf, int len) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), buf, buf + len);
    return len;
}

// A giflib decode of a file held in memory; null when giflib refuses it.
GifFileType* GiflibDecode(const std::vector<uint8_t>& bytes) {
    MemoryInput in{&bytes, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&in, ReadFromMemory, &err);
    if (!gif) return nullptr;
    const bool ok = DGifSlurp(gif) == GIF_OK;
    // The handle outlives the local MemoryInput, so its pointer is dropped here. Nothing needs it
    // any more, as DGifSlurp reads the whole file at once.
    gif->UserData = nullptr;
    if (!ok) {
        // A failed DGifSlurp leaves the handle open, so it is closed here before the file is
        // reported as refused.
        DGifCloseFile(gif, &err);
        return nullptr;
    }
    return gif;
}

void GiflibClose(GifFileType* gif) {
    int err = 0;
    DGifCloseFile(gif, &err);
}

// An encoder handle filled with copies of a decoded file's contents, ready
// for EGifSpew (which writes them and frees them).
GifFileType* GiflibEncoderFor(const GifFileType* src, std::vector<uint8_t>& out) {
    // The handle keeps the address of out for WriteToMemory, so that vector must stay in place
    // until EGifSpew is done.
    int err = 0;
    GifFileType* dst = EGifOpen(&out, WriteToMemory, &err);
    if (!dst) return nullptr;
    dst->SWidth = src->SWidth;
    dst->SHeight = src->SHeight;
    dst->SColorResolution = src->SColorResolution;
    dst->SBackGroundColor = src->SBackGroundColor;
    dst->AspectByte = src->AspectByte;
    // The colours are copied, not shared, so src stays whole and can fill another encoder in the
    // next repetition. A file without a global palette leaves the map null.
    if (src->SColorMap) dst->SColorMap = GifMakeMapObject(src->SColorMap->ColorCount, src->SColorMap->Colors);
    for (int i = 0; i < src->ImageCount; ++i) GifMakeSavedImage(dst, &src->SavedImages[i]);
    // The handle's own extension blocks are those after the last image; blocks before an image
    // travel with that image in the loop above.
    for (int i = 0; i < src->ExtensionBlockCount; ++i) {
        const ExtensionBlock& e = src->ExtensionBlocks[i];
        GifAddExtensionBlock(&dst->ExtensionBlockCount, &dst->ExtensionBlocks, e.Function,
                             unsigned(e.ByteCount), e.Bytes);
    }
    return dst;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Best and median of one file's repetitions, summed over the corpus.
struct Total {
    double best = 0, median = 0;
    // Sorts the caller's vector in place and needs at least one time in it. Of 5 times the median
    // is the third (index 2); of 4 it is also index 2, the upper of the middle two.
    void Add(std::vector<double>& times) {
        std::sort(times.begin(), times.end());
        best += times.front();
        median += times[times.size() / 2];
    }
};

// One file's best times in seconds, kept for PrintTop. A direction that was not run stays 0.
struct FileTimes {
    std::string name;
    double oursDecode = 0, giflibDecode = 0, oursEncode = 0, giflibEncode = 0;
};

// A ratio below 1 means ours is faster. Only the ratio of the best times decides about the goal:
// 90 ms against giflib's 200 ms is 0.45x, which meets a goal of 0.50x whatever the medians say.
void PrintLine(const char* what, const Total& giflib, const Total& ours, double goal) {
    const double ratioBest = ours.best / giflib.best, ratioMedian = ours.median / giflib.median;
    std::printf("%-7s giflib %8.1f ms (median %8.1f)   ours %8.1f ms (median %8.1f)   "
                "ours/giflib %.2fx (median %.2fx)   goal <= %.2fx: %s\n",
                what, giflib.best * 1e3, giflib.median * 1e3, ours.best * 1e3, ours.median * 1e3, ratioBest,
                ratioMedian, goal, ratioBest <= goal ? "met" : "MISSED");
}

// The two member pointers select the decode or the encode pair of times. The list is taken by
// value, so sorting it leaves the caller's order alone.
void PrintTop(const char* what, std::vector<FileTimes> files, double FileTimes::*ours, double FileTimes::*theirs,
              int top) {
    // Orders by time lost, not by ratio: 30 ms against 20 ms (+10) comes before 3 ms against 1 ms
    // (+2). Files where ours wins sort last, with negative differences.
    std::sort(files.begin(), files.end(), [&](const FileTimes& a, const FileTimes& b) {
        return a.*ours - a.*theirs > b.*ours - b.*theirs;
    });
    std::printf("\n%s: files where ours loses the most time\n", what);
    for (int i = 0; i < top && i < int(files.size()); ++i)
        std::printf("  %+8.3f ms  ours %8.3f  giflib %8.3f  %s\n", (files[i].*ours - files[i].*theirs) * 1e3,
                    files[i].*ours * 1e3, files[i].*theirs * 1e3, files[i].name.c_str());
}

int Usage() {
    std::fprintf(stderr, "usage: bench_codec [--reps N] [--only decode|encode] [--top N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 5, top = 0;
    bool decode = true, encode = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--reps" && i + 1 < argc) {
            // At least one repetition is needed, since Total::Add reads the first element of the
            // times. atoi turns text that is no number into 0, which becomes 1 here.
            reps = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--top" && i + 1 < argc) {
            top = std::max(0, std::atoi(argv[++i]));
        } else if (a == "--only" && i + 1 < argc) {
            const std::string what = argv[++i];
            if (what != "decode" && what != "encode") return Usage();
            decode = what == "decode";
            encode = what == "encode";
        } else {
            // An option given last, without its value, fails the i + 1 < argc tests above and ends
            // here too.
            return Usage();
        }
    }
    const auto files = zopra::corpus::Files();
    if (files.empty()) {
        std::fprintf(stderr, "bench_codec: no corpus; set ZOPRA_SHARED_DIR to the shared folder\n");
        return 1;
    }

    Total giflibDecode, oursDecode, giflibEncode, oursEncode;
    std::vector<FileTimes> perFile;
    size_t used = 0, bytesIn = 0, bytesGiflib = 0, bytesOurs = 0, notSaved = 0;
    std::vector<uint8_t> out;
    // Reserves 16 MiB before any clock runs, and clear() keeps the capacity, so that growing the
    // buffer weighs less on the timed writes.
    out.reserve(1 << 24);
    // One slot per repetition, shared by all measurements: each result must be taken out before
    // the next measurement overwrites it.
    std::vector<double> times(static_cast<size_t>(reps));
    auto timeIt = [&](auto&& op) {
        for (auto& t : times) {
            const auto start = Clock::now();
            op();
            t = Seconds(Clock::now() - start);
        }
    };

    for (const auto& file : files) {
        const std::vector<uint8_t> bytes = zopra::corpus::ReadBytes(file.path);
        // This untimed decode picks the files that count and is the source for giflib's encoder
        // below. It stays open until the end of the loop body.
        GifFileType* reference = GiflibDecode(bytes);
        if (!reference) continue;
        ++used;
        bytesIn += bytes.size();
        FileTimes ft{file.name};

        if (decode) {
            // Both sides are timed with their clean-up: closing the handle here, destroying the
            // cGIF below.
            timeIt([&] { GiflibClose(GiflibDecode(bytes)); });
            ft.giflibDecode = *std::min_element(times.begin(), times.end());
            giflibDecode.Add(times);
            timeIt([&] {
                zopra::cGIF gif;
                gif.LoadFromStream(bytes);
            });
            ft.oursDecode = *std::min_element(times.begin(), times.end());
            oursDecode.Add(times);
        }

        if (encode) {
            // timeIt would not do here: EGifSpew uses up its handle, so each repetition needs a
            // newly filled one, and filling it must stay off the clock.
            for (auto& t : times) {
                out.clear();
                GifFileType* enc = GiflibEncoderFor(reference, out);
                const auto start = Clock::now();
                EGifSpew(enc);
                t = Seconds(Clock::now() - start);
            }
            // The buffer was emptied before every repetition, so it holds one encoding and the
            // file's size is counted once.
            bytesGiflib += out.size();
            ft.giflibEncode = *std::min_element(times.begin(), times.end());
            giflibEncode.Add(times);

            // Loading and CoverPixelValues run once, ahead of the clock, so only SaveToStream is
            // timed.
            zopra::cGIF gif;
            gif.LoadFromStream(bytes);
            gif.CoverPixelValues();
            bool saved = true;
            timeIt([&] { saved = bool(gif.SaveToStream(out, 1, gif.FramesCount(), 0)); });
            // The last repetition's outcome decides. A file that was not saved adds no bytes and
            // is counted apart, because the two output sizes then cover different files.
            if (saved) bytesOurs += out.size(); else ++notSaved;
            ft.oursEncode = *std::min_element(times.begin(), times.end());
            oursEncode.Add(times);
        }
        GiflibClose(reference);
        perFile.push_back(std::move(ft));
    }

    std::printf("%zu corpus files that giflib decodes (%.1f MB), %d repetitions each; "
                "times are the sums of each file's best (and median) time\n",
                used, double(bytesIn) / 1e6, reps);
    // The goals are upper limits for ours/giflib: at most half of giflib's time for decoding, at
    // most 0.7 of it for encoding.
    if (decode) PrintLine("decode", giflibDecode, oursDecode, 0.5);
    if (encode) {
        PrintLine("encode", giflibEncode, oursEncode, 0.7);
        std::printf("output  giflib %.2f MB, ours %.2f MB", double(bytesGiflib) / 1e6, double(bytesOurs) / 1e6);
        if (notSaved) std::printf(" (%zu files not saved by ours)", notSaved);
        std::printf("\n");
    }
    if (top > 0 && decode) PrintTop("decode", perFile, &FileTimes::oursDecode, &FileTimes::giflibDecode, top);
    if (top > 0 && encode) PrintTop("encode", perFile, &FileTimes::oursEncode, &FileTimes::giflibEncode, top);
    return 0;
}
