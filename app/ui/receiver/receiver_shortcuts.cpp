#include "receiver_shortcuts.h"

#include "app/main/channels/media_decoder_controller.h"
#include "app/main/detached_task.h"
#include "app/ui/receiver/receiver_view_state.h"

namespace palimo::app {

void applyShortcut(ReceiverViewState &state, ShortcutIntent intent)
{
    state.showControls();
    const MediaDecoderController &decoder = state.session().decoder();
    switch (intent.kind) {
    case ShortcutIntent::Kind::TogglePlayback:
        runDetached(decoder.playing() ? state.session().stop() : state.session().play(),
                    QStringLiteral("Playback toggle failed"), state.shared_from_this());
        break;
    case ShortcutIntent::Kind::ToggleMute:
        runDetached(state.session().setMuted(!decoder.muted()), QStringLiteral("Mute toggle failed"),
                    state.shared_from_this());
        break;
    case ShortcutIntent::Kind::Volume:
        runDetached(state.session().setVolume(decoder.volume() + intent.delta), QStringLiteral("Volume change failed"),
                    state.shared_from_this());
        break;
    }
}

} // namespace palimo::app
