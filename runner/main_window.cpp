#include "main_window.h"

#include "engine/engine_view_controller.h"
#include "runner/decoder/media_decoder_plugin.h"
#include "runner/recorder/media_recorder_plugin.h"
#include "runner/system/mac_system_plugin.h"
#include "runner/usb/usb_transport_plugin.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

namespace palimo::runner {

QRect MainWindow::initialFrame()
{
    QRect frame(0, 0, 1280, 800);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        frame.setSize(frame.size().boundedTo(available.size()));
        frame.moveCenter(available.center());
    }
    return frame;
}

MainWindow::MainWindow(const QString &appLibraryPath, QWidget *parent)
    : QMainWindow(parent), _appLibraryPath(appLibraryPath)
{
    setWindowTitle(QStringLiteral("Palimo"));
    setMinimumSize(320, 240);
    setGeometry(initialFrame());
}

void MainWindow::awake()
{
    _engineView = new engine::EngineViewController(this, _appLibraryPath);
    // Installing the content may resize the window to it; the window keeps
    // the frame it had.
    const QRect frame = geometry();
    setCentralWidget(_engineView);
    setGeometry(frame);

    // The order matters to nobody but is fixed: decoder, system, recorder, USB.
    MediaDecoderPlugin::registerWith(_engineView->registrarFor("MediaDecoderPlugin"));
    MacSystemPlugin::registerWith(_engineView->registrarFor("MacSystemPlugin"), this);
    std::weak_ptr<MediaRecorderPlugin> recorder =
        MediaRecorderPlugin::registerPlugin(_engineView->registrarFor("MediaRecorderPlugin"));
    // A file without its index is lost: quitting finishes a running recording first, bounded in time.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [recorder] {
        if (auto plugin = recorder.lock())
            plugin->finishBeforeQuit(std::chrono::seconds(5));
    });
    UsbTransportPlugin::registerWith(_engineView->registrarFor("UsbTransportPlugin"), this);

    // A frame saved by an earlier run wins over the first-run frame.
    QSettings settings;
    const QByteArray saved = settings.value(QLatin1String(kFrameAutosaveName)).toByteArray();
    if (!saved.isEmpty())
        restoreGeometry(saved);
    _autosaving = true;
}

void MainWindow::saveFrame()
{
    if (!_autosaving || isFullScreen())
        return;
    QSettings settings;
    settings.setValue(QLatin1String(kFrameAutosaveName), saveGeometry());
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    saveFrame();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    saveFrame();
}

} // namespace palimo::runner
