/*
 * Reads the program's settings from an INI file, fits the window geometry to the screens present,
 * and writes the settings back. Load turns text into values through strict parsers and takes a
 * default for what is missing or unreadable. Fit works on the loaded values and notes in
 * geometryFitted_ whether it changed the window's place or size, which Save consults. Save
 * compares parsed values with the stored text and leaves text alone that already means the same.
 */
#include "cSettings.h"

#include "mLossyRebuild.h"

#include <QDir>
#include <algorithm>
#include <QStandardPaths>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace zopra {

namespace {

// Cuts at the first NUL; without one, find gives npos and substr returns the whole text.
std::string UpToNul(const std::string& s) { return s.substr(0, s.find('\0')); }

// Nothing unless the whole text is one finite number, so "12px" and "inf" are both refused.
std::optional<double> ParseReal(std::string s) {
    if (s.empty()) return std::nullopt;
    // A decimal comma, as a desktop in such a locale writes it.
    if (s.find('.') == std::string::npos) {
        // Only a lone comma in a text without a point is taken as decimal: "12,5" reads as 12.5,
        // but "1,234,5" keeps its commas and is refused below.
        const auto comma = s.find(',');
        if (comma != std::string::npos && s.find(',', comma + 1) == std::string::npos) s[comma] = '.';
    }
    // from_chars accepts a leading minus but no plus, so a plus is stepped over.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    double v = 0;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// As strict as ParseReal: trailing characters or a value beyond 64 bits give nothing, not a
// shortened or capped number.
std::optional<int64_t> ParseInt(const std::string& s) {
    if (s.empty()) return std::nullopt;
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Takes true and false in either letter case, or an integer, where anything but 0 is true; a
// stored -1 therefore reads as true.
std::optional<bool> ParseBool(const std::string& s) {
    std::string lower;
    for (char c : s) lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "true") return true;
    if (lower == "false") return false;
    if (const auto n = ParseInt(s)) return *n != 0;
    return std::nullopt;
}

double Real(const cIniFile& ini, const char* section, const char* key, double def) {
    const auto v = ini.Get(section, key);
    if (!v) return def;
    return ParseReal(*v).value_or(def);
}

// A value outside 0..max falls back to def and is not clamped: 5 with a max of 3 gives def, not 3.
// The callers' max must fit int16_t.
int16_t Index(const cIniFile& ini, const char* section, const char* key, int16_t def, int16_t max) {
    const auto v = ini.Get(section, key);
    if (!v) return def;
    const auto n = ParseInt(*v);
    if (!n || *n < 0 || *n > max) return def;
    return int16_t(*n);
}

bool Bool(const cIniFile& ini, const char* section, const char* key, bool def) {
    const auto v = ini.Get(section, key);
    if (!v) return def;
    return ParseBool(*v).value_or(def);
}

}  // namespace

// An INI file beside the executable wins over the one in the configuration folder, but only if it
// already exists.
std::filesystem::path cSettings::Location(const std::filesystem::path& ExecutableFolder,
                                          const std::filesystem::path& ConfigHome) {
    std::error_code ec;
    const auto portable = ExecutableFolder / "Zopra.ini";
    // With an empty folder the path would be relative and be looked up in the working directory,
    // hence the first test. The error code keeps a failed lookup from throwing; it counts as no
    // file.
    if (!ExecutableFolder.empty() && std::filesystem::is_regular_file(portable, ec)) return portable;
    return ConfigHome / "Zopra" / "Zopra.ini";
}

std::string cSettings::DocumentsFolder() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty()) return QDir::toNativeSeparators(docs).toStdString();
    return QDir::homePath().toStdString();
}

// The system can name a documents folder that does not exist, so it is checked here before
// browsing starts in it.
std::string cSettings::FirstBrowseFolder() {
    const std::string docs = DocumentsFolder();
    if (QDir(QString::fromStdString(docs)).exists()) return docs;
    return QDir::homePath().toStdString();
}

