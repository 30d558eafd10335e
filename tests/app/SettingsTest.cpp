// The settings file: defaults, a file as the Windows program writes it,
// values it cannot read, and writing back without changing what stayed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <chrono>

#include "AppTestUtil.h"
#include "QtTestApp.h"
#include "TestSupport.h"
#include "cIniFile.h"
#include "cSettings.h"
#include "fMain.h"

namespace zopra::test {
namespace {

namespace fs = std::filesystem;

cSettingsDefaults Defaults() {
    cSettingsDefaults d;
    d.Width = 8340;
    d.Height = 7035;
    d.ScreenWidth = 1920 * 15;
    d.ScreenHeight = 1080 * 15;
    d.DocumentsFolder = "/home/someone/Documents";
    return d;
}

TEST(Settings, DefaultsWithoutAFile) {
    cSettings s;
    s.Load(cIniFile(), Defaults());
    EXPECT_EQ(s.Width, 8340);
    EXPECT_EQ(s.Height, 7035);
    // Centred, from the size just read.
    EXPECT_EQ(s.Left, (1920 * 15 - 8340) / 2);
    EXPECT_EQ(s.Top, (1080 * 15 - 7035) / 2);
    EXPECT_EQ(s.WindowState, 0);
    EXPECT_FALSE(s.WindowOnTop);
    EXPECT_EQ(s.SplitterH, 194);
    EXPECT_EQ(s.SplitterV, 275);
    EXPECT_TRUE(s.AutoPlay);
    EXPECT_EQ(s.BackgroundColor, -2147483643);
    EXPECT_EQ(s.Headers, (std::array<double, 4>{125, 75, 75, 60}));
    EXPECT_EQ(s.Target, 0);
    EXPECT_EQ(s.Backup, 0);
    EXPECT_EQ(s.OptimizationMethod, 0);
    EXPECT_TRUE(s.SecondPaletteOptimization);
    EXPECT_TRUE(s.DisableInterlacing);
    EXPECT_EQ(s.GetBrowseFolder(), "/home/someone/Documents");
    EXPECT_EQ(s.GetBackupFolder(), "/home/someone/Documents");
    EXPECT_EQ(s.GetTargetFolder(), "/home/someone/Documents");
    EXPECT_EQ(s.GetFileMask(), "*");
}

// A file as the program writes it on Windows: CRLF lines, spaced section
// and key names, True/False, and -1/0 where a user edited it by hand.
constexpr const char* kWindowsFile =
    "[Form]\r\n"
    "Width=9000\r\n"
    "Height=7500\r\n"
    "Top=1200\r\n"
    "Left=2400\r\n"
    "WindowState=2\r\n"
    "WindowOnTop=True\r\n"
    "[Splitters]\r\n"
    "SplitterH=210.5\r\n"
    "SplitterV=300\r\n"
    "[GIF viewer]\r\n"
    "AutoPlay=0\r\n"
    "Background color=16711680\r\n"
    "[LV Report]\r\n"
    "Header 1=150\r\n"
    "Header 2=80\r\n"
    "Header 3=81\r\n"
    "Header 4=62\r\n"
    "[Options]\r\n"
    "Target=1\r\n"
    "Backup=1\r\n"
    "Optimization method=2\r\n"
    "Second palette optimization=False\r\n"
    "Disable interlacing=-1\r\n"
    "[Folders]\r\n"
    "BrowseFolder=/data/gifs in here\r\n"
    "BackupFolder=/data/backup\r\n"
    "TargetFolder=/data/out\r\n"
    "[File mask]\r\n"
    "FileMask= anim* \r\n";

TEST(Settings, ReadsTheWindowsForm) {
    cIniFile ini;
    ini.Parse(kWindowsFile);
    cSettings s;
    s.Load(ini, Defaults());
    EXPECT_EQ(s.Width, 9000);
    EXPECT_EQ(s.Height, 7500);
    EXPECT_EQ(s.Top, 1200);
    EXPECT_EQ(s.Left, 2400);
    EXPECT_EQ(s.WindowState, 2);
    EXPECT_TRUE(s.WindowOnTop);
    EXPECT_EQ(s.SplitterH, 210.5);
    EXPECT_EQ(s.SplitterV, 300);
    EXPECT_FALSE(s.AutoPlay);
    EXPECT_EQ(s.BackgroundColor, 0xFF0000);
    EXPECT_EQ(s.Headers, (std::array<double, 4>{150, 80, 81, 62}));
    EXPECT_EQ(s.Target, 1);
    EXPECT_EQ(s.Backup, 1);
    EXPECT_EQ(s.OptimizationMethod, 2);
    EXPECT_FALSE(s.SecondPaletteOptimization);
    EXPECT_TRUE(s.DisableInterlacing);
    EXPECT_EQ(s.GetBrowseFolder(), "/data/gifs in here");
    EXPECT_EQ(s.GetFileMask(), "anim*");
}

TEST(Settings, UnchangedSettingsAreWrittenBackByteForByte) {
    TempDir dir;
    const fs::path file = dir / "Zopra.ini";
    WriteBytes(file, std::vector<uint8_t>(kWindowsFile, kWindowsFile + std::strlen(kWindowsFile)));
    cSettings s;
    s.Load(cIniFile(file), Defaults());
    cIniFile ini(file);
    s.Save(ini);
    ASSERT_TRUE(ini.Save(file));
    EXPECT_EQ(ReadText(file), kWindowsFile);

    // A change rewrites only its own line, keeping CRLF.
    s.OptimizationMethod = 1;
    s.SetTargetFolder("/elsewhere");
    cIniFile again(file);
    s.Save(again);
    std::string expected = kWindowsFile;
    expected.replace(expected.find("Optimization method=2"), 21, "Optimization method=1");
    expected.replace(expected.find("TargetFolder=/data/out"), 22, "TargetFolder=/elsewhere");
    EXPECT_EQ(again.Text(), expected);

    // "Verify results" is written only once it differs from its default.
    s.VerifyResults = false;
    s.Save(again);
    EXPECT_NE(again.Text().find("Disable interlacing=-1\r\nVerify results=False\r\n[Folders]"), std::string::npos);
    cSettings back;
    back.Load(again, Defaults());
    EXPECT_FALSE(back.VerifyResults);

    // So is "Remember optimized files", and it stays once there.
    EXPECT_EQ(again.Text().find("Remember optimized files"), std::string::npos);
    for (const bool remember : {true, false}) {
        s.RememberResults = remember;
        s.Save(again);
        EXPECT_NE(again.Text().find(remember ? "Remember optimized files=True\r\n" : "Remember optimized files=False\r\n"),
                  std::string::npos)
            << again.Text();
        back.Load(again, Defaults());
        EXPECT_EQ(back.RememberResults, remember);
    }
}

TEST(Settings, WrittenFileReadsBackTheSame) {
    TempDir dir;
    const fs::path file = dir / "cfg" / "Zopra" / "Zopra.ini";
    cSettings s;
    s.Load(cIniFile(), Defaults());
    s.Width = 9990;
    s.WindowOnTop = true;
    s.OptimizationMethod = 2;
    s.BackgroundColor = int32_t(0x8000000Fu);
    s.SplitterH = 201.25;
    s.SetBrowseFolder("/tmp/a folder");
    s.SetFileMask("x?y*");
    s.ConverterPalette = 1;
    cIniFile ini(file);
    s.Save(ini);
    ASSERT_TRUE(ini.Save(file));
    const std::string text = ReadText(file);
    EXPECT_NE(text.find("[GIF viewer]\nAutoPlay=True\nBackground color=-2147483633\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Optimization method=2\n"), std::string::npos);
    EXPECT_NE(text.find("WindowOnTop=True\n"), std::string::npos);
    cSettings back;
    back.Load(cIniFile(file), Defaults());
    EXPECT_EQ(back.Width, 9990);
    EXPECT_TRUE(back.WindowOnTop);
    EXPECT_EQ(back.OptimizationMethod, 2);
    EXPECT_EQ(back.BackgroundColor, int32_t(0x8000000Fu));
    EXPECT_EQ(back.SplitterH, 201.25);
    EXPECT_EQ(back.GetBrowseFolder(), "/tmp/a folder");
    EXPECT_EQ(back.GetFileMask(), "x?y*");
    EXPECT_EQ(back.ConverterPalette, 1);
}

TEST(Settings, MalformedValuesFallBackToTheirDefaults) {
    const std::pair<const char*, const char*> cases[] = {
        {"Form", "Width=wide"},          {"Form", "WindowState=3"},
        {"Form", "WindowOnTop=maybe"},   {"Splitters", "SplitterH=12px"},
        {"GIF viewer", "AutoPlay="},     {"GIF viewer", "Background color=red"},
        {"GIF viewer", "Background color=99999999999"},
        {"LV Report", "Header 2=-40"},   {"Options", "Target=2"},
        {"Options", "Backup=-1"},        {"Options", "Optimization method=7"},
        {"Options", "Disable interlacing=yes"},
        {"Converter", "Palette=2"},
    };
    cSettings defaults;
    defaults.Load(cIniFile(), Defaults());
    for (const auto& [section, line] : cases) {
        cIniFile ini;
        ini.Parse(std::string("[") + section + "]\n" + line + "\n");
        cSettings s;
        s.Load(ini, Defaults());
        EXPECT_EQ(s.Width, defaults.Width) << line;
        EXPECT_EQ(s.WindowState, defaults.WindowState) << line;
        EXPECT_EQ(s.WindowOnTop, defaults.WindowOnTop) << line;
        EXPECT_EQ(s.SplitterH, defaults.SplitterH) << line;
        EXPECT_EQ(s.AutoPlay, defaults.AutoPlay) << line;
        EXPECT_EQ(s.BackgroundColor, defaults.BackgroundColor) << line;
        EXPECT_EQ(s.Headers, defaults.Headers) << line;
        EXPECT_EQ(s.Target, defaults.Target) << line;
        EXPECT_EQ(s.Backup, defaults.Backup) << line;
        EXPECT_EQ(s.OptimizationMethod, defaults.OptimizationMethod) << line;
        EXPECT_EQ(s.DisableInterlacing, defaults.DisableInterlacing) << line;
        EXPECT_EQ(s.ConverterPalette, defaults.ConverterPalette) << line;
    }
}

// Values that no screen could show fall back to their defaults, the rest
// are fitted: the window wholly on a screen, the bars leaving each pane
// its smallest size, the columns within the list. A value that fits stays.
TEST(Settings, FitPutsTheWindowOnAScreenAndKeepsEveryPaneVisible) {
    cScreenFit fit;
    fit.Screens = {QRect(0, 0, 1280, 1024), QRect(1280, 0, 800, 600)};
    fit.MinWindow = QSize(480, 360);
    fit.Frame = QSize(10, 50);
    fit.MinLeft = 120, fit.MinRight = 340, fit.MinTop = 80, fit.MinBottom = 60;
    fit.MinColumn = 40;
    fit.ListFrame = 20;
    struct Case {
        const char* lines;  // in [Form], [Splitters], [LV Report]
        QRect window;       // pixels
        double splitterH, splitterV;
        std::array<double, 4> headers;
    } cases[] = {
        // The defaults fit as they are.
        {"", QRect(362, 277, 556, 469), 194, 275, {125, 75, 75, 60}},
        // What the window met: all absurd.
        {"[Form]\nHeight=-99999999999\n[Splitters]\nSplitterH=-500\nSplitterV=999999\n[LV Report]\nHeader 3=100000\n",
         QRect(362, 277, 556, 469), 194, 275, {125, 75, 75, 60}},
        // On the second screen, kept there.
        {"[Form]\nLeft=21000\nTop=1500\nWidth=9000\nHeight=7500\n", QRect(1400, 100, 600, 500), 194, 275,
         {125, 75, 75, 60}},
        // Off every screen: centred on the primary one.
        {"[Form]\nLeft=-90000\nTop=-90000\n", QRect(362, 277, 556, 469), 194, 275, {125, 75, 75, 60}},
        // Half off the right edge of the second screen: moved onto it.
        {"[Form]\nLeft=30000\nTop=0\n", QRect(1524, 0, 556, 469), 194, 275, {125, 75, 75, 60}},
        // Larger than the screen: as large as it.
        {"[Form]\nLeft=0\nTop=0\nWidth=22500\nHeight=18000\n", QRect(0, 0, 1280, 1024), 194, 275, {125, 75, 75, 60}},
        // Smaller than the window can be: the default size (where the
        // centred place for the size read puts it).
        {"[Form]\nWidth=300\nHeight=300\n", QRect(630, 502, 556, 469), 194, 275, {125, 75, 75, 60}},
        // Bars inside the window but hiding a pane: pulled back.
        {"[Splitters]\nSplitterH=500\nSplitterV=20\n", QRect(362, 277, 556, 469), 556 - 10 - 340, 80,
         {125, 75, 75, 60}},
        // Columns: too narrow, or wider than the list.
        {"[LV Report]\nHeader 2=5\nHeader 4=900\n", QRect(362, 277, 556, 469), 194, 275, {125, 40, 75, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        cIniFile ini;
        ini.Parse(c.lines);
        cSettingsDefaults d = Defaults();
        d.Width = 556 * 15;
        d.Height = 469 * 15;
        d.ScreenWidth = 1280 * 15;
        d.ScreenHeight = 1024 * 15;
        cSettings s;
        s.Load(ini, d);
        s.Fit(fit, d);
        EXPECT_EQ(QRect(int(s.Left / 15), int(s.Top / 15), int(s.Width / 15), int(s.Height / 15)), c.window);
        EXPECT_EQ(s.SplitterH, c.splitterH);
        EXPECT_EQ(s.SplitterV, c.splitterV);
        EXPECT_EQ(s.Headers, c.headers);
        // Fitting again changes nothing.
        const cSettings once = s;
        EXPECT_FALSE(s.Fit(fit, d));
        EXPECT_EQ(s.Width, once.Width);
    }
}

// A fitted window is written back even when it was maximized, so that the
// values no screen could show do not stay in the file.
TEST(Settings, FittedGeometryIsWrittenBackEvenWhenMaximized) {
    cIniFile ini;
    ini.Parse("[Form]\nHeight=-99999999999\nWindowState=2\n");
    cSettings s;
    s.Load(ini, Defaults());
    cScreenFit fit;
    fit.Screens = {QRect(0, 0, 1280, 1024)};
    EXPECT_TRUE(s.Fit(fit, Defaults()));
    EXPECT_TRUE(s.GeometryFitted());
    s.Save(ini);
    EXPECT_EQ(ini.Text().find("99999999999"), std::string::npos) << ini.Text();
    EXPECT_NE(ini.Text().find("Height=7035"), std::string::npos) << ini.Text();
}

TEST(Settings, LongValuesAreCutAndNulEndsAFolder) {
    cIniFile ini;
    ini.Parse("[Folders]\nBrowseFolder=/" + std::string(400, 'a') + "\n");
    cSettings s;
    s.Load(ini, Defaults());
    EXPECT_EQ(s.GetBrowseFolder().size(), 259u);
    s.SetBackupFolder(std::string("/data\0junk", 10));
    EXPECT_EQ(s.GetBackupFolder(), "/data");
}

TEST(Settings, ReadOnlyFileKeepsItsContents) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    TempDir dir;
    const fs::path file = dir / "Zopra.ini";
    WriteBytes(file, {'[', 'F', 'o', 'r', 'm', ']', '\n'});
    ::chmod(file.c_str(), 0444);
    cIniFile ini(file);
    ini.Write("Form", "Width", "1");
    EXPECT_FALSE(ini.Save(file));
    EXPECT_EQ(ReadText(file), "[Form]\n");
}

TEST(Settings, UnwritableFolderFailsQuietly) {
    cIniFile ini;
    ini.Write("Form", "Width", "1");
    EXPECT_FALSE(ini.Save("/proc/zopra-no-such/Zopra.ini"));
}

TEST(Settings, PortableFileBesideTheProgramWins) {
    TempDir dir;
    fs::create_directories(dir / "bin");
    EXPECT_EQ(cSettings::Location(dir / "bin", dir / "config"), dir / "config" / "Zopra" / "Zopra.ini");
    WriteBytes(dir / "bin" / "Zopra.ini", {});
    EXPECT_EQ(cSettings::Location(dir / "bin", dir / "config"), dir / "bin" / "Zopra.ini");
}

// What stands where the settings file belongs and cannot be one: each is
// refused at once (no waiting for a FIFO's writer, no endless reading of a
// device, no reading of a huge file), with empty contents and the reason.
struct cNotASettingsFile {
    const char* name;
    const char* reason;
    void (*make)(const fs::path&);
};
const cNotASettingsFile kNotSettingsFiles[] = {
    {"folder", "a folder", [](const fs::path& p) { fs::create_directories(p / "sub"); }},
    {"FIFO", "a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"link to /dev/zero", "a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    {"file over 1 MB", "larger than 1 MB",
     [](const fs::path& p) {
         // A valid settings file, padded with comment lines past the limit.
         std::string text = "[Form]\nWidth=9000\n";
         while (text.size() <= cIniFile::kMaxFileSize) text += "; padding padding padding padding\n";
         WriteBytes(p, std::vector<uint8_t>(text.begin(), text.end()));
     }},
};

TEST(IniFile, ReadsOnlyARegularFileOfSaneSize) {
    for (const auto& c : kNotSettingsFiles) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "Zopra.ini";
        c.make(file);
        cIniFile ini;
        ini.Parse("[Form]\nWidth=1\n");
        const auto start = std::chrono::steady_clock::now();
        const cStatus read = ini.Load(file);
        const std::string why = read.Text();
        EXPECT_FALSE(read);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(ini.Text(), "");
    }
    // Nothing there, or a link to nothing: the defaults, without a warning.
    TempDir dir;
    fs::create_symlink(dir / "nowhere", dir / "dangling.ini");
    for (const char* name : {"missing.ini", "dangling.ini"}) {
        cIniFile ini;
        EXPECT_TRUE(ini.Load(dir / name)) << name;
    }
    // A file of exactly the limit is read and written back quickly, even
    // when it is made of short lines and many sections.
    std::string text = "[Form]\nWidth=9000\n";
    while (text.size() + 8 <= cIniFile::kMaxFileSize) text += "[s]\nk=v\n";
    text.resize(size_t(cIniFile::kMaxFileSize), '\n');
    WriteBytes(dir / "full.ini", std::vector<uint8_t>(text.begin(), text.end()));
    cIniFile ini;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ini.Load(dir / "full.ini"));
    cSettings s;
    s.Load(ini, Defaults());
    s.Save(ini);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(s.Width, 9000);
}

// The window starts with the defaults beside a warning that does not block
// it, and leaves what stands there as it is at close.
TEST(Settings, WindowWarnsAndKeepsAnUnreadableSettingsFile) {
    for (const auto& c : kNotSettingsFiles) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "Zopra.ini";
        c.make(file);
        const std::string before = fs::is_regular_file(file) ? ReadText(file) : "";
        {
            fMain w(file);
            w.Start();
            EXPECT_NE(w.SettingsWarning().indexOf(QString::fromLatin1(c.reason)), -1)
                << w.SettingsWarning().toStdString();
            // As at a first start.
            EXPECT_EQ(w.Settings().Width, fMain(dir / "none.ini").Settings().Width);
            auto* box = w.findChild<QMessageBox*>(QStringLiteral("msgSettingsWarning"));
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->isVisible());
            EXPECT_FALSE(box->isModal());
            EXPECT_EQ(box->text(), w.SettingsWarning());
            EXPECT_FALSE(w.SaveSettings());
            w.close();
            QApplication::processEvents();
        }
        EXPECT_EQ(fs::is_directory(file), std::string(c.name) == "folder");
        if (fs::is_regular_file(file)) {
            EXPECT_TRUE(ReadText(file) == before);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
    }
}

TEST(IniFile, NamesIgnoreCaseAndNewKeysJoinTheirSection) {
    cIniFile ini;
    ini.Parse("; a comment\n[Form]\nwidth = 10 \n\n[Other]\nx=1");
    EXPECT_EQ(ini.Get("FORM", "Width"), "10");
    EXPECT_EQ(ini.Read("Form", "Height", " 7 "), "7");
    ini.Write("Form", "Height", "20");
    ini.Write("New section", "Key with spaces", "v");
    EXPECT_EQ(ini.Text(), "; a comment\n[Form]\nwidth = 10 \nHeight=20\n\n[Other]\nx=1\n[New section]\nKey with spaces=v\n");
    // Writing the same value again changes nothing, spacing included.
    ini.Write("Form", "WIDTH", "10");
    EXPECT_NE(ini.Text().find("width = 10 \n"), std::string::npos);
}

}  // namespace
}  // namespace zopra::test
