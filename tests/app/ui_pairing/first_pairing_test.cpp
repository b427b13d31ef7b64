#include "app/main/detached_task.h"
#include "app/ui/pairing/overlay_dialog.h"
#include "app/ui/pairing/pairing_card.h"
#include "app/ui/pairing/receiver_pairing_parts.h"
#include "app/ui/receiver/playback_bar.h"
#include "app/ui/theme/plm_status_pill.h"
#include "tests/app/ui_state/screen_state_fixture.h"
#include "tests/support/screen_pairing_grab.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

namespace {

/// The receiver screen's pairing parts over a real state, in a real window.
class FirstPairing : public ScreenStateTest {
public:
    void TearDown() override
    {
        parts.reset();
        ScreenStateTest::TearDown();
    }

    void open()
    {
        startReceiver();
        screen.resize(900, 820);
        QPalette palette = screen.palette();
        palette.setColor(QPalette::Window, QColor(0x07, 0x0A, 0x12));
        screen.setPalette(palette);
        screen.setAutoFillBackground(true);
        parts = std::make_unique<app::ReceiverPairingParts>(&screen, state, true);
        state->setUi(parts.get());
        auto *layout = new QVBoxLayout(&screen);
        layout->addWidget(parts->pairingCard(), 0, Qt::AlignCenter);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    }

    /// What a phone's camera reads from the window.
    QString scan()
    {
        const QStringList codes = decodeQrCodes(grabWindow(&screen));
        return codes.size() == 1 ? codes[0] : QString();
    }

    app::OverlayDialog *approvalDialog()
    {
        app::OverlayDialog *found = nullptr;
        waitUntil([&] {
            const auto open = app::OverlayDialog::openDialogs(&screen);
            found = open.isEmpty() ? nullptr : open.last();
            return found != nullptr;
        });
        return found;
    }

    void clickButton(QWidget *root, const QString &text)
    {
        for (auto *b : root->findChildren<QPushButton *>())
            if (b->property("plmText").toString() == text && b->isVisible()) {
                QTest::mouseClick(screen.windowHandle(), Qt::LeftButton, {}, b->mapTo(&screen, b->rect().center()));
                return;
            }
        ADD_FAILURE() << "no button " << text.toStdString();
    }

    QWidget screen;
    std::unique_ptr<app::ReceiverPairingParts> parts;
};

QString fingerprintOf(const QSslCertificate &certificate)
{
    return QString::fromLatin1(QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex());
}

} // namespace

TEST_F(FirstPairing, TheScannedCodeIsThePairingLinkOfTheAddressBoxAndFollowsTheToken)
{
    open();
    const QString port = QString::number(*state->tcpReceiver()->localPort());
    const QString link = scan();
    EXPECT_EQ(link, state->pairing().qrPayload("192.168.1.23", port.toInt()));
    EXPECT_EQ(parts->pairingCard()->addressText(), "192.168.1.23:" + port);
    saveScreen(grabWindow(&screen), "pairing_card_window");

    // "Pair new" is not offered while the code shows; the expiry check renews it.
    now += 301s;
    state->_checkPairingQrExpiry();
    const QString renewed = scan();
    EXPECT_NE(renewed, link);
    EXPECT_EQ(renewed, state->pairing().qrPayload("192.168.1.23", port.toInt()));
}

TEST_F(FirstPairing, PairNewShowsTheCodeOfANewToken)
{
    host.pairDevice(kPhoneId, kCredential);
    open();
    EXPECT_EQ(scan(), QString());
    const QString before = *state->pairing().pairingToken();
    clickButton(parts->pairingCard(), "Pair new");
    ASSERT_TRUE(waitUntil([&] { return state->showPairingQr(); }));
    QString link;
    // The window may still show its previous paint on the first grab.
    const bool scanned =
        waitUntil([&] { return (link = scan()).endsWith("&token=" + *state->pairing().pairingToken()); }, 10s);
    saveScreen(grabWindow(&screen), "pair_new_window");
    EXPECT_TRUE(scanned) << link.toStdString();
    EXPECT_NE(*state->pairing().pairingToken(), before);
    EXPECT_TRUE(link.endsWith("&token=" + *state->pairing().pairingToken()));
}

