// The commands that read images and videos through Qt and FFmpeg. They run
// in a program of their own, zopra-cli-media, so that the other commands
// start without loading those libraries; zopra-cli lists them with these
// lines and hands them over to that program.
#pragma once

namespace zopra::cli {

inline constexpr const char* kPaletteSynopsis =
    "palette IN OUT.gif [OPTIONS]  reduce an image to a palette and save it as a one-frame GIF\n"
    "      --palette bw|grey16|grey256|halftone:8|27|64|125|216|websafe|octree:N  (N 8-256; default octree:256)\n"
    "      --weights R,G,B     octree channel weights in thousandths, 0-1000 (default 1000,1000,1000)\n"
    "      --diffuse           spread the error to the neighbours\n"
    "      --noise LEVEL       add brightness noise of up to LEVEL (0-25) first\n"
    "      --transparent INDEX make palette entry INDEX transparent\n"
    "      --memory-budget MB  memory the image may take (default: half the machine's)";

inline constexpr const char* kVideo2GifSynopsis =
    "video2gif IN OUT.gif [OPTIONS]  a video's frames as an animated GIF (on the 216-colour halftone palette\n"
    "                          unless --palette adaptive)\n"
    "      --first N           first frame to save (default 1)\n"
    "      --last M            last frame to save (default the video's last)\n"
    "      --delay D           every frame's delay in hundredths of a second, 2-65535 (default: each frame\n"
    "                          starts at the hundredth nearest its time in the video)\n"
    "      --transparent-at X,Y  make the colour of that pixel of the last frame saved transparent in every frame\n"
    "      --palette P         halftone (the 216-colour cube, the default) or adaptive (a palette made for\n"
    "                          the video, error diffusion that stays still where the picture does, frames\n"
    "                          of what changes and maximum compression: the best picture for the bytes)\n"
    "      --memory-budget MB  memory the conversion may take (default: half the machine's)";

// The program that runs them, beside zopra-cli or where it is installed.
inline constexpr const char* kMediaProgram = "zopra-cli-media";

}  // namespace zopra::cli
