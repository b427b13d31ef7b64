#include "identity_fixture.h"

#include "app/security/secure_pairing_manager.h"
#include "engine/engine.h"
#include "tests/support/event_loop.h"
#include "tests/support/security_fake_secret_store.h"

#include <QProcess>
#include <QTimer>

#include <stdexcept>

namespace palimo::test {

const FirstStart &firstStart()
{
    static const FirstStart start = [] {
        engine::Engine engine;
        FakeSecretStore store(engine.hostMessenger());
        app::SecurePairingManager manager(engine.appMessenger());
        FirstStart result;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++result.timerTicksDuringInitialize; });
        ticker.start(5);
        awaitTask(manager.initialize());
        ticker.stop();
        result.secrets = store.secrets;
        result.reads = store.reads;
        result.writes = store.writes;
        result.receiverId = manager.identity()->receiverId();
        result.fingerprint = manager.identity()->fingerprint();
        return result;
    }();
    return start;
}

QString storedCertificate()
{
    return QString::fromStdString(firstStart().secrets.at("tls_certificate"));
}

QString storedPrivateKey()
{
    return QString::fromStdString(firstStart().secrets.at("tls_private_key"));
}

QByteArray runOpenssl(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted())
        throw std::runtime_error("openssl did not start");
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        throw std::runtime_error("openssl failed: " + process.readAllStandardError().toStdString());
    return process.readAllStandardOutput();
}

} // namespace palimo::test
