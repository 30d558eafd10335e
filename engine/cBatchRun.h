// The batch optimization run without any window: for every file, load it,
// run the optimization pipeline (once, or once per method for "Use best"),
// keep the result only when it is strictly smaller and plays the same, and
// write it over the original (after an optional backup) or into a target
// folder. Results come back as data; the window and the command line show
// them.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "cError.h"
#include "Progress.h"
#include "cGIF.h"
#include "cGIFPlayer.h"
#include "cMemoryBudget.h"
#include "mGIFOptimizer.h"

namespace zopra {

class cRunState;

struct cBatchOptions {
    // The pipeline's options; Optimize.Method may also be UseBest or
    // UseMaximum.
    OptimizeOptions Optimize{};
    // With UseMaximum: string tables that old decoders read safely (see
    // cMaxLZWOptions::Compat).
    bool LzwCompat = false;
    // 0: every method is lossless. Otherwise the opt-in lossy mode: a
    // result may also be an animation rebuilt so that every pixel of every
    // picture lies within this RGB distance of the original's (Euclidean,
    // 0-255 a channel, see mLossyRebuild.h), which is then checked on every
    // pixel of every picture it plays (and its timing and loop count
    // exactly), even without Verify.
    uint32_t LossyBound = 0;
    // Empty: the originals are replaced ("Modify original files"). Otherwise
    // results go into this folder ("Save optimized files to:").
    std::filesystem::path TargetFolder{};
    // With originals replaced: where each processed original is copied
    // first ("Create backup:"); empty for none. A backup never overwrites
    // another: an existing one with the same bytes is kept as it is, and
    // one with other bytes makes the new backup take a free numbered name
    // ("name (2).gif"). A file that is not replaced is backed up only when
    // it has no backup yet.
    std::filesystem::path BackupFolder{};
    // Whether a file that is a symbolic link is optimized: the file it names
    // is then read and replaced in its own folder (the link stays a link),
    // and its backup or result in the target folder takes the link's name.
    // Off: such a file is left alone (SymbolicLink), wherever it leads.
    bool FollowLinks = false;
    // Everything but writing files.
    bool DryRun = false;
    // Read each result back and play it against the original before keeping it.
    bool Verify = true;
    // Files processed at the same time (at least 1).
    int Jobs = 1;
    // The memory in bytes that the files processed at the same time share:
    // a file waits until its estimated need fits beside the others, and
    // fails when it is more than the whole budget. 0: half the machine's
    // memory.
    uint64_t MemoryBudget = 0;
    // What earlier runs left of each file (see cRunState), or none. A file
    // it finds unchanged since a run with the same settings is Skipped after
    // its bytes are read and hashed, without being decoded; every file
    // optimized or skipped is remembered (not in a dry run). Shared by the
    // runs given it, one run at a time.
    std::shared_ptr<cRunState> State{};
};

// One file of a run.
struct cBatchFile {
    std::filesystem::path Input;
    // Its path under the target and backup folders; empty means the file name.
    std::filesystem::path Name;
    // The folder a folder scan found it in (its device and inode), when it
    // was found so: the file is processed only while its path still leads
    // into that folder, so that a folder swapped for a link meanwhile never
    // takes the run elsewhere.
    bool FolderKnown = false;
    uint64_t FolderDevice = 0;
    uint64_t FolderInode = 0;
};

enum class eFileOutcome {
    NotProcessed,  // the run was cancelled before the file, the observer left
                   // it out, or a cancel stopped its work (Reason the
                   // text of eError::Cancelled): the file is as it was
    Optimized,     // a smaller result was kept
    Skipped,       // no result was smaller than the original
    Failed,        // see Reason
};

struct cFileResult {
    eFileOutcome Outcome = eFileOutcome::NotProcessed;
    // Why the file failed (None unless Outcome is Failed); Reason holds
    // its ErrorText, or something more particular (the reader's or the
    // folder check's own words).
    eError Failure = eError::None;
    uint64_t OriginalSize = 0;
    // Whether OriginalSize is known (a file that cannot be examined has none).
    bool OriginalSizeKnown = false;
    // The chosen result's size (kept and skipped files).
    uint64_t OptimizedSize = 0;
    // The method whose result was chosen (MinimumBoundingRectangle or
    // FrameDifferencing), -1 when none was.
    int16_t Method = -1;
    // Whether the chosen result is the lossy one (within LossyBound).
    bool Lossy = false;
    // Why the file failed, as the report shows it.
    std::string Reason;
    // More about the failure (which picture differs, the system's error).
    std::string Detail;
    // What the user should know of a file that did not fail: the folder
    // could not be flushed after the rename, the original's group or an
    // attribute could not be given to its backup or copy.
    std::string Note;
    // Whether Note tells of an input/output error (the run did not fully
    // succeed) rather than of something kept less exactly.
    bool NoteIsError = false;

