// cGIF: one GIF image or animation as an editable in-memory document.
//
// Frames are numbered 1 to FramesCount(); a frame number outside that range
// throws std::out_of_range and leaves the document unchanged. Each frame
// holds an 8-bit bitmap of colour indices (XOR), a 1-bit transparency mask
// (AND), its own 256-entry palette (its local table or a copy of the global
// one) and its display attributes. Property pairs are an overloaded getter
// and setter; setters store the value unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Progress.h"
#include "cDib.h"
#include "cError.h"

namespace zopra {

struct cMaxLZWOptions;
struct cWriteNote;

// The version a GIF file declares in its header.
enum class eGIFVersion : uint8_t { GIF87a, GIF89a };

// The application extensions browsers take as the loop count.
enum class eLoopApplication : uint8_t { Netscape, AnimExts };

class cGIF {
public:
    cGIF() = default;
    ~cGIF() = default;
    cGIF(const cGIF&) = delete;
    cGIF& operator=(const cGIF&) = delete;
    cGIF(cGIF&&) noexcept = default;
    cGIF& operator=(cGIF&&) noexcept = default;

    // ---- Reading (forgiving: after a valid header it always succeeds) ----
    // Fails (leaving an empty document) when the file cannot be read, is
    // empty (EmptyFile) or has no GIF87a/GIF89a header (NotGIF). Memory that
    // runs out throws std::bad_alloc: that is no fault of the file.
    cStatus LoadFromFile(const std::filesystem::path& Filename);
    // With Progress, its Value counts the frames read, and a stop asked for
    // through it ends the read by cStopped (leaving a partial document).
    cStatus LoadFromStream(std::span<const uint8_t> Stream, iProgress* Progress = nullptr);

    // True when the last read met damaged or truncated data, or a file past
    // its limits (more than 32767 images, frames past MaxPixels): the
    // document then is not a faithful copy of its file. Damage() is that
    // error, whose detail (DamageReason()) says what was found: Damaged for
    // the first damage, or BeyondLimits ("too large for Zopra: ...") for a
    // file past the limits, which is said in place of any damage.
    bool IsDamaged() const noexcept { return damage_.Failed(); }
    const cError& Damage() const noexcept { return damage_; }
    const std::string& DamageReason() const noexcept { return damage_.Detail; }

    // Upper bound of the pixels all frames of a read may hold; a frame that
    // would pass it gets no bitmaps (and the document is not whole:
    // Damage() is BeyondLimits).
    uint64_t MaxPixels() const noexcept { return maxPixels_; }
    void MaxPixels(uint64_t New_MaxPixels) noexcept { maxPixels_ = New_MaxPixels; }

    // ---- Writing ----
    // Writes frames StartFrame..EndFrame (none when StartFrame > EndFrame);
    // FrameDelay 0 keeps each frame's delay, any other value is written for
    // every frame. The file is written beside the target under a temporary
    // name and renamed over it when complete (see WriteFileAtomic, which
    // gives the errors and the Note).
    cStatus Save(const std::filesystem::path& Filename, int16_t StartFrame, int16_t EndFrame,
                 uint16_t FrameDelay, cWriteNote* Note = nullptr) const;
    // All frames with their own delays.
    cStatus Save(const std::filesystem::path& Filename, cWriteNote* Note = nullptr) const;
    // The same bytes into memory. With Max, the image data is encoded by
    // cLZWEncoderMax with the smallest minimum code size that holds each
    // frame's pixels: the smallest stream it finds, not the fixed one, and
    // graphic control blocks that would say nothing are left out.
    // Fails with CannotEncode when the frames cannot be written as GIF (no
    // colour table, pixels beyond it, no 8-bit bitmap, frames out of range).
    cStatus SaveToStream(std::vector<uint8_t>& Out, int16_t StartFrame, int16_t EndFrame,
                         uint16_t FrameDelay, const cMaxLZWOptions* Max = nullptr) const;

    // ---- Document ----
    void Destroy();

