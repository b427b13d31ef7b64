#include "runner/app_delegate.h"
#include "runner/main_thread_heartbeat.h"
#include "runner/main_window.h"
#include "runner/media/media_shutdown.h"
#include "runner/system/status_icon.h"

#include <QApplication>

#include <cstdlib>

#include <malloc.h>

namespace {

constexpr int kMallocArenas = 4;

int runApplication(int argc, char **argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Palimo"));
    QCoreApplication::setApplicationName(QStringLiteral("palimo_desk"));
    QApplication::setWindowIcon(palimo::runner::appIcon());

    palimo::runner::AppDelegate delegate(application);
    palimo::runner::MainWindow window;
    window.awake();
    window.show();
    // Only for measuring: how long the main thread is ever held.
    const auto heartbeat = palimo::runner::MainThreadHeartbeat::fromEnvironment();
    return application.exec();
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
    const int status = runApplication(argc, argv);
    // The window and its plugins are gone: join the threads they retired.
    palimo::runner::shutdownMediaEngine();
    std::exit(status);
}
