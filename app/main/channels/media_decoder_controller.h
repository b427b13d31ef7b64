#pragma once

#include "channel_client.h"

#include "engine/binary_messenger.h"
#include "engine/value.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace palimo::app {

/// App's client of the native decoder on `palimo_desk/media_decoder` and its
/// events. Holds what the receiver screen draws from and notifies its listeners
/// once after every change. Main thread only; the awaited operations fail with
/// ChannelCallError when the host answers with an error.
class MediaDecoderController : public ChannelClient {
public:
    explicit MediaDecoderController(engine::BinaryMessenger &messenger);
    ~MediaDecoderController() override;

    std::optional<std::int64_t> textureId() const { return _textureId; }
    std::optional<std::int64_t> width() const { return _width; }
    std::optional<std::int64_t> height() const { return _height; }
    bool hasFrame() const { return _hasFrame; }
    bool muted() const { return _muted; }
    bool playing() const { return _playing; }
    double volume() const { return _volume; }
    const std::optional<QString> &audioStatus() const { return _audioStatus; }
    const std::optional<QString> &error() const { return _error; }

    /// Subscribes to the events, then creates the decoder; fails when "create" fails.
    QCoro::Task<> initialize();
    /// Clamped to 0 to 1, kept and sent. NaN or an infinity is refused: the
    /// volume stays, nothing is notified or sent.
    QCoro::Task<> setVolume(double volume);
    QCoro::Task<> setMuted(bool muted);
    QCoro::Task<> play();
    QCoro::Task<> stop();

    // Per-packet calls: sent without waiting; a failure becomes `error`.
    void decodeVideo(engine::Bytes data, std::int64_t ptsUs);
    void decodeAudio(engine::Bytes data, std::int64_t ptsUs);
    void configureAudio(engine::Bytes audioSpecificConfig, std::int64_t sampleRate, std::int64_t channels);
    void audioDiscontinuity();
    void audioUnavailable(std::optional<QString> reason);

    /// Called on "keyframeNeeded": live video waits for an IDR that only the
    /// phone's own interval would bring, and the phone should be asked for
    /// one. It is no change of state: listeners are not notified.
    void setKeyframeNeededHandler(std::function<void()> handler) { _keyframeNeeded = std::move(handler); }

    /// Ends the subscription, drops every listener and asks the host to free
    /// the decoder (not awaited).
    void dispose() override;

private:
    void _invoke(const std::string &method, engine::Value arguments = {});
    void handleEvent(const std::string &kind, const engine::Value &event) override;
    /// The stream's error becomes `error`.
    void handleEventError(const engine::StreamError &error) override;
    void _failWith(QString text);

    std::optional<std::int64_t> _textureId;
    std::optional<std::int64_t> _width;
    std::optional<std::int64_t> _height;
    bool _hasFrame = false;
    bool _muted = false;
    bool _playing = true;
    double _volume = 1.0;
    std::optional<QString> _audioStatus;
    std::optional<QString> _error;
    std::function<void()> _keyframeNeeded;
    bool _disposed = false;
};

} // namespace palimo::app
