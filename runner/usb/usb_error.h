#pragma once

#include <QString>

#include <stdexcept>

namespace palimo::runner {

/// The USB plugin's own failure: a complete text for the user, or adb missing.
/// `what()` is the text the channel reports ("Android SDK Platform Tools was
/// not found" for adb missing).
class UsbError : public std::runtime_error {
public:
    static UsbError message(const QString &text) { return UsbError(false, text.toStdString()); }
    static UsbError adbMissing() { return UsbError(true, "Android SDK Platform Tools was not found"); }

    bool isAdbMissing() const { return _adbMissing; }

private:
    UsbError(bool adbMissing, const std::string &text) : std::runtime_error(text), _adbMissing(adbMissing) {}

    bool _adbMissing;
};

} // namespace palimo::runner
