// Clips made by the ffmpeg program and their frame times as ffprobe reads
// them: an account of a video's timing apart from the reader under test.
#pragma once

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../TestSupport.h"
#include "cGIF.h"

namespace zopra::test {

// The program's path when it is on the PATH, else empty.
inline std::string FindProgram(const std::string& Name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / Name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// Frames of ffmpeg's test picture (32 x 24) at Rate frames a second ("15",
// "30000/1001") encoded with Codec into File; Filters (when not empty)
// retime the frames, each keeping the time they give it.
inline bool MakeLavfiClip(const std::filesystem::path& File, const std::string& Rate, int Frames,
                          const std::string& Codec, const std::string& Filters, std::string* Why = nullptr) {
    std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=" + Rate,
                                     "-frames:v", std::to_string(Frames)};
    if (!Filters.empty())
        args.insert(args.end(), {"-vf", Filters, "-fps_mode", "passthrough", "-enc_time_base", "1/1000"});
    args.insert(args.end(), {"-c:v", Codec, "-q:v", "2", File.string()});
    const ProgramRun r = RunProgram(FindProgram("ffmpeg"), args, {.mergeErr = true});
    if (r.exitCode != 0 && Why) *Why = r.out;
    return r.exitCode == 0;
}

// A clip's timing: when each frame starts, in milliseconds from the first,
// and when the last one ends.
struct ClipTimes {
    std::vector<double> StartsMs;
    double EndMs = 0;
};

// The times ffprobe reads: each frame's timestamp; the end of the stream
// by its stated start and duration, else the last frame's own duration.
inline ClipTimes ProbeTimes(const std::filesystem::path& File) {
    const std::string ffprobe = FindProgram("ffprobe");
    ClipTimes clip;
    const ProgramRun frames =
        RunProgram(ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                             "frame=best_effort_timestamp_time,pkt_duration_time", "-of", "csv=p=0", File.string()});
    std::stringstream lines(frames.out);
    std::string line;
    double first = 0, lastDuration = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        const double t = std::atof(line.c_str()) * 1000.0;
        if (clip.StartsMs.empty()) first = t;
        clip.StartsMs.push_back(t - first);
        const size_t comma = line.find(',');
        lastDuration = comma == std::string::npos ? 0 : std::atof(line.c_str() + comma + 1) * 1000.0;
    }
    const ProgramRun stream = RunProgram(ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                   "stream=start_time,duration", "-of", "csv=p=0", File.string()});
    const size_t comma = stream.out.find(',');
    const bool stated = comma != std::string::npos && stream.out.compare(comma + 1, 3, "N/A") != 0;
    if (stated)
        clip.EndMs = (std::atof(stream.out.c_str()) + std::atof(stream.out.c_str() + comma + 1)) * 1000.0 - first;
    else if (!clip.StartsMs.empty())
        clip.EndMs = clip.StartsMs.back() + lastDuration;
    return clip;
}

// Empty when the document's frames start and end as the clip's do, each
// within half a hundredth of a second; else what differs first.
inline std::string TimingMismatch(const cGIF& Gif, const ClipTimes& Clip) {
    if (size_t(Gif.FramesCount()) != Clip.StartsMs.size())
        return std::to_string(Gif.FramesCount()) + " frames, the clip has " + std::to_string(Clip.StartsMs.size());
    constexpr double kHalf = 5.0 + 1e-6;
    double start = 0;
    for (int16_t n = 1; n <= Gif.FramesCount(); ++n) {
        const double clip = Clip.StartsMs[size_t(n - 1)];
        if (std::abs(start - clip) > kHalf)
            return "frame " + std::to_string(n) + " starts at " + std::to_string(start) + " ms, in the clip at " +
                   std::to_string(clip) + " ms";
        start += Gif.FrameDelay(n) * 10.0;
    }
    if (std::abs(start - Clip.EndMs) > kHalf)
        return "the frames end at " + std::to_string(start) + " ms, the clip at " + std::to_string(Clip.EndMs) + " ms";
    return {};
}

// Empty when the document shows the clip as a GIF can at any rate: each
// frame starts within half a hundredth of the time of a frame of the clip,
// later ones of later frames; a frame of the clip is left out only when it
// would start less than 2 hundredths after the frame shown before it or
// before the end; and the frames end with the clip. Else what differs first.
inline std::string ShownTimingMismatch(const cGIF& Gif, const ClipTimes& Clip) {
    constexpr double kHalf = 5.0 + 1e-6;
    const auto hundredths = [](double ms) { return std::nearbyint(ms / 10.0); };
    double start = 0, shown = 0;  // of the frame and of the one shown before
    size_t clip = 0;
    for (int16_t n = 1; n <= Gif.FramesCount(); ++n, ++clip) {
        for (; clip < Clip.StartsMs.size() && std::abs(start - Clip.StartsMs[clip]) > kHalf; ++clip)
            if (n > 1 && hundredths(Clip.StartsMs[clip]) >= hundredths(shown) + 2 &&
                hundredths(Clip.StartsMs[clip]) <= hundredths(Clip.EndMs) - 2)
                return "frame " + std::to_string(clip + 1) + " of the clip, at " +
                       std::to_string(Clip.StartsMs[clip]) + " ms, is left out";
        if (clip == Clip.StartsMs.size())
            return "frame " + std::to_string(n) + " starts at " + std::to_string(start) +
                   " ms, when no frame of the clip does";
        shown = start;
        start += Gif.FrameDelay(n) * 10.0;
    }
    for (; clip < Clip.StartsMs.size(); ++clip)
        if (hundredths(Clip.StartsMs[clip]) >= hundredths(shown) + 2 &&
            hundredths(Clip.StartsMs[clip]) <= hundredths(Clip.EndMs) - 2)
            return "frame " + std::to_string(clip + 1) + " of the clip, at " + std::to_string(Clip.StartsMs[clip]) +
                   " ms, is left out at the end";
    if (std::abs(start - Clip.EndMs) > kHalf)
        return "the frames end at " + std::to_string(start) + " ms, the clip at " + std::to_string(Clip.EndMs) + " ms";
    return {};
}

}  // namespace zopra::test
