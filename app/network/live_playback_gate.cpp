#include "live_playback_gate.h"

namespace palimo::app {

void LivePlaybackGate::play()
{
    playing = true;
    waitingForKeyframe = true;
}

void LivePlaybackGate::stop()
{
    playing = false;
    waitingForKeyframe = false;
}

bool LivePlaybackGate::acceptVideo(const MediaPacket &packet)
{
    if (packet.type() == MediaPacketType::h264Config)
        return true;
    if (!playing || packet.type() != MediaPacketType::h264AccessUnit)
        return false;
    if (!waitingForKeyframe)
        return true;
    if (packet.isKeyframe()) {
        waitingForKeyframe = false;
        return true;
    }
    return false;
}

} // namespace palimo::app