    // Raises palette entry counts so that every pixel value lies inside the
    // table the writer writes: a local palette to the highest value of its
    // frame, the global one to the highest value of the frames that use it
    // (creating an all-black global palette when such frames have none).
    // The added entries are black, which is how decoders show pixels beyond
    // a table, so the document looks the same and becomes writable.
    void CoverPixelValues();

    // Whether a frame shows a pixel value its colour table (local, or else
    // global) does not hold, transparent pixels aside. Browsers disagree on
    // such pixels: some show black, others nothing.
    bool HasPixelsBeyondColorTables() const;

    // Takes from Source what it says of the whole file rather than of its
    // frames or colour tables: the screen's size, background index and
    // aspect byte, the loop extension with its identifier and count, the
    // version as read (and ExtensionsIn87a), the colour profile and the
    // MaxPixels limit. For documents made to play as Source does.
    void CopyFileAttributes(const cGIF& Source);

    uint16_t AnimationLoops() const noexcept { return animationLoops_; }
    void AnimationLoops(uint16_t New_AnimationLoops) noexcept { animationLoops_ = New_AnimationLoops; }
    // Whether the loop extension is written: true when the file read had one,
    // or when the document was built in memory by FrameInsert. A file without
    // it plays once, so it must not gain one on saving.
    bool LoopExtension() const noexcept { return loopExtension_; }
    void LoopExtension(bool New_LoopExtension) noexcept { loopExtension_ = New_LoopExtension; }
    // Which identifier the loop extension has: "NETSCAPE2.0" or
    // "ANIMEXTS1.0" (browsers read both alike). Written back as read.
    eLoopApplication LoopApplication() const noexcept { return loopApplication_; }
    void LoopApplication(eLoopApplication New_LoopApplication) noexcept { loopApplication_ = New_LoopApplication; }

    // The header's version as read; documents built in memory are 89a. The
    // writer writes 87a for a document read as 87a when its output holds
    // nothing 87a lacks: some browsers size the canvas of an 87a file by its
    // first frame, so the version changes how the file plays.
    eGIFVersion Version() const noexcept { return version_; }
    void Version(eGIFVersion New_Version) noexcept { version_ = New_Version; }
    // Whether a file read as 87a already held blocks that 89a introduced
    // (graphic control, loop count, colour profile). Browsers honour them
    // and still size such a file's canvas as for 87a, so the writer keeps
    // the 87a header and writes the blocks the document needs, as the file
    // had them: a 89a header would change how the file plays.
    bool ExtensionsIn87a() const noexcept { return extensionsIn87a_; }
    void ExtensionsIn87a(bool New_ExtensionsIn87a) noexcept { extensionsIn87a_ = New_ExtensionsIn87a; }

    // The ICC colour profile of an "ICCRGBG1012" application extension (its
    // sub-blocks' data joined); empty when the file has none. Colour-managed
    // viewers show the pixels through it, so it is written back.
    const std::vector<uint8_t>& ColorProfile() const noexcept { return colorProfile_; }
    void ColorProfile(std::vector<uint8_t> New_ColorProfile) { colorProfile_ = std::move(New_ColorProfile); }

    uint16_t ScreenWidth() const noexcept { return Get16(0); }
    void ScreenWidth(uint16_t New_ScreenWidth) noexcept { Put16(0, New_ScreenWidth); }
    uint16_t ScreenHeight() const noexcept { return Get16(2); }
    void ScreenHeight(uint16_t New_ScreenHeight) noexcept { Put16(2, New_ScreenHeight); }
    uint8_t ScreenBackgroundColorIndex() const noexcept { return screen_[5]; }
    void ScreenBackgroundColorIndex(uint8_t New_Index) noexcept { screen_[5] = New_Index; }
    // (b + 15) / 64 of the stored aspect byte b; the setter stores
    // round(ratio * 64 - 15) and throws std::overflow_error outside 0..255.
    float ScreenPixelAspectRatio() const noexcept;
    void ScreenPixelAspectRatio(float New_ScreenPixelAspectRatio);
    uint8_t ScreenAspectByte() const noexcept { return screen_[6]; }
    // The screen descriptor's packed byte as read.
    uint8_t ScreenPackedByte() const noexcept { return screen_[4]; }

