#include "media_recorder_controller.h"

#include "channel_call_error.h"
#include "host_event_entries.h"
#include "media_call_arguments.h"

#include "app/main/debug_log.h"
#include "engine/channel_names.h"

#include <QFileInfo>

namespace palimo::app {

namespace {
constexpr const char *kChannelName = engine::channels::kMediaRecorder;
constexpr const char *kEventChannelName = engine::channels::kMediaRecorderEvents;
constexpr const char *kSystemChannelName = engine::channels::kSystem;
constexpr const char *kDecoderChannelName = engine::channels::kMediaDecoder;
const QString kFolderKey = QStringLiteral("record_folder");

std::optional<QString> textReply(const engine::Value &value)
{
    if (value.isString())
        return QString::fromStdString(value.asString());
    return std::nullopt;
}

} // namespace

MediaRecorderController::MediaRecorderController(engine::BinaryMessenger &messenger, Clock clock)
    : ChannelClient(messenger, kChannelName, kEventChannelName),
      _secrets(messenger, "the recorder client was destroyed"), _systemChannel(messenger, kSystemChannelName),
      _decoderChannel(messenger, kDecoderChannelName),
      _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{}

MediaRecorderController::~MediaRecorderController() = default;

void MediaRecorderController::initialize()
{
    listenToEvents();
}

QString MediaRecorderController::recordingFileName(const QString &folder, const QDateTime &localTime)
{
    return folder + QStringLiteral("/Palimo_") + localTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
           QStringLiteral(".mp4");
}

QString MediaRecorderController::screenshotFileName(const QString &folder, const QDateTime &localTime)
{
    QString stamp = localTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    stamp.truncate(stamp.indexOf(QLatin1Char('.')));
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return folder + QStringLiteral("/Palimo_") + stamp + QStringLiteral(".png");
}

QCoro::Task<std::optional<QString>> MediaRecorderController::_chooseFolder()
{
    const LifetimeToken::Watch alive = lifetime();
    std::optional<QString> folder = co_await _secrets.getSecret(kFolderKey);
    if (!folder) {
        const engine::MethodResult chosen = co_await _systemChannel.invokeMethod("chooseRecordingFolder");
        folder = textReply(ChannelCallError::valueOrThrow(kSystemChannelName, "chooseRecordingFolder", chosen));
    }
    if (!folder || !alive)
        co_return std::nullopt;
    co_await _secrets.setSecret(kFolderKey, *folder);
    co_return folder;
}

QCoro::Task<> MediaRecorderController::start()
{
    const LifetimeToken::Watch alive = lifetime();
    const std::optional<QString> folder = co_await _chooseFolder();
    if (!folder || !alive)
        co_return;
    _path = recordingFileName(*folder, _clock());
    _waitingForKeyframe = true;
    notifyListeners();
    const engine::MethodResult result =
        co_await channel().invokeMethod("startRecording", engine::Value(_path->toStdString()));
    ChannelCallError::valueOrThrow(kChannelName, "startRecording", result);
}

QCoro::Task<engine::MethodResult> MediaRecorderController::stop()
{
    co_return co_await channel().invokeMethod("stopRecording");
}

QCoro::Task<std::optional<QString>> MediaRecorderController::screenshot()
{
    const LifetimeToken::Watch alive = lifetime();
    const std::optional<QString> folder = co_await _chooseFolder();
    if (!folder || !alive)
        co_return std::nullopt;
    const QString file = screenshotFileName(*folder, _clock());
    const engine::MethodResult result =
        co_await _decoderChannel.invokeMethod("captureScreenshot", engine::Value(file.toStdString()));
    co_return textReply(ChannelCallError::valueOrThrow(kDecoderChannelName, "captureScreenshot", result));
}

QCoro::Task<> MediaRecorderController::reveal()
{
    if (!_path || _path->isEmpty() || !QFileInfo(*_path).isFile())
        co_return;
    const engine::MethodResult result =
        co_await _systemChannel.invokeMethod("reveal", engine::Value(_path->toStdString()));
    ChannelCallError::valueOrThrow(kSystemChannelName, "reveal", result);
}

void MediaRecorderController::appendVideo(engine::Bytes data, std::int64_t ptsUs, std::int64_t flags)
{
    if (!_recording && !_waitingForKeyframe)
        return;
    engine::ValueMap map;
    map.emplace("data", engine::Value(std::move(data)));
    map.emplace("ptsUs", engine::Value(ptsUs));
    map.emplace("flags", engine::Value(flags));
    channel().invokeMethodWithoutReply("appendVideo", engine::Value(std::move(map)));
}

void MediaRecorderController::appendAudio(engine::Bytes data, std::int64_t ptsUs)
{
    if (!_recording)
        return;
    channel().invokeMethodWithoutReply("appendAudio", sampleArguments(std::move(data), ptsUs));
}

void MediaRecorderController::configureAudio(engine::Bytes audioSpecificConfig, std::int64_t sampleRate,
                                             std::int64_t channels)
{
    channel().invokeMethodWithoutReply("configureAudio",
                                       audioConfigArguments(std::move(audioSpecificConfig), sampleRate, channels));
}

void MediaRecorderController::dispose()
{
    _progress.disposeNotifier();
    ChannelClient::dispose();
}

void MediaRecorderController::handleEvent(const std::string &kind, const engine::Value &event)
{
    const HostEventEntries entries(event);
    if (kind == "waitingForKeyframe") {
        _waitingForKeyframe = true;
    } else if (kind == "recording") {
        _waitingForKeyframe = false;
        _recording = true;
    } else if (kind == "progress") {
        // The pill rounds the duration to whole seconds, so it must be finite too.
        if (const auto seconds = entries.finiteNumber("duration"))
            _durationSeconds = *seconds;
        if (const auto count = entries.integer("bytes"))
            _bytes = *count;
        _progress.notifyListeners();
        return;
    } else if (kind == "finished") {
        _recording = false;
        _waitingForKeyframe = false;
        if (auto path = entries.path("path"))
            _path = std::move(*path);
    } else if (kind == "error") {
        _recording = false;
        _waitingForKeyframe = false;
        // The state keeps no message; the log is where the host's reason
        // (a full disk, a refused folder) reaches the user.
        debugLog(QStringLiteral("Recording error: ") +
                 entries.text("message").value_or(QStringLiteral("Recording failed")));
    }
    notifyListeners();
}

} // namespace palimo::app
