#include "security_fake_secret_store.h"
#include "engine/channel_names.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace palimo::test {

FakeSecretStore::FakeSecretStore(engine::BinaryMessenger &hostMessenger)
    : _channel(hostMessenger, engine::channels::kSystem)
{
    _channel.setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodReply reply) {
        if (call.method == "getSecret") {
            if (!call.arguments.isString()) {
                reply.error("ARGUMENT", "Missing key");
                return;
            }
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
            if (!key || !value || !key->isString() || !value->isString()) {
                reply.error("ARGUMENT", "Missing key/value");
                return;
            }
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
    static std::map<std::string, std::pair<std::string, std::string>> made;
    auto it = made.find(receiverId);
    if (it == made.end()) {
        QTemporaryDir dir;
        const QString key = dir.filePath("key.pem");
        const QString cert = dir.filePath("cert.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-subj",
                                  QString::fromStdString("/CN=Palimo-" + receiverId), "-addext",
                                  "subjectAltName=DNS:Palimo.local", "-keyout", key, "-out", cert});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            throw std::runtime_error("openssl could not make a test identity");
        auto read = [](const QString &path) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read the test identity");
            return file.readAll().trimmed().toStdString();
        };
        it = made.emplace(receiverId, std::make_pair(read(cert), read(key))).first;
    }
    secrets["receiver_id"] = receiverId;
    secrets["tls_certificate"] = it->second.first;
    secrets["tls_private_key"] = it->second.second;
}

std::optional<std::string> FakeSecretStore::get(const std::string &key) const
{
    auto it = secrets.find(key);
    if (it == secrets.end())
        return std::nullopt;
    return it->second;
}

} // namespace palimo::test
