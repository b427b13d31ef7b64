#pragma once

#include "app/ui/receiver/receiver_view_rules.h"

namespace palimo::app {

class ReceiverViewState;

/// Carries out a key's intent on the screen: shows the controls, then toggles
/// playback, toggles mute or changes the volume by the intent's step. The
/// action runs on without being awaited.
void applyShortcut(ReceiverViewState &state, ShortcutIntent intent);

} // namespace palimo::app
