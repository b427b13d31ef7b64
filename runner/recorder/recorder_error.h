#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <stdexcept>
#include <string>

namespace palimo::runner {

/// The recorder's own failures, which carry no description of their own: the
/// codes of its error domain "PalimoRecorder".
enum class RecorderFailure : int {
    /// The SPS and PPS give no stream description: the status the decoder's
    /// format description gives such sets.
    UnusableParameterSets = AVERROR_INVALIDDATA,
    /// The muxer takes no video track with them.
    VideoTrackRefused = 2,
};

/// Why a recording's file could not be started: `what()` is the text the
/// "error" event carries.
class RecorderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    /// The generic text of one of the recorder's own failures: its domain and
    /// its code as a decimal number in parentheses.
    static RecorderError of(RecorderFailure failure)
    {
        return RecorderError("The recording could not be started (PalimoRecorder error " +
                             std::to_string(static_cast<int>(failure)) + ")");
    }
};

} // namespace palimo::runner
