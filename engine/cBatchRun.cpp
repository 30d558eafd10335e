#include "cBatchRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "AtomicFile.h"
#include "CopyDocument.h"
#include "GIFLZWEncMax.h"
#include "cGIFPixelChoices.h"
#include "GIFComments.h"
#include "GIFMeasure.h"
#include "MemoryNeed.h"
#include "cInputFile.h"
#include "mCanvasRebuild.h"
#include "mLossyRebuild.h"
#include "cBoundedPlayback.h"
#include "ReportText.h"

namespace zopra {

namespace fs = std::filesystem;

std::string cFileResult::OptimizedText() const {
    switch (Outcome) {
        case eFileOutcome::Optimized: return SizeText(OptimizedSize);
        case eFileOutcome::Skipped: return SkippedText();
        case eFileOutcome::NotProcessed: return Reason == ErrorText(eError::Cancelled) ? CancelledText() : NoResultText();
        default: return NoResultText();
    }
}

std::string cFileResult::SavedText() const {
    if (Outcome != eFileOutcome::Optimized) return NoResultText();
    return SavedPercentText(OriginalSize, OptimizedSize);
}

int64_t cFileResult::SavedBytes() const noexcept {
    if (Outcome != eFileOutcome::Optimized) return 0;
    return int64_t(OriginalSize) - int64_t(OptimizedSize);
}

namespace {

// The name a backup takes when Base is taken by another: "name (2).gif",
// "name (3).gif", ...
fs::path NumberedName(const fs::path& Base, int Number) {
    return Base.parent_path() / (Base.stem().string() + " (" + std::to_string(Number) + ")" + Base.extension().string());
}

// Makes the folders between Root and the folder of File. Root itself must
// still exist: a backup or target folder that went away during the run (a
// drive taken out, a folder deleted) is not made again where the user
// never chose to write. A folder on the way that is a symbolic link is not
// followed out of Root.
cStatus MakeFolders(const fs::path& Root, const fs::path& File) {
    std::error_code ec;
    if (!fs::is_directory(Root, ec))
        return cStatus(eError::WriteFailed, "the folder " + Root.string() + " no longer exists");
    // Folder by folder, so that none is ever made through a link; a folder
    // that cannot be made shows when the file is written.
    fs::path at = Root;
    for (const fs::path& part : File.parent_path().lexically_relative(Root)) {
        if (part == "." || part.empty()) continue;
        at /= part;
        if (fs::is_symlink(at, ec))
            return cStatus(eError::WriteFailed, "the folder " + at.string() + " is a symbolic link");
        if (!fs::exists(fs::symlink_status(at, ec))) fs::create_directory(at, ec);
    }
    return {};
}

// Whether the regular file at Path (not a link) holds exactly Bytes.
bool HoldsBytes(const fs::path& Path, std::span<const uint8_t> Bytes) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(Path, ec);
    if (ec || !fs::is_regular_file(st)) return false;
    cInputFile there;
    return there.Open(Path) && zopra::HoldsBytes(there.Descriptor(), Bytes);
}

// A name for the file or folder entry a path leads to, equal for every
// spelling of it: an existing file by its device and inode (which also
// catches hard links and case-folding file systems), anything else by its
// canonical path (links and "." and ".." resolved).
std::string FileKey(const fs::path& Path) {
    struct stat st {};
    if (::stat(Path.c_str(), &st) == 0)
        return "i" + std::to_string(uint64_t(st.st_dev)) + ":" + std::to_string(uint64_t(st.st_ino));
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(Path, ec), ec);
    return "p" + (ec ? fs::absolute(Path).lexically_normal().string() : canonical.string());
}

// FileKey's identity in a few bytes, for runs of many files: an existing
// file by its device and inode, anything else by two hashes of its
// canonical path (files that differ could only be taken as one, never the
// other way round: a file would be refused, never written over another).
struct cFileId {
    uint64_t A = 0, B = 0;
    bool ByPath = false;
    auto operator<=>(const cFileId&) const = default;
};

// Gives files their cFileId, canonicalizing each folder once.
class cFileIds {
public:
    cFileId Of(const fs::path& Path) {
        struct stat st {};
        if (::stat(Path.c_str(), &st) == 0) return {uint64_t(st.st_dev), uint64_t(st.st_ino), false};
        // What does not exist is named by its canonical folder and its
        // name, as weakly_canonical would give it.
        std::string canonical;
        const fs::path name = Path.filename();
        if (!name.empty() && name != "." && name != "..") {
            const fs::path parent = Path.parent_path().empty() ? fs::path(".") : Path.parent_path();
            auto [at, added] = folders_.try_emplace(parent.native());
            if (added) {
                std::error_code ec;
                const fs::path folder = fs::canonical(parent, ec);
                if (!ec) at->second = folder.native();
            }
            if (!at->second.empty()) canonical = (fs::path(at->second) / name).native();
        }
        if (canonical.empty()) {
            std::error_code ec;
            const fs::path weak = fs::weakly_canonical(fs::absolute(Path, ec), ec);
            canonical = ec ? fs::absolute(Path).lexically_normal().native() : weak.native();
        }
        const std::string_view text = canonical;
        uint64_t fnv = 14695981039346656037ull;
        for (const char c : text) fnv = (fnv ^ uint8_t(c)) * 1099511628211ull;
        return {uint64_t(std::hash<std::string_view>{}(text)), fnv, true};
    }

private:
    std::map<std::string, std::string> folders_;  // a folder as given: canonical, empty when there is none
};

// The system's words about a file without its path, which the report
// gives already: "cannot keep the owner and group of the file: ...".
std::string AboutTheFile(std::string Text, const fs::path& File) {
    const std::string path = File.string();
    for (size_t at; !path.empty() && (at = Text.find(path)) != std::string::npos;)
        Text.replace(at, path.size(), "the file");
    return Text;
}

// Marks R failed with the kind Failure, shown by its text (Failed) or by a
// more particular Reason (FailedAs), and gives it.
cFileResult FailedAs(cFileResult& R, eError Failure, std::string Reason, std::string Detail = {}) {
    R.Outcome = eFileOutcome::Failed;
    R.Failure = Failure;
    R.Reason = std::move(Reason);
    R.Detail = std::move(Detail);
    return R;
}

cFileResult Failed(cFileResult& R, eError Failure, std::string Detail = {}) {
    return FailedAs(R, Failure, ErrorText(Failure), std::move(Detail));
}

// What a successful write said beside: a note for the report.
void AddNote(cFileResult& Result, const cWriteNote& Note) {
    if (Note.Text.empty()) return;
    Result.Note += (Result.Note.empty() ? "" : "; ") + Note.Text;
    if (Note.NotFlushed) Result.NoteIsError = true;
}

// The largest screen area a verification plays; larger ones are not
// compared (and take no memory).
constexpr uint64_t kVerifyMaxPixels = uint64_t(1) << 26;
// What the pipeline keeps per frame while it works (rectangles, flags).
constexpr uint64_t kPassBytesPerFrame = 64;

// "Use maximum compression" encodes a method's result with the searching
// encoder only when its plain encoding is at most this much larger than
// the smallest.
constexpr double kMaxEncodeMargin = 1.03;
// While a document is in memory, "Use maximum compression" keeps the
// candidates made so far within a sixteenth of the file's pixel memory, or
// within this.
constexpr uint64_t kKeptCandidateBytes = uint64_t(4) << 20;
// Plain encodings this close are taken as the same document with other
// colour indices (see the maximum branch of Process).
constexpr double kMaxAlikeMargin = 1.005;

