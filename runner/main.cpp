#include "engine/dispatch_queue.h"
#include "runner/app_delegate.h"
#include "runner/desktop_identity.h"
#include "runner/main_window.h"
#include "runner/media/media_shutdown.h"
#include "runner/quit_signals.h"
#include "runner/system/status_icon.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

struct RunResult {
    int status = 0;
    palimo::runner::QuitBudget::Clock::time_point deadline;
};

RunResult runApplication(int argc, char **argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Palimo"));
    QCoreApplication::setApplicationName(QStringLiteral("palimo_desk"));
    QApplication::setWindowIcon(palimo::runner::appIcon());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(palimo::runner::kDesktopId));
    // A signal quits the way the status menu's "Quit" does.
    palimo::runner::QuitSignals quitSignals([](int) { QCoreApplication::quit(); });

    palimo::runner::AppDelegate delegate(application);
    palimo::runner::MainWindow window;
    window.awake();
    window.show();
    RunResult result;
    result.status = application.exec();
    // Started by the quit's steps; starts now when the loop ended otherwise.
    result.deadline = window.quitBudget().deadline();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    const RunResult result = runApplication(argc, argv);
    using palimo::runner::QuitBudget;
    // The window and its plugins are gone and their queues retired. Exit-time
    // cleanup (OpenSSL's, FFmpeg's, static objects) must not run under a live
    // thread: every queue ends what it is doing within what is left of the
    // quit's budget. Work that a thread cannot cut short (a write to a stalled
    // disk) does not hold up the exit past it: the process ends without
    // exit-time cleanup then.
    if (!palimo::engine::DispatchQueue::endAllThreads(result.deadline + QuitBudget::kGiveUpGrace)) {
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(result.status);
    }
    palimo::runner::shutdownMediaEngine();
    std::exit(result.status);
}
