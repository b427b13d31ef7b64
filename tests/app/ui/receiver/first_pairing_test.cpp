#include "app/main/detached_task.h"
#include "app/ui/pairing/pairing_card.h"
#include "app/ui/receiver/playback_bar.h"
#include "app/ui/receiver/receiver_screen.h"
#include "app/ui/receiver/receiver_view.h"
#include "app/ui/theme/overlay_dialog.h"
#include "app/ui/theme/plm_status_pill.h"
#include "app/ui/theme/plm_theme.h"
#include "tests/support/screen_pairing_grab.h"
#include "tests/support/screen_widget_fixture.h"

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

/// The real receiver screen over a real state, in a real window.
class FirstPairing : public ScreenWidgetTest {
public:
    void open() { showScreen(QSize(900, 820), false); }

    app::PairingCard *card() { return static_cast<app::PairingCard *>(screen->view().pairingCard()); }
    QWidget *dialogHost() { return &screen->view(); }

    /// What a phone's camera reads from the window.
    QString scan()
    {
        const QStringList codes = decodeQrCodes(grabWindow(*screen));
        return codes.size() == 1 ? codes[0] : QString();
    }

    app::OverlayDialog *approvalDialog()
    {
        app::OverlayDialog *found = nullptr;
        waitUntil([&] {
            const auto open = app::OverlayDialog::openDialogs(dialogHost());
            found = open.isEmpty() ? nullptr : open.last();
            return found != nullptr;
        });
        return found;
    }

    /// `phone` asks to pair with the code on the screen as "Pixel 8"; the approval dialog it opens.
    app::OverlayDialog *askToPair(Plm3Peer &phone)
    {
        const QUrlQuery query{QUrl(scan())};
        if (!phone.connectTo(query.queryItemValue("port").toUShort()))
            return nullptr;
        phone.sendPairRequest("pixel-8", query.queryItemValue("token"), QStringLiteral("Pixel 8"));
        return approvalDialog();
    }

    void clickButton(QWidget *root, const QString &text)
    {
        for (auto *b : root->findChildren<QPushButton *>())
            if (b->property("plmText").toString() == text && b->isVisible()) {
                QTest::mouseClick(screen->windowHandle(), Qt::LeftButton, {},
                                  b->mapTo(screen.get(), b->rect().center()));
                return;
            }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
};

QString fingerprintOf(const QSslCertificate &certificate)
{
    return QString::fromLatin1(QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex());
}

} // namespace

TEST_F(FirstPairing, TheScannedCodeIsThePairingLinkOfTheAddressBoxAndFollowsTheToken)
{
    open();
    const QString port = QString::number(*state->session().tcpReceiver()->localPort());
    const QString link = scan();
    EXPECT_EQ(link, state->session().pairing().qrPayload("192.168.1.23", port.toInt()));
    EXPECT_EQ(card()->addressText(), "192.168.1.23:" + port);
    saveScreen(grabWindow(*screen), "pairing_card_window");

    // "Pair new" is not offered while the code shows; the expiry check renews it.
    now += 301s;
    state->session().checkPairingQrExpiry();
    const QString renewed = scan();
    EXPECT_NE(renewed, link);
    EXPECT_EQ(renewed, state->session().pairing().qrPayload("192.168.1.23", port.toInt()));
}

TEST_F(FirstPairing, PairNewShowsTheCodeOfANewToken)
{
    host.pairDevice(kPhoneId, kCredential);
    open();
    EXPECT_EQ(scan(), QString());
    const QString before = *state->session().pairing().pairingToken();
    clickButton(card(), "Pair new");
    ASSERT_TRUE(waitUntil([&] { return state->showPairingQr(); }));
    QString link;
    // The window may still show its previous paint on the first grab.
    const bool scanned = waitUntil(
        [&] { return (link = scan()).endsWith("&token=" + *state->session().pairing().pairingToken()); }, 10s);
    saveScreen(grabWindow(*screen), "pair_new_window");
    EXPECT_TRUE(scanned) << link.toStdString();
    EXPECT_NE(*state->session().pairing().pairingToken(), before);
    EXPECT_TRUE(link.endsWith("&token=" + *state->session().pairing().pairingToken()));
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
    EXPECT_TRUE(state->session().pairing().credentialFor("pixel-8"));
}

