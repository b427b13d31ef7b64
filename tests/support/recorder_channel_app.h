#pragma once

#include "engine/binary_messenger.h"
#include "tests/support/app_channel_probe.h"

#include <cstdint>
#include <string>
#include <vector>

namespace palimo::test {

/// The App end of `palimo_desk/media_recorder` as the recorder client uses it.
class RecorderChannelApp : public AppChannelProbe {
public:
    explicit RecorderChannelApp(engine::BinaryMessenger &appMessenger);

    void startRecording(const std::string &path) { send("startRecording", engine::Value(path)); }
    void stopRecording() { send("stopRecording"); }
    void appendVideo(const std::vector<std::uint8_t> &accessUnit, std::int64_t ptsUs, bool keyFrame);
    void appendAudio(const std::vector<std::uint8_t> &frame, std::int64_t ptsUs);
    void configureAudio(const std::vector<std::uint8_t> &audioSpecificConfig, int sampleRate, int channels);

    /// The names of the events so far, in order, "progress" left out.
    std::vector<std::string> milestones() const;
    void clear() { clearEvents(); }
};

} // namespace palimo::test
