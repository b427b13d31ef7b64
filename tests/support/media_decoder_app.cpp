#include "media_decoder_app.h"

#include "engine/channel_names.h"

namespace palimo::test {

MediaDecoderApp::MediaDecoderApp(engine::Engine &engine, bool listenNow)
    : AppChannelProbe(engine.appMessenger(), engine::channels::kMediaDecoder, engine::channels::kMediaDecoderEvents)
{
    if (listenNow)
        listen();
}

void MediaDecoderApp::_arrived(const engine::ValueMap &event)
{
    _log.push_back("event:" + eventNameOf(event));
}

void MediaDecoderApp::_answered(const std::string &method, const engine::MethodResult &)
{
    _log.push_back("reply:" + method);
}

void MediaDecoderApp::decodeVideo(const std::vector<std::uint8_t> &accessUnit, std::int64_t ptsUs)
{
    send("decodeVideo", engine::ValueMap{{"data", engine::Bytes(accessUnit)}, {"ptsUs", ptsUs}});
}

void MediaDecoderApp::clear()
{
    clearEvents();
    _log.clear();
}

} // namespace palimo::test