    uint8_t* lpGlobalPalette() noexcept { return globalPalette_.data(); }
    const uint8_t* lpGlobalPalette() const noexcept { return globalPalette_.data(); }
    uint32_t GlobalPaletteRGBEntry(uint8_t nEntry) const noexcept;
    bool GlobalPaletteExists() const noexcept { return globalExists_; }
    void GlobalPaletteExists(bool New_Exists) noexcept { globalExists_ = New_Exists; }
    bool GlobalPaletteSorted() const noexcept { return globalSorted_; }
    void GlobalPaletteSorted(bool New_Sorted) noexcept { globalSorted_ = New_Sorted; }
    int16_t GlobalPaletteEntries() const noexcept { return globalEntries_; }
    void GlobalPaletteEntries(int16_t New_Entries) noexcept { globalEntries_ = New_Entries; }

    int16_t FramesCount() const noexcept { return int16_t(frames_.size()); }

    // ---- Frames ----
    cDib& FrameDIBXOR(int16_t nFrame) { return F(nFrame).XOR; }
    const cDib& FrameDIBXOR(int16_t nFrame) const { return F(nFrame).XOR; }
    cDib& FrameDIBAND(int16_t nFrame) { return F(nFrame).AND; }
    const cDib& FrameDIBAND(int16_t nFrame) const { return F(nFrame).AND; }

    uint16_t FrameDelay(int16_t nFrame) const { return F(nFrame).Delay; }
    void FrameDelay(int16_t nFrame, uint16_t New_Delay) { F(nFrame).Delay = New_Delay; }
    bool FrameInterlaced(int16_t nFrame) const { return F(nFrame).Interlaced; }
    void FrameInterlaced(int16_t nFrame, bool New_Interlaced) { F(nFrame).Interlaced = New_Interlaced; }
    uint16_t FrameLeft(int16_t nFrame) const { return F(nFrame).Left; }
    void FrameLeft(int16_t nFrame, uint16_t New_FrameLeft) { F(nFrame).Left = New_FrameLeft; }
    uint16_t FrameTop(int16_t nFrame) const { return F(nFrame).Top; }
    void FrameTop(int16_t nFrame, uint16_t New_FrameTop) { F(nFrame).Top = New_FrameTop; }
    uint8_t FrameDisposalMethod(int16_t nFrame) const { return F(nFrame).DisposalMethod; }
    void FrameDisposalMethod(int16_t nFrame, uint8_t New_DisposalMethod) { F(nFrame).DisposalMethod = New_DisposalMethod; }
    bool FrameUseTransparentColor(int16_t nFrame) const { return F(nFrame).UseTransparentColor; }
    void FrameUseTransparentColor(int16_t nFrame, bool New_UseTransparentColor) { F(nFrame).UseTransparentColor = New_UseTransparentColor; }
    uint8_t FrameTransparentColorIndex(int16_t nFrame) const { return F(nFrame).TransparentColorIndex; }
    void FrameTransparentColorIndex(int16_t nFrame, uint8_t New_TransparentColorIndex) { F(nFrame).TransparentColorIndex = New_TransparentColorIndex; }
    bool FrameUserInput(int16_t nFrame) const { return F(nFrame).UserInput; }
    void FrameUserInput(int16_t nFrame, bool New_FrameUserInput) { F(nFrame).UserInput = New_FrameUserInput; }

    uint8_t* lpLocalPalette(int16_t nFrame) { return F(nFrame).Palette.data(); }
    const uint8_t* lpLocalPalette(int16_t nFrame) const { return F(nFrame).Palette.data(); }
    uint32_t LocalPaletteRGBEntry(int16_t nFrame, uint8_t nEntry) const;
    bool LocalPaletteUsed(int16_t nFrame) const { return F(nFrame).LocalPaletteUsed; }
    void LocalPaletteUsed(int16_t nFrame, bool New_LocalPaletteUsed) { F(nFrame).LocalPaletteUsed = New_LocalPaletteUsed; }
    bool LocalPaletteSorted(int16_t nFrame) const { return F(nFrame).LocalPaletteSorted; }
    void LocalPaletteSorted(int16_t nFrame, bool New_LocalPaletteSorted) { F(nFrame).LocalPaletteSorted = New_LocalPaletteSorted; }
    int16_t LocalPaletteEntries(int16_t nFrame) const { return F(nFrame).LocalPaletteEntries; }
    void LocalPaletteEntries(int16_t nFrame, int16_t New_LocalPaletteEntries) { F(nFrame).LocalPaletteEntries = New_LocalPaletteEntries; }

