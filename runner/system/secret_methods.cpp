#include "secret_methods.h"

#include "engine/dispatch_queue.h"
#include "engine/main_queue.h"
#include "runner/plugin_support/channel_arguments.h"

namespace palimo::runner {

using engine::MethodReply;
using engine::Value;

namespace {

// std::function needs a copyable callable; the reply itself moves once.
using SharedReply = std::shared_ptr<MethodReply>;

void replyOnMain(SharedReply reply, std::optional<std::string> error, Value value = {})
{
    engine::postToMain([reply = std::move(reply), error = std::move(error), value = std::move(value)]() mutable {
        if (error)
            reply->error("KEYCHAIN", *error);
        else
            reply->success(std::move(value));
    });
}

} // namespace

SecretMethods::SecretMethods(std::shared_ptr<const SecretStore> store)
    : _store(std::move(store)), _queue(engine::DispatchQueue::create("palimo.secrets"))
{}

SecretMethods::~SecretMethods()
{
    // A locked keyring's password prompt may never be answered: without this
    // the queue's thread would hold the process after its window has closed.
    _store->cancel();
}

bool SecretMethods::handles(const std::string &method)
{
    return method == "getSecret" || method == "setSecret" || method == "deleteSecret";
}

void SecretMethods::handle(const engine::MethodCall &call, MethodReply reply)
{
    const Value &argument = call.arguments;
    auto shared = std::make_shared<MethodReply>(std::move(reply));
    auto store = _store;
    if (call.method == "setSecret") {
        const ChannelArguments entries(argument);
        auto key = entries.text("key");
        auto value = entries.text("value");
        if (!key || !value)
            return shared->error("ARGUMENT", "Missing key/value");
        _queue->async([store, shared, key = std::move(*key), value = std::move(*value)] {
            replyOnMain(shared, store->writeSecret(key, value));
        });
        return;
    }
    if (!argument.isString())
        return shared->error("ARGUMENT", "Missing key");
    if (call.method == "getSecret") {
        _queue->async([store, shared, key = argument.asString()] {
            auto secret = store->readSecret(key);
            replyOnMain(shared, std::nullopt, secret ? Value(*secret) : Value());
        });
    } else {
        _queue->async([store, shared, key = argument.asString()] {
            store->deleteSecret(key);
            replyOnMain(shared, std::nullopt);
        });
    }
}

} // namespace palimo::runner
