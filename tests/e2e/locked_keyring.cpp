#include "locked_keyring.h"

#include "tests/support/event_loop.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace palimo::test {

/// A secret as the Secret Service passes it: its session, the session's
/// parameters (none for a plain one), the bytes and their content type.
struct ServiceSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument &operator<<(QDBusArgument &argument, const ServiceSecret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ServiceSecret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace palimo::test

Q_DECLARE_METATYPE(palimo::test::ServiceSecret)

namespace palimo::test {

using namespace std::chrono_literals;

namespace {
const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kLogin = QStringLiteral("/org/freedesktop/secrets/collection/login");
} // namespace

PrivateKeyring::PrivateKeyring(const PrivateBus &bus, const QString &folder)
    : _bus(bus), _environment(QProcessEnvironment::systemEnvironment())
{
    _environment.remove("GNOME_KEYRING_CONTROL");
    _environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString place = folder + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(place);
        QFile::setPermissions(place, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        _environment.insert(name, place);
    }
    _daemon.setProcessEnvironment(_environment);
    _startDaemon();
    EXPECT_TRUE(waitUntil([&] { return bus.hasOwner(kService); }, 20s)) << "the private keyring did not start";
}

void PrivateKeyring::_startDaemon()
{
    _daemon.start(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
    EXPECT_TRUE(_daemon.waitForStarted(5000));
    _daemon.write("pw");
    _daemon.closeWriteChannel();
}

bool PrivateKeyring::stop()
{
    _daemon.kill();
    _daemon.waitForFinished(5000);
    return waitUntil([&] { return !_bus.hasOwner(kService); }, 20s);
}

bool PrivateKeyring::restartUnlocked()
{
    if (!stop())
        return false;
    _startDaemon();
    return waitUntil([&] { return _bus.hasOwner(kService); }, 20s) && !loginLocked();
}

bool PrivateKeyring::lock() const
{
    return _bus
        .call(kService, QStringLiteral("/org/freedesktop/secrets"),
              {"org.freedesktop.Secret.Service.Lock", "array:objpath:" + kLogin})
        .contains(kLogin);
}

bool PrivateKeyring::loginLocked() const
{
    return _bus
        .call(kService, kLogin,
              {"org.freedesktop.DBus.Properties.Get", "string:org.freedesktop.Secret.Collection", "string:Locked"})
        .contains("boolean true");
}

bool PrivateKeyring::unlock() const
{
    // The daemon's own way to unlock with the password, which its prompt
    // uses too; the plain session it needs lasts as long as this connection.
    const QString name = QStringLiteral("palimo-test-keyring-unlock");
    bool answered = false;
    {
        QDBusConnection connection = QDBusConnection::connectToBus(_bus.address(), name);
        QDBusMessage open = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/secrets"),
                                                           QStringLiteral("org.freedesktop.Secret.Service"),
                                                           QStringLiteral("OpenSession"));
        open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        const QDBusMessage opened = connection.call(open, QDBus::Block, 20000);
        if (opened.type() == QDBusMessage::ReplyMessage && opened.arguments().size() == 2) {
            qDBusRegisterMetaType<ServiceSecret>();
            const ServiceSecret password{qvariant_cast<QDBusObjectPath>(opened.arguments().at(1)),
                                         {},
                                         QByteArrayLiteral("pw"),
                                         QStringLiteral("text/plain")};
            QDBusMessage unlock = QDBusMessage::createMethodCall(
                kService, QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                QStringLiteral("UnlockWithMasterPassword"));
            unlock << QVariant::fromValue(QDBusObjectPath(kLogin)) << QVariant::fromValue(password);
            const QDBusMessage reply = connection.call(unlock, QDBus::Block, 20000);
            answered = reply.type() == QDBusMessage::ReplyMessage;
            EXPECT_TRUE(answered) << reply.errorName().toStdString() << ": " << reply.errorMessage().toStdString();
        } else {
            ADD_FAILURE() << "no plain session: " << opened.errorMessage().toStdString();
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return answered && !loginLocked();
}

PrivateKeyring::~PrivateKeyring()
{
    _daemon.kill();
    _daemon.waitForFinished(5000);
}

QString PrivateKeyring::secret(const QString &key) const
{
    QProcess lookup;
    lookup.setProcessEnvironment(_environment);
    lookup.start(QStringLiteral("secret-tool"), {"lookup", "service", "palimo_desk", "account", key});
    if (!lookup.waitForFinished(20000) || lookup.exitCode() != 0)
        return {};
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

LockedKeyring::LockedKeyring(const PrivateBus &bus, const QString &folder) : PrivateKeyring(bus, folder)
{
    QProcess store;
    store.setProcessEnvironment(_environment);
    store.start(QStringLiteral("secret-tool"),
                {"store", "--label=palimo_desk receiver_id", "service", "palimo_desk", "account", "receiver_id"});
    store.write("a-receiver-id");
    store.closeWriteChannel();
    EXPECT_TRUE(store.waitForFinished(20000) && store.exitCode() == 0) << "the private keyring does not take a secret";
    EXPECT_TRUE(lock());
}

} // namespace palimo::test
