#include "media_call_arguments.h"

namespace palimo::app {

engine::Value sampleArguments(engine::Bytes data, std::int64_t ptsUs)
{
    engine::ValueMap map;
    map.emplace("data", engine::Value(std::move(data)));
    map.emplace("ptsUs", engine::Value(ptsUs));
    return engine::Value(std::move(map));
}

engine::Value audioConfigArguments(engine::Bytes audioSpecificConfig, std::int64_t sampleRate, std::int64_t channels)
{
    engine::ValueMap map;
    map.emplace("audioSpecificConfig", engine::Value(std::move(audioSpecificConfig)));
    map.emplace("sampleRate", engine::Value(sampleRate));
    map.emplace("channels", engine::Value(channels));
    return engine::Value(std::move(map));
}

} // namespace palimo::app
