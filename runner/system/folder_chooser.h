#pragma once

#include "engine/value.h"
#include "runner/plugin_support/settings_file.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace palimo::runner {

/// The panel that picks the recording folder. `choose` opens it window-modal
/// and returns at once (no nested event loop); `done` runs later on the main
/// thread with the chosen folder's clean path, or null when the user
/// cancels. Main thread.
///
/// The panel says what it is for and opens in the last folder chosen in it
/// (kept in the program's settings under `kLastFolderKey`, written on the
/// settings file's queue) while that still exists, else in the user's videos
/// folder (XDG_VIDEOS_DIR), else in home.
class FolderChooser {
public:
    static constexpr const char *kTitle = "Choose a folder for recordings and screenshots";
    static constexpr const char *kLastFolderKey = "RecordingFolderPanel/lastFolder";

    /// `settings` null: the application's own settings.
    explicit FolderChooser(std::shared_ptr<SettingsFile> settings = {});

    void choose(QWidget *parent, std::function<void(engine::Value folder)> done) const;
    /// The folder the panel opens in.
    QString startFolder() const;

private:
    std::shared_ptr<SettingsFile> _settings;
};

} // namespace palimo::runner
