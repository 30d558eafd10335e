/*
 * Turns one video into a GIF document and, if an output is named, a saved file; it also picks a
 * batch's videos, asks before starting and sums up the outcome. BatchVideoNames lists a folder
 * through IsBatchVideoName, and BatchOutputPath names each result, so its Taken set must be
 * carried from one video of a batch to the next. RunVideoJob reports through the fields of its
 * result, filled stage by stage: reading, transparency, saving. The questions and folder choices
 * go through callbacks.
 */
#include "mVideoBatch.h"

#include "AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <new>

#include "mDither8bpp.h"
#include "mGIFExt.h"

namespace zopra {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes of non-ASCII names can be where char is signed.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

VideoJobResult RunVideoJob(const VideoJob& Job, iProgress& Progress) {
    VideoJobResult r;
    try {
        r.Gif = std::make_shared<cGIF>();
        cVideoLoadOptions load;
        load.Palette = Job.Palette;
        // A delay of the job's own replaces the video's timing: every frame shows.
        load.EveryFrame = Job.OutputDelay != 0;
        const cStatus loaded = LoadVideo(Job.Source, *r.Gif, Progress, load);
        r.Loaded = bool(loaded);
        if (!r.Loaded) {
            r.Gif.reset();
            r.LoadError = loaded.Text();
            return r;
        }
        // A job that only reads ends here with Saved false and SaveError empty, so Saved alone
        // doesn't mean that a save failed.
        if (Job.Output.empty()) return r;
        cGIF& gif = *r.Gif;
        // Frames are numbered from 1, so the count is also the last frame's number.
        const int16_t count = gif.FramesCount();
        if (Job.OutputTransparent) {
            // The colour at the top-left corner of the first frame's place,
            // as the last frame shows it: in videos mostly a background.
            r.PickedIndex = PixelIndexAt(gif.FrameDIBXOR(count), gif.FrameLeft(1), gif.FrameTop(1));
            // Has to run before SaveVideoGIF, which writes the frames as they stand then.
            SetFramesTransparency(gif, true, r.PickedIndex, Progress);
        }
        cWriteNote note;
        const cStatus saved = SaveVideoGIF(gif, Job.Output, 1, count, Job.OutputDelay, Job.Palette, &note);
        r.Saved = bool(saved);
        // After a successful save this holds the writer's note, so test Saved, not whether the
        // text is empty.
        r.SaveError = saved ? note.Text : saved.Text();
    } catch (const cStopped&) {
        // Stopped between frames: nothing was written.
        Progress.Value(0);
        // A stop during the transparency pass or the save also lands here, so a document already
        // read is dropped too.
        r.Gif.reset();
        r.Loaded = false;
        r.LoadError = "cancelled";
    } catch (const std::bad_alloc&) {
        // Loaded is set only after LoadVideo returns, so it tells which stage threw: a fully read
        // document is kept, a partly read one dropped.
        Progress.Value(0);
        (r.Loaded ? r.SaveError : r.LoadError) = "out of memory";
        if (!r.Loaded) r.Gif.reset();
    } catch (const std::exception& e) {
        Progress.Value(0);
        (r.Loaded ? r.SaveError : r.LoadError) = e.what();
        if (!r.Loaded) r.Gif.reset();
    }
    return r;
}

const std::vector<std::string>& VideoExtensions() {
    // Not .ts: in a folder it is more often TypeScript than a transport
    // stream.
    static const std::vector<std::string> kExtensions = {".avi", ".mp4", ".mkv", ".webm", ".mov", ".m4v",
                                                         ".mpg", ".mpeg", ".wmv", ".asf", ".flv", ".ogv",
                                                         ".3gp", ".mts", ".m2ts", ".vob"};
    return kExtensions;
}

bool IsBatchVideoName(const std::string& Name) {
    // extension() takes the part from the last dot: "Clip.MP4" gives ".mp4", while a file named
    // just ".avi" has no extension and is refused.
    const std::string ext = Lower(std::filesystem::path(Name).extension().string());
    const std::vector<std::string>& known = VideoExtensions();
    return std::find(known.begin(), known.end(), ext) != known.end();
}

std::vector<std::string> BatchVideoNames(const std::filesystem::path& Folder) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(Folder, ec), end;
    // With an error_code, an unreadable folder ends the loop instead of throwing; after an error
    // midway, the names found so far are still returned.
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!IsBatchVideoName(name)) continue;
        // Regular files only: a folder named x.avi is skipped, and a FIFO or
        // device would block or never end.
        std::error_code statEc;
        // statEc is separate from ec so that a failed query skips this entry without ending the
        // loop.
        if (!std::filesystem::is_regular_file(it->path(), statEc)) continue;
        names.push_back(std::move(name));
    }
    // Names equal but for case fall back to byte order, so the result doesn't depend on the
    // folder's listing order.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string la = Lower(a), lb = Lower(b);
        return la != lb ? la < lb : a < b;
    });
    return names;
}

