#include "app/ui/theme/plm_theme.h"
#include "tests/e2e/desk_program.h"
#include "tests/e2e/locked_keyring.h"
#include "tests/e2e/private_bus.h"
#include "tests/support/usb_fake_adb.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <csignal>

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

namespace {

/// Pixels of the picture near `colour`.
int pixelsOf(const QImage &image, const QColor &colour)
{
    int hits = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            hits += closeTo(image.pixelColor(x, y), colour, 12) ? 1 : 0;
    return hits;
}

/// The middle of the topmost run of `colour` at least `minimumWidth` wide.
std::optional<QPoint> topmostRunOf(const QImage &image, const QColor &colour, int minimumWidth)
{
    std::optional<QPoint> found;
    scanRunsOf(image, colour, [&](int y, int start, int end) {
        if (end - start >= minimumWidth)
            found = QPoint((start + end) / 2, y + 4); // a little inside its rounded top
        return found.has_value();
    });
    return found;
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

    QString log() const
    {
        QFile file(logFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    /// The first log line holding `text`, from `text` on, once it is written.
    std::optional<QString> logLine(const QString &text, std::chrono::milliseconds timeout = 20s) const
    {
        std::optional<QString> found;
        waitUntil(
            [&] {
                for (const QString &line : log().split('\n')) {
                    if (const qsizetype at = line.indexOf(text); at >= 0) {
                        found = line.mid(at);
                        break;
                    }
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

    /// Whether adb was run with these words in a row among its arguments.
    bool adbCalled(const QStringList &words) const
    {
        if (!adb)
            return false;
        for (const QStringList &call : adb->calls()) {
            for (qsizetype at = 0; at + words.size() <= call.size(); ++at)
                if (call.mid(at, words.size()) == words)
                    return true;
        }
        return false;
    }

    /// Asks to pair `phone` from the scanned `link` and approves it with a
    /// click in the window; the receiver's answer, none within 20 s.
    std::optional<Plm3Packet> answerToApprovedPairing(Plm3Peer &phone, const QString &link, const QString &deviceId)
    {
        const QUrlQuery query{QUrl(link)};
        const std::optional<QPoint> buttonBefore = widestRunOf(grab(), kFilledButton, 60);
        if (!phone.connectTo(query.queryItemValue("port").toUShort()))
            return {};
        phone.sendPairRequest(deviceId, query.queryItemValue("token"), QStringLiteral("Fault Phone"));
        const std::optional<QPoint> approve = waitForNewFilledButton(buttonBefore);
        if (!approve)
            return {};
        clickOnDisplay(x11.geometry(*window)->topLeft() + *approve);
        std::optional<Plm3Packet> packet;
        if (!waitUntil(
                [&] {
                    packet = phone.nextPacket(0ms);
                    return packet && packet->type != plm3::pairChallenge;
                },
                20s))
            return {};
        return packet;
    }

    /// Pairs `phone` as `answerToApprovedPairing` does; the credential, empty
    /// when the receiver did not accept.
    QString pairThroughTheCode(Plm3Peer &phone, const QString &link, const QString &deviceId)
    {
        const std::optional<Plm3Packet> answer = answerToApprovedPairing(phone, link, deviceId);
        if (!answer || answer->type != plm3::pairAccept)
            return {};
        return QString::fromStdString(answer->json().at("credential").get<std::string>());
    }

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

TEST_P(KeyringFaults, StartUpFailureIsLoggedAndNamedOnTheCardAndTheWindowCloses)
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
    // The card says that the receiver did not start and why (its rose pill and
    // line) and offers to try again (its one filled button): no code to scan,
    // as no server listens without the receiver's identity, and no longer the
    // amber pill of a start-up that runs.
    QImage screen;
    EXPECT_TRUE(waitUntil(
        [&] {
            screen = grab();
            return pixelsOf(screen, app::plm_colors::kRose) > 100 && widestRunOf(screen, kFilledButton, 60);
        },
        10s))
        << saveScreen(grab(), fault.screen).toStdString();
    saveScreen(screen, fault.screen);
    EXPECT_LT(pixelsOf(screen, app::plm_colors::kAmber), 20);
    EXPECT_TRUE(decodeQrCodes(screen).isEmpty());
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

TEST_F(EnvironmentFaults, AKeyringLockedAtStartIsNamedOnTheCardAndTryAgainStartsTheReceiverOnceItIsUnlocked)
{
    PrivateBus bus(folder.path());
    LockedKeyring keyring(bus, folder.filePath("keyring"));
    ASSERT_TRUE(keyring.loginLocked());
    adjustEnvironment = [&](QProcessEnvironment &environment) {
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    };
    start();
    ASSERT_TRUE(logLine("Unable to start the H.264 receiver: KEYCHAIN: The keyring is locked")) << log().toStdString();

    // The reason in rose and "Try again" where the spinner was.
    const QPoint origin = x11.geometry(*window)->topLeft();
    QImage screen;
    std::optional<QPoint> tryAgain;
    ASSERT_TRUE(waitUntil(
        [&] {
            screen = grab();
            return pixelsOf(screen, app::plm_colors::kRose) > 100 &&
                   (tryAgain = widestRunOf(screen, kFilledButton, 60)).has_value();
        },
        10s))
        << saveScreen(grab(), "e2e_env_locked_keyring_try_again").toStdString();
    saveScreen(screen, "e2e_env_locked_keyring_try_again");
    EXPECT_TRUE(decodeQrCodes(screen).isEmpty());

    // Tried while still locked: the same failure, and the card offers it again.
    ASSERT_TRUE(clickOnDisplay(origin + *tryAgain));
    ASSERT_TRUE(waitUntil([&] { return log().count("Unable to start the H.264 receiver: ") == 2; }, 20s))
        << log().toStdString();
    // Off the button, which the pointer would otherwise hold in its hover colour.
    ASSERT_TRUE(movePointerOnDisplay(origin + QPoint(4, 4)));
    ASSERT_TRUE(waitUntil([&] { return widestRunOf(grab(), kFilledButton, 60) == tryAgain; }, 10s))
        << saveScreen(grab(), "e2e_env_locked_keyring_tried").toStdString();
    EXPECT_TRUE(keyring.loginLocked());

    // Unlocked as the desktop's prompt would: the next try starts the receiver
    // with the identity the keyring held.
    ASSERT_TRUE(keyring.unlock());
    ASSERT_TRUE(clickOnDisplay(origin + *tryAgain));
    const QString link = waitForOneQrCode([&] { return grab(); });
    ASSERT_FALSE(link.isEmpty()) << "no code to scan: " << saveScreen(grab(), "e2e_env_unlocked_keyring").toStdString()
                                 << "\n"
                                 << log().toStdString();
    saveScreen(grab(), "e2e_env_unlocked_keyring");
    EXPECT_EQ(QUrlQuery(QUrl(link)).queryItemValue("id"), "a-receiver-id");
    EXPECT_EQ(log().count("Unable to start the H.264 receiver: "), 2);
    EXPECT_TRUE(log().contains("listening on port"));
    EXPECT_FALSE(keyring.secret("tls_certificate").isEmpty());

    // The phone pairs through that code.
    Plm3Peer phone;
    const QString credential = pairThroughTheCode(phone, link, "e2e-unlocked-phone");
    ASSERT_FALSE(credential.isEmpty()) << log().toStdString();
    helloAccepted(phone, "e2e-unlocked-phone", credential);
    closeAndExpectCleanEnd(phone);
}

struct StoreFault {
    const char *name;
    const char *screen;
    enum { locked, stopped } kind;
    /// What the window says, after the log's prefix.
    const char *reason;
};

void PrintTo(const StoreFault &fault, std::ostream *out)
{
    *out << fault.name;
}

class StoreFaults : public EnvironmentFaults, public ::testing::WithParamInterface<StoreFault> {};

TEST_P(StoreFaults, AnApprovedPairingTheKeyringCannotStoreIsRefusedWithItsReasonAndPairsOnceTheKeyringWorks)
{
    const StoreFault fault = GetParam();
    PrivateBus bus(folder.path());
    PrivateKeyring keyring(bus, folder.filePath("keyring"));
    adjustEnvironment = [&](QProcessEnvironment &environment) {
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    };
    start();
    const QString link = waitForOneQrCode([&] { return grab(); });
    ASSERT_FALSE(link.isEmpty()) << log().toStdString();
    const int roseBefore = pixelsOf(grab(), app::plm_colors::kRose);

    // The keyring fails under the running program; a phone asks to pair and the user approves.
    ASSERT_TRUE(fault.kind == StoreFault::locked ? keyring.lock() : keyring.stop());
    const QString deviceId = QStringLiteral("e2e-store-fault-phone");
    Plm3Peer phone;
    const std::optional<Plm3Packet> refused = answerToApprovedPairing(phone, link, deviceId);
    ASSERT_TRUE(refused) << "the phone got no answer: " << saveScreen(grab(), fault.screen).toStdString() << "\n"
                         << log().toStdString();
    ASSERT_EQ(refused->type, plm3::reject);
    EXPECT_EQ(refused->json().value("message", std::string()), "The receiver could not store the pairing");
    EXPECT_TRUE(phone.waitForClose(10s));

    // The window says why, in rose on the card, which still shows the same code.
    const auto reported = logLine(QStringLiteral("PLM3 protocol error: "));
    ASSERT_TRUE(reported) << log().toStdString();
    EXPECT_EQ(reported->toStdString(), std::string("PLM3 protocol error: ") + fault.reason);
    QImage screen;
    EXPECT_TRUE(waitUntil([&] { return pixelsOf(screen = grab(), app::plm_colors::kRose) > roseBefore + 100; }, 10s))
        << "no reason on the card: " << saveScreen(grab(), fault.screen).toStdString();
    saveScreen(screen, fault.screen);
    EXPECT_EQ(decodeQrCodes(screen), QStringList{link});

    // A keyring that works again (a new daemon on the same files, unlocked as a new login does) holds no trace of the
    // refused pairing, and the same code pairs the phone.
    ASSERT_TRUE(keyring.restartUnlocked());
    EXPECT_EQ(keyring.secret("paired_devices"), QString());
    Plm3Peer again;
    const std::optional<Plm3Packet> accepted = answerToApprovedPairing(again, link, deviceId);
    ASSERT_TRUE(accepted) << "the phone got no answer: " << log().toStdString();
    ASSERT_EQ(accepted->type, plm3::pairAccept) << accepted->payload.toStdString() << "\n" << log().toStdString();
    const std::string credential = accepted->json().at("credential").get<std::string>();
    EXPECT_EQ(keyring.secret("paired_devices").toStdString(),
              nlohmann::ordered_json({{deviceId.toStdString(), credential}}).dump());
    helloAccepted(again, deviceId, QString::fromStdString(credential));
    closeAndExpectCleanEnd(again);
}

INSTANTIATE_TEST_SUITE_P(
    Keyring, StoreFaults,
    ::testing::Values(StoreFault{"locked keyring", "e2e_env_pairing_keyring_locked", StoreFault::locked,
                                 "The pairing could not be saved. The keyring is locked: unlock it, then try again."},
                      StoreFault{"keyring gone", "e2e_env_pairing_keyring_gone", StoreFault::stopped,
                                 "The pairing could not be saved. No keyring is available: start the desktop's "
                                 "keyring, then try again."}),
    [](const auto &info) { return std::string(info.param.kind == StoreFault::locked ? "Locked" : "Gone"); });

TEST_F(EnvironmentFaults, WithoutAvahiTheCodeAndUsbStillReachTheReceiver)
{
    PrivateBus systemBus(folder.path());
    useFakeAdb();
    adb->addDevices({QStringLiteral("R5CT40FAULT device usb:1-1 product:p model:Fault_Phone device:d transport_id:1")});
    adjustEnvironment = [&](QProcessEnvironment &environment) {
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", systemBus.address());
    };
    start();

    const auto failure = logLine("Error starting mDNS advertising: ");
    ASSERT_TRUE(failure) << "no advertising failure in the log:\n" << log().toStdString();
    std::cout << failure->toStdString() << std::endl;
    const QString link = waitForOneQrCode([&] { return grab(); });
    ASSERT_FALSE(link.isEmpty()) << "no code to scan: " << saveScreen(grab(), "e2e_env_no_avahi").toStdString();
    // The card says in a line of its own (amber, where nothing else is) that the code or USB are the ways in.
    EXPECT_TRUE(waitUntil([&] { return pixelsOf(grab(), app::plm_colors::kAmber) > 50; }, 10s))
        << "nothing about discovery on the card: " << saveScreen(grab(), "e2e_env_no_avahi").toStdString();
    saveScreen(grab(), "e2e_env_no_avahi");

    // USB: the dialog lists the phone adb sees, and "Use USB" sets the tunnel up.
    const QPoint origin = x11.geometry(*window)->topLeft();
    const std::optional<QPoint> connectWithUsb = widestRunOf(grab(), kFilledButton, 60);
    ASSERT_TRUE(connectWithUsb);
    ASSERT_TRUE(clickOnDisplay(origin + *connectWithUsb));
    std::optional<QPoint> useUsb;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The dialog is up once it dims the card's own button.
            const QImage screen = grab();
            return !closeTo(screen.pixelColor(*connectWithUsb), kFilledButton, 4) &&
                   (useUsb = topmostRunOf(screen, kFilledButton, 60));
        },
        20s))
        << "no USB dialog: " << saveScreen(grab(), "e2e_env_no_avahi_usb").toStdString();
    const int tealBefore = pixelsOf(grab(), app::plm_colors::kTeal);
    ASSERT_TRUE(clickOnDisplay(origin + *useUsb));
    EXPECT_TRUE(waitUntil([&] { return adbCalled({"reverse", "--no-rebind", "tcp:52743"}); }, 20s));
    EXPECT_TRUE(waitUntil([&] { return adbCalled({"shell", "am", "start"}); }, 20s));
    // "USB TUNNEL READY" in teal.
    EXPECT_TRUE(waitUntil([&] { return pixelsOf(grab(), app::plm_colors::kTeal) > tealBefore + 100; }, 20s));
    saveScreen(grab(), "e2e_env_no_avahi_usb");
    ASSERT_TRUE(clickOnDisplay(origin + *widestRunOf(grab(), kFilledButton, 60))); // "Done"
    ASSERT_TRUE(waitUntil([&] { return closeTo(grab().pixelColor(*connectWithUsb), kFilledButton, 4); }, 10s));

    // The code: a phone pairs with its token at its port, as a phone that scanned it.
    Plm3Peer phone;
    const QString credential = pairThroughTheCode(phone, link, "e2e-no-avahi-phone");
    ASSERT_FALSE(credential.isEmpty());
    helloAccepted(phone, "e2e-no-avahi-phone", credential);
    streamVideo(phone, solidClip(media, 360, 640));
    EXPECT_TRUE(waitUntil([&] { return shareOf(grab(), kClipColour) > 0.9; }, 20s))
        << "no video: " << saveScreen(grab(), "e2e_env_no_avahi_stream").toStdString();
    closeAndExpectCleanEnd(phone);
}

TEST_F(EnvironmentFaults, WithoutASoundDeviceTheVideoPlaysAndTheWindowSaysSo)
{
    const QString credential = pairBeforehand("e2e-silent-phone");
    // ALSA with a configuration that names no device at all: a machine
    // without a sound card, whatever this one has.
    QFile noCards(folder.filePath("no-sound-cards.conf"));
    ASSERT_TRUE(noCards.open(QIODevice::WriteOnly));
    noCards.close();
    adjustEnvironment = [&](QProcessEnvironment &environment) {
        environment.insert("SDL_AUDIODRIVER", "alsa");
        environment.insert("ALSA_CONFIG_PATH", noCards.fileName());
    };
    start();
    const std::optional<quint16> port = listeningPort(20s);
    ASSERT_TRUE(port) << log().toStdString();
    Plm3Peer phone;
    ASSERT_TRUE(phone.connectTo(*port));
    helloAccepted(phone, "e2e-silent-phone", credential);

    streamAudio(phone);
    streamVideo(phone, solidClip(media, 640, 360));
    EXPECT_TRUE(waitUntil([&] { return shareOf(grab(), kClipColour) > 0.9; }, 20s))
        << "no video: " << saveScreen(grab(), "e2e_env_no_sound").toStdString();
    // The amber notice over the video tells that the sound cannot play.
    EXPECT_TRUE(waitUntil([&] { return pixelsOf(grab(), app::plm_colors::kAmber) > 50; }, 20s))
        << "no audio notice: " << saveScreen(grab(), "e2e_env_no_sound").toStdString();
    saveScreen(grab(), "e2e_env_no_sound");
    EXPECT_FALSE(QFileInfo::exists(audioFile()));
    closeAndExpectCleanEnd(phone);
}

TEST_F(EnvironmentFaults, AnAdbThatHangsLeavesTheWindowResponsiveUntilItsBoundEndsIt)
{
    useFakeAdb();
    adb->add(QStringLiteral("devices"), {.hang = true});
    start();
    std::optional<QPoint> connectWithUsb;
    ASSERT_TRUE(waitUntil([&] { return (connectWithUsb = widestRunOf(grab(), kFilledButton, 60)).has_value(); }, 30s))
        << saveScreen(grab(), "e2e_env_adb_hangs").toStdString() << "\n"
        << log().toStdString();
    const QRect frame = *x11.geometry(*window);
    ASSERT_TRUE(clickOnDisplay(frame.topLeft() + *connectWithUsb));
    ASSERT_TRUE(waitUntil([&] { return processExists(adb->hungPid()); }, 20s)) << "adb was not run";
    QElapsedTimer sinceHang;
    sinceHang.start();

    // While adb hangs, the window is laid out anew for a new width: the code's
    // white tile moves with the middle of the window.
    const std::optional<QPoint> tile = widestRunOf(grab(), Qt::white, 150);
    ASSERT_TRUE(tile);
    x11.moveResize(*window, QRect(frame.topLeft(), frame.size() + QSize(200, 0)));
    std::optional<QPoint> moved;
    EXPECT_TRUE(waitUntil(
        [&] {
            moved = widestRunOf(grab(), Qt::white, 150);
            return moved && std::abs(moved->x() - (tile->x() + 100)) <= 2;
        },
        5s))
        << "the window did not follow its new size: " << saveScreen(grab(), "e2e_env_adb_hangs").toStdString();
    EXPECT_TRUE(processExists(adb->hungPid())) << "adb ended before the window was tried";
    saveScreen(grab(), "e2e_env_adb_hangs");

    // The ten-second bound ends adb, and the dialog opens (dimming the card) with its message.
    const qint64 hungPid = adb->hungPid();
    EXPECT_TRUE(waitUntil([&] { return !processExists(hungPid); }, 20s)) << "adb was never ended";
    EXPECT_GE(sinceHang.elapsed(), 9000);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(waitUntil([&] { return !closeTo(grab().pixelColor(*moved), Qt::white, 4); }, 10s))
        << "no USB dialog: " << saveScreen(grab(), "e2e_env_adb_timeout").toStdString();
    saveScreen(grab(), "e2e_env_adb_timeout");
    closeAndExpectCleanExit();
}

TEST_F(EnvironmentFaults, ClosingTheWindowWhileAdbHangsEndsTheProgramAndAdb)
{
    useFakeAdb();
    adb->add(QStringLiteral("devices"), {.hang = true});
    start();
    std::optional<QPoint> connectWithUsb;
    ASSERT_TRUE(waitUntil([&] { return (connectWithUsb = widestRunOf(grab(), kFilledButton, 60)).has_value(); }, 30s))
        << log().toStdString();
    ASSERT_TRUE(clickOnDisplay(x11.geometry(*window)->topLeft() + *connectWithUsb));
    ASSERT_TRUE(waitUntil([&] { return processExists(adb->hungPid()); }, 20s)) << "adb was not run";
    const qint64 hungPid = adb->hungPid();

    QElapsedTimer sinceClose;
    sinceClose.start();
    closeAndExpectCleanExit();
    std::cout << "ended " << sinceClose.elapsed() << " ms after the close" << std::endl;
    EXPECT_FALSE(processExists(hungPid)) << "adb outlived the program";
}

TEST_F(EnvironmentFaults, ALockedKeyringThatAsksForItsPasswordLeavesTheWindowFreeToClose)
{
    // A desktop's session: the locked keyring asks for its password on the display.
    PrivateBus bus(folder.path(), {QStringLiteral("org.gnome.keyring.SystemPrompter")});
    LockedKeyring keyring(bus, folder.filePath("keyring"));
    ASSERT_TRUE(keyring.loginLocked());
    adjustEnvironment = [&](QProcessEnvironment &environment) {
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    };
    start();
    if (!waitUntil([&] { return bus.hasOwner("org.gnome.keyring.SystemPrompter"); }, 20s))
        GTEST_SKIP() << "the keyring shows no password prompt here:\n" << log().toStdString();
    QImage screen;
    EXPECT_TRUE(waitUntil([&] { return pixelsOf(screen = grab(), app::plm_colors::kAmber) > 100; }, 10s));
    saveScreen(screen, "e2e_env_keyring_prompt");
    // Nobody answers the prompt: the window's close button still ends the program.
    QElapsedTimer sinceClose;
    sinceClose.start();
    closeAndExpectCleanExit();
    std::cout << "ended " << sinceClose.elapsed() << " ms after the close" << std::endl;
}
