#pragma once

#include "runner/usb/adb_locator.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>

namespace palimo::runner {

/// Runs one adb command as a child process, without a shell, and turns its
/// end into standard output or a `UsbError`.
///
/// `run` blocks its thread until adb ends or the limit passes; it reads both
/// pipes while the child runs, so a child that writes more than a pipe holds
/// never stalls, and keeps at most `kMaxOutputBytes` of each: a child that
/// writes more is ended and the command fails. Every call has its own child, so calls on different threads
/// do not disturb each other. `abort`, when given and set while the child
/// runs, ends the wait early (the application is quitting).
class AdbRunner {
public:
    static constexpr std::chrono::seconds kLimit{10};
    /// What is kept of each pipe: far above any real adb answer (a device
    /// list is a few lines), far below what a wrong program chosen as adb can
    /// write in the time limit.
    static constexpr qsizetype kMaxOutputBytes = 8 * 1024 * 1024;

    explicit AdbRunner(AdbLocator locator) : _locator(std::move(locator)) {}

    /// Standard output on exit status 0 ("" when it is not UTF-8). Raises
    /// `UsbError::adbMissing` without adb, `UsbError::message` on a time-out,
    /// on output beyond the cap or on a failing exit, and `UsbError::message` with the system's text when
    /// adb cannot be started.
    QString run(const QStringList &arguments, const std::atomic<bool> *abort = nullptr) const;

    const AdbLocator &locator() const { return _locator; }

private:
    AdbLocator _locator;
};

} // namespace palimo::runner
