#pragma once

#include "runner/quit_budget.h"

#include <QMainWindow>
#include <QRect>
#include <QString>

namespace palimo::engine {
class EngineViewController;
}

namespace palimo::runner {

/// The program's main window: hosts the engine view that runs App and has
/// the host plugins registered on it. Its frame is saved under `PalimoMainWindow`
/// whenever it moves or is resized, and restored on the next start.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    /// The frame a first run opens with.
    static QRect initialFrame();
    static constexpr const char *kFrameAutosaveName = "PalimoMainWindow";

    /// `appLibraryPath` empty: the engine's default place for App.
    explicit MainWindow(const QString &appLibraryPath = {}, QWidget *parent = nullptr);

    /// Installs the engine view, registers the plugins and restores the saved
    /// frame. Call once, before showing the window.
    void awake();

    engine::EngineViewController *engineView() const { return _engineView; }
    /// The host's last work, run when the application is about to quit.
    QuitBudget &quitBudget() { return _quitBudget; }

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _saveFrame();

    QString _appLibraryPath;
    engine::EngineViewController *_engineView = nullptr;
    bool _autosaving = false;
    QuitBudget _quitBudget;
};

} // namespace palimo::runner
