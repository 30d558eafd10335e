#include "cMaxSearch.h"

#include <algorithm>

#include "GIFLZWEncMax.h"
#include "mCanvasRebuild.h"

namespace zopra {

namespace {

// The steps' shares of the file's work (see cStepProgress::Begin).
constexpr double kRebuildWeight = 3, kSearchWeight = 8;
static_assert(kRebuildWeight + kSearchWeight == cMaxSearch::kWeight);

// A 64-bit FNV-1a hash of a file's bytes: two plain encodings with the same
// size and hash are taken as the same document.
uint64_t HashOf(std::span<const uint8_t> Bytes) noexcept {
    uint64_t h = 14695981039346656037u;
    for (const uint8_t b : Bytes) h = (h ^ b) * 1099511628211u;
    return h;
}

// An indicator for work done again out of the order its file's progress
// expected (a document made a second time): it shows nothing, but stops
// when the file's work is to stop.
class cQuietProgress : public cProgress {
public:
    explicit cQuietProgress(const iProgress& Outer) : outer_(Outer) {}
    const cStopToken* StopToken() const noexcept override { return outer_.StopToken(); }

private:
    const iProgress& outer_;
};

}  // namespace

cMaxSearch::cMaxSearch(std::span<const uint8_t> Original, const cGIFMeasure& Measure,
                       const cMaxSearchOptions& Options, cCandidatePool& Pool, cGIF& Doc, RemakeFn Remake)
    : original_(Original),
      measure_(Measure),
      options_(Options),
      pool_(Pool),
      doc_(Doc),
      remake_(std::move(Remake)),
      keepBytes_(std::max(Measure.BitmapBytes / 16, kKeptCandidateBytes)) {}

void cMaxSearch::KeepSmallest() { pool_.KeepSmallest(keepBytes_, !options_.Verify); }

void cMaxSearch::AddPlain(std::span<const uint8_t> Bytes, eMethod Method) {
    plains_.push_back({Bytes.size(), HashOf(Bytes), Method, false});
}

void cMaxSearch::Run(cStepProgress& Progress) {
    // The last method's document stays for the searching encoder when no
    // rebuilt one is made.
    const bool rebuilds = MayRebuildFromFile(original_, measure_);
    if (rebuilds) doc_.Destroy();
    AddRebuilt(rebuilds, Progress);
    // The plain encodings are known: the document made last is in memory
    // (the rebuilt one, or the last method's).
    current_ = doc_.FramesCount() > 0 && !plains_.empty() ? plains_.size() - 1 : plains_.size();
    Search(Progress);
    doc_.Destroy();
}

void cMaxSearch::AddRebuilt(bool Rebuilds, cStepProgress& Progress) {
    // The animation rebuilt from the pictures the file shows (frames of
    // what changes, one merged palette, disposal where pixels must be
    // emptied), which often beats both methods on video-like files. It
    // plays the file as it reads it, so that only the rebuilt document is
    // in memory; it counts as frame differencing.
    KeepSmallest();
    Progress.Begin("rebuilding the animation", kRebuildWeight);
    std::vector<uint8_t> bytes;
    bytes.reserve(original_.size() + original_.size() / 8);
    if (Rebuilds &&
        RebuildFromFile(original_, measure_.Frames, doc_, options_.DisableInterlacing, &Progress) &&
        doc_.SaveToStream(bytes, 1, doc_.FramesCount(), 0)) {
        plains_.push_back({bytes.size(), HashOf(bytes), FrameDifferencing, true});
        pool_.Add(std::move(bytes), FrameDifferencing, true);
    } else if (Rebuilds) {
        doc_.Destroy();
    }
}

const cGIF* cMaxSearch::DocumentOf(size_t I, iProgress& Quiet) {
    KeepSmallest();
    if (current_ == I) return &doc_;
    current_ = plains_.size();
    const cPlain& p = plains_[I];
    bool ok = false;
    if (p.Rebuilt) {
        doc_.Destroy();
        ok = bool(RebuildFromFile(original_, measure_.Frames, doc_, options_.DisableInterlacing, &Quiet));
    } else {
        ok = remake_(p.Method, Quiet);
    }
    if (!ok) {
        doc_.Destroy();
        return nullptr;
    }
    current_ = I;
    return &doc_;
}

std::vector<size_t> cMaxSearch::Searched(size_t& FullFor) const {
    // The searching encoder costs several times a plain encoding: it
    // encodes a method's document only when that method's plain result is
    // within a few percent of the smallest, as it rarely overtakes a
    // clearly smaller one. Two documents that encode to the same bytes are
    // the same document (the methods often agree on video), and only the
    // first is searched. The rebuilt document mostly holds the frames of
    // frame differencing with other indices; it is searched only when its
    // plain encoding is no larger than the methods' (on the corpus and the
    // video sets this loses nothing and saves a searching encoding on many
    // files).
    const size_t plainCount = plains_.size();
    size_t smallest = plainCount > 0 ? plains_.front().Size : 0;
    size_t smallestMethod = smallest;
    for (const cPlain& p : plains_) {
        smallest = std::min(smallest, p.Size);
        if (!p.Rebuilt) smallestMethod = std::min(smallestMethod, p.Size);
    }
    std::vector<size_t> searched;
    for (size_t i = 0; i < plainCount; ++i) {
        if (double(plains_[i].Size) > double(smallest) * kEncodeMargin) continue;
        bool duplicate = false;
        for (size_t j = 0; j < i && !duplicate; ++j)
            duplicate = plains_[j].Size == plains_[i].Size && plains_[j].Hash == plains_[i].Hash;
        if (duplicate) continue;
        if (plains_[i].Rebuilt && plains_[i].Size > smallestMethod) continue;
        searched.push_back(i);
    }
    // Documents whose plain encodings are within a hair of each other
    // differ in little but colour order and transparent index, which the
    // rebuilt one has chosen for the searching encoder: it gets the full
    // search (or the smallest, when there is no rebuilt one). Otherwise a
    // quick searching encoding of each tells which one gets it (the
    // smallest, the first of equals).
    FullFor = plainCount;
    if (!searched.empty()) {
        size_t low = plains_[searched.front()].Size, high = low;
        for (const size_t i : searched) {
            low = std::min(low, plains_[i].Size);
            high = std::max(high, plains_[i].Size);
        }
        if (searched.size() == 1 || double(high) <= double(low) * kAlikeMargin) {
            FullFor = searched.front();
            for (const size_t i : searched)
                if (plains_[i].Rebuilt || (!plains_[FullFor].Rebuilt && plains_[i].Size < plains_[FullFor].Size))
                    FullFor = i;
            searched.clear();
        }
    }
    return searched;
}

void cMaxSearch::Search(cStepProgress& Progress) {
    cQuietProgress quiet(Progress);
    cMaxLZWOptions maxOptions;
    maxOptions.Compat = options_.LzwCompat;
    // Interlaced frames stay interlaced when the user keeps them so.
    maxOptions.MayDeinterlace = options_.DisableInterlacing;
    const size_t plainCount = plains_.size();
    size_t fullFor = plainCount;
    const std::vector<size_t> searched = Searched(fullFor);
    Progress.Begin("searching encodings", kSearchWeight, int(searched.size()) + 1);
    maxOptions.Progress = &Progress;
    cMaxLZWOptions quickOptions = maxOptions;
    quickOptions.Quick = true;
    // The quick encodings, the document in memory first; each keeps its
    // place among the candidates, and stays a candidate itself. What the
    // quick encoding of the document chosen found per frame is handed to
    // its full encoding.
    std::vector<size_t> quickOrder(searched.size());
    for (size_t k = 0; k < searched.size(); ++k) quickOrder[k] = k;
    std::stable_partition(quickOrder.begin(), quickOrder.end(), [&](size_t k) { return searched[k] == current_; });
    const size_t quickBase = pool_.Reserve(searched.size());
    size_t quickest = 0, quickestAt = 0;
    cMaxLZWMemo memo, trialMemo;
    for (const size_t k : quickOrder) {
        const size_t i = searched[k];
        const cGIF* d = DocumentOf(i, quiet);
        if (!d) continue;
        std::vector<uint8_t> packed;
        trialMemo = {};
        quickOptions.Memo = &trialMemo;
        if (!d->SaveToStream(packed, 1, d->FramesCount(), 0, &quickOptions)) continue;
        if (fullFor == plainCount || packed.size() < quickest || (packed.size() == quickest && k < quickestAt)) {
            fullFor = i;
            quickest = packed.size();
            quickestAt = k;
            std::swap(memo, trialMemo);
        }
        pool_.AddAt(quickBase + k, std::move(packed), int16_t(plains_[i].Method), plains_[i].Rebuilt);
    }
    trialMemo = {};
    if (fullFor >= plainCount) return;
    if (const cGIF* d = DocumentOf(fullFor, quiet)) {
        // Most often a little smaller than the plain encoding: made in
        // place, without the copies of a growing buffer.
        std::vector<uint8_t> packed;
        packed.reserve(plains_[fullFor].Size + plains_[fullFor].Size / 8);
        cMaxLZWOptions fullOptions = maxOptions;
        fullOptions.Memo = &memo;
        if (d->SaveToStream(packed, 1, d->FramesCount(), 0, &fullOptions))
            pool_.Add(std::move(packed), plains_[fullFor].Method, plains_[fullFor].Rebuilt);
    }
}

}  // namespace zopra
