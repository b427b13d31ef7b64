#include "app/network/tcp_receiver.h"
#include "tests/e2e/phone_faults.h"

#include <gtest/gtest.h>

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

namespace {

/// The real program left without a phone, and the user's ways onward from
/// there: the pairing card's buttons, the QR code it shows and the dialogs,
/// all found on the window's pictures and pressed with the pointer.
class DeskWaysOnward : public PhoneFaults {
protected:
    /// The one pairing link the window shows as a QR code, other than `stale`.
    QString shownPairingLink(const char *step, const QString &stale = {})
    {
        const QString link = waitForOneQrCode([&] { return grab(); }, 30s, stale);
        EXPECT_FALSE(link.isEmpty()) << "no QR code to scan: "
                                     << saveScreen(grab(), QString::fromLatin1(step)).toStdString();
        return link;
    }

    /// A phone scans `link` and asks to pair; the window shows its approval
    /// dialog, whose filled "Approve" button is returned.
    std::optional<QRect> askToPair(Plm3Peer &phone, const QString &link, const QString &deviceId)
    {
        const QUrlQuery query{QUrl(link)};
        // The card's own filled button ("Connect with USB"), which the dialog dims.
        const std::optional<QRect> cardButton = filledButtonRun(grab());
        if (!phone.connectTo(query.queryItemValue("port").toUShort()))
            return std::nullopt;
        phone.sendPairRequest(deviceId, query.queryItemValue("token"), QStringLiteral("Phone ") + deviceId);
        std::optional<QRect> approve;
        waitUntil(
            [&] {
                approve = filledButtonRun(grab());
                return approve && approve != cardButton;
            },
            20s);
        return approve && approve != cardButton ? approve : std::nullopt;
    }

    /// The phone's answer to its pairing request once the user has answered:
    /// anything but the challenge.
    std::optional<Plm3Packet> pairingAnswer(Plm3Peer &phone)
    {
        std::optional<Plm3Packet> packet;
        const bool answered = waitUntil(
            [&] {
                packet = phone.nextPacket(0ms);
                return (packet && packet->type != plm3::pairChallenge) || !phone.isConnected();
            },
            20s);
        return answered && packet && packet->type != plm3::pairChallenge ? packet : std::nullopt;
    }

    /// Pairs `phone` from the QR code the window shows, approved with a
    /// click, and lets it in with the credential it was given.
    void pairFromShownCode(Plm3Peer &phone, const QString &deviceId, const QString &step)
    {
        const QString link = shownPairingLink("e2e_ways_no_code");
        ASSERT_FALSE(link.isEmpty());
        const std::optional<QRect> approve = askToPair(phone, link, deviceId);
        ASSERT_TRUE(approve) << "no approval dialog: " << saveScreen(grab(), step + "_asked").toStdString();
        saveScreen(grab(), step + "_asked");
        ASSERT_TRUE(clickOnDisplay(onDisplay(approve->center())));
        const std::optional<Plm3Packet> answer = pairingAnswer(phone);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->type, plm3::pairAccept);
        helloAccepted(phone, deviceId, QString::fromStdString(answer->json().at("credential").get<std::string>()));
    }

    /// The phone streams a clip of `colour` until the window shows it, fitted
    /// to its shape: the card the window shows next stands still for clicks.
    void playsIn(Plm3Peer &phone, const QColor &colour, const QString &step)
    {
        streamVideo(phone, colourClip(media, colour, 640, 360));
        EXPECT_TRUE(waitUntil([&] { return shareOf(grab(), colour) > 0.9; }, 20s))
            << "the phone does not play: " << saveScreen(grab(), step).toStdString();
        EXPECT_TRUE(waitForVideoShape(640, 360)) << "the window is " << windowAspect();
        saveScreen(grab(), step);
    }

    /// The phone's connection ends with a reset; the window goes to its
    /// reconnect state, the pairing card under the notice.
    void goesAway(Plm3Peer &phone, const QString &step)
    {
        phone.reset();
        EXPECT_TRUE(waitUntil([&] { return showsReconnecting(grab()); }, 20s))
            << "no reconnect state: " << saveScreen(grab(), step).toStdString();
        saveScreen(grab(), step);
    }

    /// Clicks the pairing card's button next to "Connect with USB" (the
    /// card's one filled button) on its line: "Pair new" or "Paired devices",
    /// until `answered` holds.
    void clickBesideUsbButton(const char *name, const std::function<bool()> &answered, const QString &step)
    {
        std::optional<QRect> usb;
        ASSERT_TRUE(waitUntil([&] { return (usb = filledButtonRun(grab())).has_value(); }, 10s))
            << "no \"Connect with USB\": " << saveScreen(grab(), step).toStdString();
        // The row's gap is 10; 40 points further lies well inside the next button's label.
        ASSERT_TRUE(clickOnDisplay(onDisplay(QPoint(usb->right() + 10 + 40, usb->center().y()))));
        EXPECT_TRUE(waitUntil(answered, 10s))
            << "\"" << name << "\" did not answer: " << saveScreen(grab(), step).toStdString();
        saveScreen(grab(), step);
    }

    /// The middle of the rose "Forget device" glyph in an open paired-devices dialog.
    static std::optional<QPoint> forgetGlyph(const QImage &image)
    {
        const QRect middle(image.width() / 6, image.height() / 6, 2 * image.width() / 3, 2 * image.height() / 3);
        QRect found;
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x)
                if (closeTo(image.pixelColor(x, y), kRose, 30))
                    found |= QRect(x, y, 1, 1);
        if (found.isEmpty() || found.width() > 40 || found.height() > 40)
            return std::nullopt;
        return found.center();
    }
};