// Whole numbers are written without a fraction, 8340.0 as "8340"; the bound keeps the cast within
// int64_t. Others get the shortest text that reads back as the same double.
std::string cSettings::RealText(double Value) {
    if (std::abs(Value) < 1e15 && Value == std::trunc(Value)) return std::to_string(int64_t(Value));
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, Value);
    return std::string(buf, r.ptr);
}

// Puts Folder at the front and drops the oldest entry beyond kRecentFolders; an empty Folder
// clears the list.
void cSettings::AddRecentFolder(const std::string& Folder) {
    if (Folder.empty()) {
        recent_.clear();
        return;
    }
    // Erased first, so that a folder opened again moves to the front and is not listed twice. The
    // comparison is exact text.
    std::erase(recent_, Folder);
    recent_.insert(recent_.begin(), Folder);
    if (recent_.size() > kRecentFolders) recent_.resize(kRecentFolders);
}

std::string cSettings::GetBrowseFolder() const { return UpToNul(browseFolder_); }
std::string cSettings::GetBackupFolder() const { return UpToNul(backupFolder_); }
std::string cSettings::GetTargetFolder() const { return UpToNul(targetFolder_); }

// Sets each value from the file or its default, without regard to the screens; Fit does that
// afterwards.
void cSettings::Load(const cIniFile& Ini, const cSettingsDefaults& D) {
    Width = Real(Ini, "Form", "Width", D.Width);
    Height = Real(Ini, "Form", "Height", D.Height);
    // The centred position uses the size just read.
    Top = Real(Ini, "Form", "Top", double((int64_t(D.ScreenHeight) - int64_t(std::llround(Height))) / 2));
    Left = Real(Ini, "Form", "Left", double((int64_t(D.ScreenWidth) - int64_t(std::llround(Width))) / 2));
    WindowState = Index(Ini, "Form", "WindowState", D.WindowState, 2);
    WindowOnTop = Bool(Ini, "Form", "WindowOnTop", false);
    SplitterH = Real(Ini, "Splitters", "SplitterH", D.SplitterH);
    SplitterV = Real(Ini, "Splitters", "SplitterV", D.SplitterV);
    AutoPlay = Bool(Ini, "GIF viewer", "AutoPlay", true);
    BackgroundColor = kDefaultViewerBack;
    if (const auto v = Ini.Get("GIF viewer", "Background color")) {
        // Either the signed form the file normally holds or the same bits
        // written unsigned.
        const auto n = ParseInt(*v);
        // The range spans both forms, -2147483648 to 4294967295. The cast to 32 bits makes them
        // one: 4294967295 and -1 give the same colour. Other numbers keep the default.
        if (n && *n >= std::numeric_limits<int32_t>::min() && *n <= int64_t(std::numeric_limits<uint32_t>::max()))
            BackgroundColor = int32_t(uint32_t(*n));
    }
    const std::array<double, 4> headerDefaults{125, 75, 75, 60};
    for (size_t i = 0; i < Headers.size(); ++i) {
        const std::string key = "Header " + std::to_string(i + 1);
        double w = Real(Ini, "LV Report", key.c_str(), headerDefaults[i]);
        // Only negative widths are replaced here; Fit deals with those too small or too wide for
        // the list.
        if (w < 0) w = headerDefaults[i];
        Headers[i] = w;
    }
    // -1 stands for an unsorted list and stays when the key is missing, unreadable or out of
    // range.
    SortColumn = -1;
    if (const auto v = Ini.Get("LV Report", "Sort column"))
        if (const auto n = ParseInt(*v); n && *n >= 0 && *n < int64_t(Headers.size())) SortColumn = int16_t(*n);
    SortAscending = Bool(Ini, "LV Report", "Sort ascending", true);
    Target = Index(Ini, "Options", "Target", 0, 1);
    Backup = Index(Ini, "Options", "Backup", 0, 1);
    OptimizationMethod = Index(Ini, "Options", "Optimization method", 0, 3);
    SecondPaletteOptimization = Bool(Ini, "Options", "Second palette optimization", true);
    DisableInterlacing = Bool(Ini, "Options", "Disable interlacing", true);
    VerifyResults = Bool(Ini, "Options", "Verify results", true);
    FollowLinks = Bool(Ini, "Options", "Follow symbolic links", false);
    RememberResults = Bool(Ini, "Options", "Remember optimized files", false);
    ConverterPalette = Index(Ini, "Converter", "Palette", 0, 1);
    LossyBound = Index(Ini, "Options", "Lossy bound", 0, int16_t(kMaxLossyBound));
    // Without a stored browse folder the caller's BrowseFolder is used, and the documents folder
    // if that is empty.
    browseFolder_ = Ini.Read("Folders", "BrowseFolder", D.BrowseFolder.empty() ? D.DocumentsFolder : D.BrowseFolder);
    backupFolder_ = Ini.Read("Folders", "BackupFolder", D.DocumentsFolder);
    targetFolder_ = Ini.Read("Folders", "TargetFolder", D.DocumentsFolder);
    fileMask_ = Ini.Read("File mask", "FileMask", "*");
    // Cleared first, so that a second Load does not append to the old list. Empty entries are
    // skipped and later ones move up: with Folder1 empty, Folder2 becomes the first.
    recent_.clear();
    for (size_t i = 1; i <= kRecentFolders; ++i)
        if (const auto v = Ini.Get("Recent folders", "Folder" + std::to_string(i)); v && !UpToNul(*v).empty())
            recent_.push_back(UpToNul(*v));
}