// One file's progress through its steps (reading, optimizing, searching
// encodings, verifying), as the caller's indicator sees it: Max 1000 and
// Value the thousandths of the whole file, never going back; the step's
// name and units beside them. The code of a step reports through this
// object as through any indicator: each Max it sets starts one of the
// step's passes. Its stop token is the caller's.
class cFileProgress : public iProgress {
public:
    explicit cFileProgress(iProgress& Outer) : outer_(Outer) {
        outer_.Max(1000);
        outer_.Value(0);
    }
    // The sum of the weights of the steps the file is expected to take.
    void Plan(double Total) { total_ = std::max(Total, 1.0); }
    // Begins a step that takes Weight of the file's work, reported in
    // Passes passes; the steps before it count as done.
    void Begin(const char* Name, double Weight, int Passes = 1) {
        base_ += weight_;
        weight_ = Weight;
        passes_ = std::max(Passes, 1);
        pass_ = 0;
        max_ = 1;
        value_ = 0;
        outer_.Step(Name);
        outer_.StepUnits(0, 0);
        Report();
    }

    int32_t Max() const override { return max_; }
    void Max(int32_t New_Max) override {
        max_ = New_Max <= 0 ? 1 : New_Max;
        value_ = 0;
        ++pass_;
        outer_.StepUnits(0, max_);
        Report();
    }
    int32_t Value() const override { return value_; }
    void Value(int32_t New_Value) override {
        if (New_Value == value_) return;
        value_ = New_Value;
        outer_.StepUnits(std::clamp(value_, 0, max_), max_);
        Report();
    }
    void Step(const char* New_Step) override { outer_.Step(New_Step); }
    const cStopToken* StopToken() const noexcept override { return outer_.StopToken(); }

private:
    void Report() {
        const double inPass = std::clamp(double(value_) / double(max_), 0.0, 1.0);
        const double inStep = std::clamp((double(std::max(pass_, 1) - 1) + inPass) / double(passes_), 0.0, 1.0);
        const auto whole = int32_t(std::clamp((base_ + weight_ * inStep) / total_, 0.0, 1.0) * 1000.0);
        if (whole > reported_) {
            reported_ = whole;
            outer_.Value(whole);
        }
    }

    iProgress& outer_;
    double total_ = 1, base_ = 0, weight_ = 0;
    int passes_ = 1, pass_ = 0;
    int32_t max_ = 1, value_ = 0, reported_ = 0;
};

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

// The steps' shares of a file's work, roughly as they take time.
constexpr double kReadWeight = 1, kOptimizeWeight = 2, kRebuildWeight = 2, kSearchWeight = 8, kVerifyWeight = 2;
// The passes of the pipeline that report their progress.
constexpr int kPipelinePasses = 6;

// Writes that run at the same time (see Run).
constexpr size_t kWriteThreads = 8;

// A file's result from Work, which processes or writes it: what it throws
// fails the file (or, a cancel, leaves it as it was), never the run.
template <class tWork>
cFileResult Guarded(tWork&& Work) {
    cFileResult result;
    try {
        return Work();
    } catch (const cStopped&) {
        // A cancel stopped the work before anything was written.
        result = {};
        result.Reason = ErrorText(eError::Cancelled);
    } catch (const std::bad_alloc&) {
        result = {};
        result.Outcome = eFileOutcome::Failed;
        result.Failure = eError::OutOfMemory;
        result.Reason = ErrorText(result.Failure);
    } catch (const std::exception& e) {
        result = {};
        result.Outcome = eFileOutcome::Failed;
        result.Failure = eError::InternalError;
        result.Reason = ErrorText(result.Failure);
        result.Detail = e.what();
    } catch (...) {
        result = {};
        result.Outcome = eFileOutcome::Failed;
        result.Failure = eError::InternalError;
        result.Reason = ErrorText(result.Failure);
    }
    return result;
}

constexpr const char* kSameBackupFolder = "Backup folder can not be current source folder.";
constexpr const char* kSameTargetFolder = "Target folder can not be current source folder.";

}  // namespace

cStatus FolderWritable(const fs::path& Folder) {
    // The system's own answer for this user, read-only file systems
    // included.
    if (::access(Folder.c_str(), W_OK | X_OK) == 0) return {};
    return cStatus(eError::FolderUnusable, std::strerror(errno));
}

// Where one file of a run is written, settled before any file is touched.
struct cBatchRun::cPlan {
    fs::path Backup;  // empty: no backup
    fs::path Target;  // empty: the original is replaced
    std::string Refused;
    eError RefusedAs = eError::None;
};

struct cBatchRun::cPendingWrite {
    ~cPendingWrite() {
        if (FolderFd >= 0) ::close(FolderFd);
    }
    cFileResult Result;  // as it stands before the writes
    fs::path Input;      // the file itself (a link to it resolved)
    cFileStamp Stamp;    // as it was read
    cInputFile Original;  // its bytes, compared with the file's just before the rename
    std::vector<uint8_t> Chosen;  // the result to write; empty when skipped
    bool Skipped = false;
    std::unique_ptr<cMemoryBudget::Lease> Memory;
    cPlan Plan;  // where it goes
    // The run's shared flushes of folders (see cFolderFlushes).
    cFolderFlushes* Flushes = nullptr;
    // The folder the original was read from, open: it is replaced there.
    int FolderFd = -1;
};

std::string cBatchRun::Validate(const fs::path& SourceFolder) const {
    std::error_code ec;
    const bool backup = options_.TargetFolder.empty() && !options_.BackupFolder.empty();
    const bool target = !options_.TargetFolder.empty();
    if (backup && !fs::is_directory(options_.BackupFolder, ec))
        return "Backup folder does not exist. Please, select a valid folder.";
    if (target && !fs::is_directory(options_.TargetFolder, ec))
        return "Target folder does not exist. Please, select a valid folder.";
    // A folder that cannot be written would fail every file of the run, one
    // by one: said once, before anything is read.
    if (!options_.DryRun) {
        if (const cStatus writable = backup ? FolderWritable(options_.BackupFolder) : cStatus(); !writable)
            return "Backup folder cannot be written (" + writable.Text() + "). Please, select another folder.";
        if (const cStatus writable = target ? FolderWritable(options_.TargetFolder) : cStatus(); !writable)
            return "Target folder cannot be written (" + writable.Text() + "). Please, select another folder.";
    }
    if (!SourceFolder.empty()) {
        const std::string source = FileKey(SourceFolder);
        if (backup && FileKey(options_.BackupFolder) == source) return kSameBackupFolder;
        if (target && FileKey(options_.TargetFolder) == source) return kSameTargetFolder;
    }
    return {};
}