std::string BatchQuestion(size_t Videos, const std::filesystem::path& Source, const std::filesystem::path& Target) {
    const std::string videos = Videos == 1 ? "the video" : "the " + std::to_string(Videos) + " videos";
    return "Convert " + videos + " of the folder\n    " + Source.string() + "\ninto GIF files in\n    " +
           Target.string() + "?\n\nGIF files of the same names there are replaced.";
}

std::optional<std::filesystem::path> ConfirmBatch(
    size_t Videos, const std::filesystem::path& Source, std::filesystem::path Target,
    const std::function<eBatchAnswer(const std::string& Question)>& Ask,
    const std::function<std::filesystem::path(const std::filesystem::path& Folder)>& ChooseFolder) {
    for (;;) {
        switch (Ask(BatchQuestion(Videos, Source, Target))) {
            case eBatchAnswer::Start:
                return Target;
            case eBatchAnswer::Cancel:
                return std::nullopt;
            case eBatchAnswer::OtherFolder:
                if (std::filesystem::path chosen = ChooseFolder(Target); !chosen.empty()) Target = std::move(chosen);
                // Leaves only the switch; the loop then asks again, naming the folder now in
                // Target.
                break;
        }
    }
}

std::string BatchSummary(const cBatchTally& Tally, size_t Shown) {
    std::string text = std::to_string(Tally.Converted) + " of " + std::to_string(Tally.Videos) + " video" +
                       (Tally.Videos == 1 ? "" : "s") + " converted";
    if (!Tally.Failures.empty()) text += ", " + std::to_string(Tally.Failures.size()) + " failed";
    if (Tally.Cancelled > 0) text += ", " + std::to_string(Tally.Cancelled) + " cancelled";
    // Without failures the line ends here. With 3 videos, 1 converted, 2 failed and Shown 1, the
    // text is "1 of 3 videos converted, 2 failed:", a blank line, the first failure and "... and 1
    // more."
    if (Tally.Failures.empty()) return text + ".";
    text += ":\n";
    for (size_t i = 0; i < Tally.Failures.size() && i < Shown; ++i) text += "\n" + Tally.Failures[i];
    if (Tally.Failures.size() > Shown) text += "\n... and " + std::to_string(Tally.Failures.size() - Shown) + " more.";
    return text;
}

std::filesystem::path BatchOutputPath(const std::filesystem::path& TargetFolder, const std::string& Name,
                                      std::set<std::string>& Taken) {
    std::string out = std::filesystem::path(Name).stem().string() + ".gif";
    // Names are compared in lower case, since a file system that ignores case would let one GIF
    // replace the other: after clip.avi, Clip.mp4 becomes Clip.mp4.gif.
    if (Taken.count(Lower(out))) out = Name + ".gif";
    Taken.insert(Lower(out));
    return TargetFolder / out;
}

}  // namespace zopra