// A key whose stored text already reads as the value keeps its text (a
// stored -1 stays -1, 8340.0 stays 8340.0), so an unchanged file is written
// back as it was.
void cSettings::Save(cIniFile& Ini) const {
    // The three helpers compare parsed values, not texts. A stored text that does not parse equals
    // no value and is therefore overwritten.
    const auto real = [&](const char* section, const std::string& key, double v) {
        const auto old = Ini.Get(section, key);
        if (old && ParseReal(*old) == v) return;
        Ini.Write(section, key, RealText(v));
    };
    const auto boolean = [&](const char* section, const char* key, bool v) {
        const auto old = Ini.Get(section, key);
        if (old && ParseBool(*old) == v) return;
        Ini.Write(section, key, BoolText(v));
    };
    const auto integer = [&](const char* section, const char* key, int64_t v) {
        const auto old = Ini.Get(section, key);
        if (old && ParseInt(*old) == v) return;
        Ini.Write(section, key, std::to_string(v));
    };
    // In other window states the file keeps its normal size and position, unless Fit had to change
    // them.
    if (WindowState == 0 || geometryFitted_) {
        real("Form", "Width", Width);
        real("Form", "Height", Height);
        real("Form", "Top", Top);
        real("Form", "Left", Left);
    }
    integer("Form", "WindowState", WindowState);
    boolean("Form", "WindowOnTop", WindowOnTop);
    real("Splitters", "SplitterH", SplitterH);
    real("Splitters", "SplitterV", SplitterV);
    boolean("GIF viewer", "AutoPlay", AutoPlay);
    integer("GIF viewer", "Background color", BackgroundColor);
    for (size_t i = 0; i < Headers.size(); ++i) real("LV Report", "Header " + std::to_string(i + 1), Headers[i]);
    // Keys of this program's own, written once the list has been sorted.
    if (SortColumn >= 0 || Ini.Get("LV Report", "Sort column")) {
        integer("LV Report", "Sort column", SortColumn);
        boolean("LV Report", "Sort ascending", SortAscending);
    }
    integer("Options", "Target", Target);
    integer("Options", "Backup", Backup);
    integer("Options", "Optimization method", OptimizationMethod);
    boolean("Options", "Second palette optimization", SecondPaletteOptimization);
    boolean("Options", "Disable interlacing", DisableInterlacing);
    // A key of this program's own: a file without it (as the Windows
    // program writes it) stays as it is while the default holds.
    if (!VerifyResults || Ini.Get("Options", "Verify results")) boolean("Options", "Verify results", VerifyResults);
    if (FollowLinks || Ini.Get("Options", "Follow symbolic links"))
        boolean("Options", "Follow symbolic links", FollowLinks);
    if (RememberResults || Ini.Get("Options", "Remember optimized files"))
        boolean("Options", "Remember optimized files", RememberResults);
    // Also written only once it is not the default or the file has it.
    if (ConverterPalette != 0 || Ini.Get("Converter", "Palette")) integer("Converter", "Palette", ConverterPalette);
    if (LossyBound != 0 || Ini.Get("Options", "Lossy bound")) integer("Options", "Lossy bound", LossyBound);
    Ini.Write("Folders", "BrowseFolder", GetBrowseFolder());
    Ini.Write("Folders", "BackupFolder", GetBackupFolder());
    Ini.Write("Folders", "TargetFolder", GetTargetFolder());
    Ini.Write("File mask", "FileMask", GetFileMask());
    // A section of this program's own, written once a folder has been
    // listed; entries beyond the list's length are emptied.
    for (size_t i = 1; i <= kRecentFolders; ++i) {
        const std::string key = "Folder" + std::to_string(i);
        // With two folders listed and Folder1 to Folder3 in the file, Folder3 is written empty,
        // while a Folder4 the file lacks is not created.
        const std::string value = i <= recent_.size() ? recent_[i - 1] : std::string();
        if (!value.empty() || Ini.Get("Recent folders", key)) Ini.Write("Recent folders", key, value);
    }
}

