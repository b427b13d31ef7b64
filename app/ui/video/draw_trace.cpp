#include "draw_trace.h"

namespace palimo::app {

std::unique_ptr<DrawTrace> DrawTrace::fromEnvironment()
{
    const QString path = qEnvironmentVariable("PALIMO_DRAW_TRACE");
    if (path.isEmpty())
        return nullptr;
    return std::make_unique<DrawTrace>(path);
}

DrawTrace::DrawTrace(QString path) : _file(std::move(path), std::string(), "palimo.draw_trace") {}

void DrawTrace::record(std::int64_t ptsUs, Clock::time_point drawn)
{
    _file.add(ptsUs, std::chrono::duration_cast<std::chrono::nanoseconds>(drawn.time_since_epoch()).count());
}

} // namespace palimo::app
