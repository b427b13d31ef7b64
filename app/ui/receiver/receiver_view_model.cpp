#include "receiver_view_model.h"

#include "app/main/channels/media_decoder_controller.h"
#include "app/main/channels/media_recorder_controller.h"
#include "app/ui/receiver/receiver_view_state.h"

namespace palimo::app {

ReceiverViewModel receiverViewModelOf(const ReceiverViewState &state)
{
    ReceiverViewModel model;
    model.connected = state.connected();
    model.reconnecting = state.reconnecting();
    model.androidAudioStatus = state.androidAudioStatus();
    model.showStats = state.showStats();
    model.streamStats = state.streamStats();
    model.displayMode = state.displayMode();
    model.transport = state.transport();
    model.errorMessage = state.errorMessage();
    model.controlsVisible = state.controlsVisible();
    model.hasPairedDevice = state.pairing().hasPairedDevice();

    const MediaDecoderController &decoder = state.decoder();
    model.textureId = decoder.textureId();
    model.width = decoder.width();
    model.height = decoder.height();
    model.hasFrame = decoder.hasFrame();
    model.playing = decoder.playing();
    model.muted = decoder.muted();
    model.volume = decoder.volume();
    model.audioStatus = decoder.audioStatus();
    model.decoderError = decoder.error();

    setRecorderFields(model, state.recorder());
    return model;
}

void setRecorderFields(ReceiverViewModel &model, const MediaRecorderController &recorder)
{
    model.recording = recorder.recording();
    model.waitingForKeyframe = recorder.waitingForKeyframe();
    model.durationSeconds = recorder.durationSeconds();
    model.bytes = recorder.bytes();
}

MoreMenuModel moreMenuModel(const ReceiverViewState &state)
{
    MoreMenuModel model;
    model.qualityPreset = state.qualityPreset();
    model.displayMode = state.displayMode();
    model.showStats = state.showStats();
    model.alwaysOnTop = state.alwaysOnTop();
    model.autoRotate = state.autoRotate();
    model.connected = state.connected();
    model.recordingPathSet = state.recorder().path().has_value();
    model.recording = state.recorder().recording();
    return model;
}

PlaybackBarModel playbackBarModel(const ReceiverViewState &state)
{
    PlaybackBarModel model;
    const MediaDecoderController &decoder = state.decoder();
    model.playing = decoder.playing();
    model.muted = decoder.muted();
    model.volume = decoder.volume();
    model.hasFrame = decoder.hasFrame();
    model.transport = state.transport();
    model.recording = state.recorder().recording();
    model.waitingForKeyframe = state.recorder().waitingForKeyframe();
    model.controlsVisible = state.controlsVisible();
    return model;
}

} // namespace palimo::app
