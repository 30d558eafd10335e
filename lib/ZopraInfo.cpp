// zopra_info_read and its accessors: a GIF's outline, read as zopra-cli
// info reads it, without keeping any pixels.
#include <algorithm>
#include <memory>
#include <string>

#include "GIFMeasure.h"
#include "GIFOutline.h"
#include "MemoryNeed.h"
#include "ZopraInternal.h"
#include "cMemoryBudget.h"

// Filled by Read and then only looked at by the accessors. The damage text is stored here so that
// the pointer given out lasts as long as the info.
struct zopra_info {
    zopra::cGIFOutline Outline;
    uint64_t DeclaredFrames = 0;
    std::string DamageMessage;  // ErrorText of the damage, empty without
};

namespace zopra::lib {

namespace {

// Goes from the cheap checks to the costly ones: arguments, stop, a measuring pass, the memory
// limit, and only then the outline itself. Info may be partly filled when this fails, so the
// caller must drop it unless the result is ZOPRA_OK.
zopra_error Read(const zopra_options& Options, const uint8_t* Data, size_t Size, std::unique_ptr<zopra_info>& Info) {
    if (!Data && Size > 0) return ZOPRA_ERR_INVALID_ARGUMENT;
    // The outline is read in one go: a stop counts when asked for before.
    if (Options.Stop && Options.Stop->Token.Requested()) return ZOPRA_ERR_CANCELLED;
    // Tested before measuring, so that no data at all is reported as an empty file and not as
    // something other than a GIF.
    if (Size == 0) return ZOPRA_ERR_EMPTY_FILE;
    const std::span<const uint8_t> bytes(Data, Size);
    // Made before the measuring, which takes its pixel limit from the document inside.
    Info = std::make_unique<zopra_info>();
    const cGIFMeasure measure = MeasureGIF(bytes, Info->Outline.Document.MaxPixels());
    if (!measure.IsGIF) return ZOPRA_ERR_NOT_GIF;
    // A limit of 0 stands for the default budget.
    const uint64_t budget = Options.Batch.MemoryBudget > 0 ? Options.Batch.MemoryBudget : cMemoryBudget::DefaultTotal();
    // The need is worked out from the measurement, so an outline over the budget is refused before
    // any memory is taken for it.
    if (GIFOutlineNeed(measure) > budget) return ZOPRA_ERR_TOO_LARGE;
    if (const cStatus read = ReadGIFOutline(bytes, Info->Outline); !read) return ToC(read.Code());
    // Damage is no failure here: the outline is kept with a message, and the caller learns of it
    // through zopra_info_damage.
    if (Info->Outline.Document.IsDamaged()) Info->DamageMessage = ErrorText(Info->Outline.Document.Damage());
    // Takes the larger count, so it is not below the number of frames read: with 3 frames read and
    // 10 declared it is 10.
    Info->DeclaredFrames = std::max<uint64_t>(uint64_t(Info->Outline.Document.FramesCount()), measure.DeclaredFrames);
    return ZOPRA_OK;
}

// Frame Index (from 0) of the outline, or nullptr when there is none.
const cGIF* FrameOf(const zopra_info* Info, int Index) {
    // Allows 0 to count - 1, so a document without frames has no valid index. What comes back is
    // the whole document; the caller still has to name the frame, and cGIF counts from 1.
    if (!Info || Index < 0 || Index >= Info->Outline.Document.FramesCount()) return nullptr;
    return &Info->Outline.Document;
}

}  // namespace

}  // namespace zopra::lib

using namespace zopra;

