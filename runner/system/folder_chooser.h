#pragma once

#include "engine/value.h"

#include <functional>

class QWidget;

namespace palimo::runner {

/// The panel that picks the recording folder. `choose` opens it window-modal
/// and returns at once (no nested event loop); `done` runs later on the main
/// thread with the chosen folder's clean path, or null when the user
/// cancels. Main thread.
class FolderChooser {
public:
    static void choose(QWidget *parent, std::function<void(engine::Value folder)> done);
};

} // namespace palimo::runner
