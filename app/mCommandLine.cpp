/*
 * Turns the program's arguments into something the window can act on. ParseCommandLine sorts the
 * words into an action, an error and a list of paths without touching the disk. OpenRequest then
 * looks those paths up on disk and settles on one folder, the names to tick in it and a note for
 * what was left aside. RawGifFile is its fallback for names that do not survive the conversion to
 * QString.
 */
#include "mCommandLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <QUrl>

#ifndef ZOPRA_VERSION
#define ZOPRA_VERSION "0.1"
#endif

namespace zopra {

// Help and version return a fresh result at once, which drops the paths and any error gathered so
// far. An unknown option does not end the loop, because a later --help must still win over it;
// only the first one is reported. So "-x a.gif --help" gives Help, while "-x a.gif" gives Usage.
sCommandLine ParseCommandLine(const QStringList& Args) {
    sCommandLine r;
    bool optionsEnd = false;
    for (const QString& a : Args) {
        if (optionsEnd || a == QStringLiteral("-") || !a.startsWith(QLatin1Char('-'))) {
            r.Paths.push_back(a);
        } else if (a == QStringLiteral("--")) {
            optionsEnd = true;
        } else if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            return {sCommandLine::eAction::Help, {}, {}};
        } else if (a == QStringLiteral("--version")) {
            return {sCommandLine::eAction::Version, {}, {}};
        } else if (r.Error.isEmpty()) {
            r.Error = QStringLiteral("unknown option: ") + a;
        }
    }
    if (!r.Error.isEmpty()) r.Action = sCommandLine::eAction::Usage;
    return r;
}

QString CommandLineUsage() {
    return QStringLiteral(
        "usage: zopra [FILE | FOLDER]...\n"
        "\n"
        "Opens the window. A folder opens in it; GIF files open their folder\n"
        "with only them ticked (files of other folders are left aside). Without\n"
        "arguments the folder listed last opens.\n"
        "\n"
        "  -h, --help   this text\n"
        "  --version    \"zopra\" and the version\n"
        "\n"
        "Qt's standard options (such as -platform or -style) are accepted.\n");
}

// The pieces are joined as adjacent string literals, so ZOPRA_VERSION has to expand to a quoted
// literal, not a bare number.
QString CommandLineVersion() { return QStringLiteral("zopra " ZOPRA_VERSION "\n"); }

namespace {

// The GIF file a raw argument names when its name is no valid UTF-8: its
// folder and its name as the file list shows them; empty when it names
// none.
std::pair<QString, QString> RawGifFile(const QString& Path, const std::vector<std::string>& Raw) {
    for (const std::string& raw : Raw) {
        // Path was decoded from bytes and cannot be turned back into them, so each raw argument is
        // decoded the same way and the texts compared. Different byte names can decode to the same
        // text; the first that is a regular .gif file is taken.
        if (QString::fromLocal8Bit(raw.data(), qsizetype(raw.size())) != Path) continue;
        std::error_code ec;
        const std::filesystem::path file = std::filesystem::absolute(raw, ec);
        if (ec || !std::filesystem::is_regular_file(file, ec)) continue;
        std::string ext = file.extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext != ".gif") continue;
        const std::string name = file.filename().string();
        return {QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(file.parent_path().string()))),
                QString::fromStdString(name)};
    }
    return {};
}

}  // namespace

sOpenRequest OpenRequest(const QStringList& Paths, const std::vector<std::string>& Raw) {
    sOpenRequest r;
    QStringList local;
    for (const QString& p : Paths)
        local.push_back(p.startsWith(QStringLiteral("file:")) ? QUrl(p).toLocalFile() : p);
    // A folder opens alone, as when dropped.
    for (qsizetype i = 0; i < local.size(); ++i) {
        const QFileInfo info(local[i]);
        if (local[i].isEmpty() || !info.isDir()) continue;
        r.Folder = QDir::cleanPath(info.absoluteFilePath());
        // The notes quote Paths, the words as the user gave them, while the disk is asked about
        // local, where file URLs have become plain paths. Both lists keep the same indexes.
        for (qsizetype j = 0; j < Paths.size(); ++j)
            if (j != i) r.Notes.push_back(QStringLiteral("left aside, a folder opens alone: ") + Paths[j]);
        return r;
    }
    for (qsizetype i = 0; i < local.size(); ++i) {
        const QFileInfo info(local[i]);
        if (!local[i].isEmpty() && !info.exists()) {
            // A name that is no valid UTF-8 is found by its bytes.
            if (const auto [parent, name] = RawGifFile(Paths[i], Raw); !name.isEmpty()) {
                if (r.Folder.isEmpty()) r.Folder = parent;
                if (parent == r.Folder) {
                    r.Files.insert(name);
                    continue;
                }
            }
        }
        if (local[i].isEmpty() || !info.exists()) {
            r.Notes.push_back(QStringLiteral("no such file or folder: ") + Paths[i]);
            continue;
        }
        if (!info.isFile() || info.suffix().compare(QStringLiteral("gif"), Qt::CaseInsensitive) != 0) {
            r.Notes.push_back(QStringLiteral("left aside, not a GIF file: ") + Paths[i]);
            continue;
        }
        const QString parent = QDir::cleanPath(info.absolutePath());
        // The first GIF file found fixes the folder for the rest. With a/x.gif, b/y.gif and
        // a/z.gif, the folder is a, x.gif and z.gif are ticked, and b/y.gif gets a note.
        if (r.Folder.isEmpty()) r.Folder = parent;
        if (parent == r.Folder)
            r.Files.insert(info.fileName());
        else
            r.Notes.push_back(QStringLiteral("left aside, not in ") + r.Folder + QStringLiteral(": ") + Paths[i]);
    }
    return r;
}

}  // namespace zopra
