#include "cBatchRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "AtomicFile.h"
#include "CopyDocument.h"
#include "cGIFPixelChoices.h"
#include "GIFMeasure.h"
#include "MemoryNeed.h"
#include "cInputFile.h"
#include "mCanvasRebuild.h"
#include "cFileDecision.h"
#include "cRunState.h"
#include "cWritePool.h"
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

// What a successful write said beside: a note for the report.
void AddNote(cFileResult& Result, const cWriteNote& Note) {
    if (Note.Text.empty()) return;
    Result.Note += (Result.Note.empty() ? "" : "; ") + Note.Text;
    if (Note.NotFlushed) Result.NoteIsError = true;
}

// What the pipeline keeps per frame while it works (rectangles, flags).
constexpr uint64_t kPassBytesPerFrame = 64;
// The largest screen area a verification plays.
constexpr uint64_t kVerifyMaxPixels = cFileDecision::kVerifyMaxPixels;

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

struct cBatchRun::cPendingWrite : cWritePool::iJob {
    ~cPendingWrite() override {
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
    // With a state: the file's key in a record file, and the hash of its bytes.
    std::string StateKey;
    uint64_t Hash = 0;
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
                             held * result + std::max(m.BitmapBytes / 16, cMaxSearch::kKeptCandidateBytes);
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

std::vector<eError> cBatchRun::Refusals(const iBatchFiles& Files) const {
    // Only why a file is refused is kept; its paths are made again at its
    // turn.
    const size_t count = Files.Count();
    std::vector<eError> refused(count, eError::None);
    cFileIds ids;
    std::vector<cFileId> inputKeys(count);
    std::vector<std::pair<cFileId, size_t>> inputs;
    inputs.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const fs::path input = Files.At(i).Input;
        // A link to a file is left alone unless links are followed: it may
        // lead anywhere. It is then no name of the file it leads to, so that
        // the file itself still runs.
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
    if (options_.TargetFolder.empty() && options_.BackupFolder.empty()) return refused;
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
    return refused;
}

cFileResult cBatchRun::ProcessGuarded(const iBatchFiles& Files, size_t Index, eError Refused, iProgress* Progress,
                                      cMemoryBudget& Budget, std::unique_ptr<cPendingWrite>& Pending) const {
    cProgress own;
    // What Process found of the file before anything it threw (its size),
    // for the report of a file that ran out of memory.
    cFileResult known;
    // The pictures compared are the file's own memory: they go with it, so
    // that what a file holds is what the budget gave.
    cFileResult result = Guarded([&] {
        const cBatchFile file = Files.At(Index);
        return Process(file, PlanFor(file, Refused), Progress ? *Progress : own, Budget, Pending, known);
    });
    if (!result.OriginalSizeKnown && known.OriginalSizeKnown) {
        result.OriginalSize = known.OriginalSize;
        result.OriginalSizeKnown = true;
    }
    return result;
}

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
        // Nothing is written: every file fails with the message.
        cFileResult r;
        FailedAs(r, eError::FolderUnusable, invalid);
        if (Results) {
            for (auto& each : *Results) each = r;
        } else {
            for (size_t i = 0; i < count; ++i) observe([&] { Observer->FileFinished(i, r, 0); });
        }
        return;
    }

    // What earlier runs left, read once; this run's entries are kept once
    // every write has ended.
    if (options_.State) options_.State->Begin(options_);
    // Settle every path first, so that no file is ever written onto itself
    // or onto another file of the run, whatever the spelling of the folders.
    const std::vector<eError> refused = Refusals(Files);
    const size_t jobs = std::clamp<size_t>(size_t(std::max(options_.Jobs, 1)), 1, count);
    // One budget for the files under way at the same time.
    cMemoryBudget budget(options_.MemoryBudget > 0 ? options_.MemoryBudget : cMemoryBudget::DefaultTotal());
    std::mutex lock;
    size_t next = 0;
    bool cancelled = false;
    cTemporarySweep sweep(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count());
    // Whether a stop was asked for, with lock held: once asked, no further
    // file starts and no further write begins.
    auto stopAsked = [&] {
        observe([&] {
            const cStopToken* token = Observer->StopToken();
            cancelled = cancelled || (token && token->Requested());
        });
        return cancelled;
    };
    // A file's result is recorded and told once the file is done with.
    auto finish = [&](size_t i, cFileResult result) {
        std::lock_guard<std::mutex> guard(lock);
        savedTotal_ += result.SavedBytes();
        const cFileResult& kept = Results ? ((*Results)[i] = std::move(result)) : result;
        observe([&] { Observer->FileFinished(i, kept, savedTotal_); });
    };

