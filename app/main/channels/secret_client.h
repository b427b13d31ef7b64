#pragma once

#include "channel_call_error.h"

#include "app/main/lifetime_token.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <string>

namespace palimo::app {

/// A secret call that did not succeed: the store's error reply, no store on
/// the channel ("NOT_IMPLEMENTED"), or a reply this side cannot read
/// ("INVALID_REPLY"). A `ChannelCallError`, so a caller that handles every
/// failed host call handles this one too.
class SecretStoreError : public ChannelCallError {
public:
    SecretStoreError(std::string code, std::string message) : ChannelCallError(std::move(code), std::move(message)) {}
};

/// App's one way to the host's secret store: "getSecret" and "setSecret" on
/// `palimo_desk/mac_system`. Every failure throws `SecretStoreError`, whose
/// message never quotes a stored text. The client ends with its owner: a reply
/// that comes after that throws std::runtime_error with `goneText` instead, so
/// the owner's code after the wait never runs on a gone owner. Main thread only.
class SecretClient {
public:
    SecretClient(engine::BinaryMessenger &messenger, std::string goneText);

    /// The stored text, none when the key holds nothing.
    QCoro::Task<std::optional<QString>> getSecret(QString key);
    /// Completes once the store holds `value` under `key`.
    QCoro::Task<> setSecret(QString key, QString value);

private:
    engine::MethodChannel _channel;
    LifetimeToken _lifetime;
};

} // namespace palimo::app