    // The report's "Optimized" and "Saved" columns.
    std::string OptimizedText() const;
    std::string SavedText() const;
    // Bytes this file saved (0 unless kept).
    int64_t SavedBytes() const noexcept;
};

// Whether this user may make and replace files in Folder: FolderUnusable,
// with the system's words, for a folder without write permission or on a
// read-only file system.
cStatus FolderWritable(const std::filesystem::path& Folder);

// What a run tells its caller while it works. Every call comes from one of
// the threads that process or write the files (the calling thread of Run
// among them), one call at a time, with the run's lock held: while a call lasts,
// no other file starts or finishes. An observer therefore only records and
// posts (to a queue, an atomic, a queued signal): it never blocks, never
// waits for a thread that may itself be waiting for the run (such as a
// window's thread joining it), and never calls back into the run. What it
// throws is passed over.
class iBatchObserver {
public:
    virtual ~iBatchObserver() = default;
    virtual void FileStarted(size_t Index) { (void)Index; }
    // SavedTotal: the bytes saved by all files finished so far. A file
    // finishes once its writes have ended, which may be after the next
    // files have started.
    virtual void FileFinished(size_t Index, const cFileResult& Result, int64_t SavedTotal) {
        (void)Index, (void)Result, (void)SavedTotal;
    }
    // The token that stops the run: checked before each file (no further
    // file starts once a stop was asked for), and given with each file's
    // progress so that the files under way stop too. None: the run goes to
    // its end.
    virtual const cStopToken* StopToken() { return nullptr; }
    // Checked when file Index's turn comes, before it starts: false leaves
    // it out (NotProcessed; FileFinished is called, FileStarted is not).
    virtual bool FileWanted(size_t Index) {
        (void)Index;
        return true;
    }
    // The indicator the run reports the progress of file Index through, or
    // nullptr for none. It is used by one thread until the file finishes:
    // Max is 1000 and Value the thousandths of the file's work done (never
    // going back); Step names the step under way and StepUnits counts its
    // units (frames). When it carries a stop token, a stop asked for ends
    // the file's work within a moment: the file is left as it was,
    // NotProcessed with the reason ErrorText(eError::Cancelled).
    virtual iProgress* FileProgress(size_t Index) {
        (void)Index;
        return nullptr;
    }
};

// The files of a run given one at a time, for lists too long to hold as
// cBatchFile objects (a path object takes a few hundred bytes).
class iBatchFiles {
public:
    virtual ~iBatchFiles() = default;
    virtual size_t Count() const = 0;
    // Called from several threads at once.
    virtual cBatchFile At(size_t Index) const = 0;
};

class cBatchRun {
public:
    // The pipeline a run calls: runs the passes over the document in place.
    // A pipeline that ran out of memory (OutOfMemory) fails the file as out
    // of memory, unless an earlier method's result is there to go on with.
    using PipelineFn = std::function<cStatus(cGIF&, const OptimizeOptions&, iProgress&)>;
    // Writes a whole file so that its name never holds a partial file, as
    // WriteFileAtomic does with the same options: on failure its error,
    // leaving an existing file as it was.
    using WriterFn = std::function<cStatus(const std::filesystem::path&, std::span<const uint8_t>,
                                           const cWriteOptions&, cWriteNote* Note)>;

