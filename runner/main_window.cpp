#include "main_window.h"

#include "engine/engine_view_controller.h"
#include "runner/host_plugins.h"
#include "runner/plugin_support/settings_file.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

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
    _frameSaveTimer.setSingleShot(true);
    _frameSaveTimer.setInterval(kFrameSaveDelay);
    connect(&_frameSaveTimer, &QTimer::timeout, this, &MainWindow::_saveFrame);
}

MainWindow::~MainWindow()
{
    if (_frameSaveTimer.isActive()) {
        _frameSaveTimer.stop();
        _saveFrame();
    }
    // The frame queued last is still written: the file's queue is retired with it.
    _settings.reset();
}

void MainWindow::awake()
{
    _engineView = new engine::EngineViewController(this, _appLibraryPath);
    // Installing the content may resize the window to it; the window keeps
    // the frame it had.
    const QRect frame = geometry();
    setCentralWidget(_engineView);
    setGeometry(frame);

    HostPlugins::registerWith(*_engineView, this, &_quitBudget);
    // Emitted while the window and the plugins still stand. The steps start
    // here and finish on their queues while the main thread waits for them on
    // a condition variable, up to the quit budget; the event loop is not run.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { _quitBudget.run(); });

    // A frame saved by an earlier run wins over the first-run frame.
    _settings = std::make_unique<SettingsFile>();
    const QByteArray saved = _settings->value(QLatin1String(kFrameAutosaveName)).toByteArray();
    if (!saved.isEmpty())
        restoreGeometry(saved);
    _autosaving = true;
}

void MainWindow::_frameChanged()
{
    if (_autosaving)
        _frameSaveTimer.start();
}

void MainWindow::_saveFrame()
{
    if (!_autosaving || !_settings || isFullScreen())
        return;
    // The frame is read here, where the window lives; the file is written on
    // its queue, which may take as long as the disk does.
    const QByteArray frame = saveGeometry();
    _settings->setValue(QLatin1String(kFrameAutosaveName), frame, [frame, observer = onFrameSaved] {
        if (observer)
            observer(frame);
    });
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    _frameChanged();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    _frameChanged();
}

} // namespace palimo::runner
