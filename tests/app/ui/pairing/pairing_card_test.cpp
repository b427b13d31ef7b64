#include "app/security/secure_pairing_manager.h"
#include "app/ui/pairing/pairing_card.h"
#include "app/ui/pairing/qr_code_matrix.h"
#include "app/ui/pairing/qr_code_view.h"
#include "app/ui/receiver/receiver_view.h"
#include "app/ui/theme/plm_status_pill.h"
#include "app/ui/theme/plm_theme.h"
#include "app/ui/theme/plm_widget_kit.h"
#include "engine/engine.h"
#include "engine/texture_registry.h"
#include "tests/support/event_loop.h"
#include "tests/support/screen_pairing_grab.h"
#include "tests/support/security_await.h"
#include "tests/support/security_fake_secret_store.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace palimo;
using palimo::test::awaitTask;

namespace {

struct PairingLink : ::testing::Test {
    engine::Engine engine;
    test::FakeSecretStore store{engine.hostMessenger()};
    std::unique_ptr<app::SecurePairingManager> pairing;

    void SetUp() override
    {
        store.preloadIdentity();
        pairing = std::make_unique<app::SecurePairingManager>(engine.appMessenger());
        awaitTask(pairing->initialize());
    }
};

app::PairingCardModel onlineWithQr(const QString &link)
{
    return {.online = true,
            .showPairingQr = true,
            .localIp = QStringLiteral("192.168.1.20"),
            .port = 50123,
            .qrData = link};
}

bool visibleButton(const QWidget &card, const QString &text)
{
    for (auto *b : card.findChildren<QPushButton *>())
        if (b->property("plmText").toString() == text)
            return b->isVisibleTo(&card);
    return false;
}

} // namespace

TEST(QrCodeMatrix, UsesTheSmallestVersionThatHoldsTheBytes)
{
    struct Case {
        int bytes;
        int version;
    };
    // Byte-mode capacities at level L: version 1 holds 17 bytes, 2 holds 32, 10 holds 271.
    for (const Case c : {Case{17, 1}, Case{18, 2}, Case{32, 2}, Case{271, 10}, Case{272, 11}}) {
        const auto matrix = app::QrCodeMatrix::encode(QString(c.bytes, QLatin1Char('a')));
        ASSERT_TRUE(matrix) << c.bytes;
        EXPECT_EQ(matrix->version(), c.version) << c.bytes;
        EXPECT_EQ(matrix->size(), 17 + 4 * c.version);
    }
}

TEST(QrCodeMatrix, TooMuchDataCannotBeEncoded)
{
    EXPECT_FALSE(app::QrCodeMatrix::encode(QString(2954, QLatin1Char('a'))));
    EXPECT_TRUE(app::QrCodeMatrix::encode(QString(2953, QLatin1Char('a'))));
}

TEST(QrCodeView, DataThatCannotBeEncodedLeavesTheSameSizedAreaEmpty)
{
    app::QrCodeView view;
    view.setData(QString(3000, QLatin1Char('x')));
    EXPECT_FALSE(view.hasSymbol());
    EXPECT_EQ(view.size(), QSize(205, 205));
    EXPECT_EQ(view.accessibleName(), "qr code");
    const QImage image = test::grabWidget(&view, Qt::white);
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            ASSERT_EQ(image.pixel(x, y), QColor(Qt::white).rgb());
}

TEST(QrCodeView, DrawsBlackModulesInsideTheQuietMarginOnTransparentGround)
{
    app::QrCodeView view;
    view.setData(QStringLiteral("plm://pair?v=3"));
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view.render(&image);
    int black = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const bool inMargin = x < 10 || y < 10 || x >= 195 || y >= 195;
            if (inMargin)
                ASSERT_EQ(qAlpha(p), 0) << x << "," << y;
            else if (qAlpha(p) != 0) {
                ASSERT_EQ(p, qRgb(0, 0, 0)) << x << "," << y;
                ++black;
            }
        }
    EXPECT_GT(black, 185 * 185 / 4);
    // The finder pattern's first row is one solid run: no seams between modules.
    for (int x = 10; x < 10 + 185 * 7 / 21; ++x)
        ASSERT_EQ(image.pixel(x, 10), qRgb(0, 0, 0)) << x;
}

TEST_F(PairingLink, CardQrCodeDecodesToExactlyThePairingLinkOfTheAddressBox)
{
    app::PairingCard card;
    // The program's own theme and style sheet, as the shell installs them.
    app::PlmTheme::dark().applyTo(card);
    const QString link = pairing->qrPayload(QStringLiteral("192.168.1.20"), 50123);
    card.setModel(onlineWithQr(link));
    card.resize(560, card.sizeHint().height());
    card.show();
    const QImage image = test::grabWidget(&card, QColor(0x07, 0x0A, 0x12));
    test::saveScreen(image, QStringLiteral("pairing_card"));

    EXPECT_EQ(card.addressText(), "192.168.1.20:50123");
    EXPECT_EQ(test::decodeQrCodes(image), QStringList{link});
    EXPECT_TRUE(link.contains(QStringLiteral("&host=192.168.1.20&port=50123&")));
}

TEST_F(PairingLink, ARotatedTokenGivesANewCode)
{
    app::PairingCard card;
    card.resize(560, 760);
    const QString first = pairing->qrPayload(QStringLiteral("10.0.0.5"), 40000);
    card.setModel(onlineWithQr(first));
    card.show();
    pairing->rotatePairingQr();
    const QString second = pairing->qrPayload(QStringLiteral("10.0.0.5"), 40000);
    ASSERT_NE(first, second);
    card.setModel(onlineWithQr(second));
    EXPECT_EQ(test::decodeQrCodes(test::grabWidget(&card, Qt::black)), QStringList{second});
}