    // The writes, done beside the workers (see cWritePool). Each keeps the
    // order of its own steps (the backup on disk first, the result on disk
    // before its rename, the last look at the original just before it); a
    // file is told as finished once its writes have ended, and the run ends
    // when all have.
    cWritePool writes(options_.DryRun ? 0 : std::min(count, kWriteThreads),
                      [&](size_t i, cWritePool::iJob& Job, cFolderFlushes& Flushes) {
                          auto& pending = static_cast<cPendingWrite&>(Job);
                          pending.Flushes = &Flushes;
                          // A write not yet begun when a stop is asked for is
                          // not begun: the file stays as it was. One begun is
                          // never stopped.
                          bool stop = false;
                          {
                              std::lock_guard<std::mutex> guard(lock);
                              stop = stopAsked();
                          }
                          cFileResult result;
                          if (stop)
                              result.Reason = ErrorText(eError::Cancelled);
                          else
                              result = Guarded([&] { return WriteResult(pending, pending.Plan, sweep); });
                          finish(i, std::move(result));
                      });

    auto worker = [&] {
        for (;;) {
            size_t i = 0;
            iProgress* progress = nullptr;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (stopAsked() || next >= count) return;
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
            std::unique_ptr<cPendingWrite> pending;
            cFileResult result = ProcessGuarded(Files, i, refused[i], progress, budget, pending);
            if (pending)
                writes.Add(i, std::move(pending));
            else
                finish(i, std::move(result));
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
    writes.Finish();
    if (options_.State && !options_.DryRun) options_.State->End();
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

cFileResult cBatchRun::Decide(std::span<const uint8_t> Original, cMemoryBudget& Budget, cMemoryBudget::Lease& Memory,
                              uint64_t AtLeast, iProgress& Progress, cFileResult& R,
                              std::vector<uint8_t>& Chosen) const {
    if (const uint64_t need = std::max<uint64_t>(MemoryNeed(Original), AtLeast); !Memory.Take(Budget, need))
        return Failed(R, eError::TooLarge, MemoryNeedDetail(need, Budget.Total()));
    return cFileDecision(options_, pipeline_, Original, Progress, R).Choose(Chosen);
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
        return Decide(Original, budget, memory, Original.size(), outer, decided, Result);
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
    // What the writes will need is gathered as the steps find it.
    auto file = std::make_unique<cPendingWrite>();
    if (!Examine(File, Plan, *file, r) || !ReadOriginal(*file, Budget, r)) return r;
    const std::span<const uint8_t> original = file->Original.Bytes();
    r.OriginalSize = original.size();
    if (options_.State && Unchanged(*file, Plan, r)) return r;

    // The file's memory is taken from the run's budget before anything is
    // decoded, from the sizes it declares.
    file->Memory = std::make_unique<cMemoryBudget::Lease>();
    if (Decide(original, Budget, *file->Memory, 0, Outer, r, file->Chosen).Outcome == eFileOutcome::Failed) return r;
    const bool skipped = r.Outcome == eFileOutcome::Skipped;
    const bool writes = !options_.DryRun && (!skipped || (Plan.Target.empty() && !Plan.Backup.empty()));
    if (!writes) {
        if (skipped && !options_.DryRun && options_.State) Remember(*file, false);
        return r;
    }
    // From here on the file holds only the bytes its writes need.
    if (skipped) file->Chosen = {};
    file->Memory->Keep(uint64_t(original.size()) + uint64_t(file->Chosen.size()));
    file->Result = r;
    file->Skipped = skipped;
    file->Plan = Plan;
    Pending = std::move(file);
    return r;
}

bool cBatchRun::Examine(const cBatchFile& File, const cPlan& Plan, cPendingWrite& Found, cFileResult& r) const {
    // A failure of the kind Failure, shown by its text or by the more
    // particular Reason.
    auto failAs = [&r](eError Failure, std::string Reason, std::string Detail = {}) {
        FailedAs(r, Failure, std::move(Reason), std::move(Detail));
        return false;
    };
    auto fail = [&r](eError Failure, std::string Detail = {}) {
        Failed(r, Failure, std::move(Detail));
        return false;
    };
    // The file as it is before it is read: replacing it later is allowed
    // only while it is still this file, unchanged.
    // A name that is a link to a file is left alone unless links are
    // followed; then it stands for that file, which is read and replaced
    // under its own name in its own folder (the link stays a link), and a
    // link that appears there meanwhile is never followed.
    fs::path& input = Found.Input;
    input = File.Input;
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
    Found.FolderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat folderStat {};
    if (Found.FolderFd >= 0 && ::fstat(Found.FolderFd, &folderStat) != 0) {
        ::close(Found.FolderFd);
        Found.FolderFd = -1;
    }
    if (File.FolderKnown && input == File.Input &&
        (Found.FolderFd < 0 || uint64_t(folderStat.st_dev) != File.FolderDevice ||
         uint64_t(folderStat.st_ino) != File.FolderInode))
        return fail(eError::Changed, "its folder is no longer the one listed");
    cFileStamp& stamp = Found.Stamp;
    const cStatus stamped = StampOf(input, stamp);
    // Only a regular file has a size to show (a device says 0).
    if (stamped && stamp.Regular) {
        r.OriginalSize = stamp.Size;
        r.OriginalSizeKnown = true;
    }
    if (!Plan.Refused.empty()) return failAs(Plan.RefusedAs, Plan.Refused);
    if (!stamped) return fail(eError::CannotRead, stamped.Text());
    const bool replaces = Plan.Target.empty();
    // A folder or a device by the name is said as what it is (its link
    // count would otherwise read as other names).
    if (!stamp.Regular) return fail(eError::NotRegular);
    if (replaces && (stamp.Mode & S_IWUSR) == 0) return fail(eError::ReadOnly);
    if (replaces && stamp.Links > 1) return fail(eError::HardLinks);
    return true;
}

bool cBatchRun::ReadOriginal(cPendingWrite& Found, const cMemoryBudget& Budget, cFileResult& r) const {
    auto fail = [&r](eError Failure, std::string Detail = {}) {
        Failed(r, Failure, std::move(Detail));
        return false;
    };
    // The original is read into memory (another program may shorten the
    // file at any time); anything but a regular file is refused without
    // reading it. Replacing it later is allowed only while it is still the
    // file opened here, with the same bytes.
    cInputFile& in = Found.Original;
    const fs::path& input = Found.Input;
    const cFileStamp& stamp = Found.Stamp;
    if (const cStatus opened = in.Open(input); !opened) {
        // A FIFO, a device or a folder by a GIF's name is said as what it is.
        if (opened.Code() == eError::NotRegular) return fail(eError::NotRegular, opened.Text());
        return fail(eError::CannotRead, opened.Text());
    }
    if (const cStatus examined = StampOf(in.Descriptor(), Found.Stamp); !examined)
        return fail(eError::CannotRead, examined.Text());
    // What was opened is the file of that name in the folder held open.
    if (struct stat there {}; Found.FolderFd >= 0 &&
                              (::fstatat(Found.FolderFd, input.filename().c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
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
    return true;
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
            if (options_.State && options_.State->Store() == eStateStore::Attribute) {
                // The entry comes with the result in the one rename.
                Pending.Hash = cRunState::ContentHash(chosen);
                o.SetAttributes.emplace_back(cRunState::kAttributeName,
                                             options_.State->AttributeValue(chosen.size(), Pending.Hash, true));
            }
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
            if (options_.State && note.AttributeErrno != 0) options_.State->AttributeFailed(note.AttributeErrno);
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
    if (options_.State) Remember(Pending, !skipped);
    return r;
}

bool cBatchRun::Unchanged(cPendingWrite& Found, const cPlan& Plan, cFileResult& r) const {
    cRunState& state = *options_.State;
    const std::span<const uint8_t> bytes = Found.Original.Bytes();
    Found.Hash = cRunState::ContentHash(bytes);
    if (state.Store() == eStateStore::RecordFile) Found.StateKey = cRunState::KeyOf(Found.Input);
    bool optimized = false;
    if (!state.Unchanged(Found.StateKey, Found.Original.Descriptor(), bytes.size(), Found.Hash, &optimized))
        return false;
    // A result written into the target folder that is gone since is made
    // again.
    if (optimized && !Plan.Target.empty()) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(Plan.Target, ec))) return false;
    }
    r.Outcome = eFileOutcome::Skipped;
    r.OptimizedSize = bytes.size();
    r.Reason = "unchanged since the last run";
    return true;
}

void cBatchRun::Remember(cPendingWrite& Done, bool Optimized) const {
    cRunState& state = *options_.State;
    const bool replaced = Optimized && options_.TargetFolder.empty();
    if (!replaced) {
        // The original stays as it was read: the entry goes on it, through
        // the descriptor it was read from.
        state.Remember(Done.StateKey, Done.Original.Descriptor(), Done.Original.Bytes().size(), Done.Hash,
                       Optimized);
    } else if (state.Store() == eStateStore::RecordFile) {
        // The attribute came with the result; the record file learns of it.
        state.Remember(Done.StateKey, -1, Done.Chosen.size(), cRunState::ContentHash(Done.Chosen), true);
    }
}

}  // namespace zopra
