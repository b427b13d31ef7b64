#include "receiver_shortcuts.h"

#include "app/main/channels/media_decoder_controller.h"
#include "app/ui/receiver/receiver_detached.h"
#include "app/ui/receiver/receiver_view_state.h"

namespace palimo::app {

void applyShortcut(ReceiverViewState &state, ShortcutIntent intent)
{
    state._showControls();
    const MediaDecoderController &decoder = state.decoder();
    switch (intent.kind) {
    case ShortcutIntent::Kind::TogglePlayback:
        detachKeeping(state.shared_from_this(), decoder.playing() ? state._stop() : state._play(),
                      QStringLiteral("Playback toggle failed"));
        break;
    case ShortcutIntent::Kind::ToggleMute:
        detachKeeping(state.shared_from_this(), state._setMuted(!decoder.muted()),
                      QStringLiteral("Mute toggle failed"));
        break;
    case ShortcutIntent::Kind::Volume:
        detachKeeping(state.shared_from_this(), state._setVolume(decoder.volume() + intent.delta),
                      QStringLiteral("Volume change failed"));
        break;
    }
}

} // namespace palimo::app
