#include "adb_runner.h"

#include "runner/usb/usb_error.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStringDecoder>

#include <optional>

namespace palimo::runner {

namespace {

// How long a child gets to end after the termination request before it is
// killed, so that it never outlives its call.
constexpr int kTerminateGraceMs = 250;
// How often an abort request is noticed while the child runs.
constexpr int kAbortPollMs = 50;

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    // An initial byte order mark is part of the output, not a marker. The
    // output is complete: without Stateless, a sequence cut off at its end is
    // kept as state for a next chunk that never comes, and counts as valid.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void endChild(QProcess &process, bool politely)
{
    if (politely) {
        process.terminate();
        if (process.waitForFinished(kTerminateGraceMs))
            return;
    }
    process.kill();
    process.waitForFinished(kTerminateGraceMs);
}

} // namespace

QString AdbRunner::run(const QStringList &arguments, const std::atomic<bool> *abort) const
{
    const std::optional<QString> adb = _locator.findAdb();
    if (!adb)
        throw UsbError::adbMissing();

    if (abort && abort->load())
        throw UsbError::message(QStringLiteral("ADB was stopped because the application is quitting"));

    // The pipes are emptied into these as the child writes (the signals come
    // from inside the waits below, on this thread), so that a child writing
    // without end is stopped at the cap instead of filling memory.
    QByteArray output;
    QByteArray errors;
    bool overflowed = false;
    QProcess process;
    const auto take = [&](QByteArray &kept, const QByteArray &bytes) {
        if (overflowed)
            return;
        if (kept.size() + bytes.size() > kMaxOutputBytes) {
            overflowed = true;
            process.kill();
            return;
        }
        kept += bytes;
    };
    const QMetaObject::Connection readers[] = {
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [&] { take(output, process.readAllStandardOutput()); }),
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [&] { take(errors, process.readAllStandardError()); }),
    };
    // A child still running when the process object goes is ended and read
    // in its destructor, when `take` is gone.
    const auto disconnectReaders = qScopeGuard([&readers] {
        for (const QMetaObject::Connection &reader : readers)
            QObject::disconnect(reader);
    });
    process.setProgram(*adb);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard input stays the host's, as for any child the host starts.
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(static_cast<int>(std::chrono::milliseconds(kLimit).count())))
        throw UsbError::message(process.errorString());

    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    const qint64 limitMs = std::chrono::milliseconds(kLimit).count();
    // waitForFinished keeps draining both pipes, through the signals above.
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = limitMs - sinceLaunch.elapsed();
        if (left <= 0) {
            endChild(process, true);
            throw UsbError::message(QStringLiteral("ADB did not respond within 10 seconds"));
        }
        if (abort && abort->load()) {
            endChild(process, true);
            throw UsbError::message(QStringLiteral("ADB was stopped because the application is quitting"));
        }
        process.waitForFinished(static_cast<int>(abort ? std::min<qint64>(left, kAbortPollMs) : left));
    }

    take(output, process.readAllStandardOutput());
    take(errors, process.readAllStandardError());
    if (overflowed) {
        endChild(process, false);
        throw UsbError::message(QStringLiteral("ADB wrote more than %1 MiB of output and was stopped")
                                    .arg(kMaxOutputBytes / (1024 * 1024)));
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return decodeUtf8(output).value_or(QString());

    const QString text = decodeUtf8(errors).value_or(QString()).trimmed();
    throw UsbError::message(text.isEmpty() ? QStringLiteral("ADB command failed") : text);
}

} // namespace palimo::runner
