// The converter window on its own, to look at and try by hand:
//   convertwindow_demo [VIDEO]            opens the window (with VIDEO loaded)
//   convertwindow_demo VIDEO FOLDER       saves a screenshot of the window
//                                         with VIDEO loaded into FOLDER
//   convertwindow_demo VIDEO FOLDER TARGET  the same after a batch over
//                                         VIDEO's folder into TARGET, and
//                                         the batch's question as it asks
//                                         (batch-question.png), answered
//                                         with Start
// The folder of VIDEO is the batch's folder and TARGET (by default the
// temporary folder) its target.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "fConvert.h"

namespace {

// The window with the first Load answered by the video of the command line.
class DemoConvert : public zopra::fConvert {
public:
    QString video;
    QString shots;  // where the batch's question is shown, when set

protected:
    zopra::eBatchAnswer AskBatch(const QString& Question) override {
        if (!shots.isEmpty()) {
            QTimer::singleShot(300, [this] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box) return;
                box->grab().save(QDir(shots).filePath("batch-question.png"));
                box->defaultButton()->click();
            });
        }
        return fConvert::AskBatch(Question);
    }

    QString AskOpenPath() override {
        if (video.isEmpty()) return fConvert::AskOpenPath();
        return std::exchange(video, QString());
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    auto* w = new DemoConvert;
    if (argc > 1) {
        w->video = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
        w->CurrentFolder(QFileInfo(w->video).absolutePath());
    }
    w->TargetFolder(argc > 3 ? QString::fromLocal8Bit(argv[3]) : QDir::tempPath());
    w->show();
    if (!QTest::qWaitForWindowExposed(w)) return 1;
    if (argc > 1) {
        QSignalSpy done(w, &zopra::fConvert::JobsFinished);
        w->findChild<QPushButton*>("cmdLoad")->click();
        if (!done.wait(60000)) return 1;
    }
    if (argc < 3) return app.exec();
    if (argc > 3) {
        w->shots = QString::fromLocal8Bit(argv[2]);
        QSignalSpy done(w, &zopra::fConvert::JobsFinished);
        w->findChild<QPushButton*>("cmdBatch")->click();
        if (!done.wait(300000)) return 1;
    }
    QTest::qWait(300);
    const QString path = QDir(QString::fromLocal8Bit(argv[2])).filePath("convert.png");
    std::printf("%s\n", qPrintable(path));
    return w->grab().save(path) ? 0 : 1;
}
