#pragma once

#include "engine/engine.h"
#include "tests/support/app_channel_probe.h"

#include <cstdint>
#include <string>
#include <vector>

namespace palimo::test {

/// The App end of `palimo_desk/media_decoder` as the decoder client uses it;
/// `log` records, in arrival order, every event and every reply.
class MediaDecoderApp : public AppChannelProbe {
public:
    explicit MediaDecoderApp(engine::Engine &engine, bool listen = true);

    void decodeVideo(const std::vector<std::uint8_t> &accessUnit, std::int64_t ptsUs);

    /// "event:<name>" and "reply:<method>" entries in arrival order.
    const std::vector<std::string> &log() const { return _log; }
    void clear();

private:
    void _arrived(const engine::ValueMap &event) override;
    void _answered(const std::string &method, const engine::MethodResult &result) override;

    std::vector<std::string> _log;
};

} // namespace palimo::test
