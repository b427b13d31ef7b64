#include "runner/app_delegate.h"
#include "runner/main_window.h"
#include "runner/media/ffmpeg_logging.h"
#include "runner/media/media_shutdown.h"
#include "runner/system/status_icon.h"

#include <QApplication>

#include <cstdlib>

namespace {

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
    return application.exec();
}

} // namespace

int main(int argc, char **argv)
{
    palimo::runner::installFfmpegLogging();
    const int status = runApplication(argc, argv);
    // The window and its plugins are gone: join the threads they retired.
    palimo::runner::shutdownMediaEngine();
    std::exit(status);
}
