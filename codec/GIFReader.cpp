// Reading GIF files into a cGIF document.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "GIFFormat.h"
#include "GIFLZWDec.h"
#include "GIFMeasure.h"
#include "GIFOutline.h"
#include "cGIFFrameStream.h"
#include "cGIF.h"
#include "cInputFile.h"

namespace zopra {

using namespace gif;

namespace {

// Byte cursor over the whole file. Reads past the end return nothing and
// mark the data as truncated.
class Input {
public:
    explicit Input(std::span<const uint8_t> data) noexcept : d_(data) {}
    size_t Pos() const noexcept { return pos_; }
    void Seek(size_t p) noexcept { pos_ = std::min(p, d_.size()); }
    bool AtEnd() const noexcept { return pos_ >= d_.size(); }
    bool Has(size_t n) const noexcept { return d_.size() - pos_ >= n; }
    uint8_t Peek() const noexcept { return d_[pos_]; }
    const uint8_t* Here() const noexcept { return d_.data() + pos_; }
    uint8_t Byte() noexcept { return pos_ < d_.size() ? d_[pos_++] : (truncated_ = true, uint8_t{0}); }
    uint16_t U16() noexcept {
        const uint8_t lo = Byte();
        return uint16_t(lo | (Byte() << 8));
    }
    void Skip(size_t n) noexcept {
        if (!Has(n)) truncated_ = true;
        Seek(pos_ + n);
    }
    bool Truncated() const noexcept { return truncated_; }
    // Moves to the next byte that may start a block.
    void SkipToBlockStart() noexcept {
        while (pos_ < d_.size() && d_[pos_] != kExtensionIntroducer && d_[pos_] != kImageSeparator &&
               d_[pos_] != kTrailer)
            ++pos_;
    }

    // Walks a chain of data sub-blocks up to and past its terminator,
    // appending the data to out when given.
    void SubBlocks(std::vector<uint8_t>* out) {
        for (;;) {
            if (AtEnd()) {
                truncated_ = true;
                return;
            }
            const uint8_t n = d_[pos_++];
            if (n == 0) return;
            const size_t take = std::min<size_t>(n, d_.size() - pos_);
            if (out) out->insert(out->end(), d_.begin() + std::ptrdiff_t(pos_), d_.begin() + std::ptrdiff_t(pos_ + take));
            Skip(n);
        }
    }

private:
    std::span<const uint8_t> d_;
    size_t pos_ = 0;
    bool truncated_ = false;
};

void ReadColorTable(Input& in, uint8_t* palette, int entries) {
    for (int i = 0; i < entries; ++i) {
        uint8_t* e = palette + 4 * i;
        e[2] = in.Byte();
        e[1] = in.Byte();
        e[0] = in.Byte();
        e[3] = 0;
    }
}

// Fields of the graphic control extension waiting for the next image.
struct PendingControl {
    int16_t delay = 0;
    uint8_t disposal = 0;
    bool userInput = false;
    bool transparent = false;
    uint8_t index = 0;
};

}  // namespace

// Reads a stream into a document; a friend of cGIF so that it can fill the
// frame records directly.
namespace {

// A count with its thousands set apart: 32,767.
std::string Grouped(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string BeyondFramesText() {
    return std::string(ErrorText(eError::BeyondLimits)) + ": more than " + Grouped(uint64_t(kMaxFrames)) +
           " frames, the most Zopra reads";
}

std::string BeyondPixelsText(uint64_t MaxPixels) {
    return std::string(ErrorText(eError::BeyondLimits)) + ": its frames hold more than " + Grouped(MaxPixels) +
           " pixels, the most Zopra reads";
}

}  // namespace

class cGIFReader {
public:
    cGIFReader(cGIF& doc, std::span<const uint8_t> data) : doc_(doc), in_(data) {}
    // Walks the blocks without decoding, counting into Measure; doc is a
    // scratch document that receives the screen and global palette only.
    cGIFReader(cGIF& doc, std::span<const uint8_t> data, cGIFMeasure& Measure)
        : doc_(doc), in_(data), measure_(&Measure) {}
    // Reads the frames without their bitmaps, noting the sizes they declare
    // in Sizes.
    cGIFReader(cGIF& doc, std::span<const uint8_t> data, std::vector<cGIFOutline::cSize>& Sizes)
        : doc_(doc), in_(data), outline_(&Sizes) {}

