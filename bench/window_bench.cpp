// The main window's timings, printed (never a timed test):
//   zopra_window_bench               PathChange over 10,000 small GIFs, and a
//                                    500-frame 800 x 600 GIF opened in the viewer
//   zopra_window_bench --shot OUT.png FOLDER [FILE]
//                                    the window listing FOLDER and playing FILE
//                                    (a name in FOLDER), saved as a PNG
//   zopra_window_bench --shot-run PREFIX FOLDER
//                                    a batch run over copies of FOLDER's GIFs:
//                                    PREFIX-running.png and PREFIX-done.png
//   zopra_window_bench --run FOLDER METHOD
//                                    FOLDER's GIFs optimized in place by the
//                                    window's Optimize button, with method
//                                    METHOD (0 mbr, 1 diff, 2 best, 3 max):
//                                    the window's bytes, for comparison
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/TestSupport.h"
#include "cGIF.h"
#include "cReportList.h"
#include "fMain.h"
#include "ucGIFViewer.h"

namespace fs = std::filesystem;
using namespace zopra;

namespace {

// The peak resident memory of this program since it started (the peak of
// the process that started it, which getrusage would carry over, does not
// count).
long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

void WriteSettings(const fs::path& ini, const fs::path& folder) {
    std::ofstream(ini) << "[Folders]\nBrowseFolder=" << folder.string() << "\n";
}

// A 1 x 1 one-frame GIF.
const uint8_t kTinyGif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                            ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, ';'};

int Shot(const fs::path& out, const fs::path& folder, const QString& file) {
    test::TempDir dir;
    WriteSettings(dir / "Zopra.ini", folder);
    fMain w(dir / "Zopra.ini");
    w.Start();
    if (!file.isEmpty()) {
        auto* list = w.findChild<cReportList*>(QStringLiteral("lvReport"));
        for (int i = 0; i < list->Rows(); ++i)
            if (list->Text(i, 0) == file) list->setCurrentItem(list->topLevelItem(i));
    }
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 700) QApplication::processEvents(QEventLoop::AllEvents, 50);
    const QPixmap pm = w.grab();
    std::printf("%s: %d x %d at device pixel ratio %.1f\n", out.c_str(), pm.width(), pm.height(), pm.devicePixelRatio());
    return pm.save(QString::fromStdString(out.string())) ? 0 : 1;
}

int ShotRun(const std::string& prefix, const fs::path& folder) {
    test::TempDir dir;
    fs::create_directories(dir / "gifs");
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".gif" && e.is_regular_file()) fs::copy_file(e.path(), dir / "gifs" / e.path().filename());
    WriteSettings(dir / "Zopra.ini", dir / "gifs");
    fMain w(dir / "Zopra.ini");
    w.Jobs(1);
    w.Start();
    bool done = false, shot = false;
    QObject::connect(&w, &fMain::BatchFinished, [&] { done = true; });
    w.RunBatch();
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 120000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        auto* list = w.findChild<cReportList*>(QStringLiteral("lvReport"));
        if (!shot && list->Text(1, cReportList::ColOptimized) != QStringLiteral("-")) {
            shot = w.grab().save(QString::fromStdString(prefix + "-running.png"));
        }
    }
    w.grab().save(QString::fromStdString(prefix + "-done.png"));
    std::printf("%s-running.png (%s), %s-done.png\n", prefix.c_str(), shot ? "saved" : "run too short", prefix.c_str());
    return 0;
}

// Optimizes Folder's GIFs in place as the window does when Optimize is
// pressed, with every other option at its default.
int RunFolder(const fs::path& folder, const char* method) {
    test::TempDir dir;
    std::ofstream(dir / "Zopra.ini") << "[Folders]\nBrowseFolder=" << folder.string()
                                      << "\n[Options]\nOptimization method=" << method << "\n";
    fMain w(dir / "Zopra.ini");
    w.Start();
    bool done = false;
    QObject::connect(&w, &fMain::BatchFinished, [&] { done = true; });
    // The folder is listed in the background: the run starts once it is.
    QElapsedTimer t;
    t.start();
    while (!w.BatchActive() && !done) {
        if (t.elapsed() > 60000) {
            std::printf("the run did not start\n");
            return 1;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        w.RunBatch();
    }
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 50);
    auto* list = w.findChild<cReportList*>(QStringLiteral("lvReport"));
    std::printf("%d files run by the window\n", list->Rows());
    return 0;
}