TEST_F(FirstPairing, RejectRefusesThePhoneAndShowsTheDenial)
{
    open();
    Plm3Peer phone;
    app::OverlayDialog *dialog = askToPair(phone);
    ASSERT_TRUE(dialog);
    clickButton(dialog, "Reject");
    ASSERT_TRUE(waitUntil([&] { return state->session().errorMessage().has_value(); }, 10s));
    EXPECT_EQ(*state->session().errorMessage(), "Pairing approval was denied");
    EXPECT_FALSE(state->session().pairing().credentialFor("pixel-8"));

    // A Reject by mistake is no dead end: the card with its code stays, and says why the phone was refused.
    ASSERT_TRUE(waitUntil([&] { return !state->session().connected() && state->session().reconnecting(); }, 10s));
    drainEvents();
    EXPECT_EQ(screen->view().content(), app::ReceiverContent::PairingCard);
    EXPECT_EQ(card()->lastErrorText(), "Pairing approval was denied");
    // Nothing is paired, so nothing is waited for.
    EXPECT_FALSE(screen->view().reconnectOverlay().isVisible());
    saveScreen(grabWindow(*screen), "pairing_card_after_error");
    EXPECT_EQ(scan(), state->session().pairing().qrPayload(state->session().localIp(),
                                                           *state->session().tcpReceiver()->localPort()));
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
        ASSERT_TRUE(waitUntil([&] { return state->session().pairing().credentialFor("pixel-8").has_value(); }));
        credential = *state->session().pairing().credentialFor("pixel-8");
    }
    ASSERT_TRUE(waitUntil([&] { return app::OverlayDialog::openDialogs(dialogHost()).isEmpty(); }));

    app::runDetached(screen->showPairingDevices(), "devices");
    app::OverlayDialog *devices = approvalDialog();
    ASSERT_TRUE(devices);
    test::drainEvents();
    QPushButton *forget = devices->findChild<QPushButton *>("forgetDevice");
    ASSERT_TRUE(forget);
    QTest::mouseClick(forget, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !state->session().pairing().credentialFor("pixel-8"); }));

    Plm3Peer phone;
    ASSERT_TRUE(phone.connectTo(static_cast<quint16>(*state->session().tcpReceiver()->localPort())));
    phone.sendHello("pixel-8", credential, app::TcpReceiver::capabilityH264);
    // The receiver hangs up on a credential it no longer knows.
    ASSERT_TRUE(waitUntil([&] { return !phone.isConnected(); }, 10s));
    for (const auto &packet : phone.pending())
        EXPECT_NE(packet.type, plm3::accept);
    EXPECT_FALSE(state->session().connected());
    ASSERT_TRUE(waitUntil([&] { return state->session().errorMessage().has_value(); }));
    EXPECT_EQ(*state->session().errorMessage(), "Device is not paired with this Mac");
}

namespace {

struct UnansweredApproval {
    const char *name;
    /// The phone closes its connection while the dialog waits.
    bool phoneLeaves;
    std::chrono::milliseconds approvalTimeout;
    const char *notice;
};

void PrintTo(const UnansweredApproval &c, std::ostream *out)
{
    *out << c.name;
}

class ApprovalLeftUnanswered : public FirstPairing, public ::testing::WithParamInterface<UnansweredApproval> {
public:
    /// The texts of the snack bars on the screen now.
    QStringList snackBars()
    {
        QStringList texts;
        for (auto *bar : screen->view().findChildren<QLabel *>(QStringLiteral("PlmSnackBar")))
            if (bar->isVisible())
                texts << bar->accessibleName();
        return texts;
    }
};

} // namespace

TEST_P(ApprovalLeftUnanswered, ItsDialogClosesWhenTheRequestEndsAndANoticeSaysWhy)
{
    const UnansweredApproval c = GetParam();
    approvalTimeout = c.approvalTimeout;
    open();
    Plm3Peer phone;
    app::OverlayDialog *dialog = askToPair(phone);
    ASSERT_TRUE(dialog);
    const QPointer<app::OverlayDialog> asked(dialog);
    if (c.phoneLeaves)
        phone.close();

    // Well before the 120 s of a real time-out where the phone has gone.
    ASSERT_TRUE(waitUntil([&] { return !asked || !asked->isVisible(); }, 10s)) << "the dialog outlived its request";
    EXPECT_TRUE(app::OverlayDialog::openDialogs(dialogHost()).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return snackBars() == QStringList{QString::fromUtf8(c.notice)}; }))
        << snackBars().join('|').toStdString();
    saveScreen(grabWindow(*screen), c.phoneLeaves ? "approval_phone_gone_notice" : "approval_timed_out_notice");
    EXPECT_FALSE(state->session().pairing().credentialFor("pixel-8"));
    if (c.phoneLeaves) {
        // The phone that left was refused nothing: no denial on the card.
        drainEvents();
        EXPECT_EQ(card()->lastErrorText(), QString());
    } else {
        std::optional<Plm3Packet> packet;
        ASSERT_TRUE(waitUntil([&] {
            packet = phone.nextPacket(0ms);
            return packet && packet->type != plm3::pairChallenge;
        }));
        EXPECT_EQ(packet->type, plm3::reject);
        EXPECT_EQ(packet->json().value("message", std::string()), "Pairing was not approved on the Mac");
    }
    // The code on the card still pairs the next phone.
    EXPECT_EQ(scan(), state->session().pairing().qrPayload(state->session().localIp(),
                                                           *state->session().tcpReceiver()->localPort()));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ApprovalLeftUnanswered,
    ::testing::Values(UnansweredApproval{"time-out", false, 1500ms, "The pairing request from Pixel 8 timed out"},
                      UnansweredApproval{"phone gone", true, 120s,
                                         "Pixel 8 disconnected before its pairing was approved"}),
    [](const auto &info) { return std::string(info.param.phoneLeaves ? "PhoneGone" : "TimeOut"); });