TEST_F(FirstPairing, APhoneWithTheScannedLinkIsApprovedWithTheWordsItComputes)
{
    open();
    const QUrlQuery query{QUrl(scan())};
    Plm3Peer phone;
    ASSERT_TRUE(phone.connectTo(query.queryItemValue("port").toUShort()));
    EXPECT_EQ(fingerprintOf(phone.peerCertificate()), query.queryItemValue("fp"));
    phone.sendPairRequest("pixel-8", query.queryItemValue("token"), QStringLiteral("Pixel 8"));

    app::OverlayDialog *dialog = approvalDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<app::PlmStatusPill *>("deviceNamePill")->label(), "Pixel 8");
    EXPECT_EQ(dialog->findChild<QLabel *>("safetyWords")->text(),
              app::SecurePairingManager::safetyWords(fingerprintOf(phone.peerCertificate())));
    clickButton(dialog, "Approve");
    std::optional<Plm3Packet> packet;
    ASSERT_TRUE(waitUntil([&] {
        packet = phone.nextPacket(0ms);
        return packet && packet->type != plm3::pairChallenge;
    }));
    EXPECT_EQ(packet->type, plm3::pairAccept);
    EXPECT_TRUE(state->pairing().credentialFor("pixel-8"));
}

TEST_F(FirstPairing, RejectRefusesThePhoneAndShowsTheDenial)
{
    open();
    const QUrlQuery query{QUrl(scan())};
    Plm3Peer phone;
    ASSERT_TRUE(phone.connectTo(query.queryItemValue("port").toUShort()));
    phone.sendPairRequest("pixel-8", query.queryItemValue("token"), QStringLiteral("Pixel 8"));
    app::OverlayDialog *dialog = approvalDialog();
    ASSERT_TRUE(dialog);
    clickButton(dialog, "Reject");
    ASSERT_TRUE(waitUntil([&] { return state->errorMessage().has_value(); }, 10s));
    EXPECT_EQ(*state->errorMessage(), "Pairing approval was denied");
    EXPECT_FALSE(state->pairing().credentialFor("pixel-8"));
}

TEST_F(FirstPairing, AForgottenPhoneNoLongerGetsInWithItsCredential)
{
    open();
    const QUrlQuery query{QUrl(scan())};
    QString credential;
    {
        Plm3Peer phone;
        ASSERT_TRUE(phone.connectTo(query.queryItemValue("port").toUShort()));
        phone.sendPairRequest("pixel-8", query.queryItemValue("token"), QStringLiteral("Pixel 8"));
        app::OverlayDialog *dialog = approvalDialog();
        ASSERT_TRUE(dialog);
        clickButton(dialog, "Approve");
        ASSERT_TRUE(waitUntil([&] { return state->pairing().credentialFor("pixel-8").has_value(); }));
        credential = *state->pairing().credentialFor("pixel-8");
    }
    ASSERT_TRUE(waitUntil([&] { return app::OverlayDialog::openDialogs(&screen).isEmpty(); }));

    app::runDetached(parts->showPairingDevices(), "devices");
    app::OverlayDialog *devices = approvalDialog();
    ASSERT_TRUE(devices);
    test::drainEvents();
    QPushButton *forget = devices->findChild<QPushButton *>("forgetDevice");
    ASSERT_TRUE(forget);
    QTest::mouseClick(forget, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !state->pairing().credentialFor("pixel-8"); }));

    Plm3Peer phone;
    ASSERT_TRUE(phone.connectTo(static_cast<quint16>(*state->tcpReceiver()->localPort())));
    phone.sendHello("pixel-8", credential, app::TcpReceiver::capabilityH264);
    // The receiver hangs up on a credential it no longer knows.
    ASSERT_TRUE(waitUntil([&] { return !phone.isConnected(); }, 10s));
    for (const auto &packet : phone.pending())
        EXPECT_NE(packet.type, plm3::accept);
    EXPECT_FALSE(state->connected());
    ASSERT_TRUE(waitUntil([&] { return state->errorMessage().has_value(); }));
    EXPECT_EQ(*state->errorMessage(), "Device is not paired with this Mac");
}
