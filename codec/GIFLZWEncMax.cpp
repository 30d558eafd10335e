#include "GIFLZWEncMax.h"

#include <algorithm>
#include <array>

#include "GIFFormat.h"
#include "LZWCodeWriting.h"

namespace zopra {

namespace {

using lzw::BitPacker;
using lzw::kCompatTableLimit;
using lzw::kMaxCodeBits;
using lzw::kTableLimit;
using lzw::kWindow;
using lzw::kWindowFactor;

// Pixels looked ahead when a pixel's two values both extend the string.
constexpr int kLookahead = 3;
// Codes of a full table before ClearWhenWorse judges it.
constexpr uint32_t kWorseAfter = 64;
// The dynamic programme: cut points at least this far apart (pixels), at
// most 32 per frame or 8 codes' worth apart, but never more than the cap,
// unless an eighth of the pixels that fill the table is more (a block runs
// at least that far, so closer cuts only multiply the work); blocks of at
// most this many codes. A block whose table is full stops growing once it
// has been beaten at this many cuts in a row: a full table does not get
// better.
constexpr size_t kMinCutSpacing = 16;
constexpr size_t kMaxCutSpacing = 4096;
constexpr uint64_t kFillShare = 8;
constexpr uint64_t kMaxBlockCodes = 24000;
constexpr int kPruneAfter = 2;

}  // namespace

int cLZWEncoderMax::MinimumCodeSizeFor(int Highest) noexcept {
    int m = 2;
    while (m < 8 && (1 << m) <= Highest) ++m;
    return m;
}

[[gnu::always_inline]] inline uint32_t cLZWEncoderMax::Take(std::span<const uint8_t> Pixels,
                                                            std::span<const uint8_t> Alternatives, size_t i,
                                                            uint32_t Prefix, int MinimumCodeSize,
                                                            uint16_t& Code) const noexcept {
    const int m = MinimumCodeSize;
    const uint32_t p = Pixels[i];
    const uint16_t cp = Find(Prefix << m | p);
    const uint32_t q = Alternatives.empty() ? p : Alternatives[i];
    if (q == p || q >= (1u << m)) [[likely]] {
        Code = cp;
        return p;
    }
    // Where only one of the two strings is in the table, it is taken here;
    // the look ahead, rarer and longer, is not inlined.
    const uint16_t cq = Find(Prefix << m | q);
    if ((cp != 0) != (cq != 0)) {
        Code = cp != 0 ? cp : cq;
        return cp != 0 ? p : q;
    }
    return TakeEither(Pixels, Alternatives, i, Prefix, MinimumCodeSize, cp, Code);
}

[[gnu::noinline]] uint32_t cLZWEncoderMax::TakeEither(std::span<const uint8_t> Pixels, std::span<const uint8_t> Alternatives, size_t i,
                                    uint32_t Prefix, int MinimumCodeSize, uint16_t cp, uint16_t& Code) const noexcept {
    const int m = MinimumCodeSize;
    const uint32_t p = Pixels[i], q = Alternatives[i];
    const uint16_t cq = Find(Prefix << m | q);
    if (cp != 0 && cq == 0) {
        Code = cp;
        return p;
    }
    if (cq != 0 && cp == 0) {
        Code = cq;
        return q;
    }
    // Both strings are in the table, or neither: take the one that extends
    // further over the next few pixels (for neither, the string the next
    // code would start), the pixel's own value when that does not decide.
    // How far the string from code extends, following either value at each.
    auto extends = [&](uint32_t code) {
        int depth = 0;
        for (size_t j = i + 1; j < Pixels.size() && depth < kLookahead; ++j, ++depth) {
            const uint32_t p2 = Pixels[j], q2 = Alternatives[j];
            uint16_t next = Find(code << m | p2);
            if (next == 0 && q2 < (1u << m)) next = Find(code << m | q2);
            if (next == 0) break;
            code = next;
        }
        return depth;
    };
    const uint32_t fromP = cp != 0 ? cp : p, fromQ = cq != 0 ? cq : q;
    const bool takeQ = extends(fromQ) > extends(fromP);
    Code = takeQ ? cq : cp;
    return takeQ ? q : p;
}

bool cLZWEncoderMax::EncodeStream(std::vector<uint8_t>& Out, std::span<const uint8_t> Pixels,
                                  int MinimumCodeSize, eFullTable Policy, std::span<const uint8_t> Alternatives) {
    if (options_.Compat) Policy = eFullTable::ClearAtOnce;
    std::vector<uint8_t>* outs[] = {&Out};
    return EncodeStreams(outs, {&Policy, 1}, Pixels, MinimumCodeSize, Alternatives);
}

bool cLZWEncoderMax::EncodeStreams(std::span<std::vector<uint8_t>* const> Outs, std::span<const eFullTable> Policies,
                                   std::span<const uint8_t> Pixels, int MinimumCodeSize,
                                   std::span<const uint8_t> Alternatives) {
    const int m = MinimumCodeSize;
    const uint32_t clear = 1u << m;
    const uint32_t end = clear + 1;
    const uint32_t limit = options_.Compat ? kCompatTableLimit : kTableLimit;
    EmptyTable();

    // Where a pass stands: its code width, the table's next code, the
    // string being matched, and its coverage since the last clear and
    // since the table filled.
    struct cState {
        size_t At = 1;  // the next pixel
        uint64_t Bits = 0;
        int Size = 0;
        uint32_t Largest = 0, Next = 0, Prefix = 0, Length = 1;
        bool PendingClear = true, Filled = false;
        uint64_t CodesSinceClear = 0, PixelsSinceClear = 0;
        double FillRate = 0;
        uint64_t CodesFull = 0, PixelsFull = 0;
        std::array<uint32_t, kWindow> Window{};
        uint64_t WindowSum = 0;
    };
    // The code widths follow the decoder, which enters each string one code
    // later than the encoder: a code is written at the width in force, and
    // the width grows once the next free code passes it.
    auto writeCode = [&](cState& s, BitPacker& w, uint32_t c) {
        w.Put(c, s.Size);
        s.Bits += uint64_t(s.Size);
        if (s.PendingClear) {
            s.Size = m + 1;
            s.Largest = (1u << s.Size) - 1;
            s.PendingClear = false;
        } else if (s.Next > s.Largest) {
            ++s.Size;
            s.Largest = s.Size == kMaxCodeBits ? kTableLimit : (1u << s.Size) - 1;
        }
    };
    // Runs a pass under Policy from where s stands; with StopWhenFull, it
    // stops as the table fills (the policies differ only from there on,
    // and true tells it stopped), else it runs to the end code.
    // The first policy, when it keeps its full table, notes where each of
    // its codes ends: it is the block of the dynamic programme that starts
    // at pixel 0 (see PlaceClears).
    const bool marking = Policies.size() > 1 && Policies[0] == eFullTable::Keep;
    marks_.clear();
    marked_ = false;
    // Only the codes the programme may read are noted: up to kMaxBlockCodes
    // and one cut beyond (cuts lie at most kMaxCutSpacing pixels apart, or
    // an eighth of the pixels that fill the table). marksEnd_ is the pixel
    // before which every code is noted.
    size_t markLimit = SIZE_MAX;
    marksEnd_ = SIZE_MAX;
    auto mark = [&](const cState& s, size_t i) {
        if (marksEnd_ != SIZE_MAX) return;
        if (i >= markLimit) {
            marksEnd_ = i;
            return;
        }
        marks_.push_back({s.Bits, i, s.Next, uint8_t(s.Size)});
        if (marks_.size() == kMaxBlockCodes + 1)
            markLimit = i + std::max<size_t>(kMaxCutSpacing, size_t(fillPixels_ / kFillShare)) + 1;
    };
    auto run = [&](cState& s, BitPacker& w, eFullTable Policy, bool StopWhenFull, bool Mark) {
        for (size_t i = s.At; i < Pixels.size(); ++i) {
            uint16_t c = 0;
            const uint32_t p = Take(Pixels, Alternatives, i, s.Prefix, m, c);
            const uint32_t slot = s.Prefix << m | p;
            if (c != 0) {
                s.Prefix = c;
                ++s.Length;
                continue;
            }
            writeCode(s, w, s.Prefix);
            ++s.CodesSinceClear;
            s.PixelsSinceClear += s.Length;
            bool fills = false;
            if (s.Next < limit) {
                Add(slot, s.Next++);
                if (Mark) mark(s, i);
                if (s.Next == limit) {
                    if (!s.Filled) fillPixels_ = s.PixelsSinceClear;
                    fills = !s.Filled;
                    s.Filled = true;
                    s.FillRate = double(s.PixelsSinceClear) / double(s.CodesSinceClear);
                    s.CodesFull = s.PixelsFull = s.WindowSum = 0;
                }
            } else {
                if (Mark) mark(s, i);
                bool clearNow = false;
                const size_t at = size_t(s.CodesFull % kWindow);
                ++s.CodesFull;
                s.PixelsFull += s.Length;
                switch (Policy) {
                    case eFullTable::ClearAtOnce: clearNow = true; break;
                    case eFullTable::Keep: break;
                    case eFullTable::ClearWhenWorse:
                        clearNow = s.CodesFull >= kWorseAfter && double(s.PixelsFull) < s.FillRate * double(s.CodesFull);
                        break;
                    case eFullTable::ClearOnWindow:
                        s.WindowSum += s.Length;
                        if (s.CodesFull > kWindow) s.WindowSum -= s.Window[at];
                        s.Window[at] = s.Length;
                        clearNow = s.CodesFull >= kWindow &&
                                   double(s.WindowSum) < kWindowFactor * s.FillRate * double(kWindow);
                        break;
                }
                if (clearNow) {
                    EmptyTable();
                    s.Next = clear + 2;
                    s.PendingClear = true;
                    writeCode(s, w, clear);
                    s.CodesSinceClear = s.PixelsSinceClear = 0;
                }
            }
            s.Prefix = p;
            s.Length = 1;
            if (fills && StopWhenFull) {
                s.At = i + 1;
                return true;
            }
        }
        writeCode(s, w, s.Prefix);
        writeCode(s, w, end);
        w.Finish();
        return false;
    };

    cState first;
    first.Size = m + 1;
    first.Largest = (1u << first.Size) - 1;
    first.Next = clear + 2;
    BitPacker w(*Outs[0]);
    writeCode(first, w, clear);
    if (Pixels.empty()) {
        writeCode(first, w, end);
        w.Finish();
        return false;
    }
    first.Prefix = Pixels[0];
    // Until the table fills every policy writes the same codes: they are
    // found once, and each policy after the first goes on from there with
    // the table as it was, its stream starting with the bits written so far.
    if (Policies.size() == 1 || !run(first, w, Policies[0], true, marking)) {
        if (Policies.size() == 1) run(first, w, Policies[0], false, false);
        streamCodes_ = first.CodesSinceClear;
        return first.Filled;
    }
    const cState full = first;
    std::vector<uint32_t> tableSlots, tableValues;
    tableSlots.reserve(used_.size());
    tableValues.reserve(used_.size());
    for (const uint32_t u : used_) {
        tableSlots.push_back(u);
        tableValues.push_back(slots_[u]);
    }
    run(first, w, Policies[0], false, marking);
    marked_ = marking;
    if (marksEnd_ == SIZE_MAX) marksEnd_ = Pixels.size();
    streamCodes_ = first.CodesSinceClear;
    // The bits written until the table filled: whole bytes, and the low
    // bits of the next byte of the first stream.
    const std::vector<uint8_t>& head = *Outs[0];
    const size_t headBytes = size_t(full.Bits / 8);
    const int headBits = int(full.Bits % 8);
    for (size_t k = 1; k < Policies.size(); ++k) {
        if (options_.Progress) options_.Progress->CheckStop();
        EmptyTable();
        for (size_t t = 0; t < tableSlots.size(); ++t) {
            slots_[tableSlots[t]] = tableValues[t];
            used_.push_back(tableSlots[t]);
        }
        std::vector<uint8_t>& out = *Outs[k];
        out.assign(head.begin(), head.begin() + std::ptrdiff_t(headBytes));
        BitPacker wk(out);
        if (headBits > 0) wk.Put(head[headBytes] & ((1u << headBits) - 1), headBits);
        cState s = full;
        run(s, wk, Policies[k], false, false);
    }
    return true;
}

void cLZWEncoderMax::EmptyTable() {
    if (slots_.empty()) slots_.assign(kSlots, 0);
    for (const uint32_t s : used_) slots_[s] = 0;
    used_.clear();
}

bool cLZWEncoderMax::EncodeOptimalClears(std::vector<uint8_t>& Out, std::span<const uint8_t> Pixels,
                                         int MinimumCodeSize, std::span<const uint8_t> Alternatives) {
    return PlaceClears(Out, Pixels, MinimumCodeSize, Alternatives, 0);
}

bool cLZWEncoderMax::PlaceClears(std::vector<uint8_t>& Out, std::span<const uint8_t> Pixels, int MinimumCodeSize,
                                 std::span<const uint8_t> Alternatives, uint64_t KeptCodes) {
    const size_t n = Pixels.size();
    if (n < 2) return false;
    const int m = MinimumCodeSize;
    const uint32_t clear = 1u << m;
    const uint32_t limit = options_.Compat ? kCompatTableLimit : kTableLimit;

    // One block's encoder: a fresh table from a start pixel, the widths as
    // the decoder follows them (see EncodeStream), and the full table kept.
    struct Block {
        int size;
        uint32_t largest, next, prefix;
        uint64_t bits, codes;
    };
    auto begin = [&](size_t start) {
        EmptyTable();
        return Block{m + 1, (1u << (m + 1)) - 1, clear + 2, Pixels[start], 0, 0};
    };
    auto grow = [](Block& b) {
        if (b.next > b.largest) {
            ++b.size;
            b.largest = b.size == kMaxCodeBits ? kTableLimit : (1u << b.size) - 1;
        }
    };
    auto step = [&](Block& b, size_t i, BitPacker* w) {
        uint16_t c = 0;
        const uint32_t p = Take(Pixels, Alternatives, i, b.prefix, m, c);
        const uint32_t slot = b.prefix << m | p;
        if (c != 0) {
            b.prefix = c;
            return;
        }
        if (w) w->Put(b.prefix, b.size);
        b.bits += uint64_t(b.size);
        ++b.codes;
        grow(b);
        if (b.next < limit) {
            Add(slot, b.next++);
        }
        b.prefix = p;
    };
    // The bits of ending the block here: the code of the string matched so
    // far, then a clear or end code at the width that code leaves.
    auto endBits = [](const Block& b) {
        const int after = b.next > b.largest ? b.size + 1 : b.size;
        return b.bits + uint64_t(b.size) + uint64_t(after);
    };

    // A clear can only help where the table fills.
    if (KeptCodes == 0) {
        fillPixels_ = 0;
        Block whole = begin(0);
        bool fills = false;
        for (size_t i = 1; i < n; ++i) {
            step(whole, i, nullptr);
            if (whole.next >= limit && !fills) {
                fills = true;
                fillPixels_ = i;
            }
        }
        if (!fills) return false;
        KeptCodes = whole.codes;
    }
    const double perCode = double(n) / double(KeptCodes + 1);
    size_t spacing = std::max({kMinCutSpacing, n / 32, size_t(8.0 * perCode)});
    spacing = std::max(std::min(spacing, kMaxCutSpacing), size_t(fillPixels_ / kFillShare));

    cuts_.clear();
    for (size_t at = 0; at < n; at += spacing) cuts_.push_back(at);
    cuts_.push_back(n);
    const size_t k = cuts_.size();
    constexpr uint64_t kNone = ~uint64_t(0);
    bitsTo_.assign(k, kNone);
    from_.assign(k, 0);
    bitsTo_[0] = uint64_t(m + 1);  // the stream's first clear code
    // The block from pixel 0 is the stream that keeps its full table, when
    // that noted where its codes end: its bits at each cut are read there.
    const bool fromMarks = KeptCodes != 0 && marked_;
    // Block b, begun at cut a, ends at cut e: the cheapest way to e so far
    // when it beats the others. False when the block goes on no further:
    // its table is full and it lost kPruneAfter cuts in a row, or it holds
    // too many codes.
    auto relax = [&](size_t a, size_t e, const Block& b, int& behind) {
        const uint64_t total = bitsTo_[a] + endBits(b);
        if (total < bitsTo_[e]) {
            bitsTo_[e] = total;
            from_[e] = uint32_t(a);
            behind = 0;
        } else if (b.next >= limit && ++behind >= kPruneAfter) {
            return false;
        }
        return b.codes <= kMaxBlockCodes;
    };
    marked_ = false;
    for (size_t a = 0; a + 1 < k; ++a) {
        if (options_.Progress) options_.Progress->CheckStop();
        if (bitsTo_[a] == kNone) continue;
        if (a == 0 && fromMarks) {
            Block b{m + 1, (1u << (m + 1)) - 1, clear + 2, 0, 0, 0};
            size_t mark = 0;
            int behind = 0;
            bool read = true;
            for (size_t e = 1; e < k; ++e) {
                // Past the codes noted, the block is encoded after all.
                if (cuts_[e] > marksEnd_) {
                    read = false;
                    std::fill(bitsTo_.begin() + 1, bitsTo_.end(), kNone);
                    std::fill(from_.begin() + 1, from_.end(), 0);
                    break;
                }
                // The codes written for pixels before the cut.
                for (; mark < marks_.size() && marks_[mark].At < cuts_[e]; ++mark) {
                    const cCodeMark& c = marks_[mark];
                    b.bits = c.Bits - uint64_t(m + 1);
                    b.size = c.Size;
                    b.largest = c.Size == kMaxCodeBits ? kTableLimit : (1u << c.Size) - 1;
                    b.next = c.Next;
                    b.codes = mark + 1;
                }
                if (!relax(a, e, b, behind)) break;
            }
            if (read) continue;
        }
        Block b = begin(cuts_[a]);
        size_t at = cuts_[a] + 1;
        int behind = 0;
        for (size_t e = a + 1; e < k; ++e) {
            for (; at < cuts_[e]; ++at) step(b, at, nullptr);
            if (!relax(a, e, b, behind)) break;
        }
    }

    // The chosen cuts, first to last, then the stream.
    std::vector<size_t> chosen{k - 1};
    while (chosen.back() != 0) chosen.push_back(from_[chosen.back()]);
    std::reverse(chosen.begin(), chosen.end());
    BitPacker w(Out);
    w.Put(clear, m + 1);
    for (size_t c = 0; c + 1 < chosen.size(); ++c) {
        const size_t from = cuts_[chosen[c]], to = cuts_[chosen[c + 1]];
        Block b = begin(from);
        for (size_t i = from + 1; i < to; ++i) step(b, i, &w);
        w.Put(b.prefix, b.size);
        const bool last = to == n;
        grow(b);
        w.Put(last ? clear + 1 : clear, b.size);
    }
    w.Finish();
    return true;
}

void cLZWEncoderMax::Search(std::vector<uint8_t>& Out, std::span<const uint8_t> Pixels, int MinimumCodeSize,
                            std::span<const uint8_t> Alternatives, const std::vector<uint8_t>* Windowed) {
    // The table kept as it is first: where it never fills, every policy
    // and every placement of clears write the same stream. The policies
    // for a full table are encoded together (they share the codes written
    // until it fills) and weighed in turn; the windowed rule's stream,
    // when given, is not made again.
    best_.clear();
    if (options_.Compat) {
        // For old decoders the table is always cleared at once.
        EncodeStream(best_, Pixels, MinimumCodeSize, eFullTable::Keep, Alternatives);
        gif::AppendSubBlocks(Out, best_);
        return;
    }
    static constexpr eFullTable kPolicies[] = {eFullTable::Keep, eFullTable::ClearAtOnce, eFullTable::ClearWhenWorse,
                                               eFullTable::ClearOnWindow};
    std::vector<uint8_t>* outs[] = {&best_, &trial_, &atOnce_, &windowed_};
    const size_t policies = Windowed ? 3 : 4;
    const bool filled = EncodeStreams({outs, policies}, {kPolicies, policies}, Pixels, MinimumCodeSize, Alternatives);
    const uint64_t keptCodes = streamCodes_;
    if (filled) {
        for (size_t k = 1; k < policies; ++k)
            if (outs[k]->size() < best_.size()) std::swap(best_, *outs[k]);
        if (Windowed && Windowed->size() < best_.size()) best_ = *Windowed;
    }
    if (filled && !options_.Compat) {
        trial_.clear();
        if (PlaceClears(trial_, Pixels, MinimumCodeSize, Alternatives, std::max<uint64_t>(keptCodes, 1)) &&
            trial_.size() < best_.size())
            std::swap(best_, trial_);
    }
    gif::AppendSubBlocks(Out, best_);
}

bool cLZWEncoderMax::EncodeFrame(std::vector<uint8_t>& Out, const cFrame& Frame, int MinimumCodeSize) {
    const int32_t width = Frame.Width, height = Frame.Height;
    const size_t count = size_t(width) * size_t(height);
    if (Frame.Pixels.size() != count || (!Frame.Alternatives.empty() && Frame.Alternatives.size() != count)) return false;
    const bool choices = !Frame.Alternatives.empty();
    const uint32_t clear = 1u << MinimumCodeSize;

    // The readings weighed: every choice transparent, the pixels as given,
    // and the choice made pixel by pixel while encoding; each in the
    // orders allowed. (Every choice in its colour rarely won and cost a
    // pass.)
    enum eReading { AllTransparent, AsGiven, WhileEncoding };
    auto allTransparent = [&](std::vector<uint8_t>& to) {
        to.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t p = Frame.Pixels[i], q = Frame.Alternatives[i];
            to[i] = q != p && q < clear && int(q) == Frame.Transparent ? q : p;
        }
    };
    const std::vector<int32_t> interlacedRows = gif::RowOrder(Frame.Interlaced ? height : 0, true);
    auto interlace = [&](std::span<const uint8_t> rows, std::vector<uint8_t>& to) {
        to.clear();
        to.reserve(rows.size());
        for (const int32_t y : interlacedRows) {
            const auto at = std::ptrdiff_t(size_t(y) * size_t(width));
            to.insert(to.end(), rows.begin() + at, rows.begin() + at + width);
        }
    };

