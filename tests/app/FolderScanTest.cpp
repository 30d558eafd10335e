// The folder scan: which names the mask lists, that only regular files are
// listed, the counters and the status texts.
#include <gtest/gtest.h>

#include <algorithm>

#include "QtTestApp.h"
#include "TestSupport.h"
#include "cFolderScan.h"
#include "mStatusText.h"

namespace zopra::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const cFolderScan& scan) {
    std::vector<std::string> names;
    for (const auto& f : scan.Files()) names.push_back(f.Name);
    return names;
}

TEST(FolderScan, MatchesTable) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.gif", "a.gif", true},     {"*.gif", "A.GIF", true},    {"*.gif", ".gif", true},
        {"*.gif", "a.gifx", false},   {"*.gif", "a.png", false},   {"a*.gif", "anim.gif", true},
        {"a*.gif", "banim.gif", false}, {".gif", ".gif", true},    {".gif", "a.gif", false},
        {"?.gif", "ab.gif", false},   {"??.gif", "ab.gif", true},  {"*b*.gif", "abc.gif", true},
        {"*.gif", "x.gif.gif", true}, {"a**.gif", "a.gif", true},
    };
    for (const Case& c : cases) EXPECT_EQ(cFolderScan::Matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

class Scan : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(dir / "a.gif", std::vector<uint8_t>(10, 0));
        WriteBytes(dir / "B.GIF", std::vector<uint8_t>(20, 0));
        WriteBytes(dir / "anim.Gif", std::vector<uint8_t>(30, 0));
        WriteBytes(dir / "picture.png", std::vector<uint8_t>(40, 0));
        WriteBytes(dir / ".gif", std::vector<uint8_t>(5, 0));
        fs::create_directory(dir / "folder.gif");
        fs::create_symlink(dir / "a.gif", dir / "link.gif");
        fs::create_symlink(dir / "gone", dir / "dangling.gif");
        fs::create_directory_symlink(dir / "folder.gif", dir / "dirlink.gif");
    }
    TempDir dir;
};

TEST_F(Scan, MaskListsRegularFilesWithoutRegardToCase) {
    struct Case {
        const char* mask;
        std::vector<std::string> names;
        int64_t bytes;
    } cases[] = {
        // Links are listed wherever they lead (a run reports them), with
        // the size of what they lead to; folders and links to them are not.
        {"*", {".gif", "a.gif", "anim.Gif", "B.GIF", "dangling.gif", "link.gif"}, 75},
        {"a*", {"a.gif", "anim.Gif"}, 40},
        {"A*", {"a.gif", "anim.Gif"}, 40},
        {"", {".gif"}, 5},
        {"zzz*", {}, 0},
    };
    for (const Case& c : cases) {
        cFolderScan scan;
        scan.Scan(dir.Path(), c.mask);
        EXPECT_EQ(Names(scan), c.names) << "mask " << c.mask;
        EXPECT_EQ(scan.FilesFound(), int64_t(c.names.size())) << c.mask;
        EXPECT_EQ(scan.BytesFound(), c.bytes) << c.mask;
    }
}

TEST_F(Scan, MissingFolderListsNothing) {
    cFolderScan scan;
    scan.Scan(dir / "no such folder", "*");
    EXPECT_TRUE(scan.Files().empty());
    EXPECT_EQ(scan.BytesFound(), 0);
    ASSERT_EQ(scan.Errors().size(), 1u);
    EXPECT_EQ(scan.Errors()[0].Folder, dir / "no such folder");
}

// Into sub-folders: by path, a folder reached again through a link (or a
// loop of links) listed once, the folders left out never entered.
TEST(FolderScanTree, RecursiveListsEachFolderOnceAndLeavesOutFolders) {
    TempDir dir;
    for (const char* f : {"b.gif", "Sub/c.GIF", "Sub/deeper/d.gif", "bak/old.gif", "x.gif/e.gif", "sub2.gif"})
        WriteBytes(dir / f, std::vector<uint8_t>(4, 0));
    fs::create_directory_symlink(dir / "Sub", dir / "again");
    fs::create_directory_symlink(dir.Path(), dir / "Sub/loop");
    cFolderScan scan;
    scan.Recursive(true);
    // A folder that does not exist leaves nothing out; one spelled with a
    // dot-dot still does.
    scan.LeaveOut({dir / "none", dir / "Sub/../bak"});
    scan.Scan(dir.Path(), "*");
    std::vector<std::string> paths;
    for (const auto& f : scan.Files()) paths.push_back(f.Path);
    // "again" and "Sub" are one folder: whichever is met first is listed.
    ASSERT_EQ(paths.size(), 5u) << ::testing::PrintToString(paths);
    EXPECT_EQ(paths[0], "b.gif");
    const std::string sub = paths[1].substr(0, paths[1].find('/'));
    EXPECT_TRUE(sub == "again" || sub == "Sub") << paths[1];
    EXPECT_EQ(std::vector<std::string>(paths.begin() + 1, paths.end()),
              (std::vector<std::string>{sub + "/c.GIF", sub + "/deeper/d.gif", "sub2.gif", "x.gif/e.gif"}));
    EXPECT_EQ(scan.Files()[1].Name, "c.GIF");
    EXPECT_EQ(scan.BytesFound(), 20);
    EXPECT_TRUE(scan.Errors().empty());
}

