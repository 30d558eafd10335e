// zopra-cli resave IN OUT: read a GIF and write it again with Zopra's writer.
#include <iostream>
#include <new>
#include <span>
#include <vector>

#include "AtomicFile.h"
#include "Commands.h"
#include "GIFComments.h"
#include "GIFMeasure.h"
#include "MemoryNeed.h"
#include "cGIF.h"
#include "cInputFile.h"

namespace zopra::cli {

namespace {

int CmdResave(const Args& args) {
    Args files = args;
    const uint64_t budget = TakeMemoryBudget(files);
    if (files.size() != 2) throw UsageError("resave takes an input and an output file");
    const std::string& in = files[0];
    const std::string& out = files[1];
    const bool fromStream = IsStandardStream(in), toStream = IsStandardStream(out);
    if (toStream) RefuseTerminalOutput();
    if (const std::string refused = fromStream || toStream ? std::string() : OutputRefusal(in, out);
        !refused.empty()) {
        ReportFileError(out, refused);
        return kExitFailed;
    }
    // The input: the file, or all of standard input within the budget.
    cInputFile file;
    std::vector<uint8_t> piped;
    if (fromStream) {
        if (std::string why; !ReadStandardInput(budget, piped, why)) {
            ReportFileError(in, why);
            return kExitFailed;
        }
    } else if (const cStatus read = file.OpenRead(in); !read) {
        ReportFileError(in, read.Text());
        return kExitFailed;
    }
    const std::span<const uint8_t> original = fromStream ? std::span<const uint8_t>(piped) : file.Bytes();
    if (original.empty()) {
        ReportFileError(in, "the file is empty");
        return kExitFailed;
    }
    // The document and the stream written from it, before anything is
    // decoded.
    cGIF gif;
    const cGIFMeasure measure = MeasureGIF(original, gif.MaxPixels());
    if (const uint64_t need = GIFReadNeed(measure) + GIFWriteNeed(original.size()); measure.IsGIF && need > budget) {
        ReportFileError(in, MemoryBudgetRefusal(need, budget));
        return kExitFailed;
    }
    // A valid file that Zopra cannot read whole is never written as if the
    // part read were all of it.
    if (const cError beyond = BeyondLimits(measure, gif.MaxPixels()); beyond.Failed()) {
        ReportFileError(in, ErrorText(beyond) + "; nothing was written");
        return kExitFailed;
    }
    try {
        if (const cStatus read = gif.LoadFromStream(original); !read) {
            ReportFileError(in, read.Text());
            return kExitFailed;
        }
        if (gif.Damage().Code == eError::BeyondLimits) {
            ReportFileError(in, gif.DamageReason() + "; nothing was written");
            return kExitFailed;
        }
        if (gif.IsDamaged())
            std::cerr << "zopra-cli: warning: " << in << " is damaged (" << gif.DamageReason()
                      << "); what could be read is written\n";
        // Pixels beyond their colour table show black; writing the table
        // large enough to hold them keeps that look and gives a valid stream.
        gif.CoverPixelValues();
        // The document holds no comments: the file's own are written back.
        std::vector<uint8_t> bytes;
        if (const cStatus encoded = gif.SaveToStream(bytes, 1, gif.FramesCount(), 0); !encoded) {
            ReportFileError(out, encoded.Text());
            return kExitFailed;
        }
        bytes = WithComments(bytes, ReadGIFComments(original));
        if (toStream) {
            if (std::string why; !WriteStandardOutput(bytes, why)) {
                ReportFileError(out, why);
                return kExitFailed;
            }
            return kExitOk;
        }
        // The name was given by the user: a link there is followed, as an
        // editor saving through it would.
        cWriteOptions o;
        o.FollowLink = true;
        if (const cStatus saved = WriteFileAtomic(out, bytes, o); !saved) {
            ReportFileError(out, saved.Text());
            return kExitFailed;
        }
    } catch (const std::bad_alloc&) {
        ReportFileError(in, "out of memory");
        return kExitFailed;
    }
    return kExitOk;
}

const CommandRegistration kRegistration{
    "resave",
    "resave IN OUT          read a GIF and write it again (- for standard input or output)\n"
    "      --memory-budget MB  memory the file may take (default: half the machine's)",
    CmdResave};

}  // namespace

}  // namespace zopra::cli
