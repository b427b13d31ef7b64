#pragma once

#include "app/network/media_packet.h"

namespace palimo::app {

/// Decides which H.264 packets reach the decoder: after `play` it holds access
/// units back until one is a key frame, so decoding starts on a clean picture.
class LivePlaybackGate {
public:
    bool playing = true;
    bool waitingForKeyframe = false;

    void play();
    void stop();
    /// h264Config always passes; access units pass while playing and not
    /// waiting, and the first key frame ends the wait. Anything else is refused.
    bool acceptVideo(const MediaPacket &packet);
};

} // namespace palimo::app