uint64_t cBatchRun::MemoryNeed(std::span<const uint8_t> Bytes) const {
    const cGIFMeasure m = MeasureGIF(Bytes, cGIF().MaxPixels());
    // A file that is no GIF is refused before anything is decoded.
    if (!m.IsGIF) return 0;
    const uint64_t results = options_.Optimize.Method == UseBest ? 2 : 1;
    // Every image the file declares, also past the limits of a read: a file
    // too large for the budget is refused as such before anything else.
    const uint64_t frames = m.DeclaredFrames;
    // The file's bytes, read into memory for the whole of its processing.
    const uint64_t input = uint64_t(Bytes.size());
    // One document in memory: the original as read, which the pipeline
    // works on in place.
    const uint64_t document = m.DeclaredBitmapBytes + frames * kFrameRecordBytes;
    // Reading gathers an image's compressed data in one buffer.
    const uint64_t reading = 2 * m.LargestImageData;
    // An encoded result: about the original's size, in a buffer that grows
    // by doubling. "Use best" holds the better result while making the next.
    const uint64_t result = 2 * uint64_t(Bytes.size()) + kFixedBytes;
    // The passes: the map of drawn screen pixels (kept only up to 2^24
    // pixels), per-frame rectangles, one cropped frame at a time.
    const uint64_t passes = (m.ScreenPixels <= (uint64_t(1) << 24) ? m.ScreenPixels : 0) +
                            frames * kPassBytesPerFrame + m.LargestBitmapBytes;
    // Verification plays both files as they are read over the covered area:
    // two players with a canvas, the picture shown and a saved part of 4
    // bytes a pixel, and the two frames of each file that hold pixels.
    // "Use maximum compression" checks its rebuilt result even unverified.
    const bool plays = options_.Verify || options_.Optimize.Method == UseMaximum;
    const uint64_t players = plays && m.CoveredPixels <= kVerifyMaxPixels
                                 ? 2 * 3 * 4 * m.CoveredPixels + 4 * m.LargestBitmapBytes + 2 * reading
                                 : 0;
    // Each method reads the file into a document of its own, one after the
    // other, and the comparison comes after the last is gone.
    // The lossy mode reads the file again and builds its result beside it,
    // playing it on three screen pictures of 32-bit values.
    const uint64_t lossy =
        options_.LossyBound > 0 && m.ScreenPixels <= kRebuildMaxScreenPixels
            ? 2 * document + 3 * sizeof(uint32_t) * m.ScreenPixels + result
            : 0;
    const uint64_t lossyResult = options_.LossyBound > 0 ? result : 0;
    if (options_.Optimize.Method != UseMaximum)
        return input + std::max({document + std::max(reading, passes), players, lossy}) + results * result +
               lossyResult + kFixedBytes;
    // "Use maximum compression" holds one document at a time: the file
    // optimized by each method, then the animation rebuilt from the played
    // pictures (without masks, at most the frames' pixels and one screen),
    // which plays the file as it reads it (two of its frames) on screen
    // pictures of four 32-bit values a pixel. Beside the document: the
    // smallest candidate so far (without verification also the smallest
    // made from the file's own frames), the one being made and what a quick
    // searching encoding noted per frame, each about a result, and smaller
    // ones within a sixteenth of the pixels' memory or 4 MB; the searching
    // encoder's trial streams (a frame's pixels and their alternatives, each
    // also rearranged for a trial, about six bytes a pixel of the largest
    // frame) and the screen it plays for the choices (two 32-bit pictures).
    // Once the documents are gone, up to six candidates wait for the
    // verification and the lossy mode.
    const uint64_t choices =
        m.ScreenPixels <= cGIFPixelChoices::kMaxScreenPixels ? 2 * sizeof(uint32_t) * m.ScreenPixels : 0;
    const uint64_t encoder = 6 * m.LargestBitmapBytes + choices + (uint64_t(2) << 20);
    const uint64_t rebuild = m.ScreenPixels <= kRebuildMaxScreenPixels
                                 ? 4 * sizeof(uint32_t) * m.ScreenPixels + 2 * m.LargestBitmapBytes + reading
                                 : 0;
    const uint64_t held = options_.Verify ? 3 : 4;
    const uint64_t working = document + m.ScreenPixels + std::max({reading, passes, rebuild}) + encoder +
                             held * result + std::max(m.BitmapBytes / 16, kKeptCandidateBytes);
    return input + std::max({working, players + 6 * result, lossy + 6 * result}) + lossyResult + kFixedBytes;
}

cBatchRun::cPlan cBatchRun::PlanFor(const cBatchFile& File, eError Refused) const {
    cPlan plan;
    const fs::path name = File.Name.empty() ? File.Input.filename() : File.Name;
    if (!options_.TargetFolder.empty())
        plan.Target = options_.TargetFolder / name;
    else if (!options_.BackupFolder.empty())
        plan.Backup = options_.BackupFolder / name;
    plan.RefusedAs = Refused;
    switch (Refused) {
        case eError::None: break;
        case eError::OntoItself: plan.Refused = plan.Target.empty() ? kSameBackupFolder : kSameTargetFolder; break;
        case eError::SameDestination:
            plan.Refused = "another file of the run would be written to " +
                           (plan.Target.empty() ? plan.Backup : plan.Target).string();
            break;
        default: plan.Refused = ErrorText(Refused); break;
    }
    return plan;
}

std::vector<cFileResult> cBatchRun::Run(const std::vector<cBatchFile>& Files, iBatchObserver* Observer) {
    struct cList : iBatchFiles {
        explicit cList(const std::vector<cBatchFile>& Files) : files(Files) {}
        size_t Count() const override { return files.size(); }
        cBatchFile At(size_t Index) const override { return files[Index]; }
        const std::vector<cBatchFile>& files;
    } list(Files);
    std::vector<cFileResult> results(Files.size());
    RunFiles(list, Observer, &results);
    return results;
}

void cBatchRun::RunEach(const iBatchFiles& Files, iBatchObserver& Observer) { RunFiles(Files, &Observer, nullptr); }

