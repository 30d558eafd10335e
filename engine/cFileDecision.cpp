#include "cFileDecision.h"

#include <algorithm>

#include "GIFComments.h"
#include "GIFMeasure.h"
#include "cBoundedPlayback.h"
#include "mLossyRebuild.h"

namespace zopra {

namespace {

// The steps' shares of a file's work, roughly as they take time.
constexpr double kReadWeight = 1, kOptimizeWeight = 2, kVerifyWeight = 2;
// The passes of the pipeline that report their progress.
constexpr int kPipelinePasses = 6;

}  // namespace

cFileResult FailedAs(cFileResult& R, eError Failure, std::string Reason, std::string Detail) {
    R.Outcome = eFileOutcome::Failed;
    R.Failure = Failure;
    R.Reason = std::move(Reason);
    R.Detail = std::move(Detail);
    return R;
}

cFileResult Failed(cFileResult& R, eError Failure, std::string Detail) {
    return FailedAs(R, Failure, ErrorText(Failure), std::move(Detail));
}

cFileDecision::cFileDecision(const cBatchOptions& Options, const cBatchRun::PipelineFn& Pipeline,
                             std::span<const uint8_t> Original, iProgress& Progress, cFileResult& R)
    : options_(Options),
      pipeline_(Pipeline),
      original_(Original),
      progress_(Progress),
      r_(R),
      maximum_(Options.Optimize.Method == UseMaximum),
      lossy_(Options.LossyBound > 0),
      pool_(Options.Optimize.RemoveComments ? cGIFComments{} : ReadGIFComments(Original)) {}

cFileDecision::~cFileDecision() = default;

cFileResult cFileDecision::Choose(std::vector<uint8_t>& Chosen) {
    Chosen.clear();
    r_.Outcome = eFileOutcome::Failed;
    methods_ = {options_.Optimize.Method};
    if (options_.Optimize.Method == UseBest || maximum_) methods_ = {MinimumBoundingRectangle, FrameDifferencing};
    measure_ = MeasureGIF(original_, cGIF().MaxPixels());
    // A valid file past what a read takes: said as such, once the budget
    // (which counts all of it) has let it through.
    if (const cError beyond = BeyondLimits(measure_, cGIF().MaxPixels()); beyond.Failed())
        return FailedAs(r_, beyond.Code, ErrorText(beyond));
    progress_.Plan(double(methods_.size()) * (kReadWeight + kOptimizeWeight) + (maximum_ ? cMaxSearch::kWeight : 0.0) +
                   (options_.Verify || maximum_ ? kVerifyWeight : 0.0));
    if (maximum_) {
        cMaxSearchOptions o;
        o.LzwCompat = options_.LzwCompat;
        o.DisableInterlacing = options_.Optimize.DisableInterlacing;
        o.Verify = options_.Verify;
        search_ = std::make_unique<cMaxSearch>(original_, measure_, o, pool_, doc_, [this](eMethod Method, iProgress& Quiet) {
            return MakeDocument(Method, false, Quiet, false) == eMade::Done;
        });
    }
    if (!AddMethodResults()) return r_;
    if (search_)
        search_->Run(progress_);
    else
        doc_.Destroy();
    AddOtherResults();
    // Smallest first; on equal sizes the earlier candidate (the minimum
    // bounding rectangle one, the fixed encoding) stays first.
    pool_.Sort();
    return Pick(Chosen);
}

cStatus cFileDecision::Read() {
    progress_.Begin("reading", kReadWeight);
    progress_.Max(measure_.Frames);
    return doc_.LoadFromStream(original_, &progress_);
}

cFileDecision::eMade cFileDecision::MakeDocument(eMethod Method, bool First, iProgress& Report, bool Steps) {
    doc_.Destroy();
    if (search_) search_->KeepSmallest();
    madeStatus_ = Steps ? Read() : doc_.LoadFromStream(original_);
    if (!madeStatus_) return eMade::NotGIF;
    // Damage first, whatever the method, so that a file fails as the same
    // kind under each. Browsers disagree on pixels beyond the colour table
    // (black in some, transparent in others): no output can play like the
    // file in all of them.
    if (doc_.IsDamaged()) return eMade::Damaged;
    if (First && doc_.HasPixelsBeyondColorTables()) return eMade::PlaysDifferently;
    OptimizeOptions o = options_.Optimize;
    o.Method = Method;
    if (Steps) progress_.Begin("optimizing", kOptimizeWeight, kPipelinePasses);
    madeStatus_ = pipeline_ ? pipeline_(doc_, o, Report) : OptimizeDocument(doc_, o, Report);
    progress_.CheckStop();
    if (!madeStatus_) return eMade::Failed;
    if (maximum_)
        for (int32_t n = 1; n <= doc_.FramesCount(); ++n) doc_.FrameDIBAND(int16_t(n)).Destroy();
    return eMade::Done;
}

bool cFileDecision::AddMethodResults() {
    for (size_t m = 0; m < methods_.size(); ++m) {
        // Each method reads the file into a document of its own, which the
        // pipeline consumes; one document is in memory at a time.
        const eMade made = MakeDocument(methods_[m], m == 0, progress_, true);
        switch (made) {
            case eMade::NotGIF:
                // No bytes at all are said as such, as reading an empty file says it.
                if (original_.empty())
                    FailedAs(r_, eError::EmptyFile, ErrorText(eError::EmptyFile));
                else
                    FailedAs(r_, eError::NotGIF, madeStatus_.Text());
                return false;
            case eMade::Damaged:
                if (doc_.Damage().Code == eError::BeyondLimits)
                    FailedAs(r_, eError::BeyondLimits, doc_.DamageReason());
                else
                    Failed(r_, eError::Damaged, doc_.DamageReason());
                return false;
            case eMade::PlaysDifferently: Failed(r_, eError::PlaysDifferently); return false;
            case eMade::Done:
            case eMade::Failed: break;
        }
        // About the original's size: made in place, without the copies of
        // a growing buffer.
        std::vector<uint8_t> bytes;
        bytes.reserve(original_.size() + original_.size() / 8);
        cStatus encoded = madeStatus_;
        if (made == eMade::Done) encoded = doc_.SaveToStream(bytes, 1, doc_.FramesCount(), 0);
        if (!encoded) {
            // "Use best": when a later method fails, the result of an
            // earlier one (this file's own) goes on to the usual size
            // comparison.
            if (!pool_.Empty()) break;
            if (madeStatus_.Code() == eError::OutOfMemory)
                Failed(r_, eError::OutOfMemory);
            else if (made != eMade::Done)
                Failed(r_, eError::OptimizationFailed);
            else
                Failed(r_, eError::CannotEncode, encoded.Text());
            return false;
        }
        if (search_) search_->AddPlain(bytes, methods_[m]);
        pool_.Add(std::move(bytes), methods_[m], false);
    }
    return true;
}

void cFileDecision::AddOtherResults() {
    // The lossy mode adds the animation rebuilt within its bound.
    if (lossy_) {
        std::vector<uint8_t> bytes = LossyCandidate();
        if (!bytes.empty()) pool_.Add(std::move(bytes), FrameDifferencing, true, true);
    }
    // Comments that are to go: the file itself without them is a result
    // too, smaller even where no method makes the file smaller.
    if (options_.Optimize.RemoveComments) {
        std::vector<uint8_t> bare = WithoutComments(original_);
        if (bare.size() < original_.size()) pool_.Add(std::move(bare), MinimumBoundingRectangle, false);
    }
}

std::vector<uint8_t> cFileDecision::LossyCandidate() const {
    cGIF source;
    if (!source.LoadFromStream(original_) || source.IsDamaged() || source.HasPixelsBeyondColorTables()) return {};
    cLossyOptions o;
    o.Bound = options_.LossyBound;
    o.Compat = options_.LzwCompat;
    o.DisableInterlacing = options_.Optimize.DisableInterlacing;
    std::vector<uint8_t> bytes;
    if (!EncodeLossy(source, o, bytes)) return {};
    return bytes;
}

cPlaybackComparison::eResult cFileDecision::Verify(std::span<const uint8_t> Bytes, std::string& Detail) {
    // Both files are played as they are read, frame by frame, so that
    // checking takes little memory beside the pictures compared.
    if (!verifying_) progress_.Begin("verifying", kVerifyWeight);
    verifying_ = true;
    cPlaybackComparison same = ComparePlaybackOfFiles(original_, Bytes, kVerifyMaxPixels, &progress_);
    Detail = std::move(same.Detail);
    return same.Result;
}

cPlaybackComparison::eResult cFileDecision::VerifyCandidate(const cCandidate& C, std::string& Detail) {
    if (!C.Lossy) return Verify(C.Bytes, Detail);
    cPlaybackComparison within = ComparePlaybackOfFilesWithin(original_, C.Bytes, options_.LossyBound, kVerifyMaxPixels);
    Detail = std::move(within.Detail);
    return within.Result;
}

cFileResult cFileDecision::Pick(std::vector<uint8_t>& Chosen) {
    std::vector<cCandidate>& candidates = pool_.Items();
    // A rebuilt document is not an edit of the file's own frames: even when
    // results are not verified, it is kept only when it plays the same.
    if ((maximum_ || lossy_) && !options_.Verify) {
        while (candidates.size() > 1 && candidates.front().Rebuilt) {
            std::string detail;
            if (candidates.front().Bytes.size() < original_.size() &&
                VerifyCandidate(candidates.front(), detail) == cPlaybackComparison::eResult::Same)
                break;
            candidates.erase(candidates.begin());
        }
    }
    // Without verification, or with one method, the smallest; with
    // "Use maximum compression" or the lossy mode and verification, the
    // smallest that plays the same.
    if (!options_.Verify || !(maximum_ || lossy_))
        PickSmallest(Chosen);
    else
        PickFirstSame(Chosen);
    if (r_.Outcome == eFileOutcome::Failed) return r_;
    const bool skipped = r_.Outcome == eFileOutcome::Skipped;
    // A result of the lossy mode that plays exactly as the original (every
    // pixel within the bound happened to stay) is no lossy result.
    if (r_.Lossy && !skipped &&
        ComparePlaybackOfFiles(original_, Chosen, kVerifyMaxPixels).Result == cPlaybackComparison::eResult::Same)
        r_.Lossy = false;
    // The last moment a cancel stops the file: writing is never stopped.
    progress_.CheckStop();
    return r_;
}

void cFileDecision::PickSmallest(std::vector<uint8_t>& Chosen) {
    cCandidate& front = pool_.Items().front();
    Chosen = std::move(front.Bytes);
    r_.Method = front.Method;
    const bool skipped = Chosen.size() >= original_.size();
    r_.Lossy = front.Lossy && !skipped;
    if (!skipped && options_.Verify) {
        std::string detail;
        const auto same = Verify(Chosen, detail);
        if (same == cPlaybackComparison::eResult::Different) {
            Failed(r_, eError::Differs, detail);
            return;
        }
        if (same == cPlaybackComparison::eResult::TooLarge) {
            Failed(r_, eError::TooLargeToVerify, detail);
            return;
        }
    }
    r_.OptimizedSize = Chosen.size();
    r_.Outcome = skipped ? eFileOutcome::Skipped : eFileOutcome::Optimized;
}

void cFileDecision::PickFirstSame(std::vector<uint8_t>& Chosen) {
    std::vector<cCandidate>& candidates = pool_.Items();
    std::string firstDetail;
    for (cCandidate& c : candidates) {
        if (c.Bytes.size() >= original_.size()) break;
        std::string detail;
        const auto same = VerifyCandidate(c, detail);
        if (same == cPlaybackComparison::eResult::TooLarge) {
            Failed(r_, eError::TooLargeToVerify, detail);
            return;
        }
        if (same == cPlaybackComparison::eResult::Same) {
            Chosen = std::move(c.Bytes);
            r_.Method = c.Method;
            r_.Lossy = c.Lossy;
            r_.OptimizedSize = Chosen.size();
            r_.Outcome = eFileOutcome::Optimized;
            return;
        }
        if (firstDetail.empty()) firstDetail = detail;
    }
    // Every smaller candidate plays differently: that is a failure as with
    // the other methods; none smaller is a skip.
    if (!firstDetail.empty()) {
        Failed(r_, eError::Differs, firstDetail);
        return;
    }
    r_.Method = candidates.front().Method;
    r_.OptimizedSize = candidates.front().Bytes.size();
    r_.Outcome = eFileOutcome::Skipped;
}

}  // namespace zopra