TEST_F(DeskWaysOnward, APhoneThatStreamedAndWentAwayIsFollowedByASecondPairedFromTheShownCode)
{
    const QString credential = pairBeforehand("e2e-ways-first-phone");
    Plm3Peer first;
    ASSERT_NO_FATAL_FAILURE(startAndConnect(first, "e2e-ways-first-phone", credential));
    playsIn(first, kClipColour, "e2e_ways_a_first_plays");
    goesAway(first, "e2e_ways_a_first_gone");

    // A paired phone may come back, so the card waits for it; "Pair new" shows the code.
    clickBesideUsbButton(
        "Pair new", [&] { return decodeQrCodes(grab()).size() == 1; }, "e2e_ways_a_code_shown");
    Plm3Peer second;
    pairFromShownCode(second, "e2e-ways-second-phone", "e2e_ways_a_second");
    playsIn(second, kNextColour, "e2e_ways_a_second_plays");
    closeAndExpectCleanEnd(second);
}

TEST_F(DeskWaysOnward, ARejectedPairingIsFollowedByOneFromTheShownCodeThatSucceeds)
{
    start();
    const QString link = shownPairingLink("e2e_ways_b_no_code");
    ASSERT_FALSE(link.isEmpty());
    saveScreen(grab(), "e2e_ways_b_code");

    Plm3Peer rejected;
    const std::optional<QRect> approve = askToPair(rejected, link, "e2e-ways-rejected-phone");
    ASSERT_TRUE(approve) << "no approval dialog: " << saveScreen(grab(), "e2e_ways_b_asked").toStdString();
    saveScreen(grab(), "e2e_ways_b_asked");
    // "Reject" is the text button left of "Approve" on the dialog's row.
    ASSERT_TRUE(clickOnDisplay(onDisplay(QPoint(approve->left() - 40, approve->center().y()))));
    const std::optional<Plm3Packet> answer = pairingAnswer(rejected);
    EXPECT_TRUE(!answer || answer->type != plm3::pairAccept) << "a rejected phone was paired";
    EXPECT_TRUE(waitUntil([&] { return filledButtonRun(grab()) != approve; }, 10s))
        << "the approval dialog stays: " << saveScreen(grab(), "e2e_ways_b_rejected").toStdString();
    saveScreen(grab(), "e2e_ways_b_rejected");

    // The card keeps a code to scan, with the failure told on it.
    Plm3Peer next;
    pairFromShownCode(next, "e2e-ways-next-phone", "e2e_ways_b_next");
    playsIn(next, kNextColour, "e2e_ways_b_next_plays");
    closeAndExpectCleanEnd(next);
}

TEST_F(DeskWaysOnward, TheOnlyPairedPhoneForgottenIsFollowedByANewOnePairedFromTheShownCode)
{
    const QString credential = pairBeforehand("e2e-ways-forgotten-phone");
    Plm3Peer forgotten;
    ASSERT_NO_FATAL_FAILURE(startAndConnect(forgotten, "e2e-ways-forgotten-phone", credential));
    playsIn(forgotten, kClipColour, "e2e_ways_c_plays");
    goesAway(forgotten, "e2e_ways_c_gone");

    // "Pair new" shows the code and puts "Paired devices" in its place on the card.
    clickBesideUsbButton(
        "Pair new", [&] { return decodeQrCodes(grab()).size() == 1; }, "e2e_ways_c_code_shown");
    std::optional<QPoint> forget;
    clickBesideUsbButton(
        "Paired devices", [&] { return (forget = forgetGlyph(grab())).has_value(); }, "e2e_ways_c_devices");
    ASSERT_TRUE(forget);
    const QImage listed = grab();
    ASSERT_TRUE(clickOnDisplay(onDisplay(*forget)));
    EXPECT_TRUE(waitUntil([&] { return !forgetGlyph(grab()); }, 10s))
        << "the phone is still listed: " << saveScreen(grab(), "e2e_ways_c_forgotten").toStdString();
    saveScreen(grab(), "e2e_ways_c_forgotten");
    // The dialog goes with a click beside it; nothing is waited for any more.
    ASSERT_TRUE(clickOnDisplay(onDisplay(QPoint(8, 8))));
    EXPECT_TRUE(waitUntil(
        [&] {
            const QImage image = grab();
            return differingPixels(image, listed) > 500 && !showsReconnecting(image) &&
                   decodeQrCodes(image).size() == 1;
        },
        10s))
        << "no code without a reconnect notice: " << saveScreen(grab(), "e2e_ways_c_closed").toStdString();
    saveScreen(grab(), "e2e_ways_c_closed");
    // The forgotten phone's credential lets it in no more.
    Plm3Peer again;
    ASSERT_TRUE(again.connectTo(*port));
    again.sendHello("e2e-ways-forgotten-phone", credential, app::TcpReceiver::capabilityH264);
    std::optional<Plm3Packet> packet;
    EXPECT_TRUE(waitUntil([&] { return (packet = again.nextPacket(0ms)) || !again.isConnected(); }, 10s));
    EXPECT_TRUE(!packet || packet->type != plm3::accept) << "the forgotten phone was let in";

    Plm3Peer fresh;
    pairFromShownCode(fresh, "e2e-ways-fresh-phone", "e2e_ways_c_fresh");
    playsIn(fresh, kNextColour, "e2e_ways_c_fresh_plays");
    closeAndExpectCleanEnd(fresh);
}

} // namespace
