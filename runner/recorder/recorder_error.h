#pragma once

#include <stdexcept>
#include <string>

namespace palimo::runner {

/// Why a recording's file could not be started: `what()` is the text the
/// "error" event carries.
class RecorderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    /// The generic text of a failure of the recorder's own steps, which carry
    /// no description of their own.
    static RecorderError ofCode(int code)
    {
        return RecorderError("The operation couldn\u2019t be completed. (PalimoRecorder error " + std::to_string(code) +
                             ".)");
    }
};

} // namespace palimo::runner
