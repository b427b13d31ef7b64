#pragma once

#include "channel_client.h"
#include "secret_client.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "engine/value.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace palimo::app {

/// App's client of the native MP4 recorder on `palimo_desk/media_recorder` and
/// its events; also takes screenshots through the decoder channel and keeps the
/// recording folder in the secret store (key "record_folder") through a
/// `SecretClient`. Main thread only; awaited operations fail with
/// ChannelCallError when a host call fails (`SecretStoreError` for the secret
/// calls).
///
/// A "progress" event (one per written frame) changes only `durationSeconds`
/// and `bytes`; it tells the progress listeners and not the ordinary ones, so
/// that a listener which rebuilds a whole screen is not run for every frame.
/// Every other event tells the ordinary listeners.
class MediaRecorderController : public ChannelClient {
public:
    using Clock = std::function<QDateTime()>;

    /// `clock` gives the local time the file names are built from.
    explicit MediaRecorderController(engine::BinaryMessenger &messenger, Clock clock = {});
    ~MediaRecorderController() override;

    bool recording() const { return _recording; }
    bool waitingForKeyframe() const { return _waitingForKeyframe; }
    double durationSeconds() const { return _durationSeconds; }
    std::int64_t bytes() const { return _bytes; }
    const std::optional<QString> &path() const { return _path; }

    /// Called after each "progress" event, with the new values already readable.
    ListenerId addProgressListener(Listener listener) { return _progress.addListener(std::move(listener)); }
    void removeProgressListener(ListenerId id) { _progress.removeListener(id); }

    void initialize();
    /// Completes once "startRecording" was answered, or at once when no folder was chosen.
    QCoro::Task<> start();
    /// The host's reply to "stopRecording".
    QCoro::Task<engine::MethodResult> stop();
    /// The written file's path, or nullopt when no folder was chosen or the host returned none.
    QCoro::Task<std::optional<QString>> screenshot();
    QCoro::Task<> reveal();

    // Per-packet calls: sent without waiting, only while a recording wants them.
    void appendVideo(engine::Bytes data, std::int64_t ptsUs, std::int64_t flags);
    void appendAudio(engine::Bytes data, std::int64_t ptsUs);
    void configureAudio(engine::Bytes audioSpecificConfig, std::int64_t sampleRate, std::int64_t channels);

    /// Ends the subscription and drops every listener, progress listeners too; a running recording is not stopped.
    void dispose() override;

    static QString recordingFileName(const QString &folder, const QDateTime &localTime);
    static QString screenshotFileName(const QString &folder, const QDateTime &localTime);

private:
    /// The progress listeners, kept apart from the ordinary ones.
    class ProgressNotifier : public ChangeNotifier {
    public:
        using ChangeNotifier::disposeNotifier;
        using ChangeNotifier::notifyListeners;
    };

    QCoro::Task<std::optional<QString>> _chooseFolder();
    void handleEvent(const std::string &kind, const engine::Value &event) override;

    SecretClient _secrets;
    engine::MethodChannel _systemChannel;
    engine::MethodChannel _decoderChannel;
    Clock _clock;
    bool _recording = false;
    bool _waitingForKeyframe = false;
    double _durationSeconds = 0;
    std::int64_t _bytes = 0;
    std::optional<QString> _path;
    ProgressNotifier _progress;
};

} // namespace palimo::app
