// zopra-cli resave IN OUT: read a GIF and write it again with Zopra's writer.
#include <iostream>

#include "Commands.h"
#include "cGIF.h"

namespace zopra::cli {

namespace {

int CmdResave(const Args& args) {
    if (args.size() != 2) throw UsageError("resave takes an input and an output file");
    if (const std::string refused = OutputRefusal(args[0], args[1]); !refused.empty()) {
        ReportFileError(args[1], refused);
        return kExitFailed;
    }
    cGIF gif;
    std::string why;
    if (!gif.LoadFromFile(args[0], &why)) {
        ReportFileError(args[0], why);
        return kExitFailed;
    }
    if (gif.IsDamaged())
        std::cerr << "zopra-cli: warning: " << args[0] << " is damaged (" << gif.DamageReason()
                  << "); what could be read is written\n";
    // Pixels beyond their colour table show black; writing the table large
    // enough to hold them keeps that look and gives a valid stream.
    gif.CoverPixelValues();
    if (!gif.Save(args[1], &why)) {
        ReportFileError(args[1], why);
        return kExitFailed;
    }
    return kExitOk;
}

const CommandRegistration kRegistration{"resave", "resave IN OUT          read a GIF and write it again", CmdResave};

}  // namespace

}  // namespace zopra::cli
