// The user's settings between runs: window geometry (twips, 15 to a
// pixel), splitter positions, viewer and list settings, the optimization
// options and four texts (the folder last listed, the backup and target
// folders, the file mask), kept in "Zopra.ini". Values that cannot be read
// (text where a number belongs, an option out of range) fall back to their
// defaults; a file that cannot be written keeps its old contents.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "cIniFile.h"

namespace zopra {

// What the defaults depend on: the window as it is laid out, the screen,
// and the user's documents folder.
struct cSettingsDefaults {
    double Width = 8340;   // twips
    double Height = 7035;  // twips
    int32_t ScreenWidth = 1024 * 15;   // twips
    int32_t ScreenHeight = 768 * 15;   // twips
    int16_t WindowState = 0;
    double SplitterH = 194;
    double SplitterV = 275;
    std::string DocumentsFolder;
};

class cSettings {
public:
    static constexpr int32_t kTwipsPerPixel = 15;
    // The desktop colour of window backgrounds.
    static constexpr int32_t kDefaultViewerBack = int32_t(0x80000005u);

    // The settings file: "Zopra.ini" beside the executable when one is there
    // (portable use), otherwise Zopra/Zopra.ini under ConfigHome.
    static std::filesystem::path Location(const std::filesystem::path& ExecutableFolder,
                                          const std::filesystem::path& ConfigHome);
    // The user's documents folder, or the home folder when there is none.
    static std::string DocumentsFolder();

    // Reads every key, each falling back to its default.
    void Load(const cIniFile& Ini, const cSettingsDefaults& Defaults);
    // Writes every key into Ini (the window geometry only when WindowState
    // is normal).
    void Save(cIniFile& Ini) const;

    // The four texts. The folder getters return the text up to its first
    // NUL character.
    std::string GetBrowseFolder() const;
    void SetBrowseFolder(const std::string& Folder) { browseFolder_ = Folder; }
    std::string GetBackupFolder() const;
    void SetBackupFolder(const std::string& Folder) { backupFolder_ = Folder; }
    std::string GetTargetFolder() const;
    void SetTargetFolder(const std::string& Folder) { targetFolder_ = Folder; }
    std::string GetFileMask() const { return fileMask_; }
    void SetFileMask(const std::string& Mask) { fileMask_ = Mask; }

    // Form
    double Width = 8340, Height = 7035, Top = 0, Left = 0;  // twips
    int16_t WindowState = 0;  // 0 normal, 1 minimized, 2 maximized
    bool WindowOnTop = false;
    // Splitters (pixels)
    double SplitterH = 194, SplitterV = 275;
    // GIF viewer
    bool AutoPlay = true;
    int32_t BackgroundColor = kDefaultViewerBack;
    // LV Report: the widths of "File", "Original", "Optimized", "Saved".
    std::array<double, 4> Headers{125, 75, 75, 60};
    // Options
    int16_t Target = 0;  // 0 modify originals, 1 save to the target folder
    int16_t Backup = 0;  // 0 clear, 1 ticked
    int16_t OptimizationMethod = 0;  // 0 bounding rectangle, 1 differencing, 2 best, 3 maximum compression
    bool SecondPaletteOptimization = true;
    bool DisableInterlacing = true;
    // Keep a result only when it plays exactly as its original.
    bool VerifyResults = true;
    // "Allow small colour changes": the largest RGB distance a pixel may
    // move (cBatchOptions::LossyBound); 0 when off.
    int16_t LossyBound = 0;

    // Text forms of the values, as the file holds them.
    static std::string RealText(double Value);
    static std::string BoolText(bool Value) { return Value ? "True" : "False"; }

private:
    std::string browseFolder_, backupFolder_, targetFolder_, fileMask_;
};

}  // namespace zopra