void cBatchRun::RunFiles(const iBatchFiles& Files, iBatchObserver* Observer, std::vector<cFileResult>* Results) {
    savedTotal_ = 0;
    const size_t count = Files.Count();
    if (count == 0) return;
    // An observer that throws must not end the run (or, from a worker
    // thread, the program): what it failed to do is passed over.
    auto observe = [&](auto&& call) {
        if (!Observer) return;
        try {
            call();
        } catch (...) {
        }
    };
    if (const std::string invalid = Validate(); !invalid.empty()) {
        cFileResult r;
        r.Outcome = eFileOutcome::Failed;
        r.Failure = eError::FolderUnusable;
        r.Reason = invalid;
        if (Results) {
            for (auto& each : *Results) each = r;
        } else {
            for (size_t i = 0; i < count; ++i) observe([&] { Observer->FileFinished(i, r, 0); });
        }
        return;
    }

    // Settle every path first, so that no file is ever written onto itself
    // or onto another file of the run, whatever the spelling of the folders.
    // Only why a file is refused is kept; its paths are made again at its
    // turn.
    std::vector<eError> refused(count, eError::None);
    {
        cFileIds ids;
        std::vector<cFileId> inputKeys(count);
        std::vector<std::pair<cFileId, size_t>> inputs;
        inputs.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const fs::path input = Files.At(i).Input;
            // A link to a file is left alone unless links are followed: it
            // may lead anywhere. It is then no name of the file it leads to,
            // so that the file itself still runs.
            struct stat st {};
            if (!options_.FollowLinks && ::lstat(input.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                refused[i] = eError::SymbolicLink;
                continue;
            }
            inputKeys[i] = ids.Of(input);
            inputs.emplace_back(inputKeys[i], i);
        }
        // Of the names of one file, the first is run.
        std::sort(inputs.begin(), inputs.end());
        for (size_t k = 1; k < inputs.size(); ++k)
            if (inputs[k].first == inputs[k - 1].first) refused[inputs[k].second] = eError::ListedTwice;
        std::vector<cFileId> inputSet(inputs.size());
        for (size_t k = 0; k < inputs.size(); ++k) inputSet[k] = inputs[k].first;
        inputs = {};
        if (!options_.TargetFolder.empty() || !options_.BackupFolder.empty()) {
            std::vector<std::pair<cFileId, size_t>> written;
            for (size_t i = 0; i < count; ++i) {
                if (refused[i] != eError::None) continue;
                const cPlan plan = PlanFor(Files.At(i), eError::None);
                const cFileId key = ids.Of(plan.Target.empty() ? plan.Backup : plan.Target);
                if (key == inputKeys[i])
                    refused[i] = eError::OntoItself;
                else if (std::binary_search(inputSet.begin(), inputSet.end(), key))
                    refused[i] = eError::SameDestination;
                else
                    written.emplace_back(key, i);
            }
            // Of the files written to one place, the first is run.
            std::sort(written.begin(), written.end());
            for (size_t k = 1; k < written.size(); ++k)
                if (written[k].first == written[k - 1].first) refused[written[k].second] = eError::SameDestination;
        }
    }

    const size_t jobs = std::clamp<size_t>(size_t(std::max(options_.Jobs, 1)), 1, count);
    // One budget for the files under way at the same time.
    cMemoryBudget budget(options_.MemoryBudget > 0 ? options_.MemoryBudget : cMemoryBudget::DefaultTotal());
    std::mutex lock;
    size_t next = 0;
    bool cancelled = false;
    cTemporarySweep sweep(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count());
    // A file's result is recorded and told once the file is done with.
    auto finish = [&](size_t i, cFileResult result) {
        std::lock_guard<std::mutex> guard(lock);
        savedTotal_ += result.SavedBytes();
        const cFileResult& kept = Results ? ((*Results)[i] = std::move(result)) : result;
        observe([&] { Observer->FileFinished(i, kept, savedTotal_); });
    };

    // The writes. Flushing a file waits for the disk, not for a core: they
    // are done by threads of their own while the workers go on with the
    // next files, several at a time (the file system commits flushes that
    // wait together in one go). Each keeps the order of its own steps (the
    // backup on disk first, the result on disk before its rename, the last
    // look at the original just before it); a file is told as finished
    // once its writes have ended, and the run ends when all have. Few
    // files wait at once, as each holds its bytes.
    const size_t writerCount = options_.DryRun ? 0 : std::min(count, kWriteThreads);
    const size_t writeLimit = 2 * writerCount;
    std::mutex writeLock;
    std::condition_variable writeReady, writeRoom;
    std::deque<std::pair<size_t, std::unique_ptr<cPendingWrite>>> queued;
    size_t writesUnderWay = 0;  // queued or being written
    bool writesEnded = false;
    // Writes renamed into one folder at about the same time share its flush.
    cFolderFlushes flushes;
    auto write = [&](size_t i, cPendingWrite& pending) {
        pending.Flushes = &flushes;
        // A write not yet begun when a stop is asked for is not begun: the
        // file stays as it was. One begun is never stopped.
        bool stop = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            observe([&] {
                const cStopToken* token = Observer->StopToken();
                cancelled = cancelled || (token && token->Requested());
            });
            stop = cancelled;
        }
        cFileResult result;
        if (stop)
            result.Reason = ErrorText(eError::Cancelled);
        else
            result = Guarded([&] { return WriteResult(pending, pending.Plan, sweep); });
        finish(i, std::move(result));
    };
    auto writer = [&] {
        for (;;) {
            std::pair<size_t, std::unique_ptr<cPendingWrite>> job;
            {
                std::unique_lock<std::mutex> guard(writeLock);
                writeReady.wait(guard, [&] { return !queued.empty() || writesEnded; });
                if (queued.empty()) return;
                job = std::move(queued.front());
                queued.pop_front();
            }
            write(job.first, *job.second);
            // Its memory goes back before another file may queue.
            job.second.reset();
            {
                std::lock_guard<std::mutex> guard(writeLock);
                --writesUnderWay;
            }
            writeRoom.notify_one();
        }
    };
    std::vector<std::thread> writers;
    for (size_t t = 0; t < writerCount; ++t) {
        try {
            writers.emplace_back(writer);
        } catch (const std::exception&) {
            break;
        }
    }

    auto worker = [&] {
        for (;;) {
            size_t i = 0;
            iProgress* progress = nullptr;
            {
                std::lock_guard<std::mutex> guard(lock);
                observe([&] {
                    const cStopToken* stop = Observer->StopToken();
                    cancelled = cancelled || (stop && stop->Requested());
                });
                if (cancelled || next >= count) return;
                i = next++;
                bool wanted = true;
                observe([&] { wanted = Observer->FileWanted(i); });
                if (!wanted) {
                    observe([&] { Observer->FileFinished(i, cFileResult{}, savedTotal_); });
                    continue;
                }
                observe([&] { Observer->FileStarted(i); });
                observe([&] { progress = Observer->FileProgress(i); });
            }
            cProgress own;
            std::unique_ptr<cPendingWrite> pending;
            // What Process found of the file before anything it threw (its
            // size), for the report of a file that ran out of memory.
            cFileResult known;
            // The pictures compared are the file's own memory: they go
            // with it, so that what a file holds is what the budget gave.
            cFileResult result = Guarded([&] {
                const cBatchFile file = Files.At(i);
                return Process(file, PlanFor(file, refused[i]), progress ? *progress : own, budget, pending, known);
            });
            if (!result.OriginalSizeKnown && known.OriginalSizeKnown) {
                result.OriginalSize = known.OriginalSize;
                result.OriginalSizeKnown = true;
            }
            if (!pending) {
                finish(i, std::move(result));
            } else if (writers.empty()) {
                write(i, *pending);
            } else {
                bool queuedIt = false;
                {
                    std::unique_lock<std::mutex> guard(writeLock);
                    writeRoom.wait(guard, [&] { return writesUnderWay < writeLimit; });
                    try {
                        queued.emplace_back(i, std::move(pending));
                        ++writesUnderWay;
                        queuedIt = true;
                    } catch (const std::bad_alloc&) {
                    }
                }
                // Without memory for its place in the queue, it is written here.
                if (!queuedIt) write(i, *pending);
                writeReady.notify_one();
            }
        }
    };
    // The calling thread works too; the others are extra. A thread the
    // system cannot start leaves the run with fewer.
    std::vector<std::thread> threads;
    for (size_t t = 1; t < jobs; ++t) {
        try {
            threads.emplace_back(worker);
        } catch (const std::exception&) {
            break;
        }
    }
    worker();
    for (auto& t : threads) t.join();
    // Every write ends before the run does.
    {
        std::lock_guard<std::mutex> guard(writeLock);
        writesEnded = true;
    }
    writeReady.notify_all();
    for (auto& t : writers) t.join();
}

cBatchRun::cTemporarySweep::cTemporarySweep(int64_t StartNs) : startNs_(StartNs) {}

void cBatchRun::cTemporarySweep::Folder(const fs::path& Root, const fs::path& Dir) {
    // Most calls name a folder already swept, spelled as before.
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!asGiven_.insert(Root.native() + '\0' + Dir.native()).second) return;
    }
    const int fd = OpenFolderBelow(Root, Dir);
    if (fd < 0) return;
    Folder(fd);
    ::close(fd);
}

void cBatchRun::cTemporarySweep::Folder(int DirFd) {
    struct stat st {};
    bool sweep = false;
    if (::fstat(DirFd, &st) == 0) {
        std::lock_guard<std::mutex> guard(lock_);
        sweep = done_.insert({uint64_t(st.st_dev), uint64_t(st.st_ino)}).second;
    }
    if (sweep) RemoveStaleTemporaryFiles(DirFd, startNs_);
}

cStatus cBatchRun::Write(const fs::path& Target, std::span<const uint8_t> Bytes, const cWriteOptions& Options,
                         cWriteNote* Note) const {
    if (writer_) return writer_(Target, Bytes, Options, Note);
    return WriteFileAtomic(Target, Bytes, Options, Note);
}

std::vector<uint8_t> cBatchRun::LossyCandidate(std::span<const uint8_t> Original) const {
    cGIF source;
    if (!source.LoadFromStream(Original) || source.IsDamaged() || source.HasPixelsBeyondColorTables()) return {};
    cLossyOptions o;
    o.Bound = options_.LossyBound;
    o.Compat = options_.LzwCompat;
    o.DisableInterlacing = options_.Optimize.DisableInterlacing;
    std::vector<uint8_t> bytes;
    if (!EncodeLossy(source, o, bytes)) return {};
    return bytes;
}