void ListTenThousand() {
    test::TempDir dir;
    const fs::path folder = dir / "gifs";
    fs::create_directories(folder);
    for (int i = 0; i < 10000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "img%05d.gif", i);
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(kTinyGif), sizeof kTinyGif);
    }
    WriteSettings(dir / "Zopra.ini", folder);
    fMain w(dir / "Zopra.ini");
    w.Start();
    auto* list = w.findChild<cReportList*>(QStringLiteral("lvReport"));
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        w.PathChange();
        const qint64 filled = t.nsecsElapsed();
        // The window answers once the events the fill left behind are done.
        QApplication::processEvents();
        const qint64 answering = t.nsecsElapsed();
        std::printf("PathChange, 10,000 GIFs: %d rows listed in %.1f ms, window answering after %.1f ms\n",
                    list->Rows(), double(filled) / 1e6, double(answering) / 1e6);
    }
    QElapsedTimer t;
    t.start();
    list->ColumnClick(cReportList::ColOriginal);
    std::printf("Sorting 10,000 rows by \"Original\": %.1f ms\n", double(t.nsecsElapsed()) / 1e6);
}

// Opens File in a viewer and prints the time to its first frame and the
// process's peak memory.
int OpenInViewer(const fs::path& file) {
    const long before = PeakKiB();
    ucGIFViewer viewer;
    viewer.resize(400, 300);
    viewer.show();
    viewer.AutoPlay(true);
    int first = 0;
    QObject::connect(&viewer, &ucGIFViewer::GIFFrameRendered, [&](int f) {
        if (!first) first = f;
    });
    QElapsedTimer t;
    t.start();
    const bool ok = viewer.LoadFromFile(file);
    while (ok && !first && t.elapsed() < 60000) QApplication::processEvents();
    const qint64 toFirst = t.nsecsElapsed();
    std::printf("Viewer, %d frames of %d x %d (%.1f MB file): first frame after %.1f ms; peak memory %.0f MB "
                "(%.0f MB before loading)\n",
                viewer.GIFFrames(), viewer.GIFWidth(), viewer.GIFHeight(), double(fs::file_size(file)) / 1e6,
                double(toFirst) / 1e6, double(PeakKiB()) / 1024.0, double(before) / 1024.0);
    return ok ? 0 : 1;
}

void OpenLargeAnimation() {
    test::TempDir dir;
    const fs::path file = dir / "large.gif";
    {
        cGIF g;
        const int32_t W = 800, H = 600;
        for (int16_t n = 1; n <= 500; ++n) {
            g.FrameInsert(n, W, H);
            g.FrameDelay(n, 4);
            cDib& px = g.FrameDIBXOR(n);
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) px.Row(y)[x] = uint8_t((x / 8 + y / 8 + n) & 0x0F);
        }
        g.ScreenWidth(uint16_t(W));
        g.ScreenHeight(uint16_t(H));
        g.GlobalPaletteExists(true);
        g.GlobalPaletteEntries(16);
        for (int i = 0; i < 16; ++i) {
            g.lpGlobalPalette()[4 * i] = uint8_t(i * 16);
            g.lpGlobalPalette()[4 * i + 1] = uint8_t(255 - i * 16);
            g.lpGlobalPalette()[4 * i + 2] = uint8_t(i * 8);
        }
        g.LoopExtension(true);
        if (const zopra::cStatus saved = g.Save(file); !saved) {
            std::printf("cannot write the test animation: %s\n", saved.Text().c_str());
            return;
        }
    }
    // Measured in a process of its own, so that the memory of writing the
    // file does not count.
    const auto run = test::RunProgram(fs::read_symlink("/proc/self/exe").string(), {"--viewer", file.string()});
    std::fputs(run.out.c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--viewer") == 0) return OpenInViewer(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "--run") == 0) return RunFolder(argv[2], argv[3]);
    if (argc >= 4 && std::strcmp(argv[1], "--shot-run") == 0) return ShotRun(argv[2], argv[3]);
    if (argc >= 4 && std::strcmp(argv[1], "--shot") == 0)
        return Shot(argv[2], argv[3], argc >= 5 ? QString::fromLocal8Bit(argv[4]) : QString());
    ListTenThousand();
    OpenLargeAnimation();
    return 0;
}
