// Zopra's window program: reads the settings, opens the main window and
// runs until it is closed.
#include <QApplication>
#include <QStandardPaths>
#include <filesystem>

#include "AtomicFile.h"
#include "cSettings.h"
#include "fMain.h"
#include "mMisc.h"

int main(int argc, char** argv) {
    // A signal that ends the program (the session closing, kill, Ctrl+C in
    // the terminal that started it) leaves no temporary file of a write
    // under way: a run's results and backups, the settings file.
    zopra::RemoveTemporaryFilesOnSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zopra"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zopra"));
    QApplication::setDesktopFileName(QStringLiteral("zopra"));
    QApplication::setWindowIcon(zopra::AppIcon());

    const std::filesystem::path exeFolder = QApplication::applicationDirPath().toStdString();
    const std::filesystem::path configHome =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    zopra::fMain window(zopra::cSettings::Location(exeFolder, configHome));
    window.Start();
    return QApplication::exec();
}
