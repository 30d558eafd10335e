// The palette window on its own, to look at and try by hand:
//   palettewindow_demo [IMAGE]            opens the window (with IMAGE loaded)
//   palettewindow_demo IMAGE FOLDER       saves screenshots of the main steps
//                                         into FOLDER and quits
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>

#include "fPalette.h"
#include "ucCanvas32.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    zopra::fPalette w;
    if (argc > 1 && !w.LoadFile(QString::fromLocal8Bit(argv[1]))) return 1;
    if (argc < 3) return w.exec() == QDialog::Accepted ? 0 : 0;

    const QDir out(QString::fromLocal8Bit(argv[2]));
    auto shot = [&](const char* name) {
        QApplication::processEvents();
        const QString path = out.filePath(name);
        std::printf("%s\n", qPrintable(path));
        return w.grab().save(path);
    };
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) return 1;
    shot("1-loaded.png");
    w.findChild<QAbstractButton*>("optPalette(5)")->click();
    w.findChild<QCheckBox*>("chkDiffuseError")->setChecked(true);
    QSignalSpy done(&w, &zopra::fPalette::DitherFinished);
    w.findChild<QAbstractButton*>("cmdDither")->click();
    if (!done.wait(120000)) return 1;
    w.findChild<QScrollBar*>("sbZoom")->setValue(3);
    shot("2-octree-zoom3.png");
    w.findChild<QCheckBox*>("chkPickColor")->setChecked(true);
    auto* preview = w.findChild<zopra::ucCanvas32*>("ucPreview");
    QTest::mouseClick(preview->Canvas(), Qt::LeftButton, {}, QPoint(150, 150));
    shot("3-picking.png");
    // The palette grid four times as large, to see the cells and the frame.
    QWidget* grid = w.findChild<QWidget*>("iPalette");
    grid->grab().toImage().scaled(grid->width() * 4, grid->height() * 4).save(out.filePath("4-grid.png"));
    return 0;
}
