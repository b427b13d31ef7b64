#include "recorder_channel_app.h"

#include "engine/channel_names.h"

namespace palimo::test {

RecorderChannelApp::RecorderChannelApp(engine::BinaryMessenger &appMessenger)
    : AppChannelProbe(appMessenger, engine::channels::kMediaRecorder, engine::channels::kMediaRecorderEvents)
{
    listen();
}

void RecorderChannelApp::appendVideo(const std::vector<std::uint8_t> &accessUnit, std::int64_t ptsUs, bool keyFrame)
{
    send("appendVideo", engine::ValueMap{{"data", engine::Bytes(accessUnit)},
                                         {"ptsUs", ptsUs},
                                         {"flags", static_cast<std::int64_t>(keyFrame ? 1 : 0)}});
}

void RecorderChannelApp::appendAudio(const std::vector<std::uint8_t> &frame, std::int64_t ptsUs)
{
    send("appendAudio", engine::ValueMap{{"data", engine::Bytes(frame)}, {"ptsUs", ptsUs}});
}

void RecorderChannelApp::configureAudio(const std::vector<std::uint8_t> &audioSpecificConfig, int sampleRate,
                                        int channels)
{
    send("configureAudio", engine::ValueMap{{"audioSpecificConfig", engine::Bytes(audioSpecificConfig)},
                                            {"sampleRate", sampleRate},
                                            {"channels", channels}});
}

std::vector<std::string> RecorderChannelApp::milestones() const
{
    std::vector<std::string> names;
    for (const std::string &name : eventNames()) {
        if (name != "progress")
            names.push_back(name);
    }
    return names;
}

} // namespace palimo::test