    // Inserts a blank frame at nFrame (a number past the end appends). The
    // first frame of a document also sets the screen size.
    void FrameInsert(int16_t nFrame, int32_t Width, int32_t Height);
    void FrameRemove(int16_t nFrame);
    void FrameMoveUp(int16_t nFrame);
    void FrameMoveDown(int16_t nFrame);

    void FrameCommentAdd(int16_t nFrame) { F(nFrame).Comments.emplace_back(); }
    void FrameCommentRemoveAll(int16_t nFrame) { F(nFrame).Comments.clear(); }
    size_t FrameCommentCount(int16_t nFrame) const { return F(nFrame).Comments.size(); }
    void TrailingCommentAdd() { trailingComments_.emplace_back(); }
    void TrailingCommentRemoveAll() { trailingComments_.clear(); }
    size_t TrailingCommentCount() const noexcept { return trailingComments_.size(); }

    // ---- Compositing ----
    // Rebuilds the frame's mask and its bitmap's display colour table from
    // FrameUseTransparentColor and TransparentColorIndex.
    void FrameMask(int16_t nFrame, uint8_t TransparentColorIndex);
    // Draws the frame onto Target with the screen origin at (Left, TOp),
    // magnified by ScaleFactor; transparent pixels leave the target as it is.
    // ScreenCrop clips the frame to the logical screen.
    void FrameDraw(cDib& Target, int16_t nFrame, int16_t Left, int16_t TOp, float ScaleFactor,
                   bool ScreenCrop) const;

private:
    struct Frame {
        cDib XOR;
        cDib AND;
        uint16_t Left = 0;
        uint16_t Top = 0;
        bool Interlaced = false;
        bool UseTransparentColor = false;
        uint8_t TransparentColorIndex = 0;
        uint16_t Delay = 0;
        uint8_t DisposalMethod = 0;
        bool UserInput = false;
        bool LocalPaletteUsed = false;
        bool LocalPaletteSorted = false;
        int16_t LocalPaletteEntries = 0;
        std::array<uint8_t, 1024> Palette{};
        std::vector<std::string> Comments;
    };
    friend class cGIFReader;

    // The graphic control extension's packed byte of a frame.
    static uint8_t ControlPacked(const Frame& f) noexcept;
    // Whether writing frames StartFrame..EndFrame (a valid range) needs a
    // block that only GIF89a has.
    bool Needs89a(int16_t StartFrame, int16_t EndFrame, uint16_t FrameDelay) const noexcept;
    Frame& F(int16_t nFrame);
    const Frame& F(int16_t nFrame) const;
    uint16_t Get16(int i) const noexcept { return uint16_t(screen_[i] | (screen_[i + 1] << 8)); }
    void Put16(int i, uint16_t v) noexcept {
        screen_[i] = uint8_t(v);
        screen_[i + 1] = uint8_t(v >> 8);
    }

    // Screen descriptor bytes as in the file: width, height, packed,
    // background index, aspect byte.
    std::array<uint8_t, 7> screen_{};
    uint16_t animationLoops_ = 0;
    bool loopExtension_ = false;
    eLoopApplication loopApplication_ = eLoopApplication::Netscape;
    eGIFVersion version_ = eGIFVersion::GIF89a;
    bool extensionsIn87a_ = false;
    std::vector<uint8_t> colorProfile_;
    bool globalExists_ = false;
    bool globalSorted_ = false;
    int16_t globalEntries_ = 0;
    std::array<uint8_t, 1024> globalPalette_{};
    std::vector<std::string> trailingComments_;
    std::vector<std::unique_ptr<Frame>> frames_;
    cError damage_;
    uint64_t maxPixels_ = uint64_t(1) << 30;
};

}  // namespace zopra
