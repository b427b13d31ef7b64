#include "tests/e2e/desk_program.h"

#include <gtest/gtest.h>

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

TEST_F(DeskProgram, FirstPairingFromTheScannedCodeApprovedWithAClickThenPlays)
{
    start();
    const QString link = waitForOneQrCode([&] { return grab(); });
    ASSERT_FALSE(link.isEmpty());
    saveScreen(grab(), "e2e_pairing_card");
    const QUrlQuery query{QUrl(link)};
    const std::optional<QPoint> buttonBefore = widestRunOf(grab(), kFilledButton, 60);

    Plm3Peer phone;
    ASSERT_TRUE(phone.connectTo(query.queryItemValue("port").toUShort()));
    phone.sendPairRequest("e2e-phone", query.queryItemValue("token"), QStringLiteral("E2E Phone"));
    const std::optional<QPoint> approve = waitForNewFilledButton(buttonBefore);
    ASSERT_TRUE(approve) << "no approval dialog";
    saveScreen(grab(), "e2e_approval_dialog");
    ASSERT_TRUE(clickOnDisplay(x11.geometry(*window)->topLeft() + *approve));

    std::optional<Plm3Packet> packet;
    ASSERT_TRUE(waitUntil(
        [&] {
            packet = phone.nextPacket(0ms);
            return packet && packet->type != plm3::pairChallenge;
        },
        20s));
    ASSERT_EQ(packet->type, plm3::pairAccept);
    const QString credential = QString::fromStdString(packet->json().at("credential").get<std::string>());
    helloAccepted(phone, "e2e-phone", credential);

    streamAudio(phone);
    streamVideo(phone, solidClip(media, 360, 640));
    EXPECT_TRUE(waitUntil([&] { return shareOf(grab(), kClipColour) > 0.9; }, 20s))
        << "the video's colour is not where the video lies: " << saveScreen(grab(), "e2e_first_stream").toStdString();
    saveScreen(grab(), "e2e_first_stream");
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(audioFile()).size() > 0; }, 10s)) << "no sound reached SDL";
    closeAndExpectCleanEnd(phone);
}

TEST_F(DeskProgram, ARotationResizesTheWindowToTheNewAspectRatio)
{
    const QString credential = pairBeforehand("e2e-rotating-phone");
    Plm3Peer phone;
    ASSERT_NO_FATAL_FAILURE(startAndConnect(phone, "e2e-rotating-phone", credential));

    streamVideo(phone, media.h264Clip(360, 640, 30));
    EXPECT_TRUE(waitUntil([&] { return std::abs(windowAspect() - 360.0 / 640.0) < 0.01; }, 20s))
        << "portrait window is " << windowAspect();
    // The picture once the resize has ended and the window has drawn again.
    spinFor(1s);
    saveScreen(grab(), "e2e_portrait");
    streamVideo(phone, media.h264Clip(640, 360, 30));
    EXPECT_TRUE(waitUntil([&] { return std::abs(windowAspect() - 640.0 / 360.0) < 0.01; }, 20s))
        << "landscape window is " << windowAspect();
    spinFor(1s);
    saveScreen(grab(), "e2e_landscape");
    closeAndExpectCleanEnd(phone);
}

TEST_F(DeskProgram, SpaceStopsThePhoneAndPlaysAgainFromItsNextKeyFrame)
{
    const QString credential = pairBeforehand("e2e-space-phone");
    Plm3Peer phone;
    ASSERT_NO_FATAL_FAILURE(startAndConnect(phone, "e2e-space-phone", credential));
    const QString clip = solidClip(media, 640, 360);
    streamVideo(phone, clip);
    ASSERT_TRUE(waitUntil([&] { return shareOf(grab(), kClipColour) > 0.9; }, 20s));
    while (phone.nextPacket(0ms)) {
    }
    const auto controlArrives = [&](const QByteArray &payload) {
        return waitUntil(
            [&] {
                const auto packet = phone.nextPacket(0ms);
                return packet && packet->type == plm3::receiverControl && packet->payload.contains(payload);
            },
            10s);
    };
    const QPoint middle = x11.geometry(*window)->center();

    ASSERT_TRUE(pressKeyOnDisplay(middle, kSpaceKeysym));
    EXPECT_TRUE(controlArrives(QByteArray("\x01\x00", 2))) << "no playback-inactive control";
    EXPECT_TRUE(waitUntil([&] { return shareOf(grab(), kClipColour) < 0.1; }, 10s));
    saveScreen(grab(), "e2e_playback_stopped");

    ASSERT_TRUE(pressKeyOnDisplay(middle, kSpaceKeysym));
    // The phone hears that playback is active again and answers with a key frame.
    EXPECT_TRUE(controlArrives(QByteArray("\x01\x01", 2))) << "no playback-active control";
    streamVideo(phone, clip);
    EXPECT_TRUE(waitUntil([&] { return shareOf(grab(), kClipColour) > 0.9; }, 20s))
        << "the video did not return: " << saveScreen(grab(), "e2e_playing_again").toStdString();
}