TEST(PairingCard, MiddleBlockAndButtonsFollowTheState)
{
    const QString failure = QStringLiteral("The receiver could not start. The keyring is locked.");
    const QString unlisted = QStringLiteral("Not discoverable on the network: connect with the QR code or USB");
    struct Case {
        bool online;
        bool showQr;
        std::optional<QString> startFailure;
        bool discoveryUnavailable;
        QString pill;
        QColor pillColour;
        bool qr, waiting, address, pairedDevices, pairNew, spinner, tryAgain;
        QString errorLine, discoveryNote;
    };
    const Case cases[] = {
        {false,
         false,
         {},
         false,
         "STARTING RECEIVER",
         app::kit::kAmber,
         false,
         false,
         false,
         false,
         false,
         true,
         false},
        {false, true, {}, false, "STARTING RECEIVER", app::kit::kAmber, false, false, false, false, false, true, false},
        // A failed start-up says why and offers to try again, in the spinner's place.
        {false, true, failure, false, "RECEIVER NOT STARTED", app::kit::kRose, false, false, false, false, false, false,
         true, failure},
        {true, true, {}, false, "RECEIVER ONLINE", app::kit::kTeal, true, false, true, true, false, false, false},
        {true, false, {}, false, "RECEIVER ONLINE", app::kit::kTeal, false, true, true, false, true, false, false},
        // Without DNS-SD the online card says how a phone reaches it still.
        {true,
         true,
         {},
         true,
         "RECEIVER ONLINE",
         app::kit::kTeal,
         true,
         false,
         true,
         true,
         false,
         false,
         false,
         {},
         unlisted},
        {true,
         false,
         {},
         true,
         "RECEIVER ONLINE",
         app::kit::kTeal,
         false,
         true,
         true,
         false,
         true,
         false,
         false,
         {},
         unlisted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pill.toStdString() + (c.discoveryUnavailable ? " unlisted" : ""));
        app::PairingCard card;
        card.setModel({.online = c.online,
                       .showPairingQr = c.showQr,
                       .localIp = "Fetching IP...",
                       .port = 7,
                       .qrData = "plm://pair",
                       .discoveryUnavailable = c.discoveryUnavailable,
                       .startFailure = c.startFailure});
        card.show();
        auto *pill = card.findChild<app::PlmStatusPill *>("receiverPill");
        EXPECT_EQ(pill->label(), c.pill);
        EXPECT_EQ(pill->color(), c.pillColour);
        EXPECT_EQ(card.qrCode()->isVisible(), c.qr);
        EXPECT_EQ(card.findChild<QLabel *>("addressText")->isVisible(), c.address);
        EXPECT_EQ(visibleButton(card, "Connect with USB"), c.address);
        EXPECT_EQ(visibleButton(card, "Paired devices"), c.pairedDevices);
        EXPECT_EQ(visibleButton(card, "Pair new"), c.pairNew);
        EXPECT_EQ(card.findChild<QWidget *>("startingSpinner")->isVisible(), c.spinner);
        EXPECT_EQ(visibleButton(card, "Try again"), c.tryAgain);
        EXPECT_EQ(card.lastErrorText(), c.errorLine);
        EXPECT_EQ(card.discoveryNoteText(), c.discoveryNote);
        bool waitingShown = false;
        for (auto *l : card.findChildren<QLabel *>())
            if (l->text() == "Waiting for a paired Android device")
                waitingShown = l->isVisible();
        EXPECT_EQ(waitingShown, c.waiting);
        if (c.online) {
            EXPECT_EQ(card.addressText(), "Fetching IP...:7");
        }
    }
}

TEST_F(PairingLink, TheQrCodeStaysWholeWhileALongerButtonLabelWrapsTheActionRow)
{
    // The card as the window holds it, with the more button; "Looking for USB
    // devices…" is wider than "Connect with USB" and pushes the more button
    // onto a row of its own while the listing runs.
    engine::TextureRegistry textures;
    QWidget window;
    app::PlmTheme::dark().applyTo(window);
    window.resize(1480, 800);
    auto *view = new app::ReceiverView(textures, &window);
    view->resize(window.size());
    auto *card = new app::PairingCard;
    view->setPairingCard(card);
    card->setMoreMenuButton(app::kit::iconButton(QStringLiteral("more_vert"), QStringLiteral("More"), nullptr));
    view->render(app::ReceiverViewModel{});
    window.show();
    const QString link = pairing->qrPayload(QStringLiteral("192.0.2.2"), 42369);
    app::PairingCardModel model = onlineWithQr(link);
    for (const bool opening : {false, true, false}) {
        model.usbSetupOpening = opening;
        card->setModel(model);
        test::drainEvents();
        const QWidget *tile = card->findChild<QWidget *>(QStringLiteral("qrTile"));
        const QRect qr(card->qrCode()->mapTo(card, QPoint(0, 0)), card->qrCode()->size());
        EXPECT_GE(tile->height(), card->qrCode()->height() + 16) << opening;
        EXPECT_TRUE(card->rect().contains(qr)) << opening;
        const QImage image = test::grabWidget(card, QColor(0x07, 0x0A, 0x12));
        if (opening)
            test::saveScreen(image, QStringLiteral("pairing_card_usb_looking"));
        EXPECT_EQ(test::decodeQrCodes(image), QStringList{link}) << opening;
    }
}
