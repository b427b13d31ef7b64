#include "plm3_secret_store_fake.h"

namespace palimo::test {

Plm3SecretStore::Plm3SecretStore(engine::BinaryMessenger &hostMessenger)
    : _channel(hostMessenger, "palimo_desk/mac_system")
{
    _channel.setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodReply reply) {
        if (call.method == "getSecret") {
            if (!call.arguments.isString())
                return reply.error("ARGUMENT", "Missing key");
            const auto found = secrets.find(call.arguments.asString());
            return found == secrets.end() ? reply.success() : reply.success(engine::Value(found->second));
        }
        if (call.method == "setSecret") {
            const engine::Value *key = call.arguments.find("key");
            const engine::Value *value = call.arguments.find("value");
            if (!key || !value || !key->isString() || !value->isString())
                return reply.error("ARGUMENT", "Missing key/value");
            if (!failWrites.empty())
                return reply.error("KEYCHAIN", failWrites);
            secrets[key->asString()] = value->asString();
            writes.push_back(key->asString());
            return reply.success();
        }
        reply.notImplemented();
    });
}

Plm3SecretStore::~Plm3SecretStore()
{
    _channel.setMethodCallHandler({});
}

} // namespace palimo::test
