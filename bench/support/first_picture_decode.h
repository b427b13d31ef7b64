#pragma once

#include "tests/support/media_fixtures.h"

#include <QString>

#include <optional>
#include <vector>

namespace palimo::bench {

/// How a libavcodec H.264 decoder is opened.
struct DecoderSetting {
    int threadCount = 1;
    int threadType = 0;       // FF_THREAD_SLICE and/or FF_THREAD_FRAME as asked for
    int activeThreadType = 0; // what the decoder took up, when known
    bool lowDelay = true;
    QString description() const;
};

/// One thread, low delay.
DecoderSetting oneThreadSetting();
/// The setting of the program's own decoder, read from a decoder the
/// program's session code opens with its default options.
std::optional<DecoderSetting> programDecoderSetting();

/// libavcodec decoding a stream's first picture on its own, in fresh decoders
/// opened beforehand (as the program opens the next session's ahead).
struct FirstPictureDecode {
    double medianMs = 0; // of the decoders, from the send of the first unit to its picture out
    double minMs = 0;
    double firstMs = 0; // the first decoder's, the coldest
    int decoders = 0;
    /// Units the decoder takes in before it gives out the first picture
    /// without being drained, less one: the frames of delay it adds.
    int delayFrames = 0;
};

/// The first picture of `units` (Annex B, `parameterSets` ahead of the first)
/// decoded by `decoders` fresh decoders of `setting` on the calling thread
/// (its CPU set is the decoder threads'); a decoder that holds the picture
/// back is drained at once. Empty when no picture comes out.
std::optional<FirstPictureDecode> decodeFirstPicture(const test::ByteVector &parameterSets,
                                                     const std::vector<test::ByteVector> &units,
                                                     const DecoderSetting &setting, int decoders = 5);

} // namespace palimo::bench
