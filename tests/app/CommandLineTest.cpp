// The window program's command line: its options, what a list of files and
// folders opens (as "Open with" from a file manager passes them, and as a
// drop of them does), and --help, --version and usage errors of the
// program itself, which answer without a display.
#include <gtest/gtest.h>

#include <QDir>
#include <QUrl>

#include <cstdlib>
#include <optional>

#include "AppTestUtil.h"
#include "TestSupport.h"
#include "mCommandLine.h"

namespace zopra::test {
namespace {

namespace fs = std::filesystem;
using eAction = sCommandLine::eAction;

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

TEST(CommandLine, OptionsAndPaths) {
    const struct {
        QStringList args;
        eAction action;
        QStringList paths;
    } cases[] = {
        {{}, eAction::Open, {}},
        {{"a.gif", "/b/c.gif", "folder"}, eAction::Open, {"a.gif", "/b/c.gif", "folder"}},
        {{"--help"}, eAction::Help, {}},
        {{"-h"}, eAction::Help, {}},
        {{"--version"}, eAction::Version, {}},
        // Help and version win over paths and over unknown options.
        {{"a.gif", "--version", "b.gif"}, eAction::Version, {}},
        {{"--bogus", "--help"}, eAction::Help, {}},
        {{"-x"}, eAction::Usage, {}},
        {{"a.gif", "--recursive"}, eAction::Usage, {"a.gif"}},
        // After "--" every word is a path; "-" alone is one anyway.
        {{"--", "--help", "-x"}, eAction::Open, {"--help", "-x"}},
        {{"-"}, eAction::Open, {"-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const sCommandLine r = ParseCommandLine(c.args);
        EXPECT_EQ(r.Action, c.action);
        if (c.action == eAction::Open || c.action == eAction::Usage) {
            EXPECT_EQ(r.Paths, c.paths);
        }
        EXPECT_EQ(r.Error.isEmpty(), c.action != eAction::Usage) << r.Error.toStdString();
    }
    EXPECT_EQ(ParseCommandLine({"-x", "-y"}).Error, QStringLiteral("unknown option: -x"));
}

class OpenPaths : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.gif", "b.GIF", "c.gif"}) WriteBytes(one / name, {'G', 'I', 'F'});
        WriteBytes(two / "x.gif", {'G', 'I', 'F'});
        WriteBytes(two / "notes.txt", {'x'});
        fs::create_directories(two / "sub.gif");
    }
    TempDir dir;
    fs::path one = dir / "one", two = dir / "two";
};

TEST_F(OpenPaths, FilesOpenTheirFolderAndAFolderOpensAlone) {
    const struct {
        const char* what;
        QStringList paths;
        QString folder;
        QSet<QString> files;
        int notes;
    } cases[] = {
        {"nothing", {}, {}, {}, 0},
        {"files of one folder", {Q(one / "a.gif"), Q(one / "b.GIF")}, Q(one), {"a.gif", "b.GIF"}, 0},
        {"a folder", {Q(two)}, Q(two), {}, 0},
        {"a folder written untidily", {Q(two) + "/./"}, Q(two), {}, 0},
        {"a file URL", {QUrl::fromLocalFile(Q(one / "c.gif")).toString()}, Q(one), {"c.gif"}, 0},
        // Files of several folders: the first file's folder, with its files.
        {"files of two folders", {Q(one / "a.gif"), Q(two / "x.gif"), Q(one / "c.gif")}, Q(one), {"a.gif", "c.gif"}, 1},
        // A folder wins wherever it stands, and opens with nothing ticked.
        {"files and a folder", {Q(one / "a.gif"), Q(two)}, Q(two), {}, 1},
        {"missing paths", {Q(dir / "nope.gif"), "", Q(one / "a.gif")}, Q(one), {"a.gif"}, 2},
        {"no GIF file", {Q(two / "notes.txt")}, {}, {}, 1},
        {"only missing paths", {Q(dir / "nope")}, {}, {}, 1},
        // A folder named like a GIF is a folder.
        {"a folder named *.gif", {Q(two / "sub.gif")}, Q(two / "sub.gif"), {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const sOpenRequest r = OpenRequest(c.paths);
        EXPECT_EQ(r.Folder, c.folder);
        EXPECT_EQ(r.Files, c.files);
        EXPECT_EQ(r.Notes.size(), c.notes) << r.Notes.join('\n').toStdString();
    }
    // A note names the path left aside and why.
    const sOpenRequest r = OpenRequest({Q(one / "a.gif"), Q(two / "x.gif"), Q(dir / "nope.gif"), Q(two / "notes.txt")});
    EXPECT_EQ(r.Notes, (QStringList{QStringLiteral("left aside, not in ") + Q(one) + ": " + Q(two / "x.gif"),
                                    "no such file or folder: " + Q(dir / "nope.gif"),
                                    "left aside, not a GIF file: " + Q(two / "notes.txt")}));
}

// A file whose name is no valid UTF-8 is found by the argument's bytes, and
// ticked by the name its row shows.
TEST_F(OpenPaths, NamesThatAreNoUtf8AreFoundByTheirBytes) {
    const std::string name = "bad\xff.gif";
    WriteBytes(one / name, {'G', 'I', 'F'});
    const std::string raw = (one / name).string();
    const QString shown = QString::fromLocal8Bit(raw.data(), qsizetype(raw.size()));
    const sOpenRequest r = OpenRequest({shown, Q(one / "a.gif")}, {raw, (one / "a.gif").string()});
    EXPECT_EQ(r.Folder, Q(one));
    EXPECT_EQ(r.Files, (QSet<QString>{QString::fromStdString(name), "a.gif"}));
    EXPECT_TRUE(r.Notes.isEmpty()) << r.Notes.join('\n').toStdString();
}

TEST_F(OpenPaths, RelativePathsAreTakenFromTheWorkingFolder) {
    const QString was = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Q(dir.Path())));
    const sOpenRequest r = OpenRequest({"one/c.gif", "./one/a.gif"});
    QDir::setCurrent(was);
    EXPECT_EQ(r.Folder, Q(one));
    EXPECT_EQ(r.Files, (QSet<QString>{"a.gif", "c.gif"}));
}

// The program answers --help and --version before it needs a display, and
// refuses an unknown option with its usage and exit code 2.
TEST(CommandLine, ProgramAnswersWithoutADisplay) {
    const std::string program = ZOPRA_APP_BUILT;
    ASSERT_TRUE(fs::is_regular_file(program)) << program;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::optional<std::string> saved = platform ? std::optional<std::string>(platform) : std::nullopt;
    // A display that cannot be had: Qt would end the program at its start.
    setenv("QT_QPA_PLATFORM", "no-such-platform", 1);
    const ProgramRun help = RunProgram(program, {"--help"});
    const ProgramRun version = RunProgram(program, {"a.gif", "--version"});
    if (saved) setenv("QT_QPA_PLATFORM", saved->c_str(), 1);
    else unsetenv("QT_QPA_PLATFORM");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, CommandLineUsage().toStdString());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "zopra " + std::string(ZOPRA_TEST_VERSION) + "\n");

    const ProgramRun wrong = RunProgram(program, {"--recursive", "."});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("zopra: unknown option: --recursive\nusage: zopra"), std::string::npos) << wrong.err;

    // With no display at all, an unknown option is still a usage error,
    // not Qt ending the program for want of a display.
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        kept.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        unsetenv(name);
    }
    const ProgramRun bare = RunProgram(program, {"--bogus"});
    for (const auto& [name, value] : kept)
        if (value) setenv(name.c_str(), value->c_str(), 1);
    EXPECT_EQ(bare.exitCode, 2) << bare.err;
    EXPECT_NE(bare.err.find("zopra: unknown option: --bogus\nusage: zopra"), std::string::npos) << bare.err;
}

}  // namespace
}  // namespace zopra::test
