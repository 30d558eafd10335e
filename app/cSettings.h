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
#include <vector>

#include <QRect>
#include <QSize>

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
    // The folder listed at the first start, when not the documents folder
    // (which may not exist yet).
    std::string BrowseFolder;
};

// What the stored window must fit, in pixels: the screens and the
// smallest sizes of the window and its panes.
struct cScreenFit {
    // The screens' available areas, the primary first; the stored position
    // counts from the primary's top left corner.
    std::vector<QRect> Screens;
    QSize MinWindow{200, 150};
    // What the window adds around its panes (menu bar, status bar, margins,
    // the splitter bar).
    QSize Frame{0, 0};
    // The smallest widths left and right of the vertical bar, and heights
    // above and below the horizontal one.
    int32_t MinLeft = 75, MinRight = 75, MinTop = 75, MinBottom = 75;
    // A list column's smallest width, and what the list adds around its
    // columns (frame, scroll bar).
    int32_t MinColumn = 30;
    int32_t ListFrame = 0;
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
    // The user's documents folder (XDG_DOCUMENTS_DIR, ~/Documents unless
    // the desktop says otherwise), whether or not it exists yet; the home
    // folder only when the desktop names none.
    static std::string DocumentsFolder();
    // The folder the tree opens at the first start: the documents folder
    // when it exists, else the home folder.
    static std::string FirstBrowseFolder();

    // Reads every key, each falling back to its default.
    void Load(const cIniFile& Ini, const cSettingsDefaults& Defaults);
    // Writes every key into Ini (the window geometry only when WindowState
    // is normal, or when Fit changed it).
    void Save(cIniFile& Ini) const;

    // Makes the stored window fit the screens: a value no screen could show
    // (a size below the smallest or beyond any screen's reach, a position
    // on no screen, a bar outside the window, a column wider than the list)
    // falls back to its default; the window is then sized to fit its screen
    // and placed wholly on it, the bars leave each pane its smallest size,
    // and the columns lie between their smallest width and the list's.
    // True when anything changed.
    bool Fit(const cScreenFit& Screen, const cSettingsDefaults& Defaults);
    // Whether Fit changed the window's size or place.
    bool GeometryFitted() const noexcept { return geometryFitted_; }

    // The four texts. The folder getters return the text up to its first
    // NUL character.
    std::string GetBrowseFolder() const;
    void SetBrowseFolder(const std::string& Folder) { browseFolder_ = Folder; }
    std::string GetBackupFolder() const;
    void SetBackupFolder(const std::string& Folder) { backupFolder_ = Folder; }
    std::string GetTargetFolder() const;
    void SetTargetFolder(const std::string& Folder) { targetFolder_ = Folder; }
    // The folders listed last, the latest first, at most kRecentFolders.
    static constexpr size_t kRecentFolders = 8;
    const std::vector<std::string>& RecentFolders() const noexcept { return recent_; }
    // Puts Folder first among the recent folders (an empty text clears them).
    void AddRecentFolder(const std::string& Folder);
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
    // The column the list is sorted by (-1: as scanned) and its order.
    int16_t SortColumn = -1;
    bool SortAscending = true;
    // Options
    int16_t Target = 0;  // 0 modify originals, 1 save to the target folder
    int16_t Backup = 0;  // 0 clear, 1 ticked
    int16_t OptimizationMethod = 0;  // 0 bounding rectangle, 1 differencing, 2 best, 3 maximum compression
    bool SecondPaletteOptimization = true;
    bool DisableInterlacing = true;
    // Keep a result only when it plays exactly as its original.
    bool VerifyResults = true;
    // Optimize the files that symbolic links in the folder name (in their
    // own folders); off: such files are left alone.
    bool FollowLinks = false;
    // Remember each file's outcome in its extended attribute and pass over
    // the files unchanged since (cBatchOptions::State); off by default.
    bool RememberResults = false;
    // The video converter's palette: 0 halftone, 1 adaptive.
    int16_t ConverterPalette = 0;
    // "Allow small colour changes": the largest RGB distance a pixel may
    // move (cBatchOptions::LossyBound); 0 when off.
    int16_t LossyBound = 0;

    // Text forms of the values, as the file holds them.
    static std::string RealText(double Value);
    static std::string BoolText(bool Value) { return Value ? "True" : "False"; }

private:
    std::string browseFolder_, backupFolder_, targetFolder_, fileMask_;
    std::vector<std::string> recent_;
    bool geometryFitted_ = false;
};

}  // namespace zopra