    // With Progress, each frame read is counted into its Value, and a stop
    // asked for through it ends the read (by cStopped).
    cStatus Read(iProgress* Progress = nullptr) {
        if (cStatus begun = Begin(); !begun) return begun;
        int16_t frames = 0;
        while (Step()) {
            if (Progress && doc_.FramesCount() != frames) {
                frames = doc_.FramesCount();
                Progress->Value(frames);
                Progress->CheckStop();
            }
        }
        Finish();
        return {};
    }

    // The header, the screen and the global palette; NotGIF when the stream
    // is no GIF.
    cStatus Begin() {
        doc_.Destroy();
        const uint8_t* h = in_.Here();
        if (!in_.Has(kHeaderSize) || std::memcmp(h, "GIF", 3) != 0 ||
            (std::memcmp(h + 3, "87a", 3) != 0 && std::memcmp(h + 3, "89a", 3) != 0))
            return cStatus(eError::NotGIF, std::string(ErrorText(eError::NotGIF)) + " (no GIF87a or GIF89a header)");
        doc_.version_ = std::memcmp(h + 3, "87a", 3) == 0 ? eGIFVersion::GIF87a : eGIFVersion::GIF89a;
        in_.Skip(kHeaderSize);
        for (auto& b : doc_.screen_) b = in_.Byte();
        const uint8_t packed = doc_.screen_[4];
        doc_.globalExists_ = (packed & 0x80) != 0;
        if (doc_.globalExists_) {
            doc_.globalSorted_ = (packed & 0x08) != 0;
            doc_.globalEntries_ = int16_t(2 << (packed & 0x07));
            ReadColorTable(in_, doc_.globalPalette_.data(), doc_.globalEntries_);
        }
        return {};
    }

    // Reads the next block; false when the stream has no more.
    bool Step() {
        if (in_.AtEnd() || stop_ || trailer_) return false;
        const uint8_t b = in_.Byte();
        if (b == kExtensionIntroducer) {
            Extension();
        } else if (b == kImageSeparator) {
            Image();
        } else if (b == kTrailer) {
            trailer_ = true;
            return false;
        } else {
            // Bytes between blocks that start no block are skipped; the
            // document still reads, but counts as damaged: other decoders
            // stop there.
            if (!doc_.IsDamaged())
                Damage("byte 0x" + Hex(b) + " where a block should start, at offset " +
                       std::to_string(in_.Pos() - 1));
            // The rest of a run of stray bytes (a file of zeros, say)
            // goes in one step.
            in_.SkipToBlockStart();
        }
        return true;
    }

    // After the last block: a stream that ends without its trailer is
    // damaged.
    void Finish() {
        if (in_.Truncated() || (!trailer_ && !stop_)) Damage("the file is truncated");
    }

private:
    static std::string Hex(uint8_t b) {
        static const char* digits = "0123456789ABCDEF";
        return {digits[b >> 4], digits[b & 15]};
    }
    // The first damage found is the file's; Kind says what it is when it
    // lies in the image data (an LZW kind), Damaged otherwise.
    void Damage(const std::string& what, eError Kind = eError::Damaged) {
        if (!doc_.damage_.Failed()) doc_.damage_ = {Kind, what};
    }
    // The read leaves out what lies past its limits: that outweighs damage
    // found before, as the document could not be whole anyway.
    void Beyond(const std::string& what) {
        if (doc_.damage_.Code != eError::BeyondLimits) doc_.damage_ = {eError::BeyondLimits, what};
    }