    struct cTrial {
        bool Interlaced;
        eReading Reading;
    };
    std::vector<cTrial> trials;
    for (const bool interlaced : {false, true}) {
        if (interlaced != Frame.Interlaced && !(Frame.Interlaced && Frame.MayDeinterlace)) continue;
        if (choices) trials.push_back({interlaced, AllTransparent});
        trials.push_back({interlaced, AsGiven});
        if (choices) trials.push_back({interlaced, WhileEncoding});
    }
    // Fills pixels_ (and alternatives_ for WhileEncoding) for a trial.
    auto prepare = [&](const cTrial& t) {
        std::span<const uint8_t> pixels = Frame.Pixels;
        if (t.Reading == AllTransparent) {
            allTransparent(reading_);
            pixels = reading_;
        }
        if (t.Interlaced) {
            interlace(pixels, pixels_);
            if (t.Reading == WhileEncoding) interlace(Frame.Alternatives, alternatives_);
        } else {
            pixels_.assign(pixels.begin(), pixels.end());
            if (t.Reading == WhileEncoding) alternatives_.assign(Frame.Alternatives.begin(), Frame.Alternatives.end());
        }
    };
    size_t chosen = 0;
    const size_t index = framesEncoded_++;
    cMaxLZWMemo* memo = options_.Memo;
    bool known = false;
    if (memo && !options_.Quick && index < memo->Frames.size()) {
        const cMaxLZWMemo::cFrame& m = memo->Frames[index];
        for (size_t k = 0; k < trials.size() && !known; ++k)
            if (trials[k].Interlaced == m.Interlaced && int(trials[k].Reading) == int(m.Reading)) {
                chosen = k;
                known = true;
            }
        if (known) windowed_ = m.Windowed;
    }
    if (!known && (trials.size() > 1 || options_.Quick)) {
        size_t smallest = 0;
        for (size_t k = 0; k < trials.size(); ++k) {
            if (options_.Progress) options_.Progress->CheckStop();
            prepare(trials[k]);
            trial_.clear();
            EncodeStream(trial_, pixels_, MinimumCodeSize, eFullTable::ClearOnWindow,
                         trials[k].Reading == WhileEncoding ? std::span<const uint8_t>(alternatives_) : std::span<const uint8_t>());
            if (k == 0 || trial_.size() < smallest) {
                smallest = trial_.size();
                chosen = k;
                std::swap(windowed_, trial_);
            }
        }
    }
    if (options_.Quick) {
        if (memo) {
            if (memo->Frames.size() <= index) memo->Frames.resize(index + 1);
            memo->Frames[index] = {trials[chosen].Interlaced, uint8_t(trials[chosen].Reading), windowed_};
        }
        gif::AppendSubBlocks(Out, windowed_);
        return trials[chosen].Interlaced;
    }
    prepare(trials[chosen]);
    // The quick encoding of the reading chosen is the windowed rule's
    // stream: the full search need not make it again.
    Search(Out, pixels_, MinimumCodeSize,
           trials[chosen].Reading == WhileEncoding ? std::span<const uint8_t>(alternatives_) : std::span<const uint8_t>(),
           trials.size() > 1 || known ? &windowed_ : nullptr);
    return trials[chosen].Interlaced;
}

}  // namespace zopra
