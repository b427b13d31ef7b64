#include "security_fake_secret_store.h"
#include "engine/channel_names.h"
#include "tests/support/plm3_test_identity.h"

namespace palimo::test {

std::optional<engine::MethodResult> malformedSecretCall(const std::string &method, const engine::Value &arguments)
{
    if (method == "getSecret" && !arguments.isString())
        return engine::MethodResult::error("ARGUMENT", "Missing key");
    if (method == "setSecret") {
        const engine::Value *key = arguments.find("key");
        const engine::Value *value = arguments.find("value");
        if (!key || !value || !key->isString() || !value->isString())
            return engine::MethodResult::error("ARGUMENT", "Missing key/value");
    }
    return std::nullopt;
}

FakeSecretStore::FakeSecretStore(engine::BinaryMessenger &hostMessenger)
    : _channel(hostMessenger, engine::channels::kSystem)
{
    _channel.setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodReply reply) {
        if (auto malformed = malformedSecretCall(call.method, call.arguments)) {
            reply.send(*malformed);
            return;
        }
        if (call.method == "getSecret") {
            const std::string &key = call.arguments.asString();
            reads.push_back(key);
            if (auto it = replyOverrides.find(key); it != replyOverrides.end()) {
                reply.success(it->second);
                return;
            }
            auto it = secrets.find(key);
            reply.success(it == secrets.end() ? engine::Value() : engine::Value(it->second));
        } else if (call.method == "setSecret") {
            const engine::Value *key = call.arguments.find("key");
            const engine::Value *value = call.arguments.find("value");
            writes.push_back(key->asString());
            if (failingWrites.count(key->asString())) {
                secrets.erase(key->asString());
                reply.error("KEYCHAIN", "The item could not be added to the keychain.");
                return;
            }
            secrets[key->asString()] = value->asString();
            reply.success();
        } else {
            reply.notImplemented();
        }
    });
}

FakeSecretStore::~FakeSecretStore()
{
    _channel.setMethodCallHandler({});
}

void FakeSecretStore::preloadIdentity(const std::string &receiverId)
{
    const TestIdentityPem &identity = testIdentityPem(QString::fromStdString("Palimo-" + receiverId));
    secrets["receiver_id"] = receiverId;
    secrets["tls_certificate"] = identity.certificate.trimmed().toStdString();
    secrets["tls_private_key"] = identity.privateKey.trimmed().toStdString();
}

std::optional<std::string> FakeSecretStore::get(const std::string &key) const
{
    auto it = secrets.find(key);
    if (it == secrets.end())
        return std::nullopt;
    return it->second;
}

} // namespace palimo::test