// Symbolic links to folders outside the scanned one lead the scan nowhere
// unless asked to follow them; links that stay inside (spelled relatively,
// absolutely, or through the outside and back in) are entered.
TEST(FolderScanTree, LinksOutOfTheTreeAreFollowedOnlyWhenAsked) {
    TempDir dir;
    for (const char* f : {"tree/a.gif", "tree/inner/b.gif", "outside/c.gif", "outside/deeper/d.gif"})
        WriteBytes(dir / f, std::vector<uint8_t>(4, 0));
    fs::create_directory_symlink("../outside", dir / "tree/out-relative");
    fs::create_directory_symlink(dir / "outside/deeper", dir / "tree/out-absolute");
    fs::create_directory_symlink("/", dir / "tree/root");
    fs::create_directory_symlink("inner", dir / "tree/in-relative");
    fs::create_directory_symlink("../tree/inner", dir / "tree/in-via-parent");
    // Followed: a link out of the tree may lead to another link.
    fs::create_directory_symlink(dir / "tree/out-relative", dir / "tree/to-link");
    const struct {
        bool follow;
        std::vector<std::string> files;
    } cases[] = {
        {false, {"a.gif", "b.gif"}},
        {true, {"a.gif", "b.gif", "c.gif", "d.gif"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.follow);
        cFolderScan scan;
        scan.Recursive(true);
        scan.FollowLinks(c.follow);
        // The root link leads everywhere: followed, it is left out here.
        if (c.follow) fs::remove(dir / "tree/root");
        scan.Scan(dir / "tree", "*");
        std::vector<std::string> names;
        for (const auto& f : scan.Files()) names.push_back(f.Name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.files);
    }
    // The scanned folder itself may be reached through a link.
    fs::create_directory_symlink(dir / "tree", dir / "tree-link");
    cFolderScan scan;
    scan.Recursive(true);
    scan.Scan(dir / "tree-link", "*");
    EXPECT_EQ(scan.FilesFound(), 2);
}

TEST(FolderScanText, StatusTextsGroupDigits) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(FilesFoundText(1234, english), QStringLiteral("1,234 file/s found"));
    EXPECT_EQ(FilesFoundText(0, english), QStringLiteral("0 file/s found"));
    EXPECT_EQ(BytesText(5000000000LL, english), QStringLiteral("5,000,000,000 bytes"));
    // The C locale groups too.
    EXPECT_EQ(BytesText(3000, QLocale::c()), QStringLiteral("3,000 bytes"));
    EXPECT_EQ(PreviewText(QStringLiteral("anim.gif"), 120, 80, 12),
              QStringLiteral("anim.gif: 120x80 [12 frame/s]"));
    EXPECT_EQ(PreviewErrorText(QStringLiteral("bad.gif"), QStringLiteral("damaged file: the file is truncated")),
              QStringLiteral("bad.gif: damaged file: the file is truncated"));
    EXPECT_EQ(RunStepText(QStringLiteral("a.gif"), QStringLiteral("verifying"), 1200, 5000, english),
              QStringLiteral("a.gif: verifying (1,200 of 5,000)"));
    EXPECT_EQ(RunStepText(QStringLiteral("a.gif"), QStringLiteral("reading"), 0, 0, english),
              QStringLiteral("a.gif: reading"));
    EXPECT_EQ(RunSummaryText(3, -1, 1, 2, 12345, 100000, false, english),
              QStringLiteral("3 optimized, 1 skipped, 2 failed, 12,345 bytes saved (12.3%)"));
    EXPECT_EQ(RunSummaryText(0, -1, 0, 0, 0, 0, true, english),
              QStringLiteral("Cancelled: 0 optimized, 0 skipped, 0 failed, 0 bytes saved (0.0%)"));
    // A run that allowed colour changes counts the results that made them.
    EXPECT_EQ(RunSummaryText(1234, 1001, 0, 0, 5, 10, false, english),
              QStringLiteral("1,234 optimized (1,001 lossy), 0 skipped, 0 failed, 5 bytes saved (50.0%)"));
    EXPECT_EQ(RunSummaryText(2, 0, 0, 0, 5, 10, false, english),
              QStringLiteral("2 optimized (0 lossy), 0 skipped, 0 failed, 5 bytes saved (50.0%)"));
}

// A failed row's tooltip: the kind's text, or the reader's and the folder
// check's own words where they are particular, then the details.
TEST(FolderScanText, FailureTipFollowsTheKind) {
    struct Case {
        eError failure;
        const char* reason;
        const char* detail;
        const char* tip;
    } cases[] = {
        {eError::None, "", "", ""},
        {eError::Damaged, "damaged file, not optimized", "the file is truncated", "damaged file, not optimized (the file is truncated)"},
        {eError::ReadOnly, "read-only", "", "read-only"},
        {eError::NotGIF, "the file is empty", "", "the file is empty"},
        {eError::CannotWriteResult, "cannot write the result", "the folder /x no longer exists",
         "cannot write the result (the folder /x no longer exists)"},
    };
    for (const Case& c : cases) {
        cFileResult r;
        r.Outcome = c.failure == eError::None ? eFileOutcome::Optimized : eFileOutcome::Failed;
        r.Failure = c.failure;
        r.Reason = c.reason;
        r.Detail = c.detail;
        EXPECT_EQ(FailureTip(r).toStdString(), c.tip);
    }
}

}  // namespace
}  // namespace zopra::test