    cBatchRun() = default;
    explicit cBatchRun(cBatchOptions Options) : options_(std::move(Options)) {}

    const cBatchOptions& Options() const noexcept { return options_; }
    void Options(const cBatchOptions& New_Options) { options_ = New_Options; }

    // Replaces the optimization pipeline (OptimizeDocument by default).
    void Pipeline(PipelineFn New_Pipeline) { pipeline_ = std::move(New_Pipeline); }
    // Replaces the file writer (WriteFileAtomic by default).
    void Writer(WriterFn New_Writer) { writer_ = std::move(New_Writer); }

    // Checks the folders before a run (they exist and, unless DryRun, may be
    // written); the message to show when they are unusable, empty when the
    // run may start. With SourceFolder, the folder
    // the files come from, a backup or target folder that is the same folder
    // (however spelled) is refused too; without it each file is checked on
    // its own when the run comes to it.
    std::string Validate(const std::filesystem::path& SourceFolder = {}) const;

    // Processes every file (Jobs at a time, each file's writes overlapping
    // the next files' work) and returns, once every write has ended, one
    // result per file, in the order given. Nothing is written when Validate fails: every file
    // then fails with its message. The options must not change while a run
    // is under way; a caller on another thread gives each run its own
    // cBatchRun and cancels it through the observer.
    std::vector<cFileResult> Run(const std::vector<cBatchFile>& Files, iBatchObserver* Observer = nullptr);
    // Run over Files, keeping no results: each reaches the observer's
    // FileFinished only. What it keeps per file beside the observer's is a
    // few bytes, for the checks of the paths before the run.
    void RunEach(const iBatchFiles& Files, iBatchObserver& Observer);

    // What a run decides for one file, given its bytes instead of a file:
    // the same candidates and checks under the run's options (method, lossy
    // bound, verification, comments, memory budget), without any file read
    // or written. Result gets the bytes to keep when the outcome is
    // Optimized and is empty otherwise (Skipped: no result is smaller than
    // Original). A stop asked for through Progress's token leaves the
    // outcome NotProcessed with the reason ErrorText(eError::Cancelled).
    // A run given a file of the same bytes keeps exactly Result.
    cFileResult OptimizeBytes(std::span<const uint8_t> Original, std::vector<uint8_t>& Result,
                              iProgress* Progress = nullptr) const;

    // The memory in bytes that processing a file of these bytes takes at
    // most with the run's options, estimated from the sizes the file
    // declares (nothing is decoded).
    uint64_t MemoryNeed(std::span<const uint8_t> Bytes) const;

    // The bytes saved by the last run.
    int64_t SavedTotal() const noexcept { return savedTotal_; }

private:
    struct cPlan;
    // Where a file is written; Refused: why the checks before the run
    // refused it (None when they did not).
    cPlan PlanFor(const cBatchFile& File, eError Refused) const;
    // Why each file of a run is refused before the run, settled over all of
    // its paths (None for a file that is not): a link not to be followed,
    // a file listed twice under any spelling, one that would be written
    // onto itself or onto another file of the run.
    std::vector<eError> Refusals(const iBatchFiles& Files) const;
    void RunFiles(const iBatchFiles& Files, iBatchObserver* Observer, std::vector<cFileResult>* Results);
    // Removes, once per folder written in a run, the temporary files that
    // ended runs left there before this one started.
    class cTemporarySweep {
    public:
        explicit cTemporarySweep(int64_t StartNs);
        // Sweeps Dir, a folder about to be written in, opened as the write
        // opens it: no symbolic link followed below Root (see
        // OpenFolderBelow; Root == Dir for an original's own folder). A
        // folder that cannot be opened so is not swept.
        void Folder(const std::filesystem::path& Root, const std::filesystem::path& Dir);
        // Sweeps the folder open as DirFd.
        void Folder(int DirFd);

