#pragma once

#include "app/network/media_packet.h"
#include "app/ui/receiver/more_menu_entries.h"
#include "app/ui/receiver/playback_bar_rules.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace palimo::app {

/// What the receiver screen's layout reads, gathered from the screen state and
/// its decoder and recorder clients on each rebuild. Plain values, so the
/// layout rules can be checked without widgets.
struct ReceiverViewModel {
    // The screen state.
    bool connected = false;
    bool reconnecting = false;
    std::optional<QString> androidAudioStatus;
    bool showStats = false;
    std::optional<Json> streamStats;
    QString displayMode = QStringLiteral("fit");
    QString transport = QStringLiteral("wifi");
    std::optional<QString> errorMessage;
    bool controlsVisible = true;
    /// A phone holds a credential and so can come back by itself.
    bool hasPairedDevice = false;

    // The decoder client.
    std::optional<std::int64_t> textureId;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    bool hasFrame = false;
    bool playing = false;
    bool muted = false;
    double volume = 1.0;
    std::optional<QString> audioStatus;
    std::optional<QString> decoderError;

    // The recorder client.
    bool recording = false;
    bool waitingForKeyframe = false;
    double durationSeconds = 0;
    std::int64_t bytes = 0;
};

class MediaRecorderController;
class ReceiverViewState;

/// The model of the screen as `state` and its clients hold it now.
ReceiverViewModel receiverViewModelOf(const ReceiverViewState &state);
/// Sets the recorder client's fields of `model` from `recorder`.
void setRecorderFields(ReceiverViewModel &model, const MediaRecorderController &recorder);
/// What the more menu and the playback bar show, as `state` holds it now.
MoreMenuModel moreMenuModel(const ReceiverViewState &state);
PlaybackBarModel playbackBarModel(const ReceiverViewState &state);

} // namespace palimo::app
