// The settings file: defaults, a file as the Windows program writes it,
// values it cannot read, and writing back without changing what stayed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "QtTestApp.h"
#include "TestSupport.h"
#include "cIniFile.h"
#include "cSettings.h"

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