cStatus cBatchRun::Backup(const fs::path& Path, const fs::path& Original, std::span<const uint8_t> Bytes,
                          const cFileStamp& Stamp, bool Skipped, std::string& Note, cFolderFlushes* Flushes) const {
    if (cStatus made = MakeFolders(options_.BackupFolder, Path); !made) return made;
    cWriteOptions o;
    o.FolderFlushes = Flushes;
    o.NewFileMode = Stamp.Mode;
    o.NoReplace = true;
    o.AttributesFrom = Original;
    o.NoLinksBelow = options_.BackupFolder;
    for (int number = 1; number < 10000; ++number) {
        const fs::path p = number == 1 ? Path : NumberedName(Path, number);
        std::error_code existsEc;
        const fs::file_status there = fs::symlink_status(p, existsEc);
        if (fs::is_symlink(there)) return eError::TargetIsLink;
        if (fs::exists(there)) {
            // Made by an earlier run: the true original may be in it.
            if (Skipped || HoldsBytes(p, Bytes)) return {};
            continue;
        }
        cWriteNote note;
        cStatus written = Write(p, Bytes, o, &note);
        if (written) {
            // The backup's name may not survive a crash: the original is
            // not replaced on its strength.
            if (note.NotFlushed) return cStatus(eError::WriteFailed, note.Text);
            Note = note.Text;
            return {};
        }
        if (written.Code() != eError::Exists) return written;
        // Taken meanwhile by another writer.
        if (HoldsBytes(p, Bytes)) return {};
    }
    return cStatus(eError::Exists, "no free backup name for " + Path.string());
}

