// LZW encoding that searches for the shortest code stream of a frame: the
// compressing counterpart of cLZWEncoder, whose output it never replaces
// for the ordinary methods.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Progress.h"

namespace zopra {

// What a quick encoding of a document found per frame (the reading and
// order chosen, and its stream), so that a full encoding of the same
// document after it need not weigh them again.
struct cMaxLZWMemo {
    struct cFrame {
        bool Interlaced = false;
        uint8_t Reading = 0;
        std::vector<uint8_t> Windowed;
    };
    std::vector<cFrame> Frames;
};

// A frame's image data made beforehand (by the lossy encoder).
struct cEncodedFrame {
    std::vector<uint8_t> Data;  // data sub-blocks, without the terminator
    uint8_t MinimumCodeSize = 2;
    bool Interlaced = false;    // the rows are in interlaced order
};

// How the writer encodes image data when it aims at the smallest file.
struct cMaxLZWOptions {
    // Caps the string table at 4,093 entries and clears it as soon as it is
    // full, for old decoders that mishandle a full table; otherwise a full
    // table may be kept (a "deferred clear"), which the format allows.
    bool Compat = false;
    // Lets pixels that repeat what shows below them be written either as
    // their colour or as transparent, whichever codes shorter (see
    // cGIFPixelChoices); off, every pixel is written as it is.
    bool PixelChoices = true;
    // Lets interlaced frames be written with their rows in plain order when
    // that codes shorter (the finished frame is the same).
    bool MayDeinterlace = true;
    // Only a first, quick encoding per frame (the reading and order chosen,
    // one pass with the windowed clear rule): several times faster, for
    // telling which of several documents deserves the full search.
    bool Quick = false;
    // When set, a quick encoding records its choices here and a full one
    // takes them from here (for the same document, encoded the same way).
    cMaxLZWMemo* Memo = nullptr;
    // When set, the writer counts the frames encoded into its Value, and
    // the search asks it between its trials whether to stop (a stop ends
    // the encoding by cStopped).
    iProgress* Progress = nullptr;
    // When set, frame n's image data is Encoded[n - 1] as it stands (for
    // the frames it holds), which must decode to the frame's pixels; pixel
    // choices are then not made.
    const std::vector<cEncodedFrame>* Encoded = nullptr;
};

// Encodes one frame several ways and keeps the shortest stream:
// - an exact string table (every string is found, so no string is entered
//   twice),
// - sub-blocks of 255 bytes,
// - for a full table: clear at once, keep it until the codes of the full
//   table have become shorter on average than when it filled, keep it for
//   good, or clear when the last 128 codes cover fewer than 0.9 times the
//   pixels per code of the moment it filled;
// - clears placed by dynamic programming: the stream is cut into blocks
//   that each start with an empty table, at candidate points every few
//   thousand pixels (a block may end inside a match, by writing the code of
//   the string matched so far), choosing the cuts that give the fewest bits.
// The minimum code size is the caller's: the smallest that holds the
// frame's highest pixel value is the cheapest.
class cLZWEncoderMax {
public:
    explicit cLZWEncoderMax(cMaxLZWOptions Options = {}) : options_(Options) {}

    // The smallest minimum code size (2 to 8) whose clear code lies above
    // a frame's highest pixel value, Highest.
    static int MinimumCodeSizeFor(int Highest) noexcept;

    // One frame's pixels, row by row, with the values each may take.
    struct cFrame {
        std::span<const uint8_t> Pixels;
        // Empty, or per pixel the other value it may take (its own where
        // there is none).
        std::span<const uint8_t> Alternatives;
        // The transparent value among the alternatives; -1 for none.
        int Transparent = -1;
        int32_t Width = 0, Height = 0;
        bool Interlaced = false;
        // Whether the rows may be written in plain order when that codes
        // shorter (a finished frame shows the same either way).
        bool MayDeinterlace = false;
    };
    // Appends the frame's data sub-blocks (without the terminator) to Out:
    // the shortest stream found (see the class comment). Every pixel must
    // be below 2^MinimumCodeSize; alternatives from there on are ignored.
    // Where a pixel has a choice, the encoder takes at each step the value
    // whose string the table holds, looking a few pixels ahead when both
    // or neither are there. First one quick encoding each chooses among the
    // orders allowed (interlaced, plain) and the readings of the choices:
    // chosen pixel by pixel, as given, every choice transparent. True when
    // the data is in interlaced order; false, with nothing written, when
    // the sizes do not match.
    bool EncodeFrame(std::vector<uint8_t>& Out, const cFrame& Frame, int MinimumCodeSize);

    // What to do with a full table.
    enum class eFullTable : uint8_t { ClearAtOnce, ClearWhenWorse, Keep, ClearOnWindow };
    // The packed code stream (no sub-blocks) under one policy; true when
    // the table filled.
    bool EncodeStream(std::vector<uint8_t>& Out, std::span<const uint8_t> Pixels, int MinimumCodeSize,
                      eFullTable Policy, std::span<const uint8_t> Alternatives = {});

