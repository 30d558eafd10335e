// The window program's command line: zopra [FILE | FOLDER]..., as a file
// manager's "Open with" passes it, and --help and --version. Files and
// folders open as a drop of them onto the window does.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace zopra {

struct sCommandLine {
    enum class eAction { Open, Help, Version, Usage };
    eAction Action = eAction::Open;
    // The files and folders named, in their order.
    QStringList Paths;
    // For Usage: what is wrong, in one line.
    QString Error;
};

// Reads the arguments after the program's name (Qt's own options already
// taken out): "--help"/"-h" and "--version" win wherever they stand before
// "--"; any other word starting with "-" there is an unknown option; the
// rest are paths ("-" alone too, and everything after "--").
sCommandLine ParseCommandLine(const QStringList& Args);

// The usage text for --help and usage errors; the line for --version.
QString CommandLineUsage();
QString CommandLineVersion();

// What a list of paths opens, as a drop of them does: the first folder
// among them, alone; otherwise the folder of the first GIF file (named
// *.gif), with the names of the GIF files in that folder to tick. Paths may
// be relative (to the working folder) or file URLs. Folder is empty when
// nothing can be opened; Notes gives one line for each path left aside and
// why.
struct sOpenRequest {
    QString Folder;
    QSet<QString> Files;
    QStringList Notes;
};
// Raw: the arguments as the program got them, bytes for bytes: a path whose
// name is no valid UTF-8 (and so no valid QString) is found by them.
sOpenRequest OpenRequest(const QStringList& Paths, const std::vector<std::string>& Raw = {});

}  // namespace zopra