cFileResult cBatchRun::Choose(std::span<const uint8_t> original, iProgress& Outer, cFileResult& r,
                              std::vector<uint8_t>& chosen) const {
    cFileProgress Progress(Outer);
    chosen.clear();
    r.Outcome = eFileOutcome::Failed;
    // A failure of the kind Failure, shown by its text or by the more
    // particular Reason.
    auto failAs = [&r](eError Failure, std::string Reason, std::string Detail = {}) {
        return FailedAs(r, Failure, std::move(Reason), std::move(Detail));
    };
    auto fail = [&r](eError Failure, std::string Detail = {}) { return Failed(r, Failure, std::move(Detail)); };
    const bool maximum = options_.Optimize.Method == UseMaximum;
    std::vector<eMethod> methods{options_.Optimize.Method};
    if (options_.Optimize.Method == UseBest || maximum) methods = {MinimumBoundingRectangle, FrameDifferencing};
    const cGIFMeasure measure = MeasureGIF(original, cGIF().MaxPixels());
    // A valid file past what a read takes: said as such, once the budget
    // (which counts all of it) has let it through.
    if (const cError beyond = BeyondLimits(measure, cGIF().MaxPixels()); beyond.Failed())
        return failAs(beyond.Code, ErrorText(beyond));
    const int32_t frames = measure.Frames;
    Progress.Plan(double(methods.size()) * (kReadWeight + kOptimizeWeight) +
                  (maximum ? kReadWeight + kRebuildWeight + kSearchWeight : 0.0) +
                  (options_.Verify || maximum ? kVerifyWeight : 0.0));
    // Reads the file into Doc, counting its frames.
    auto read = [&](cGIF& Doc) {
        Progress.Begin("reading", kReadWeight);
        Progress.Max(frames);
        return Doc.LoadFromStream(original, &Progress);
    };
    // The results to choose from. Order is the order they were made in,
    // which decides between equal sizes.
    struct cCandidate {
        std::vector<uint8_t> Bytes;
        int16_t Method;
        bool Rebuilt = false;  // made from the played pictures, not the file's frames
        bool Lossy = false;    // within the lossy bound only
        size_t Order = 0;
    };
    std::vector<cCandidate> candidates;
    size_t madeCount = 0;
    // Comments do not change how a file plays, and the documents each
    // method makes hold none: the file's own are written into every
    // candidate as it is added (with the frames they came before, or at
    // the end), unless they are to go.
    const cGIFComments comments = options_.Optimize.RemoveComments ? cGIFComments{} : ReadGIFComments(original);
    auto carry = [&](std::vector<uint8_t> Bytes) {
        return comments.Empty() ? std::move(Bytes) : WithComments(Bytes, comments);
    };
    auto add = [&](std::vector<uint8_t> Bytes, int16_t Method, bool Rebuilt, bool Lossy = false) {
        candidates.push_back({carry(std::move(Bytes)), Method, Rebuilt, Lossy, madeCount++});
    };
    auto before = [](const cCandidate& a, const cCandidate& b) {
        return a.Bytes.size() != b.Bytes.size() ? a.Bytes.size() < b.Bytes.size() : a.Order < b.Order;
    };
    // "Use maximum compression" weighs several documents (the file
    // optimized by each method, the animation rebuilt from its pictures),
    // but holds one at a time: each is made, encoded and searched, and made
    // again in the rare case that it is searched after another. While a
    // document is in memory, the candidates made so far are kept, smallest
    // first, only as far as a sixteenth of the file's pixel memory or 4 MB
    // hold them (on a large animation, often only the smallest); without
    // verification also the smallest made from the file's own frames, which
    // is kept in place of a rebuilt one that plays differently. A candidate
    // that goes would have been chosen only if every smaller one had played
    // differently.
    const uint64_t keepBytes = std::max(measure.BitmapBytes / 16, kKeptCandidateBytes);
    auto keepSmallest = [&] {
        if (!maximum || candidates.size() < 2) return;
        std::sort(candidates.begin(), candidates.end(), before);
        size_t keep = 1;
        uint64_t held = candidates.front().Bytes.size();
        while (keep < candidates.size() && held + candidates[keep].Bytes.size() <= keepBytes)
            held += candidates[keep++].Bytes.size();
        if (!options_.Verify && candidates.front().Rebuilt) {
            const auto own = std::find_if(candidates.begin(), candidates.end(), [](const cCandidate& c) { return !c.Rebuilt; });
            if (own != candidates.end() && own - candidates.begin() >= std::ptrdiff_t(keep)) {
                std::rotate(candidates.begin() + std::ptrdiff_t(keep), own, own + 1);
                ++keep;
            }
        }
        candidates.resize(keep);
        candidates.shrink_to_fit();
    };
    // The document under way (for "Use maximum compression", the one made
    // last, kept for searching).
    cGIF doc;
    // Reads the file into doc and runs the pipeline with Method; false
    // when the file is no GIF, damaged, or the pipeline fails (Failure
    // says which). For "Use maximum compression" the frames' masks go
    // afterwards: only writing is left, which does not look at them.
    enum class eMade { Done, NotGIF, Damaged, PlaysDifferently, Failed };
    // Why the last document could not be made: the reader's or the
    // pipeline's reason.
    cStatus madeStatus;
    auto optimize = [&](eMethod Method, bool First, iProgress& Report, bool Steps) {
        doc.Destroy();
        keepSmallest();
        madeStatus = Steps ? read(doc) : doc.LoadFromStream(original);
        if (!madeStatus) return eMade::NotGIF;
        // Browsers disagree on such pixels (black in some, transparent in
        // others): no output can play like the file in all of them.
        if (First && maximum && doc.HasPixelsBeyondColorTables()) return eMade::PlaysDifferently;
        if (doc.IsDamaged()) return eMade::Damaged;
        if (First && !maximum && doc.HasPixelsBeyondColorTables()) return eMade::PlaysDifferently;
        OptimizeOptions o = options_.Optimize;
        o.Method = Method;
        if (Steps) Progress.Begin("optimizing", kOptimizeWeight, kPipelinePasses);
        madeStatus = pipeline_ ? pipeline_(doc, o, Report) : OptimizeDocument(doc, o, Report);
        Progress.CheckStop();
        if (!madeStatus) return eMade::Failed;
        if (maximum)
            for (int32_t n = 1; n <= doc.FramesCount(); ++n) doc.FrameDIBAND(int16_t(n)).Destroy();
        return eMade::Done;
    };
    // "Use maximum compression": what is known of each plain encoding once
    // its document is gone.
    struct cPlain {
        size_t Size = 0;
        uint64_t Hash = 0;
        eMethod Method = MinimumBoundingRectangle;
        bool Rebuilt = false;
    };
    std::vector<cPlain> plains;
    auto plain = [&](const std::vector<uint8_t>& Bytes, eMethod Method, bool Rebuilt) {
        plains.push_back({Bytes.size(), HashOf(Bytes), Method, Rebuilt});
    };
    for (size_t m = 0; m < methods.size(); ++m) {
        // Each method reads the file into a document of its own, which the
        // pipeline consumes; one document is in memory at a time.
        const eMade optimized = optimize(methods[m], m == 0, Progress, true);
        switch (optimized) {
            case eMade::NotGIF: return failAs(eError::NotGIF, madeStatus.Text());
            case eMade::Damaged:
                if (doc.Damage().Code == eError::BeyondLimits) return failAs(eError::BeyondLimits, doc.DamageReason());
                return fail(eError::Damaged, doc.DamageReason());
            case eMade::PlaysDifferently: return fail(eError::PlaysDifferently);
            case eMade::Done:
            case eMade::Failed: break;
        }
        // About the original's size: made in place, without the copies of
        // a growing buffer.
        std::vector<uint8_t> bytes;
        bytes.reserve(original.size() + original.size() / 8);
        cStatus encoded = madeStatus;
        if (optimized == eMade::Done) encoded = doc.SaveToStream(bytes, 1, doc.FramesCount(), 0);
        if (!encoded) {
            // "Use best": when a later method fails, the result of an earlier
            // one (this file's own) goes on to the usual size comparison.
            if (!candidates.empty()) break;
            if (madeStatus.Code() == eError::OutOfMemory) return fail(eError::OutOfMemory);
            if (optimized != eMade::Done) return fail(eError::OptimizationFailed);
            return fail(eError::CannotEncode, encoded.Text());
        }
        if (maximum) plain(bytes, methods[m], false);
        add(std::move(bytes), methods[m], false);
    }
    // The last method's document stays for the searching encoder when no
    // rebuilt one is made.
    const bool rebuilds = maximum && MayRebuildFromFile(original, measure);
    if (!maximum || rebuilds) doc.Destroy();
    if (maximum) {
        // The animation rebuilt from the pictures the file shows (frames of
        // what changes, one merged palette, disposal where pixels must be
        // emptied), which often beats both methods on video-like files. It
        // plays the file as it reads it, so that only the rebuilt document
        // is in memory; it counts as frame differencing.
        keepSmallest();
        Progress.Begin("rebuilding the animation", kReadWeight + kRebuildWeight);
        std::vector<uint8_t> bytes;
        bytes.reserve(original.size() + original.size() / 8);
        if (rebuilds && RebuildFromFile(original, frames, doc, options_.Optimize.DisableInterlacing, &Progress) &&
            doc.SaveToStream(bytes, 1, doc.FramesCount(), 0)) {
            plain(bytes, FrameDifferencing, true);
            add(std::move(bytes), FrameDifferencing, true);
        } else if (rebuilds) {
            doc.Destroy();
        }
        // The plain encodings are known: the document made last is in
        // memory (the rebuilt one, or the last method's).
        size_t current = doc.FramesCount() > 0 && !plains.empty() ? plains.size() - 1 : plains.size();
        cQuietProgress quiet(Progress);
        // Plain encoding i's document, made again unless it is in memory;
        // null when it cannot be.
        auto documentOf = [&](size_t i) -> const cGIF* {
            keepSmallest();
            if (current == i) return &doc;
            current = plains.size();
            const cPlain& p = plains[i];
            bool ok = false;
            if (p.Rebuilt) {
                doc.Destroy();
                ok = bool(RebuildFromFile(original, frames, doc, options_.Optimize.DisableInterlacing, &quiet));
            } else {
                ok = optimize(p.Method, false, quiet, false) == eMade::Done;
            }
            if (!ok) {
                doc.Destroy();
                return nullptr;
            }
            current = i;
            return &doc;
        };

        // The searching encoder costs several times a plain encoding: it
        // encodes a method's document only when that method's plain result
        // is within a few percent of the smallest, as it rarely overtakes
        // a clearly smaller one. Two documents that encode to the same
        // bytes are the same document (the methods often agree on video),
        // and only the first is searched. The rebuilt document mostly holds
        // the frames of frame differencing with other indices; it is
        // searched only when its plain encoding is no larger than the
        // methods' (on the corpus and the video sets this loses nothing and
        // saves a searching encoding on many files).
        cMaxLZWOptions maxOptions;
        maxOptions.Compat = options_.LzwCompat;
        // Interlaced frames stay interlaced when the user keeps them so.
        maxOptions.MayDeinterlace = options_.Optimize.DisableInterlacing;
        const size_t plainCount = plains.size();
        size_t smallest = plainCount > 0 ? plains.front().Size : 0;
        size_t smallestMethod = smallest;
        for (const cPlain& p : plains) {
            smallest = std::min(smallest, p.Size);
            if (!p.Rebuilt) smallestMethod = std::min(smallestMethod, p.Size);
        }
        std::vector<size_t> searched;
        for (size_t i = 0; i < plainCount; ++i) {
            if (double(plains[i].Size) > double(smallest) * kMaxEncodeMargin) continue;
            bool duplicate = false;
            for (size_t j = 0; j < i && !duplicate; ++j)
                duplicate = plains[j].Size == plains[i].Size && plains[j].Hash == plains[i].Hash;
            if (duplicate) continue;
            if (plains[i].Rebuilt && plains[i].Size > smallestMethod) continue;
            searched.push_back(i);
        }
        // Documents whose plain encodings are within a hair of each other
        // differ in little but colour order and transparent index, which
        // the rebuilt one has chosen for the searching encoder: it gets the
        // full search (or the smallest, when there is no rebuilt one).
        // Otherwise a quick searching encoding of each tells which one gets
        // it (the smallest, the first of equals); the quick results stay
        // candidates themselves, and what the quick encoding of the
        // document chosen found per frame is handed to its full encoding.
        size_t fullFor = plainCount;
        if (!searched.empty()) {
            size_t low = plains[searched.front()].Size, high = low;
            for (const size_t i : searched) {
                low = std::min(low, plains[i].Size);
                high = std::max(high, plains[i].Size);
            }
            if (searched.size() == 1 || double(high) <= double(low) * kMaxAlikeMargin) {
                fullFor = searched.front();
                for (const size_t i : searched)
                    if (plains[i].Rebuilt || (!plains[fullFor].Rebuilt && plains[i].Size < plains[fullFor].Size))
                        fullFor = i;
                searched.clear();
            }
        }
        Progress.Begin("searching encodings", kSearchWeight, int(searched.size()) + 1);
        maxOptions.Progress = &Progress;
        cMaxLZWOptions quickOptions = maxOptions;
        quickOptions.Quick = true;
        // The quick encodings, the document in memory first; each keeps
        // its place among the candidates.
        std::vector<size_t> quickOrder(searched.size());
        for (size_t k = 0; k < searched.size(); ++k) quickOrder[k] = k;
        std::stable_partition(quickOrder.begin(), quickOrder.end(), [&](size_t k) { return searched[k] == current; });
        const size_t quickBase = madeCount;
        madeCount += searched.size();
        size_t quickest = 0, quickestAt = 0;
        cMaxLZWMemo memo, trialMemo;
        for (const size_t k : quickOrder) {
            const size_t i = searched[k];
            const cGIF* d = documentOf(i);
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
            candidates.push_back({carry(std::move(packed)), int16_t(plains[i].Method), plains[i].Rebuilt, false, quickBase + k});
        }
        trialMemo = {};
        if (fullFor < plainCount) {
            if (const cGIF* d = documentOf(fullFor)) {
                // Most often a little smaller than the plain encoding: made
                // in place, without the copies of a growing buffer.
                std::vector<uint8_t> packed;
                packed.reserve(plains[fullFor].Size + plains[fullFor].Size / 8);
                cMaxLZWOptions fullOptions = maxOptions;
                fullOptions.Memo = &memo;
                if (d->SaveToStream(packed, 1, d->FramesCount(), 0, &fullOptions))
                    add(std::move(packed), plains[fullFor].Method, plains[fullFor].Rebuilt);
            }
        }
        doc.Destroy();
    }
    // The lossy mode adds the animation rebuilt within its bound.
    const bool lossy = options_.LossyBound > 0;
    if (lossy) {
        std::vector<uint8_t> bytes = LossyCandidate(original);
        if (!bytes.empty()) add(std::move(bytes), FrameDifferencing, true, true);
    }
    // Comments that are to go: the file itself without them is a result
    // too, smaller even where no method makes the file smaller.
    if (options_.Optimize.RemoveComments) {
        std::vector<uint8_t> bare = WithoutComments(original);
        if (bare.size() < original.size()) add(std::move(bare), MinimumBoundingRectangle, false);
    }
    // Smallest first; on equal sizes the earlier candidate (the minimum
    // bounding rectangle one, the fixed encoding) stays first.
    std::sort(candidates.begin(), candidates.end(), before);

    // Which candidate is kept. Without verification, or with one method,
    // the smallest; with "Use maximum compression" and verification, the
    // smallest that plays the same, trying them in order of size.
    // Both files are played as they are read, frame by frame, so that
    // checking takes little memory beside the pictures compared.
    bool verifying = false;
    auto verify = [&](const std::vector<uint8_t>& bytes, std::string& detail) -> cPlaybackComparison::eResult {
        if (!verifying) Progress.Begin("verifying", kVerifyWeight);
        verifying = true;
        cPlaybackComparison same = ComparePlaybackOfFiles(original, bytes, kVerifyMaxPixels, &Progress);
        detail = std::move(same.Detail);
        return same.Result;
    };
    // A lossy candidate is checked against its bound instead.
    auto verifyCandidate = [&](const cCandidate& c, std::string& detail) -> cPlaybackComparison::eResult {
        if (!c.Lossy) return verify(c.Bytes, detail);
        cPlaybackComparison within =
            ComparePlaybackOfFilesWithin(original, c.Bytes, options_.LossyBound, kVerifyMaxPixels);
        detail = std::move(within.Detail);
        return within.Result;
    };
    // A rebuilt document is not an edit of the file's own frames: even when
    // results are not verified, it is kept only when it plays the same.
    if ((maximum || lossy) && !options_.Verify) {
        while (candidates.size() > 1 && candidates.front().Rebuilt) {
            std::string detail;
            if (candidates.front().Bytes.size() < original.size() &&
                verifyCandidate(candidates.front(), detail) == cPlaybackComparison::eResult::Same)
                break;
            candidates.erase(candidates.begin());
        }
    }
    bool skipped = true;
    if (!options_.Verify || !(maximum || lossy)) {
        chosen = std::move(candidates.front().Bytes);
        r.Method = candidates.front().Method;
        skipped = chosen.size() >= original.size();
        r.Lossy = candidates.front().Lossy && !skipped;
        if (!skipped && options_.Verify) {
            std::string detail;
            const auto same = verify(chosen, detail);
            if (same == cPlaybackComparison::eResult::Different) return fail(eError::Differs, detail);
            if (same == cPlaybackComparison::eResult::TooLarge) return fail(eError::TooLargeToVerify, detail);
        }
        r.OptimizedSize = chosen.size();
    } else {
        std::string firstDetail;
        bool anySame = false;
        for (cCandidate& c : candidates) {
            if (c.Bytes.size() >= original.size()) break;
            std::string detail;
            const auto same = verifyCandidate(c, detail);
            if (same == cPlaybackComparison::eResult::TooLarge) return fail(eError::TooLargeToVerify, detail);
            if (same == cPlaybackComparison::eResult::Same) {
                chosen = std::move(c.Bytes);
                r.Method = c.Method;
                r.Lossy = c.Lossy;
                skipped = false;
                anySame = true;
                break;
            }
            if (firstDetail.empty()) firstDetail = detail;
        }
        if (!anySame) {
            // Every smaller candidate plays differently: that is a failure
            // as with the other methods; none smaller is a skip.
            if (!firstDetail.empty()) return fail(eError::Differs, firstDetail);
            r.Method = candidates.front().Method;
            r.OptimizedSize = candidates.front().Bytes.size();
        } else {
            r.OptimizedSize = chosen.size();
        }
    }

    // A result of the lossy mode that plays exactly as the original (every
    // pixel within the bound happened to stay) is no lossy result.
    if (r.Lossy && !skipped &&
        ComparePlaybackOfFiles(original, chosen, kVerifyMaxPixels).Result == cPlaybackComparison::eResult::Same)
        r.Lossy = false;
    // The last moment a cancel stops the file: writing is never stopped.
    Progress.CheckStop();
    r.Outcome = skipped ? eFileOutcome::Skipped : eFileOutcome::Optimized;
    return r;
}

