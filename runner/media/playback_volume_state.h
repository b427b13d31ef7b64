#pragma once

namespace palimo::runner {

/// Output volume and mute of one audio player. Owned by the player and
/// touched only on its serial queue, so it needs no lock.
class PlaybackVolumeState {
public:
    float volume = 1.0f; ///< always within 0 to 1
    bool muted = false;

    /// What the player applies to its output: 0 while muted.
    float nodeVolume() const { return muted ? 0.0f : volume; }
};

} // namespace palimo::runner
