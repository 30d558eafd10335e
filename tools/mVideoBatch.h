// The converter's work on one video, apart from its window so that it can
// run on a worker thread: reading a video into a new document and, for a
// batch, making the top-left pixel's colour transparent and saving the GIF.
// Also which files of a folder a batch converts and what it names them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Progress.h"
#include "cGIF.h"
#include "mVideoConvert.h"

namespace zopra {

struct VideoJob {
    std::filesystem::path Source;
    // Empty: only read the video. Otherwise the GIF to write, with every
    // frame's delay OutputDelay (0: each frame keeps the delay the video's
    // timing gives it) and, when OutputTransparent, the colour of the last
    // frame's top-left pixel transparent in every frame.
    std::filesystem::path Output;
    uint16_t OutputDelay = 0;
    bool OutputTransparent = false;
    // The palette the frames are read onto and the GIF is saved for.
    eVideoPalette Palette = eVideoPalette::Halftone;
};

struct VideoJobResult {
    std::shared_ptr<cGIF> Gif;  // the document read (also after a failed save)
    bool Loaded = false;
    std::string LoadError;
    bool Saved = false;
    std::string SaveError;
    uint8_t PickedIndex = 0;  // the colour made transparent by a batch (0 when none is)
};

// Runs the job; every failure ends up in the result, and a stop asked for
// through Progress's token ends it between frames ("cancelled", nothing
// saved). Progress follows the reading, then the transparency pass.
VideoJobResult RunVideoJob(const VideoJob& Job, iProgress& Progress);

// The extensions (lower case, with the dot, the common ones first) of the
// video files the converter offers to load and a batch converts: the
// containers FFmpeg reads that hold video.
const std::vector<std::string>& VideoExtensions();

// True for the names a batch converts: ending in one of VideoExtensions in
// any letter case.
bool IsBatchVideoName(const std::string& Name);

// The names of the regular files (or links to them) in Folder that a batch
// converts, sorted by name. Unreadable folders give no names.
std::vector<std::string> BatchVideoNames(const std::filesystem::path& Folder);

// The question asked before a batch starts: how many videos of which
// folder become GIF files in which folder.
std::string BatchQuestion(size_t Videos, const std::filesystem::path& Source, const std::filesystem::path& Target);

enum class eBatchAnswer { Start, OtherFolder, Cancel };

// Asks Ask the BatchQuestion until the user starts the batch or gives up;
// at OtherFolder, ChooseFolder (given the folder so far) names another
// output folder (an empty path keeps the one before) and the question is
// asked again with it. The output folder to write into, or nothing when
// the user cancelled.
std::optional<std::filesystem::path> ConfirmBatch(
    size_t Videos, const std::filesystem::path& Source, std::filesystem::path Target,
    const std::function<eBatchAnswer(const std::string& Question)>& Ask,
    const std::function<std::filesystem::path(const std::filesystem::path& Folder)>& ChooseFolder);

// How a batch ended: the videos converted, those that failed (one line
// each, with the reason) and those cancelled (stopped, or not begun).
struct cBatchTally {
    size_t Videos = 0;
    size_t Converted = 0;
    std::vector<std::string> Failures;
    size_t Cancelled = 0;
};

// The summary after a batch: "C of N videos converted, F failed, K
// cancelled:" (each part only when it counts something, the colon only
// before a list), then the failures, the first Shown of them.
std::string BatchSummary(const cBatchTally& Tally, size_t Shown = 15);

// The GIF a batch writes for the video Name into TargetFolder: its name with
// the extension replaced by ".gif", or with ".gif" added when an earlier
// video of the same batch already took that name (clip.avi and clip.mp4
// give clip.gif and clip.mp4.gif). Taken collects the names given out.
std::filesystem::path BatchOutputPath(const std::filesystem::path& TargetFolder, const std::string& Name,
                                      std::set<std::string>& Taken);

}  // namespace zopra