    // The packed code stream with the clears placed by dynamic programming;
    // false (and nothing written) when the table never fills, where a clear
    // cannot help.
    bool EncodeOptimalClears(std::vector<uint8_t>& Out, std::span<const uint8_t> Pixels, int MinimumCodeSize,
                             std::span<const uint8_t> Alternatives = {});

private:
    void EmptyTable();
    // EncodeStream under each of Policies into the stream of the same
    // place in Outs, the codes until the table fills found once for all;
    // true when it filled. When it does not, only the first stream is
    // written (every policy writes the same).
    bool EncodeStreams(std::span<std::vector<uint8_t>* const> Outs, std::span<const eFullTable> Policies,
                       std::span<const uint8_t> Pixels, int MinimumCodeSize, std::span<const uint8_t> Alternatives);
    // The full search over Pixels (in stream order) and their alternatives,
    // as data sub-blocks appended to Out, given (when not null) the stream
    // of the windowed clear rule already made for them.
    void Search(std::vector<uint8_t>& Out, std::span<const uint8_t> Pixels, int MinimumCodeSize,
                std::span<const uint8_t> Alternatives, const std::vector<uint8_t>* Windowed);
    // EncodeOptimalClears; KeptCodes, when not 0, is the number of codes
    // of the stream that keeps its full table (which then is known to
    // fill), saving the pass that would count them.
    bool PlaceClears(std::vector<uint8_t>& Out, std::span<const uint8_t> Pixels, int MinimumCodeSize,
                     std::span<const uint8_t> Alternatives, uint64_t KeptCodes);
    // The codes the last EncodeStream wrote since its last clear.
    uint64_t streamCodes_ = 0;
    // The frames EncodeFrame has encoded, which is the next one's index in
    // the memo.
    size_t framesEncoded_ = 0;
    // The pixels the last EncodeStream covered until its table first filled.
    uint64_t fillPixels_ = 0;
    // The value taken at Pixels[i] after the string Prefix (the pixel or
    // its alternative), with Code set to the table's code for the string
    // extended by it, 0 when the table has none.
    uint32_t Take(std::span<const uint8_t> Pixels, std::span<const uint8_t> Alternatives, size_t i, uint32_t Prefix,
                  int MinimumCodeSize, uint16_t& Code) const noexcept;
    // Take for a pixel with a choice; CodeP is the code for its own value.
    uint32_t TakeEither(std::span<const uint8_t> Pixels, std::span<const uint8_t> Alternatives, size_t i,
                        uint32_t Prefix, int MinimumCodeSize, uint16_t CodeP, uint16_t& Code) const noexcept;
    cMaxLZWOptions options_;
    // The string table as a small open-addressed hash, which stays in the
    // processor's cache: a slot holds key << 12 | code, where key is
    // code << m | pixel of the string extended and code the extension's
    // own code; 0 marks an empty slot (an extension's code is never 0, as
    // codes 0 .. clear + 1 are the roots and controls).
    static constexpr uint32_t kSlotBits = 15;
    static constexpr size_t kSlots = size_t(1) << kSlotBits;
    static uint32_t SlotOf(uint32_t Key) noexcept { return (Key * 2654435761u) >> (32 - kSlotBits); }
    // The code of the string Key names, 0 when the table has none.
    uint16_t Find(uint32_t Key) const noexcept {
        for (uint32_t h = SlotOf(Key);; h = (h + 1) & (kSlots - 1)) {
            const uint32_t v = slots_[h];
            if (v == 0) return 0;
            if (v >> 12 == Key) return uint16_t(v & 0xFFF);
        }
    }
    void Add(uint32_t Key, uint32_t Code) {
        uint32_t h = SlotOf(Key);
        while (slots_[h] != 0) h = (h + 1) & (kSlots - 1);
        slots_[h] = Key << 12 | Code;
        used_.push_back(h);
    }
    std::vector<uint32_t> slots_;
    // The slots in use, to empty the table without touching the rest.
    std::vector<uint32_t> used_;
    std::vector<uint8_t> best_, trial_, atOnce_, pixels_, alternatives_, windowed_;
    // Where each code of the last stream that kept its full table ends: the
    // bits written with it (the first clear code included), its last pixel,
    // and the table's next code and the code width after it, for the codes
    // of the pixels before marksEnd_; marked_ while they belong to the
    // pixels PlaceClears is about to weigh.
    struct cCodeMark {
        uint64_t Bits;
        size_t At;
        uint32_t Next;
        uint8_t Size;
    };
    std::vector<cCodeMark> marks_;
    size_t marksEnd_ = 0;
    bool marked_ = false;
    // The readings of a frame EncodeFrame weighs.
    std::vector<uint8_t> reading_;
    // The dynamic programme's cut points and, per cut, the fewest bits up to
    // it and the cut its last block starts at.
    std::vector<size_t> cuts_;
    std::vector<uint64_t> bitsTo_;
    std::vector<uint32_t> from_;
};

}  // namespace zopra
