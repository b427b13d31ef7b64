#include "app/ui/theme/plm_theme.h"
#include "tests/e2e/desk_program.h"
#include "tests/support/usb_fake_adb.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <csignal>

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

namespace {

/// A D-Bus daemon of the test's own, on a socket in `folder`. Nothing is
/// started on demand on it, so a service is there only when the test starts it.
class PrivateBus {
public:
    explicit PrivateBus(const QString &folder)
    {
        const QString config = folder + QStringLiteral("/bus.conf");
        QFile file(config);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:path=%1/bus</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\">"
                                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                  "<allow own=\"*\"/></policy></busconfig>\n")
                       .arg(folder)
                       .toUtf8());
        file.close();
        _daemon.start(QStringLiteral("dbus-daemon"), {"--config-file=" + config, "--nofork", "--print-address=1"});
        EXPECT_TRUE(_daemon.waitForStarted(5000));
        EXPECT_TRUE(waitUntil([&] { return _daemon.canReadLine(); }, 10s)) << "the bus did not start";
        _address = QString::fromUtf8(_daemon.readLine()).trimmed();
    }

    ~PrivateBus()
    {
        _daemon.kill();
        _daemon.waitForFinished(5000);
    }

    QString address() const { return _address; }

private:
    QProcess _daemon;
    QString _address;
};

/// A gnome-keyring-daemon of its own on `bus`, with its own home and runtime
/// folder (so it never reaches the keyring other tests use), whose login
/// collection holds the program's receiver id and is then locked.
class LockedKeyring {
public:
    LockedKeyring(const PrivateBus &bus, const QString &folder) : _bus(bus)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("GNOME_KEYRING_CONTROL");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            const QString place = folder + QLatin1Char('/') + QLatin1String(name);
            QDir().mkpath(place);
            QFile::setPermissions(place, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(name, place);
        }
        _daemon.setProcessEnvironment(environment);
        _daemon.start(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
        EXPECT_TRUE(_daemon.waitForStarted(5000));
        _daemon.write("pw");
        _daemon.closeWriteChannel();

        QProcess store;
        store.setProcessEnvironment(environment);
        EXPECT_TRUE(waitUntil(
            [&] {
                store.start(QStringLiteral("secret-tool"), {"store", "--label=palimo_desk receiver_id", "service",
                                                            "palimo_desk", "account", "receiver_id"});
                store.write("a-receiver-id");
                store.closeWriteChannel();
                return store.waitForFinished(10000) && store.exitCode() == 0;
            },
            20s))
            << "the private keyring does not take a secret";
        EXPECT_TRUE(call({"org.freedesktop.Secret.Service.Lock", "array:objpath:" + kLogin}).contains(kLogin));
    }

    ~LockedKeyring()
    {
        _daemon.kill();
        _daemon.waitForFinished(5000);
    }

    bool loginLocked() const
    {
        return call(
                   {"org.freedesktop.DBus.Properties.Get", "string:org.freedesktop.Secret.Collection", "string:Locked"},
                   kLogin)
            .contains("boolean true");
    }

private:
    inline static const QString kLogin = QStringLiteral("/org/freedesktop/secrets/collection/login");

    QString call(QStringList arguments, const QString &object = QStringLiteral("/org/freedesktop/secrets")) const
    {
        QProcess send;
        arguments.prepend(object);
        arguments.prepend("--dest=org.freedesktop.secrets");
        arguments.prepend("--print-reply");
        arguments.prepend("--bus=" + _bus.address());
        send.start(QStringLiteral("dbus-send"), arguments);
        if (!send.waitForFinished(10000))
            send.kill();
        return QString::fromUtf8(send.readAllStandardOutput());
    }

    const PrivateBus &_bus;
    QProcess _daemon;
};

/// Pixels of the picture near `colour`.
int pixelsOf(const QImage &image, const QColor &colour)
{
    int hits = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            hits += near(image.pixelColor(x, y), colour, 12) ? 1 : 0;
    return hits;
}

bool processExists(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

} // namespace

/// The real program in a machine that lacks something: each fault is made
/// for the program alone, never for the services the other tests share.
class EnvironmentFaults : public DeskProgram {
protected:
    void SetUp() override
    {
        DeskProgram::SetUp();
        logFile = folder.filePath("desk.log");
    }

