// cFileDecision: what a run decides for one file's bytes, and the one place
// that decides it (a run's files, cBatchRun::OptimizeBytes for the command
// line's standard input and the C library): the candidates the options call
// for (each method's result; with "Use maximum compression" the encodings
// cMaxSearch finds; the lossy mode's rebuilt animation; the file without
// its comments), then the smallest that may be kept, verified as the
// options say. Nothing is read or written but the bytes given.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cBatchRun.h"
#include "cCandidatePool.h"
#include "cGIF.h"
#include "cMaxSearch.h"
#include "cStepProgress.h"

namespace zopra {

// Marks R failed with the kind Failure, shown by its text (Failed) or by a
// more particular Reason (FailedAs), and gives it.
cFileResult FailedAs(cFileResult& R, eError Failure, std::string Reason, std::string Detail = {});
cFileResult Failed(cFileResult& R, eError Failure, std::string Detail = {});

class cFileDecision {
public:
    // The largest screen area a verification plays; larger ones are not
    // compared (and take no memory).
    static constexpr uint64_t kVerifyMaxPixels = uint64_t(1) << 26;

    // One decision over Original under Options, running Pipeline (the
    // optimization passes; empty: OptimizeDocument), reporting through
    // Progress. R comes with what is known of the file.
    cFileDecision(const cBatchOptions& Options, const cBatchRun::PipelineFn& Pipeline,
                  std::span<const uint8_t> Original, iProgress& Progress, cFileResult& R);
    cFileDecision(const cFileDecision&) = delete;
    cFileDecision& operator=(const cFileDecision&) = delete;
    ~cFileDecision();

    // Decides: the result to keep goes into Chosen, R gets the outcome
    // (Optimized, Skipped or Failed) and is returned. A stop asked for
    // through the progress's token throws cStopped.
    cFileResult Choose(std::vector<uint8_t>& Chosen);

private:
    // How making one method's document ended.
    enum class eMade { Done, NotGIF, Damaged, PlaysDifferently, Failed };

    // Reads the file into doc_, counting its frames.
    cStatus Read();
    // Reads the file into doc_ and runs the pipeline with Method (First:
    // the first method, which refuses a file that no output can play like;
    // Steps: reported as steps of the file's progress). For "Use maximum
    // compression" the frames' masks go afterwards: only writing is left,
    // which does not look at them.
    eMade MakeDocument(eMethod Method, bool First, iProgress& Report, bool Steps);
    // Each method's result into the pool; false when the file failed (R
    // says why).
    bool AddMethodResults();
    // The lossy mode's result, and the file without its comments when they
    // are to go.
    void AddOtherResults();
    // The lossy mode's result for the file's bytes; empty when there is none.
    std::vector<uint8_t> LossyCandidate() const;
    // Which candidate is kept (the pool sorted, smallest first).
    cFileResult Pick(std::vector<uint8_t>& Chosen);
    // Pick without verification, or with it when no candidate may play
    // differently: the smallest.
    void PickSmallest(std::vector<uint8_t>& Chosen);
    // Pick with verification when candidates may play differently: the
    // smallest that plays the same, trying them in order of size.
    void PickFirstSame(std::vector<uint8_t>& Chosen);
    // Plays Bytes against the original; Detail gets where they differ.
    cPlaybackComparison::eResult Verify(std::span<const uint8_t> Bytes, std::string& Detail);
    // Verify, or for a lossy candidate the check against its bound.
    cPlaybackComparison::eResult VerifyCandidate(const cCandidate& C, std::string& Detail);

    const cBatchOptions& options_;
    const cBatchRun::PipelineFn& pipeline_;
    std::span<const uint8_t> original_;
    cStepProgress progress_;
    cFileResult& r_;
    const bool maximum_;
    const bool lossy_;
    std::vector<eMethod> methods_;
    cGIFMeasure measure_;
    cCandidatePool pool_;
    // The document under way (for "Use maximum compression", the one made
    // last, kept for searching).
    cGIF doc_;
    // Why the last document could not be made: the reader's or the
    // pipeline's reason.
    cStatus madeStatus_;
    std::unique_ptr<cMaxSearch> search_;
    bool verifying_ = false;
};

}  // namespace zopra