    void Extension() {
        const uint8_t label = in_.Byte();
        if (label == kLabelGraphicControl) {
            if (doc_.version_ == eGIFVersion::GIF87a) doc_.extensionsIn87a_ = true;
            const size_t start = in_.Pos();
            const uint8_t size = in_.Byte();
            if (size >= kGraphicControlSize && in_.Has(kGraphicControlSize)) {
                const uint8_t packed = in_.Byte();
                const uint16_t delay = in_.U16();
                const uint8_t index = in_.Byte();
                pending_.delay = int16_t(delay);
                pending_.disposal = uint8_t((packed >> 2) & 7);
                pending_.userInput = (packed & 2) != 0;
                pending_.transparent = (packed & 1) != 0;
                if (pending_.transparent) pending_.index = index;
            }
            // A block whose size is not 4 is skipped by its own size, then
            // the rest of its chain, so that a wrong size does not throw the
            // reader off the block structure (its fields count when at least
            // 4 bytes are there, as browsers read them). A size of 0 is
            // itself the terminator: the next byte starts the next block.
            in_.Seek(start + 1);
            in_.Skip(size);
            if (size != 0) in_.SubBlocks(nullptr);
            // Browsers refuse to show a file with such a block, though it
            // reads here: no result that plays is made of it.
            if (size != kGraphicControlSize)
                Damage("a graphic control extension of " + std::to_string(size) +
                       " bytes instead of 4, which browsers refuse");
        } else if (label == kLabelApplication) {
            const uint8_t size = in_.AtEnd() ? 0 : in_.Peek();
            auto named = [&](const char* id) {
                return size == kApplicationHeaderSize && in_.Has(1 + kApplicationHeaderSize) &&
                       std::memcmp(in_.Here() + 1, id, kApplicationHeaderSize) == 0;
            };
            const bool netscape = named(kLoopApplication);
            const bool animExts = named(kLoopApplicationAnimExts);
            const bool profile = named(kColorProfileApplication);
            in_.Skip(size_t(1) + size);
            if (size == 0) return;
            if ((netscape || animExts || profile) && doc_.version_ == eGIFVersion::GIF87a) doc_.extensionsIn87a_ = true;
            if (netscape || animExts) {
                LoopBlock(netscape ? eLoopApplication::Netscape : eLoopApplication::AnimExts);
            } else if (profile) {
                std::vector<uint8_t> data;
                in_.SubBlocks(&data);
                // Only the first profile is kept.
                if (doc_.colorProfile_.empty()) doc_.colorProfile_ = std::move(data);
            } else {
                // Other applications (XMP metadata and the like) are dropped.
                in_.SubBlocks(nullptr);
            }
        } else {
            // Comments, plain text and unknown extensions are dropped.
            in_.SubBlocks(nullptr);
        }
    }