// Works in whole pixels and stores twips again. The order matters: the window's size and screen
// come first, then the splitter bars within the window, then the columns within the space
// SplitterH leaves. Returns whether a value changed.
bool cSettings::Fit(const cScreenFit& Screen, const cSettingsDefaults& D) {
    constexpr double kTwips = kTwipsPerPixel;
    const QRect primary = Screen.Screens.empty() ? QRect(0, 0, D.ScreenWidth / kTwipsPerPixel, D.ScreenHeight / kTwipsPerPixel)
                                                 : Screen.Screens.front();
    // The largest width and height of a single screen, not of the whole desktop; they may come
    // from different screens.
    int32_t reachW = 0, reachH = 0;
    for (const QRect& r : Screen.Screens) {
        reachW = std::max(reachW, r.width());
        reachH = std::max(reachH, r.height());
    }
    if (reachW <= 0) reachW = primary.width();
    if (reachH <= 0) reachH = primary.height();
    // A pixel count from twips, or nothing for what no screen could take.
    const auto pixels = [](double twips) -> std::optional<int64_t> {
        const double v = std::round(twips / kTwips);
        // The limit also keeps the conversion to an integer and the sums below from overflowing.
        if (!std::isfinite(v) || std::abs(v) > 1e7) return std::nullopt;
        return int64_t(v);
    };
    // A size below least or above four times reach is taken as nonsense and replaced by the
    // default, itself raised to least. With a reach of 1920, 7680 passes and is cut to the screen
    // later, while 7681 gives the default.
    const auto size = [&](double twips, double fallback, int32_t least, int32_t reach) {
        const auto v = pixels(twips);
        if (v && *v >= least && *v <= 4 * int64_t(reach)) return int32_t(*v);
        return int32_t(std::max<int64_t>(pixels(fallback).value_or(least), least));
    };
    const cSettings before = *this;
    int32_t w = size(Width, D.Width, Screen.MinWindow.width(), reachW);
    int32_t h = size(Height, D.Height, Screen.MinWindow.height(), reachH);

    // The screen showing most of the window, which is then moved wholly
    // onto it; on none, the window is centred on the primary screen.
    const auto left = pixels(Left), top = pixels(Top);
    const QRect* on = nullptr;
    int64_t most = 0;
    QRect at;
    if (left && top) {
        // Left and Top count from the primary screen's corner, so its origin is added to get
        // desktop coordinates. Clamping to half the int range leaves room for adding the width and
        // height.
        at = QRect(int(std::clamp<int64_t>(primary.left() + *left, INT32_MIN / 2, INT32_MAX / 2)),
                   int(std::clamp<int64_t>(primary.top() + *top, INT32_MIN / 2, INT32_MAX / 2)), w, h);
        for (const QRect& r : Screen.Screens) {
            const QRect common = r.intersected(at);
            const int64_t area = common.isEmpty() ? 0 : int64_t(common.width()) * common.height();
            // Strictly greater: of two screens showing equal parts the earlier one is kept, and no
            // overlap leaves on null.
            if (area > most) {
                most = area;
                on = &r;
            }
        }
    }
    const QRect screen = on ? *on : primary;
    // The lower limit is itself capped by the screen, as std::clamp needs its limits in order. A
    // minimum of 640 on a screen 600 wide gives 600.
    w = std::clamp(w, std::min(Screen.MinWindow.width(), screen.width()), std::max(screen.width(), 1));
    h = std::clamp(h, std::min(Screen.MinWindow.height(), screen.height()), std::max(screen.height(), 1));
    if (!on) at = QRect(screen.left() + (screen.width() - w) / 2, screen.top() + (screen.height() - h) / 2, w, h);
    at.setSize({w, h});
    // Since w is at most the screen's width, the limits are in order. On a screen starting at 1920
    // and 1280 wide, a window of 800 at 2700 moves to 2400.
    at.moveLeft(std::clamp(at.left(), screen.left(), screen.left() + screen.width() - w));
    at.moveTop(std::clamp(at.top(), screen.top(), screen.top() + screen.height() - h));
    Width = w * kTwips;
    Height = h * kTwips;
    Left = (at.left() - primary.left()) * kTwips;
    Top = (at.top() - primary.top()) * kTwips;
    // An exact comparison, so a stored size that was no whole number of pixels also counts as
    // changed once rounded.
    geometryFitted_ = Width != before.Width || Height != before.Height || Left != before.Left || Top != before.Top;

    // The bars: a position outside the window falls back to its default;
    // either is then kept from hiding a pane.
    // A maximized window's bars were placed in the whole screen, not in
    // the normal window's size that is kept beside them.
    const int32_t outerW = WindowState == 2 ? std::max(w, screen.width()) : w;
    const int32_t outerH = WindowState == 2 ? std::max(h, screen.height()) : h;
    const int32_t innerW = std::max(outerW - Screen.Frame.width(), 0),
                  innerH = std::max(outerH - Screen.Frame.height(), 0);
    // Keeps least before the bar and leave after it. With inner 1000, least 200 and leave 300, a
    // position of 900 becomes 700, and 1200 is replaced by the fallback. Where both do not fit,
    // high is raised to least and the first pane has priority.
    const auto bar = [](double v, double fallback, int32_t least, int32_t inner, int32_t leave) {
        double p = std::isfinite(v) && v >= 0 && v <= inner ? v : fallback;
        const double high = std::max<double>(least, inner - leave);
        return std::clamp(std::round(p), double(least), high);
    };
    SplitterH = bar(SplitterH, D.SplitterH, Screen.MinLeft, innerW, Screen.MinRight);
    SplitterV = bar(SplitterV, D.SplitterV, Screen.MinTop, innerH, Screen.MinBottom);

    // The columns within the list's width.
    const int32_t list = std::max<int32_t>(innerW - int32_t(SplitterH) - Screen.ListFrame, Screen.MinColumn);
    const std::array<double, 4> headerDefaults{125, 75, 75, 60};
    for (size_t i = 0; i < Headers.size(); ++i) {
        double v = Headers[i];
        if (!std::isfinite(v) || v < 1 || v > list) v = headerDefaults[i];
        // The default may itself be wider than a narrow list, so it is clamped as well.
        Headers[i] = std::clamp(std::round(v), double(Screen.MinColumn), double(std::max(list, Screen.MinColumn)));
    }
    return geometryFitted_ || SplitterH != before.SplitterH || SplitterV != before.SplitterV ||
           Headers != before.Headers;
}

}  // namespace zopra
