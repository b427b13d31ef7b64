#pragma once

#include "tests/support/media_fixtures.h"

#include <QString>

#include <vector>

namespace palimo::bench {

/// A stream as a phone's hardware encoder sends it: High profile, one slice
/// per picture, no B-frames, an IDR only at its fixed interval (no scene-cut
/// detection, which would put one every few pictures into noise), and a
/// picture full of changing noise, as a camera's or a busy screen's, at a
/// phone's bit rate.
struct PhoneStreamOptions {
    int width = 1920;
    int height = 1080;
    int frames = 600;
    int rate = 60;
    bool fullRange = false; // many phone encoders signal full-range luma
    int megabitsPerSecond = 10;
    int keyFrameSeconds = 1; // many phones send an IDR only every 10 s unless asked
};

/// The clip in Annex B (parameter sets before each IDR, as ffmpeg writes it),
/// made with the ffmpeg tool into `fixtures` once per set of options.
QString phoneClip(test::MediaFixtures &fixtures, const PhoneStreamOptions &options);

/// The clip as the phone sends it: its parameter sets once, as their own
/// packet ahead of everything, then access units that carry none.
struct PhoneStream {
    test::ByteVector parameterSets; // SPS and PPS in Annex B
    std::vector<test::ByteVector> units;
};

PhoneStream phoneStream(const QString &clip);

} // namespace palimo::bench
