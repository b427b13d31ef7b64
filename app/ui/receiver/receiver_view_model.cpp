#include "receiver_view_model.h"

#include "app/main/channels/media_decoder_controller.h"
#include "app/main/channels/media_recorder_controller.h"
#include "app/ui/receiver/receiver_view_state.h"

namespace palimo::app {

ReceiverViewModel receiverViewModelOf(const ReceiverViewState &state)
{
    ReceiverViewModel model;
    model.connected = state.session().connected();
    model.reconnecting = state.session().reconnecting();
    model.androidAudioStatus = state.session().androidAudioStatus();
    model.showStats = state.showStats();
    model.streamStats = state.session().streamStats();
    model.displayMode = state.displayMode();
    model.transport = state.session().transport();
    model.errorMessage = state.session().errorMessage();
    model.controlsVisible = state.controlsVisible();
    model.hasPairedDevice = state.session().pairing().hasPairedDevice();

    const MediaDecoderController &decoder = state.session().decoder();
    model.textureId = decoder.textureId();
    model.width = decoder.width();
    model.height = decoder.height();
    model.hasFrame = decoder.hasFrame();
    model.playing = decoder.playing();
    model.muted = decoder.muted();
    model.volume = decoder.volume();
    model.audioStatus = decoder.audioStatus();
    model.decoderError = decoder.error();

    setRecorderFields(model, state.session().recorder());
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
    model.connected = state.session().connected();
    model.recordingPathSet = state.session().recorder().path().has_value();
    model.recording = state.session().recorder().recording();
    return model;
}

PlaybackBarModel playbackBarModel(const ReceiverViewState &state)
{
    PlaybackBarModel model;
    const MediaDecoderController &decoder = state.session().decoder();
    model.playing = decoder.playing();
    model.muted = decoder.muted();
    model.volume = decoder.volume();
    model.hasFrame = decoder.hasFrame();
    model.transport = state.session().transport();
    model.recording = state.session().recorder().recording();
    model.waitingForKeyframe = state.session().recorder().waitingForKeyframe();
    model.controlsVisible = state.controlsVisible();
    return model;
}

} // namespace palimo::app