extern "C" {

// Sets *out only on success. After a failure or an exception the unique_ptr frees whatever Read
// had made, and *out stays null.
zopra_error zopra_info_read(const zopra_options* options, const uint8_t* data, size_t size, zopra_info** out) {
    if (!out) return ZOPRA_ERR_INVALID_ARGUMENT;
    *out = nullptr;
    std::unique_ptr<zopra_info> info;
    const zopra_error error = lib::Guard([&] {
        const zopra_options defaults{};
        return lib::Read(options ? *options : defaults, data, size, info);
    });
    // From here the caller owns the object and gives it back through zopra_info_free.
    if (error == ZOPRA_OK) *out = info.release();
    return error;
}

void zopra_info_free(zopra_info* info) { delete info; }

// In the getters of numbers from here on, a null info gives 0 and not a crash.
int zopra_info_screen_width(const zopra_info* info) { return info ? info->Outline.Document.ScreenWidth() : 0; }
int zopra_info_screen_height(const zopra_info* info) { return info ? info->Outline.Document.ScreenHeight() : 0; }
int zopra_info_has_loop(const zopra_info* info) { return info && info->Outline.Document.LoopExtension() ? 1 : 0; }
int zopra_info_loop_count(const zopra_info* info) { return info ? info->Outline.Document.AnimationLoops() : 0; }
int zopra_info_global_palette_entries(const zopra_info* info) {
    // The entry count is asked for only when the table exists; without one the answer is 0.
    return info && info->Outline.Document.GlobalPaletteExists() ? info->Outline.Document.GlobalPaletteEntries() : 0;
}
int zopra_info_frame_count(const zopra_info* info) { return info ? info->Outline.Document.FramesCount() : 0; }
uint64_t zopra_info_declared_frames(const zopra_info* info) { return info ? info->DeclaredFrames : 0; }
zopra_error zopra_info_damage(const zopra_info* info) {
    // A null info is an invalid argument, so it cannot be mistaken for an undamaged file.
    return info ? lib::ToC(info->Outline.Document.Damage().Code) : ZOPRA_ERR_INVALID_ARGUMENT;
}
const char* zopra_info_damage_message(const zopra_info* info) {
    return info ? info->DamageMessage.c_str() : "";
}

int zopra_info_frame_left(const zopra_info* info, int index) {
    const cGIF* g = lib::FrameOf(info, index);
    // The C interface counts frames from 0 and cGIF from 1: index 0 asks for frame 1. The other
    // getters that ask the document do the same.
    return g ? g->FrameLeft(int16_t(index + 1)) : 0;
}
int zopra_info_frame_top(const zopra_info* info, int index) {
    const cGIF* g = lib::FrameOf(info, index);
    return g ? g->FrameTop(int16_t(index + 1)) : 0;
}
int zopra_info_frame_width(const zopra_info* info, int index) {
    // FrameSizes is a plain list counted from 0, so the index is used without the + 1. FrameOf
    // serves just as the check of info and range.
    return lib::FrameOf(info, index) ? info->Outline.FrameSizes[size_t(index)].Width : 0;
}
int zopra_info_frame_height(const zopra_info* info, int index) {
    return lib::FrameOf(info, index) ? info->Outline.FrameSizes[size_t(index)].Height : 0;
}
int zopra_info_frame_delay(const zopra_info* info, int index) {
    const cGIF* g = lib::FrameOf(info, index);
    return g ? g->FrameDelay(int16_t(index + 1)) : 0;
}
int zopra_info_frame_disposal(const zopra_info* info, int index) {
    const cGIF* g = lib::FrameOf(info, index);
    return g ? g->FrameDisposalMethod(int16_t(index + 1)) : 0;
}
int zopra_info_frame_transparent(const zopra_info* info, int index) {
    const cGIF* g = lib::FrameOf(info, index);
    // -1 says there is no transparent colour, or no such frame; 0 would not do, as it is a valid
    // palette index.
    if (!g || !g->FrameUseTransparentColor(int16_t(index + 1))) return -1;
    return g->FrameTransparentColorIndex(int16_t(index + 1));
}
int zopra_info_frame_local_palette_entries(const zopra_info* info, int index) {
    const cGIF* g = lib::FrameOf(info, index);
    // 0 means that the frame has no colour table of its own, or that there is no such frame.
    return g && g->LocalPaletteUsed(int16_t(index + 1)) ? g->LocalPaletteEntries(int16_t(index + 1)) : 0;
}
int zopra_info_frame_interlaced(const zopra_info* info, int index) {
    const cGIF* g = lib::FrameOf(info, index);
    return g && g->FrameInterlaced(int16_t(index + 1)) ? 1 : 0;
}

}  // extern "C"
