// cMaxSearch: what "Use maximum compression" tries beyond the methods'
// results for one file. It weighs several documents (the file optimized by
// each method, the animation rebuilt from the pictures it shows), encodes
// the promising ones with the searching encoder (smallest codes, 255-byte
// blocks, string tables kept or cleared where that codes shorter) and adds
// what it makes to the file's candidates, of which the smallest that plays
// the same is kept.
//
// It holds one document at a time: each is made, encoded and searched, and
// made again in the rare case that it is searched after another. While a
// document is in memory, the candidates made so far are kept, smallest
// first, only as far as a sixteenth of the file's pixel memory or 4 MB hold
// them (on a large animation, often only the smallest); without
// verification also the smallest made from the file's own frames, which is
// kept in place of a rebuilt one that plays differently. A candidate that
// goes would have been chosen only if every smaller one had played
// differently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "GIFMeasure.h"
#include "Progress.h"
#include "cCandidatePool.h"
#include "cGIF.h"
#include "cStepProgress.h"
#include "mGIFOptimizer.h"

namespace zopra {

struct cMaxSearchOptions {
    // String tables that old decoders read safely (see cMaxLZWOptions::Compat).
    bool LzwCompat = false;
    // Whether interlaced frames may be written without interlacing.
    bool DisableInterlacing = true;
    // Whether every candidate is played against the file before it is
    // kept (otherwise only the rebuilt ones are).
    bool Verify = true;
};

class cMaxSearch {
public:
    // Makes method Method's document of the file again into the document
    // the search was given; false when it cannot be made.
    using RemakeFn = std::function<bool(eMethod Method, iProgress& Progress)>;

    // The share of a file's work the search takes beside the methods'
    // (rebuilding the animation, searching encodings), in the weights of
    // cStepProgress::Begin: one method takes 3.
    static constexpr double kWeight = 11;
    // Plain encodings at most this much larger than the smallest are
    // encoded with the searching encoder.
    static constexpr double kEncodeMargin = 1.03;
    // Plain encodings this close are taken as the same document with other
    // colour indices.
    static constexpr double kAlikeMargin = 1.005;
    // The candidates kept while a document is in memory: within a sixteenth
    // of the file's pixel memory, or within this.
    static constexpr uint64_t kKeptCandidateBytes = uint64_t(4) << 20;

    // Original: the file's bytes, measured as Measure. Doc is the document
    // under way, which the caller makes for each method and the search
    // remakes through Remake; Pool gets the candidates.
    cMaxSearch(std::span<const uint8_t> Original, const cGIFMeasure& Measure, const cMaxSearchOptions& Options,
               cCandidatePool& Pool, cGIF& Doc, RemakeFn Remake);

    // Lets go of the candidates beyond what may be kept: called before a
    // document is made.
    void KeepSmallest();
    // Notes the plain encoding Bytes of method Method's document, which Doc
    // holds (before Bytes goes into the pool).
    void AddPlain(std::span<const uint8_t> Bytes, eMethod Method);
    // Once every method's document is made and added: adds the rebuilt
    // animation and the searched encodings to the pool. Doc holds the last
    // method's document; it is empty afterwards.
    void Run(cStepProgress& Progress);

private:
    // What is known of each plain encoding once its document is gone.
    struct cPlain {
        size_t Size = 0;
        uint64_t Hash = 0;
        eMethod Method = MinimumBoundingRectangle;
        bool Rebuilt = false;
    };

    void AddRebuilt(bool Rebuilds, cStepProgress& Progress);
    // The plain encodings that get a quick search, and in FullFor the one
    // that gets the full search when that is known without them (Count of
    // the plain encodings otherwise).
    std::vector<size_t> Searched(size_t& FullFor) const;
    // Plain encoding I's document, made again unless it is in memory; null
    // when it cannot be.
    const cGIF* DocumentOf(size_t I, iProgress& Quiet);
    void Search(cStepProgress& Progress);

    std::span<const uint8_t> original_;
    const cGIFMeasure& measure_;
    cMaxSearchOptions options_;
    cCandidatePool& pool_;
    cGIF& doc_;
    RemakeFn remake_;
    uint64_t keepBytes_ = 0;
    std::vector<cPlain> plains_;
    // The plain encoding whose document is in doc_; plains_.size() for none.
    size_t current_ = 0;
};

}  // namespace zopra
