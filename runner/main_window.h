#pragma once

#include "runner/plugin_support/quit_budget.h"

#include <QByteArray>
#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace palimo::engine {
class EngineViewController;
} // namespace palimo::engine

namespace palimo::runner {

class SettingsFile;

/// The program's main window: hosts the engine view that runs App and has
/// the host plugins registered on it. Its frame is saved under `PalimoMainWindow`
/// once moves and resizes have settled (`kFrameSaveDelay` after the last), and
/// restored on the next start. The settings file is written on its queue
/// (`SettingsFile`), never on the main thread; a save still pending when the
/// window goes is queued then, and written before the program ends.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    /// The frame a first run opens with.
    static QRect initialFrame();
    static constexpr const char *kFrameAutosaveName = "PalimoMainWindow";
    /// Longer than the window's resize animation, so that it is saved once.
    static constexpr std::chrono::milliseconds kFrameSaveDelay{400};

    /// `appLibraryPath` empty: the engine's default place for App.
    explicit MainWindow(const QString &appLibraryPath = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    /// Installs the engine view, registers the plugins and restores the saved
    /// frame. Call once, before showing the window.
    void awake();

    engine::EngineViewController *engineView() const { return _engineView; }
    /// The host's last work, run when the application is about to quit.
    QuitBudget &quitBudget() { return _quitBudget; }

    /// A move or resize waits to be saved.
    bool frameSavePending() const { return _frameSaveTimer.isActive(); }
    /// Called on the settings queue after each write of the frame, with what
    /// was written (for tests).
    std::function<void(const QByteArray &frame)> onFrameSaved;

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _frameChanged();
    void _saveFrame();

    QString _appLibraryPath;
    engine::EngineViewController *_engineView = nullptr;
    bool _autosaving = false;
    QuitBudget _quitBudget;
    QTimer _frameSaveTimer;
    std::unique_ptr<SettingsFile> _settings;
};

} // namespace palimo::runner
