// The palette window on its own, to look at and try by hand:
//   palettewindow_demo [IMAGE]            opens the window (with IMAGE loaded)
//   palettewindow_demo IMAGE FOLDER       saves screenshots of the main steps
//                                         into FOLDER and quits
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>

#include "fPalette.h"
#include "ucCanvas32.h"
#include "ucUpDownBox.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    zopra::fPalette w;
    if (argc < 3) {
        if (argc > 1 && !w.LoadFile(QString::fromLocal8Bit(argv[1]))) return 1;
        w.exec();
        return 0;
    }

    const QDir out(QString::fromLocal8Bit(argv[2]));
    auto shot = [&](const char* name) {
        QApplication::processEvents();
        const QString path = out.filePath(name);
        std::printf("%s\n", qPrintable(path));
        return w.grab().save(path);
    };
    QWidget* grid = w.findChild<QWidget*>("iPalette");
    auto gridShot = [&](const char* name) {
        // The palette grid four times as large, to see the cells.
        grid->grab().toImage().scaled(grid->width() * 4, grid->height() * 4).save(out.filePath(name));
    };
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) return 1;
    shot("0-empty.png");
    gridShot("0-grid.png");
    QElapsedTimer clock;
    clock.start();
    if (!w.LoadFile(QString::fromLocal8Bit(argv[1]))) return 1;
    const qint64 loadMs = clock.elapsed();
    shot("1-loaded.png");
    clock.restart();
    w.findChild<QAbstractButton*>("optPalette(5)")->click();
    const qint64 octreeMs = clock.elapsed();
    w.findChild<QCheckBox*>("chkDiffuseError")->setChecked(true);
    w.findChild<QCheckBox*>("chkCountUniqueColors")->setChecked(true);
    QSignalSpy done(&w, &zopra::fPalette::DitherFinished);
    // Timer ticks while the dithering runs show whether the window answers.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    clock.restart();
    w.findChild<QAbstractButton*>("cmdDither")->click();
    if (!done.wait(300000)) return 1;
    std::printf("load %lld ms, octree palette %lld ms, dither and count %lld ms with %d timer ticks of 20 ms\n",
                loadMs, octreeMs, clock.elapsed(), ticks);
    w.findChild<zopra::ucUpDownBox*>("sbZoom")->Value(300);
    shot("2-octree-zoom3.png");
    // A drag with the hand pans the zoomed picture 100 pixels to the left
    // and 60 up.
    auto* preview = w.findChild<zopra::ucCanvas32*>("ucPreview");
    QTest::mousePress(preview->Canvas(), Qt::LeftButton, {}, QPoint(150, 150));
    QTest::mouseMove(preview->Canvas(), QPoint(50, 90));
    QTest::mouseRelease(preview->Canvas(), Qt::LeftButton, {}, QPoint(50, 90));
    shot("2-octree-zoom3-panned.png");
    w.findChild<QCheckBox*>("chkPickColor")->setChecked(true);
    QTest::mouseClick(preview->Canvas(), Qt::LeftButton, {}, QPoint(150, 150));
    shot("3-picking.png");
    gridShot("4-grid.png");
    w.findChild<QCheckBox*>("chkFitToWindow")->click();
    shot("5-fitted.png");
    return 0;
}