    void TearDown() override
    {
        DeskProgram::TearDown();
        if (adb && processExists(adb->hungPid()))
            ::kill(static_cast<pid_t>(adb->hungPid()), SIGKILL);
    }

    QString log() const
    {
        QFile file(logFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    /// The first log line that starts with `start`, once it is written.
    std::optional<QString> logLine(const QString &start, std::chrono::milliseconds timeout = 20s) const
    {
        std::optional<QString> found;
        waitUntil(
            [&] {
                for (const QString &line : log().split('\n')) {
                    const qsizetype at = line.indexOf(start);
                    if (at >= 0)
                        found = line.mid(at);
                }
                return found.has_value();
            },
            timeout);
        return found;
    }

    /// A scripted adb, named in the program's settings as the user's choice.
    void useFakeAdb()
    {
        adb.emplace();
        QSettings settings(folder.filePath("config/Palimo/palimo_desk.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("PalimoAdbPath"), adb->program());
    }

    /// The window's close button: the program ends on its own, with 0.
    void closeAndExpectCleanExit()
    {
        x11.requestClose(*window);
        ASSERT_TRUE(waitUntil([&] { return desk.state() == QProcess::NotRunning; }, 20s))
            << "closing the window did not end the program";
        EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(desk.exitCode(), 0);
    }

    bool adbCalledWith(const QStringList &arguments) const { return adb && adb->calls().contains(arguments); }

    std::optional<FakeAdb> adb;
};

struct KeyringFault {
    const char *name;
    const char *screen;
    enum { noBus, busWithoutKeyring, lockedKeyring } kind;
};

void PrintTo(const KeyringFault &fault, std::ostream *out)
{
    *out << fault.name;
}

class KeyringFaults : public EnvironmentFaults, public ::testing::WithParamInterface<KeyringFault> {};

TEST_P(KeyringFaults, StartUpFailureIsLoggedAndTheWindowStaysStartingAndCloses)
{
    const KeyringFault fault = GetParam();
    std::optional<PrivateBus> bus;
    std::optional<LockedKeyring> keyring;
    QString address = "unix:path=" + folder.filePath("no-bus-here");
    if (fault.kind != KeyringFault::noBus) {
        bus.emplace(folder.path());
        address = bus->address();
    }
    if (fault.kind == KeyringFault::lockedKeyring) {
        keyring.emplace(*bus, folder.filePath("keyring"));
        ASSERT_TRUE(keyring->loginLocked());
    }
    adjustEnvironment = [&](QProcessEnvironment &environment) {
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    };
    start();

    const auto failure = logLine("Unable to start the H.264 receiver: ");
    ASSERT_TRUE(failure) << "no start-up failure in the log:\n" << log().toStdString();
    std::cout << fault.name << ": " << failure->toStdString() << std::endl;
    EXPECT_TRUE(failure->contains("KEYCHAIN")) << failure->toStdString();
    // The card says it is starting (its amber pill): no code to scan and no
    // buttons, as no server listens without the receiver's identity.
    QImage screen;
    EXPECT_TRUE(waitUntil([&] { return pixelsOf(screen = grab(), app::plm_colors::kAmber) > 100; }, 10s));
    saveScreen(screen, fault.screen);
    EXPECT_TRUE(decodeQrCodes(screen).isEmpty());
    EXPECT_FALSE(widestRunOf(screen, kFilledButton, 60));
    EXPECT_FALSE(log().contains("listening on port"));
    if (keyring) {
        EXPECT_TRUE(keyring->loginLocked()) << "the program's failed start changed the keyring";
    }
    closeAndExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(
    Keyring, KeyringFaults,
    ::testing::Values(KeyringFault{"no session bus", "e2e_env_no_session_bus", KeyringFault::noBus},
                      KeyringFault{"no keyring", "e2e_env_no_keyring", KeyringFault::busWithoutKeyring},
                      KeyringFault{"locked keyring", "e2e_env_locked_keyring", KeyringFault::lockedKeyring}),
    [](const auto &info) {
        return std::string(info.param.kind == KeyringFault::noBus               ? "NoSessionBus"
                           : info.param.kind == KeyringFault::busWithoutKeyring ? "NoKeyring"
                                                                                : "LockedKeyring");
    });