    private:
        int64_t startNs_;
        std::mutex lock_;
        std::set<std::pair<uint64_t, uint64_t>> done_;  // device and inode
        std::set<std::string> asGiven_;                 // as the calls spelled them
    };
    // A file whose result is chosen and waits to be written (its backup, its
    // result): what the write needs, and the memory it holds meanwhile.
    struct cPendingWrite;
    // Works on one file up to its writes. When something is to be written,
    // Pending gets it and the result returned is final only after
    // WriteResult; otherwise the result is final.
    // Known gets the result as it stands at each step (the original's size
    // once known), for a caller whose Process ended by an exception.
    cFileResult Process(const cBatchFile& File, const cPlan& Plan, iProgress& Progress, cMemoryBudget& Budget,
                        std::unique_ptr<cPendingWrite>& Pending, cFileResult& Known) const;
    // Process for file Index of the run (Refused: why the checks before the
    // run refused it), with what it throws made its result (see Guarded)
    // and the original's size kept when known.
    cFileResult ProcessGuarded(const iBatchFiles& Files, size_t Index, eError Refused, iProgress* Progress,
                               cMemoryBudget& Budget, std::unique_ptr<cPendingWrite>& Pending) const;
    // The first steps of Process: whether the file may be processed, as it
    // is before it is read (Found gets its path, a link resolved, its folder
    // open and its stamp), and its bytes read into Found.Original; false
    // when it fails (r says why).
    bool Examine(const cBatchFile& File, const cPlan& Plan, cPendingWrite& Found, cFileResult& r) const;
    bool ReadOriginal(cPendingWrite& Found, const cMemoryBudget& Budget, cFileResult& r) const;
    // With a state: whether the file read into Found is unchanged since a
    // run with these settings (r then says Skipped). Keeps its hash.
    bool Unchanged(cPendingWrite& Found, const cPlan& Plan, cFileResult& r) const;
    // With a state: remembers what the file is left as (Optimized: its
    // result is in its place, or with a target folder the original stays).
    void Remember(cPendingWrite& Done, bool Optimized) const;
    // The one decision for a file's bytes, for a run's files and for
    // OptimizeBytes alike: their memory is taken from Budget into Memory
    // (at least AtLeast bytes), then cFileDecision chooses; the result to
    // keep goes into Chosen, R (which comes with what is known of the file)
    // gets the outcome (Optimized, Skipped or Failed) and is returned.
    // Nothing is written.
    cFileResult Decide(std::span<const uint8_t> Original, cMemoryBudget& Budget, cMemoryBudget::Lease& Memory,
                       uint64_t AtLeast, iProgress& Progress, cFileResult& R, std::vector<uint8_t>& Chosen) const;
    // Writes what Process left pending (the backup first, then the result,
    // each flushed to disk before its rename) and gives the file's result.
    cFileResult WriteResult(cPendingWrite& Pending, const cPlan& Plan, cTemporarySweep& Sweep) const;
    cStatus Write(const std::filesystem::path& Target, std::span<const uint8_t> Bytes,
                  const cWriteOptions& Options = {}, cWriteNote* Note = nullptr) const;
    // Copies the original (its Bytes, its group and attributes) to Path, or
    // to a numbered name beside it; Note gets what the copy could not keep.
    // A backup whose folder could not be flushed fails: the original is not
    // replaced on its strength.
    cStatus Backup(const std::filesystem::path& Path, const std::filesystem::path& Original,
                   std::span<const uint8_t> Bytes, const cFileStamp& Stamp, bool Skipped, std::string& Note,
                   cFolderFlushes* Flushes) const;

    cBatchOptions options_;
    PipelineFn pipeline_;
    WriterFn writer_;
    int64_t savedTotal_ = 0;
};

}  // namespace zopra