    void Image() {
        if (measure_) {
            MeasureImage();
            return;
        }
        if (doc_.FramesCount() >= kMaxFrames) {
            Beyond(BeyondFramesText());
            stop_ = true;
            return;
        }
        if (!in_.Has(kImageDescriptorSize)) {
            in_.Skip(kImageDescriptorSize);
            return;
        }
        auto frame = std::make_unique<cGIF::Frame>();
        cGIF::Frame& f = *frame;
        f.Delay = pending_.delay;
        f.DisposalMethod = pending_.disposal;
        f.UserInput = pending_.userInput;
        f.UseTransparentColor = pending_.transparent;
        f.TransparentColorIndex = pending_.index;
        pending_ = PendingControl{};

        f.Left = int16_t(in_.U16());
        f.Top = int16_t(in_.U16());
        // Sizes are unsigned in the file: a frame may be up to 65535 pixels
        // wide or high, as every decoder shows it (read as signed 16-bit
        // numbers, frames of 32768 pixels or more would lose their pixels).
        const int32_t width = in_.U16();
        const int32_t height = in_.U16();
        const uint8_t packed = in_.Byte();
        f.Interlaced = (packed & 0x40) != 0;
        f.LocalPaletteUsed = (packed & 0x80) != 0;
        if (f.LocalPaletteUsed) {
            f.LocalPaletteSorted = (packed & 0x20) != 0;
            f.LocalPaletteEntries = int16_t(2 << (packed & 0x07));
            ReadColorTable(in_, f.Palette.data(), f.LocalPaletteEntries);
        } else {
            f.LocalPaletteSorted = doc_.globalSorted_;
            f.LocalPaletteEntries = doc_.globalEntries_;
            f.Palette = doc_.globalPalette_;
        }
        doc_.frames_.push_back(std::move(frame));
        const int16_t n = doc_.FramesCount();

        const uint64_t area = uint64_t(width) * uint64_t(height);
        const bool fits = area > 0 && pixels_ + area <= doc_.maxPixels_ && cDib::CreateBytes(width, height, 8) > 0;
        if (outline_) outline_->push_back({width, height});
        if (fits && (outline_ || (f.XOR.Create(width, height, 8) && f.AND.Create(width, height, 1)))) {
            pixels_ += area;
        } else if (fits) {
            // Bitmaps the file may have that could not be made: the memory
            // ran out, which says nothing of the file.
            throw std::bad_alloc();
        } else {
            f.XOR.Destroy();
            f.AND.Destroy();
            // A valid frame past the pixels a read holds is no damage of the
            // file: it is said as what it is.
            if (area > 0 && pixels_ + area > doc_.maxPixels_)
                Beyond(BeyondPixelsText(doc_.maxPixels_));
            else
                Damage("frame " + std::to_string(n) + " of " + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels has no bitmap");
        }

        const uint8_t minCodeSize = in_.Byte();
        if (minCodeSize < kMinUsableCodeSize)
            Damage("frame " + std::to_string(n) + ": LZW minimum code size " + std::to_string(minCodeSize) +
                   ", which browsers refuse");
        data_.clear();
        in_.SubBlocks(&data_);

        f.AND.SetPalette(kMaskColorTable);
        if (f.XOR.hDib()) Report(n, decoder_.DecodeLZW(f.XOR, f.Interlaced, minCodeSize, data_), minCodeSize);
        else if (outline_ && fits) Report(n, decoder_.CheckLZW(area, minCodeSize, data_), minCodeSize);
        // Mask and display colour table (transparent entry shown black).
        doc_.FrameMask(n, f.TransparentColorIndex);
    }

    // The data of a loop extension, after its identifier. The loop count is
    // taken from the first sub-block only, as giflib and browsers read it.
    void LoopBlock(eLoopApplication app) {
        const size_t first = in_.AtEnd() ? 0 : in_.Peek();
        std::vector<uint8_t> data;
        in_.SubBlocks(&data);
        if (first < 3) {
            // A loop count split over sub-blocks gives no count, as giflib
            // reads it, and is damage: browsers refuse the file, and joining
            // the pieces would make a result loop where the original does not.
            if (data.size() >= 3)
                Damage("the loop extension's count is split over sub-blocks, which browsers refuse");
            return;
        }
        if (data.size() < 3) return;
        const auto loops = int16_t(data[1] | (data[2] << 8));
        // Only a loop sub-block (id 1 and a count) counts: browsers play a
        // file whose loop extension carries anything else once.
        if (data[0] == kLoopSubBlockId) {
            doc_.animationLoops_ = loops;
            doc_.loopExtension_ = true;
            doc_.loopApplication_ = app;
        } else if (!doc_.loopExtension_) {
            doc_.animationLoops_ = loops;
        }
    }

    static uint64_t Stride(uint64_t width, uint64_t bpp) { return (width * bpp + 31) / 32 * 4; }

    // Image() as it goes in a measuring walk: the same blocks and the same
    // pixel limit, nothing decoded.
    void MeasureImage() {
        cGIFMeasure& m = *measure_;
        if (!in_.Has(kImageDescriptorSize)) {
            in_.Skip(kImageDescriptorSize);
            return;
        }
        // Images past the frames a read takes are walked over and counted
        // as declared only.
        const bool taken = m.Frames < kMaxFrames;
        if (!taken) m.Beyond |= cGIFMeasure::kBeyondFrames;
        if (taken && pending_.disposal == 4) m.OddDisposals |= 1;
        if (taken && pending_.disposal > 4) m.OddDisposals |= 2;
        pending_ = PendingControl{};
        const uint64_t left = in_.U16();
        const uint64_t top = in_.U16();
        const uint64_t width = in_.U16();
        const uint64_t height = in_.U16();
        const uint8_t packed = in_.Byte();
        if (packed & 0x80) in_.Skip(size_t(3) * size_t(2 << (packed & 0x07)));
        const uint64_t area = width * height;
        ++m.DeclaredFrames;
        m.DeclaredBitmapBytes += height * (Stride(width, 8) + Stride(width, 1));
        if (!taken) {
            in_.Byte();  // LZW minimum code size
            in_.SubBlocks(nullptr);
            return;
        }
        ++m.Frames;
        if (area > 0 && pixels_ + area > doc_.maxPixels_) m.Beyond |= cGIFMeasure::kBeyondPixels;
        if (area > 0 && pixels_ + area <= doc_.maxPixels_) {
            pixels_ += area;
            const auto fl = int64_t(left), ft = int64_t(top), fr = int64_t(left + width), fb = int64_t(top + height);
            if (m.Frames == 1) {
                m.HasFirst = true;
                m.FirstLeft = fl, m.FirstTop = ft, m.FirstWidth = int64_t(width), m.FirstHeight = int64_t(height);
            } else if (!m.HasOthers) {
                m.HasOthers = true;
                m.OthersLeft = fl, m.OthersTop = ft, m.OthersRight = fr, m.OthersBottom = fb;
            } else {
                m.OthersLeft = std::min(m.OthersLeft, fl), m.OthersTop = std::min(m.OthersTop, ft);
                m.OthersRight = std::max(m.OthersRight, fr), m.OthersBottom = std::max(m.OthersBottom, fb);
            }
            m.FramePixels += area;
            const uint64_t bytes = height * (Stride(width, 8) + Stride(width, 1));
            m.BitmapBytes += bytes;
            m.LargestBitmapBytes = std::max(m.LargestBitmapBytes, bytes);
            const uint64_t sw = doc_.ScreenWidth(), sh = doc_.ScreenHeight();
            const uint64_t r = std::min(left + width, sw), b = std::min(top + height, sh);
            if (left < r && top < b) {
                if (!covered_) {
                    box_ = {left, top, r, b};
                    covered_ = true;
                } else {
                    box_ = {std::min(box_[0], left), std::min(box_[1], top), std::max(box_[2], r), std::max(box_[3], b)};
                }
            }
        }
        in_.Byte();  // LZW minimum code size
        const size_t start = in_.Pos();
        in_.SubBlocks(nullptr);
        m.LargestImageData = std::max<uint64_t>(m.LargestImageData, in_.Pos() - start);
    }

public:
    void FinishMeasure() {
        cGIFMeasure& m = *measure_;
        m.IsGIF = true;
        m.ScreenPixels = uint64_t(doc_.ScreenWidth()) * doc_.ScreenHeight();
        if (covered_) m.CoveredPixels = (box_[2] - box_[0]) * (box_[3] - box_[1]);
    }

private:
    // Notes how the decode of frame n ended.
    void Report(int16_t n, eError result, uint8_t minCodeSize) {
        switch (result) {
            case eError::LZWEndCode:
            case eError::LZWOutOfData:
            case eError::LZWBadCode: Damage("frame " + std::to_string(n) + ": " + ErrorText(result), result); break;
            case eError::LZWBadCodeSize:
                Damage("frame " + std::to_string(n) + ": LZW minimum code size " + std::to_string(minCodeSize),
                       eError::LZWBadCodeSize);
                break;
            default: break;
        }
    }

    cGIF& doc_;
    Input in_;
    PendingControl pending_;
    cLZWDecoder decoder_;
    std::vector<uint8_t> data_;
    uint64_t pixels_ = 0;
    bool stop_ = false;
    bool trailer_ = false;
    cGIFMeasure* measure_ = nullptr;
    std::vector<cGIFOutline::cSize>* outline_ = nullptr;
    std::array<uint64_t, 4> box_{};  // left, top, right, bottom of the covered area
    bool covered_ = false;
};

struct cGIFFrameStream::cState {
    cState(cGIF& doc, std::span<const uint8_t> data) : reader(doc, data) {}
    cGIFReader reader;
    bool ended = false;
    int released = 0;  // frames before this one have no pixels any more
};

cGIFFrameStream::cGIFFrameStream() = default;
cGIFFrameStream::~cGIFFrameStream() = default;

cStatus cGIFFrameStream::Open(std::span<const uint8_t> Stream) {
    state_ = std::make_unique<cState>(doc_, Stream);
    cStatus begun = state_->reader.Begin();
    if (!begun) state_.reset();
    return begun;
}

bool cGIFFrameStream::Fetch(int nFrame) {
    if (!state_) return false;
    while (doc_.FramesCount() < nFrame && !state_->ended) {
        if (!state_->reader.Step()) {
            state_->reader.Finish();
            state_->ended = true;
        }
    }
    // Frames before the one drawn last are not drawn again.
    for (; state_->released < std::min(nFrame - 2, int(doc_.FramesCount())); ++state_->released) {
        doc_.FrameDIBXOR(int16_t(state_->released + 1)).Destroy();
        doc_.FrameDIBAND(int16_t(state_->released + 1)).Destroy();
    }
    return doc_.FramesCount() >= nFrame;
}

void cGIFFrameStream::ReadToEnd() { Fetch(int(gif::kMaxFrames) + 1); }

cError BeyondLimits(const cGIFMeasure& Measure, uint64_t MaxPixels) {
    if (Measure.Beyond & cGIFMeasure::kBeyondFrames) return {eError::BeyondLimits, BeyondFramesText()};
    if (Measure.Beyond & cGIFMeasure::kBeyondPixels) return {eError::BeyondLimits, BeyondPixelsText(MaxPixels)};
    return {};
}

cGIFMeasure MeasureGIF(std::span<const uint8_t> Stream, uint64_t MaxPixels) {
    cGIFMeasure m;
    cGIF scratch;
    scratch.MaxPixels(MaxPixels);
    cGIFReader reader(scratch, Stream, m);
    if (reader.Read()) reader.FinishMeasure();
    else m = {};
    return m;
}

cStatus ReadGIFOutline(std::span<const uint8_t> Stream, cGIFOutline& Outline) {
    Outline.FrameSizes.clear();
    Outline.Document.Destroy();
    cStatus read = cGIFReader(Outline.Document, Stream, Outline.FrameSizes).Read();
    if (!read) Outline.FrameSizes.clear();
    return read;
}

cStatus cGIF::LoadFromStream(std::span<const uint8_t> Stream, iProgress* Progress) {
    return cGIFReader(*this, Stream).Read(Progress);
}

cStatus cGIF::LoadFromFile(const std::filesystem::path& Filename) {
    Destroy();
    // A FIFO or device is refused instead of read.
    cInputFile file;
    if (cStatus read = file.OpenRead(Filename); !read) return read;
    if (file.Bytes().empty()) return eError::EmptyFile;
    return LoadFromStream(file.Bytes());
}

}  // namespace zopra
