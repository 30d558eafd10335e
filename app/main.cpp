// Zopra's window program: reads the command line and the settings, opens the
// main window (on the folder or files named, when any) and runs until it is
// closed.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "AtomicFile.h"
#include "cSettings.h"
#include "fMain.h"
#include "mCommandLine.h"
#include <cstdlib>
#include "mMisc.h"

namespace {

// The one bridge from signal handlers into the window's event loop (a
// handler can reach nothing else): the write end of a pipe the window
// watches, and whether a signal came already.
int g_signalPipe[2] = {-1, -1};
volatile sig_atomic_t g_signalled = 0;

// SIGINT, SIGTERM, SIGHUP: the first ends the program in order (see
// fMain::EndForSignal); a second, while that goes on, ends it at once,
// removing the temporary files of writes under way.
extern "C" void OnEndSignal(int Sig) {
    if (g_signalled) zopra::EndBySignal(Sig);
    g_signalled = 1;
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(Sig);
    (void)!::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// Sends the signals above to the pipe, except those the program was
// started to ignore; false when there is no pipe (the signals then keep
// the handler that removes temporary files and ends the program).
bool WatchEndSignals() {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &sa, nullptr);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // --help and --version answer before Qt starts, so without a display too.
    QStringList raw;
    for (int i = 1; i < argc; ++i) raw.push_back(QString::fromLocal8Bit(argv[i]));
    const zopra::sCommandLine early = zopra::ParseCommandLine(raw);
    if (early.Action == zopra::sCommandLine::eAction::Help) {
        std::fputs(zopra::CommandLineUsage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (early.Action == zopra::sCommandLine::eAction::Version) {
        std::fputs(zopra::CommandLineVersion().toLocal8Bit().constData(), stdout);
        return 0;
    }
    // Without a display Qt could not start to take its own options: an
    // unknown option is a usage error here already.
    const auto set = [](const char* name) { return std::getenv(name) && *std::getenv(name); };
    if (early.Action == zopra::sCommandLine::eAction::Usage && !set("DISPLAY") && !set("WAYLAND_DISPLAY") &&
        !set("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "zopra: %s\n%s", early.Error.toLocal8Bit().constData(),
                     zopra::CommandLineUsage().toLocal8Bit().constData());
        return 2;
    }
    // A signal that ends the program (the session closing, kill, Ctrl+C in
    // the terminal that started it) leaves no temporary file of a write
    // under way: a run's results and backups, the settings file. The
    // window's own signals then end it in order, saving the settings.
    zopra::RemoveTemporaryFilesOnSignals();
    const bool watched = WatchEndSignals();
    QApplication app(argc, argv);
    // What is left once Qt has taken its own options.
    const zopra::sCommandLine args = zopra::ParseCommandLine(QApplication::arguments().mid(1));
    if (args.Action == zopra::sCommandLine::eAction::Usage) {
        std::fprintf(stderr, "zopra: %s\n%s", args.Error.toLocal8Bit().constData(),
                     zopra::CommandLineUsage().toLocal8Bit().constData());
        return 2;
    }
    // Qt has taken its options out of argv too: the rest, bytes for bytes.
    std::vector<std::string> rawArgs;
    for (int i = 1; i < argc; ++i) rawArgs.emplace_back(argv[i]);
    const zopra::sOpenRequest open = zopra::OpenRequest(args.Paths, rawArgs);
    for (const QString& note : open.Notes) std::fprintf(stderr, "zopra: %s\n", note.toLocal8Bit().constData());
    QApplication::setApplicationName(QStringLiteral("Zopra"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zopra"));
    QApplication::setDesktopFileName(QStringLiteral("io.github.zopra.Zopra"));
    QApplication::setWindowIcon(zopra::AppIcon());

    const std::filesystem::path exeFolder = QApplication::applicationDirPath().toStdString();
    const std::filesystem::path configHome =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    zopra::fMain window(zopra::cSettings::Location(exeFolder, configHome));
    std::unique_ptr<QSocketNotifier> endSignals;
    int endedBy = 0;
    if (watched) {
        endSignals = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(endSignals.get(), &QSocketNotifier::activated, &window, [&window, &endedBy] {
            unsigned char sig = 0;
            while (::read(g_signalPipe[0], &sig, 1) == 1) endedBy = sig;
            window.EndForSignal();
        });
    }
    window.Start(open.Folder, open.Files);
    const int code = QApplication::exec();
    // Ended in order by a signal: it still ends as the signal says, so that
    // whoever started it sees why.
    if (endedBy != 0) {
        ::signal(endedBy, SIG_DFL);
        ::raise(endedBy);
    }
    return code;
}
