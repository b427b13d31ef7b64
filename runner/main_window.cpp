#include "main_window.h"

#include "engine/engine_view_controller.h"
#include "runner/plugins/host_plugins.h"

#include <QApplication>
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

    HostPlugins::registerWith(*_engineView, this, &_quitBudget);
    // The event loop still runs here, so the steps can start; exec() returns after.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { _quitBudget.run(); });

    // A frame saved by an earlier run wins over the first-run frame.
    QSettings settings;
    const QByteArray saved = settings.value(QLatin1String(kFrameAutosaveName)).toByteArray();
    if (!saved.isEmpty())
        restoreGeometry(saved);
    _autosaving = true;
}

void MainWindow::_saveFrame()
{
    if (!_autosaving || isFullScreen())
        return;
    QSettings settings;
    settings.setValue(QLatin1String(kFrameAutosaveName), saveGeometry());
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    _saveFrame();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    _saveFrame();
}

} // namespace palimo::runner
