#include "app/security/secure_pairing_manager.h"
#include "engine/engine.h"
#include "runner/system/mac_system_plugin.h"
#include "tests/support/security_await.h"
#include "tests/support/service_guards.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace palimo;
using test::awaitTask;

namespace {

QString stored(const QString &account)
{
    return QString::fromUtf8(test::storedSecret(account));
}

} // namespace

// App's pairing manager on one end of the real engine, the host's system
// plugin and the real keyring on the other: the channel name, the method
// names and the argument shapes of both sides have to agree.
TEST(PairingSecretsContract, PairingManagerKeepsItsIdentityAndDevicesInTheHostKeyring)
{
    PALIMO_NEED_KEYRING(test::secretServiceAvailable(), "secret-tool finds no Secret Service on the session bus");
    engine::Engine engine;
    QWidget window;
    runner::MacSystemPlugin::registerWith(engine.registrarFor("MacSystemPlugin"), &window);

    app::SecurePairingManager first(engine.appMessenger());
    awaitTask(first.initialize());
    ASSERT_TRUE(first.identity());
    EXPECT_EQ(stored(QStringLiteral("receiver_id")), first.identity()->receiverId());
    EXPECT_TRUE(stored(QStringLiteral("tls_certificate")).startsWith(QStringLiteral("-----BEGIN CERTIFICATE-----")));
    EXPECT_TRUE(stored(QStringLiteral("tls_private_key")).startsWith(QStringLiteral("-----BEGIN PRIVATE KEY-----")));

    const QString device = QStringLiteral("contract-phone");
    const QString credential = awaitTask(first.pair(device));
    EXPECT_TRUE(stored(QStringLiteral("paired_devices")).contains(credential));

    // A later start reads back what the first one stored.
    app::SecurePairingManager later(engine.appMessenger());
    awaitTask(later.initialize());
    ASSERT_TRUE(later.identity());
    EXPECT_EQ(later.identity()->receiverId(), first.identity()->receiverId());
    EXPECT_EQ(later.identity()->fingerprint(), first.identity()->fingerprint());
    EXPECT_EQ(later.credentialFor(device), std::optional<QString>(credential));

    awaitTask(later.forget(device));
    EXPECT_FALSE(stored(QStringLiteral("paired_devices")).contains(device));
}