cFileResult cBatchRun::OptimizeBytes(std::span<const uint8_t> Original, std::vector<uint8_t>& Result,
                                     iProgress* Progress) const {
    Result.clear();
    cProgress own;
    iProgress& outer = Progress ? *Progress : own;
    cFileResult r = Guarded([&] {
        cFileResult decided;
        decided.OriginalSize = Original.size();
        decided.OriginalSizeKnown = true;
        // The bytes alone must fit the budget; then what decoding them
        // takes, as for a file of a run.
        cMemoryBudget budget(options_.MemoryBudget > 0 ? options_.MemoryBudget : cMemoryBudget::DefaultTotal());
        cMemoryBudget::Lease memory;
        if (const uint64_t need = std::max<uint64_t>(MemoryNeed(Original), Original.size());
            !memory.Take(budget, need)) {
            return Failed(decided, eError::TooLarge, MemoryNeedDetail(need, budget.Total()));
        }
        return Choose(Original, outer, decided, Result);
    });
    r.OriginalSize = Original.size();
    r.OriginalSizeKnown = true;
    if (r.Outcome != eFileOutcome::Optimized) Result.clear();
    return r;
}

cFileResult cBatchRun::Process(const cBatchFile& File, const cPlan& Plan, iProgress& Outer,
                               cMemoryBudget& Budget, std::unique_ptr<cPendingWrite>& Pending,
                               cFileResult& r) const {
    // The file's indicator starts from nothing, also for a file refused
    // before its work begins.
    Outer.Max(1000);
    Outer.Value(0);
    r = {};
    r.Outcome = eFileOutcome::Failed;
    // A failure of the kind Failure, shown by its text or by the more
    // particular Reason.
    auto failAs = [&r](eError Failure, std::string Reason, std::string Detail = {}) {
        return FailedAs(r, Failure, std::move(Reason), std::move(Detail));
    };
    auto fail = [&r](eError Failure, std::string Detail = {}) { return Failed(r, Failure, std::move(Detail)); };
    // The file as it is before it is read: replacing it later is allowed
    // only while it is still this file, unchanged.
    // A name that is a link to a file is left alone unless links are
    // followed; then it stands for that file, which is read and replaced
    // under its own name in its own folder (the link stays a link), and a
    // link that appears there meanwhile is never followed.
    fs::path input = File.Input;
    if (Plan.RefusedAs == eError::SymbolicLink) return failAs(Plan.RefusedAs, Plan.Refused);
    if (std::error_code ec; fs::is_symlink(input, ec)) {
        if (!options_.FollowLinks) return fail(eError::SymbolicLink);
        const fs::path resolved = fs::canonical(input, ec);
        if (ec) return fail(eError::CannotRead, "cannot follow the link: " + ec.message());
        input = resolved;
    }
    // The original's folder, open from here on: the file is read from it
    // and replaced in it. A folder that a scan listed must still be the one
    // its path leads to.
    const fs::path folder = input.parent_path().empty() ? fs::path(".") : input.parent_path();
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct cCloser {
        int fd;
        ~cCloser() {
            if (fd >= 0) ::close(fd);
        }
    } closer{folderFd};
    struct stat folderStat {};
    const bool folderOpen = folderFd >= 0 && ::fstat(folderFd, &folderStat) == 0;
    if (File.FolderKnown && input == File.Input &&
        (!folderOpen || uint64_t(folderStat.st_dev) != File.FolderDevice ||
         uint64_t(folderStat.st_ino) != File.FolderInode))
        return fail(eError::Changed, "its folder is no longer the one listed");
    cFileStamp stamp;
    const cStatus stamped = StampOf(input, stamp);
    // Only a regular file has a size to show (a device says 0).
    if (stamped && stamp.Regular) {
        r.OriginalSize = stamp.Size;
        r.OriginalSizeKnown = true;
    }
    if (!Plan.Refused.empty()) return failAs(Plan.RefusedAs, Plan.Refused);
    if (!stamped) return fail(eError::CannotRead, stamped.Text());
    const bool replaces = Plan.Target.empty();
    if (replaces && (stamp.Mode & S_IWUSR) == 0) return fail(eError::ReadOnly);
    if (replaces && stamp.Links > 1) return fail(eError::HardLinks);

    // The original is read into memory (another program may shorten the
    // file at any time); anything but a regular file is refused without
    // reading it. Replacing it later is allowed only while it is still the
    // file opened here, with the same bytes.
    cInputFile in;
    if (const cStatus opened = in.Open(input); !opened) return fail(eError::CannotRead, opened.Text());
    if (const cStatus examined = StampOf(in.Descriptor(), stamp); !examined)
        return fail(eError::CannotRead, examined.Text());
    // What was opened is the file of that name in the folder held open.
    if (struct stat there {}; folderOpen && (::fstatat(folderFd, input.filename().c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
                                             uint64_t(there.st_dev) != stamp.Device || uint64_t(there.st_ino) != stamp.Inode))
        return fail(eError::Changed, "its folder is no longer the one it was found in");
    // Its bytes alone are more than the budget: refused unread.
    if (in.Size() > Budget.Total())
        return fail(eError::TooLarge, "it needs at least " + std::to_string((in.Size() + (1 << 20) - 1) >> 20) +
                                         " MB, the budget is " + std::to_string(Budget.Total() >> 20) + " MB");
    if (const cStatus read = in.Read(); !read) {
        if (read.Code() == eError::ChangedWhileRead) return fail(eError::Changed, read.Text());
        return fail(eError::CannotRead, read.Text());
    }
    const std::span<const uint8_t> original = in.Bytes();
    r.OriginalSize = original.size();

    // The file's memory is taken from the run's budget before anything is
    // decoded, from the sizes it declares.
    auto memory = std::make_unique<cMemoryBudget::Lease>();
    if (const uint64_t need = MemoryNeed(original); !memory->Take(Budget, need))
        return fail(eError::TooLarge, MemoryNeedDetail(need, Budget.Total()));

    std::vector<uint8_t> chosen;
    if (Choose(original, Outer, r, chosen).Outcome == eFileOutcome::Failed) return r;
    const bool skipped = r.Outcome == eFileOutcome::Skipped;
    const bool writes = !options_.DryRun && (!skipped || (replaces && !Plan.Backup.empty()));
    if (!writes) return r;
    // From here on the file holds only the bytes its writes need.
    if (skipped) chosen = {};
    memory->Keep(uint64_t(original.size()) + uint64_t(chosen.size()));
    Pending.reset(new cPendingWrite{r, input, stamp, std::move(in), std::move(chosen), skipped, std::move(memory), Plan});
    if (folderOpen) {
        Pending->FolderFd = folderFd;
        closer.fd = -1;
    }
    return r;
}

cFileResult cBatchRun::WriteResult(cPendingWrite& Pending, const cPlan& Plan, cTemporarySweep& Sweep) const {
    cFileResult& r = Pending.Result;
    auto fail = [&r](eError Failure, std::string Detail = {}) { return Failed(r, Failure, std::move(Detail)); };
    const fs::path& input = Pending.Input;
    const cFileStamp& stamp = Pending.Stamp;
    const std::span<const uint8_t> original = Pending.Original.Bytes();
    const std::vector<uint8_t>& chosen = Pending.Chosen;
    const bool skipped = Pending.Skipped;
    const bool replaces = Plan.Target.empty();
    // Leftovers of ended runs are swept only from folders written in, each
    // opened as its write opens it.
    if (replaces && !skipped) {
        if (Pending.FolderFd >= 0)
            Sweep.Folder(Pending.FolderFd);
        else
            Sweep.Folder(input.parent_path(), input.parent_path());
    }
    if (replaces) {
        // The backup is complete and on disk before the original is
        // touched; the original is then replaced in one step, and only
        // if no other program has changed it meanwhile, made it
        // read-only or given it another name.
        if (!Plan.Backup.empty()) {
            if (MakeFolders(options_.BackupFolder, Plan.Backup))
                Sweep.Folder(options_.BackupFolder, Plan.Backup.parent_path());
            if (const cStatus backup = Backup(Plan.Backup, input, original, stamp, skipped, r.Note, Pending.Flushes);
                !backup) {
                if (backup.Code() == eError::TargetIsLink) return fail(eError::TargetIsLink);
                return fail(eError::CannotBackup, backup.Text());
            }
        }
        if (!skipped) {
            cWriteOptions o;
            o.Expected = stamp;
            o.ExpectedBytes = original;
            o.RefuseReadOnly = true;
            o.RefuseHardLinks = true;
            o.FolderFlushes = Pending.Flushes;
            o.FolderFd = Pending.FolderFd;
            cWriteNote note;
            if (const cStatus written = Write(input, chosen, o, &note); !written) {
                switch (written.Code()) {
                    // The report names the file: the detail says only what
                    // became of it.
                    case eError::Changed: return fail(eError::Changed);
                    case eError::TargetIsLink: return fail(eError::Changed, "it is now a symbolic link");
                    case eError::NotRegular: return fail(eError::Changed, "it is no longer a regular file");
                    case eError::ReadOnly: return fail(eError::ReadOnly);
                    case eError::HardLinks: return fail(eError::HardLinks);
                    default: return fail(eError::CannotReplace, AboutTheFile(written.Text(), input));
                }
            }
            AddNote(r, note);
        }
    } else if (!skipped) {
        if (const cStatus made = MakeFolders(options_.TargetFolder, Plan.Target); !made)
            return fail(eError::CannotWriteResult, made.Text());
        Sweep.Folder(options_.TargetFolder, Plan.Target.parent_path());
        cWriteOptions o;
        o.NewFileMode = stamp.Mode;
        o.AttributesFrom = input;
        o.FolderFlushes = Pending.Flushes;
        o.NoLinksBelow = options_.TargetFolder;
        cWriteNote note;
        if (const cStatus written = Write(Plan.Target, chosen, o, &note); !written) {
            if (written.Code() == eError::TargetIsLink) return fail(eError::TargetIsLink);
            return fail(eError::CannotWriteResult, written.Text());
        }
        AddNote(r, note);
    }
    return r;
}

}  // namespace zopra
