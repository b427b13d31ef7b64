#include "engine/dispatch_queue.h"
#include "engine/queue_retirement.h"
#include "runner/app_delegate.h"
#include "runner/desktop_identity.h"
#include "runner/main_thread_heartbeat.h"
#include "runner/main_window.h"
#include "runner/media/ffmpeg_logging.h"
#include "runner/quit_signals.h"
#include "runner/system/status_icon.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int kMallocArenas = 4;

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
    // Only for measuring: how long the main thread is ever held.
    const auto heartbeat = palimo::runner::MainThreadHeartbeat::fromEnvironment();
    RunResult result;
    result.status = application.exec();
    // Started by the quit's steps; starts now when the loop ended otherwise.
    result.deadline = window.quitBudget().deadline();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    // Every decoder session brings new threads (its output queue and
    // libavcodec's slice threads), and glibc gives each new thread an arena of
    // its own, up to eight per core. Freed pictures stay in those arenas'
    // heaps, so resident memory stepped up with each play and stop. A few
    // shared arenas keep it flat; the threads that allocate often (decoding,
    // presenting) take from FFmpeg's own buffer pools, so the shared locks
    // are rarely contended. Set before any thread starts.
    mallopt(M_ARENA_MAX, kMallocArenas);
    palimo::runner::installFfmpegLogging();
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
    palimo::engine::shutdownRetirement();
    std::exit(result.status);
}
