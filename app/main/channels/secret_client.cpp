#include "secret_client.h"

#include "engine/channel_names.h"

#include <QStringDecoder>

namespace palimo::app {

namespace {

SecretStoreError secretReplyError(const engine::MethodResult &result)
{
    if (result.isError())
        return SecretStoreError(result.errorCode, result.errorMessage);
    return SecretStoreError("NOT_IMPLEMENTED", "The secret store is not available");
}

/// What a "getSecret" reply means: a text, or none when the key holds nothing.
std::optional<QString> storedText(const QString &key, const engine::MethodResult &result)
{
    if (!result.isSuccess())
        throw secretReplyError(result);
    if (result.value.isNull())
        return std::nullopt;
    if (!result.value.isString())
        throw SecretStoreError("INVALID_REPLY", "The secret store did not reply a text for " + key.toStdString());
    const std::string &bytes = result.value.asString();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError())
        throw SecretStoreError("INVALID_REPLY",
                               "The secret store replied text that is not UTF-8 for " + key.toStdString());
    return text;
}

} // namespace

SecretClient::SecretClient(engine::BinaryMessenger &messenger, std::string goneText)
    : _channel(messenger, engine::channels::kSystem), _lifetime(std::move(goneText))
{}

// Neither coroutine touches the client after its wait but through the watch,
// which outlives it.
QCoro::Task<std::optional<QString>> SecretClient::getSecret(QString key)
{
    const LifetimeToken::Watch alive = _lifetime.watch();
    engine::PendingResult pending = _channel.invokeMethod("getSecret", engine::Value(key.toStdString()));
    const engine::MethodResult result = co_await pending;
    alive.throwIfGone();
    co_return storedText(key, result);
}

QCoro::Task<> SecretClient::setSecret(QString key, QString value)
{
    const LifetimeToken::Watch alive = _lifetime.watch();
    engine::ValueMap arguments;
    arguments.emplace(std::string("key"), engine::Value(key.toStdString()));
    arguments.emplace(std::string("value"), engine::Value(value.toStdString()));
    engine::PendingResult pending = _channel.invokeMethod("setSecret", engine::Value(std::move(arguments)));
    const engine::MethodResult result = co_await pending;
    alive.throwIfGone();
    if (!result.isSuccess())
        throw secretReplyError(result);
}

} // namespace palimo::app
