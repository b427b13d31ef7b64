#include "tests/e2e/phone_faults.h"

#include <QStorageInfo>

#include <gtest/gtest.h>

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

namespace {

TEST_F(PhoneFaults, APhoneCutOffMidFrameLeavesTheReconnectStateAndTheNextPhonePlays)
{
    Plm3Peer first;
    startWithPhone(first, "e2e-vanishing-phone");
    streamVideo(first, solidClip(media, 640, 360));
    ASSERT_TRUE(waitUntil([&] { return shareOf(grab(), kClipColour) > 0.9; }, 20s));

    vanishMidFrame(first);
    EXPECT_TRUE(waitUntil([&] { return showsReconnecting(grab()); }, 20s))
        << "no reconnect state: " << saveScreen(grab(), "e2e_fault_mid_frame").toStdString();
    saveScreen(grab(), "e2e_fault_mid_frame");

    Plm3Peer next;
    const QString credential = pairedBeforeStart.value("e2e-next-phone");
    ASSERT_TRUE(next.connectTo(*port));
    helloAccepted(next, "e2e-next-phone", credential);
    streamVideo(next, colourClip(media, kNextColour, 640, 360));
    EXPECT_TRUE(waitUntil([&] { return shareOf(grab(), kNextColour) > 0.9; }, 20s))
        << "the next phone does not play: " << saveScreen(grab(), "e2e_fault_next_phone").toStdString();
    saveScreen(grab(), "e2e_fault_next_phone");
    closeAndExpectCleanEnd(next);
}

TEST_F(PhoneFaults, APhoneGoneWhileItsApprovalIsAskedClosesTheDialogAndTheNextPhonePairs)
{
    start();
    const QString link = waitForOneQrCode([&] { return grab(); });
    ASSERT_FALSE(link.isEmpty());
    const QUrlQuery query{QUrl(link)};
    const quint16 pairingPort = query.queryItemValue("port").toUShort();
    const QString token = query.queryItemValue("token");
    const std::optional<QPoint> buttonBefore = widestRunOf(grab(), kFilledButton, 60);

    Plm3Peer gone;
    ASSERT_TRUE(gone.connectTo(pairingPort));
    gone.sendPairRequest("e2e-gone-phone", token, QStringLiteral("Gone"));
    const std::optional<QPoint> approve = waitForNewFilledButton(buttonBefore);
    ASSERT_TRUE(approve) << "no approval dialog";
    const QImage asked = grab();
    gone.reset();
    // The question goes with the phone: its "Approve" leaves the window, with a
    // short notice saying why.
    ASSERT_TRUE(waitUntil([&] { return widestRunOf(grab(), kFilledButton, 60) != approve; }, 10s))
        << "the dialog outlived the phone: " << saveScreen(grab(), "e2e_fault_mid_pairing").toStdString();
    QElapsedTimer sinceClosed;
    sinceClosed.start();
    saveScreen(grab(), "e2e_fault_mid_pairing");
    EXPECT_GT(differingPixels(grab(), asked), 200);
    // The card's own filled button, once the notice (4 s) no longer lies over it.
    std::optional<QPoint> cardButton;
    ASSERT_TRUE(waitUntil(
        [&] {
            cardButton = widestRunOf(grab(), kFilledButton, 60);
            return sinceClosed.elapsed() > 4500 && cardButton && cardButton != approve;
        },
        20s))
        << saveScreen(grab(), "e2e_fault_after_gone").toStdString();
    saveScreen(grab(), "e2e_fault_after_gone");

    // The next phone pairs with the same code through a dialog of its own.
    Plm3Peer next;
    ASSERT_TRUE(next.connectTo(pairingPort));
    next.sendPairRequest("e2e-next-phone", token, QStringLiteral("The next phone of the test"));
    const std::optional<QPoint> approveNext = waitForNewFilledButton(cardButton);
    ASSERT_TRUE(approveNext) << "no second dialog";
    saveScreen(grab(), "e2e_fault_second_dialog");
    ASSERT_TRUE(clickOnDisplay(onDisplay(*approveNext)));
    std::optional<Plm3Packet> packet;
    ASSERT_TRUE(waitUntil(
        [&] {
            packet = next.nextPacket(0ms);
            return packet && packet->type != plm3::pairChallenge;
        },
        20s));
    ASSERT_EQ(packet->type, plm3::pairAccept);
    helloAccepted(next, "e2e-next-phone", QString::fromStdString(packet->json().at("credential").get<std::string>()));
    streamVideo(next, colourClip(media, kNextColour, 640, 360));
    EXPECT_TRUE(waitUntil([&] { return shareOf(grab(), kNextColour) > 0.9; }, 20s))
        << "the next phone does not play: " << saveScreen(grab(), "e2e_fault_after_pairing").toStdString();
    saveScreen(grab(), "e2e_fault_after_pairing");
    closeAndExpectCleanEnd(next);
}

TEST_F(PhoneFaults, APhoneGoneWhileRecordingLeavesTheRecordingRunningUntilTheUserStopsIt)
{
    Plm3Peer first;
    const QString recordFolder = startWithPhoneRecording(first, "e2e-recorded-phone");
    ASSERT_NO_FATAL_FAILURE(playAndRecord(first, solidClip(media, 640, 360), recordFolder));

    vanishMidFrame(first);
    EXPECT_TRUE(waitUntil([&] { return showsReconnecting(grab()); }, 20s))
        << "no reconnect state: " << saveScreen(grab(), "e2e_fault_mid_recording").toStdString();
    saveScreen(grab(), "e2e_fault_mid_recording");

    Plm3Peer next;
    ASSERT_TRUE(next.connectTo(*port));
    helloAccepted(next, "e2e-next-phone", pairedBeforeStart.value("e2e-next-phone"));
    streamVideo(next, colourClip(media, kNextColour, 640, 360));
    ASSERT_TRUE(waitUntil([&] { return shareOf(grab(), kNextColour) > 0.9; }, 20s));
    clickRecord(kNextColour, false);
    // Both phones' pictures are in the file, which plays from end to end.
    int frames = -1;
    EXPECT_TRUE(waitUntil(
        [&] {
            const QStringList files = recordings(recordFolder);
            return files.size() == 1 && (frames = framesDecodedInFull(files[0])) == 60;
        },
        20s))
        << "frames decoded: " << frames << "; files: " << recordings(recordFolder).join(' ').toStdString() << "; "
        << (recordings(recordFolder).size() == 1 ? decodingTrouble(recordings(recordFolder)[0]).toStdString() : "");
    closeAndExpectCleanEnd(next);
}

TEST_F(PhoneFaults, ARecordingWhosePhoneHasGoneIsStoppedFromThePillAndPlaysInFull)
{
    Plm3Peer first;
    const QString recordFolder = startWithPhoneRecording(first, "e2e-stranded-phone");
    ASSERT_NO_FATAL_FAILURE(playAndRecord(first, solidClip(media, 640, 360), recordFolder));
    const QString file = recordings(recordFolder)[0];

    vanishMidFrame(first);
    // The pill stays readable above the overlay, and it is the one control left.
    std::optional<QRect> pill;
    EXPECT_TRUE(waitUntil([&] { return showsReconnecting(grab()) && (pill = recordingPillIn(grab())); }, 20s))
        << "no recording pill over the reconnect state: "
        << saveScreen(grab(), "e2e_fault_pill_phone_gone").toStdString();
    const QImage gone = grab();
    saveScreen(gone, "e2e_fault_pill_phone_gone");
    ASSERT_TRUE(pill);
    EXPECT_GT(pixelsNear(gone, *pill, kRose, 40), 60) << "the pill is dim or hidden";

    ASSERT_TRUE(clickOnDisplay(onDisplay(pill->center())));
    EXPECT_TRUE(waitUntil([&] { return !showsRecordingPill(grab()); }, 20s))
        << "the pill did not take the click: " << saveScreen(grab(), "e2e_fault_pill_click").toStdString();
    saveScreen(grab(), "e2e_fault_pill_stopped");
    double seconds = -1;
    int frames = -1;
    EXPECT_TRUE(waitUntil(
        [&] { return (seconds = probedDuration(file)) > 0 && (frames = framesDecodedInFull(file)) == 30; }, 20s))
        << "duration " << seconds << ", frames decoded " << frames << ": " << decodingTrouble(file).toStdString();
    EXPECT_EQ(desk.state(), QProcess::Running) << "the program did not go on running";
    EXPECT_EQ(recordings(recordFolder), QStringList{file});

    // The next phone plays; no recording starts by itself.
    Plm3Peer next;
    ASSERT_TRUE(next.connectTo(*port));
    helloAccepted(next, "e2e-next-phone", pairedBeforeStart.value("e2e-next-phone"));
    streamVideo(next, colourClip(media, kNextColour, 640, 360));
    ASSERT_TRUE(waitUntil([&] { return shareOf(grab(), kNextColour) > 0.9; }, 20s));
    EXPECT_FALSE(showsRecordingPill(grab()));
    EXPECT_EQ(recordings(recordFolder), QStringList{file});
    closeAndExpectCleanEnd(next);
}

TEST_F(PhoneFaults, AFullDiskEndsTheRecordingWithTheSystemsTextAndLeavesNoFile)
{
    const QString disk = folderPath("small_disk");
    if (!mountSmallDisk(disk, "2m"))
        GTEST_SKIP() << "the machine does not let this test mount a small tmpfs (needs root)";
    logDeskInto(folderPath("desk.log"));
    Plm3Peer phone;
    startWithPhone(phone, "e2e-filling-phone");
    recordInto(disk);
    const QString clip = solidClip(media, 640, 360);
    ASSERT_NO_FATAL_FAILURE(playLandscape(phone, clip));
    ASSERT_NO_FATAL_FAILURE(pressRecord(phone));

    const QString noise = noiseClip(media, 640, 360);
    const auto full = [&] { return QStorageInfo(disk).bytesAvailable() < 64 * 1024; };
    for (int round = 0; round < 10 && !full(); ++round) {
        streamVideo(phone, noise);
        waitUntil(full, 2s);
    }
    ASSERT_TRUE(full()) << "the disk did not fill: " << QStorageInfo(disk).bytesAvailable() << " bytes free";
    ASSERT_EQ(recordings(disk).size(), 1);

    // The program plays on with the disk full.
    streamVideo(phone, clip);
    EXPECT_TRUE(waitUntil([&] { return shareOf(grab(), kClipColour) > 0.9; }, 20s))
        << "the video stopped: " << saveScreen(grab(), "e2e_fault_disk_full").toStdString();
    saveScreen(grab(), "e2e_fault_disk_full");

    clickRecord(kClipColour, false);
    EXPECT_TRUE(waitUntil([&] { return deskLog().contains("No space left on device"); }, 20s))
        << deskLog().toStdString();
    EXPECT_TRUE(waitUntil([&] { return recordings(disk).isEmpty(); }, 20s)) << "a partial recording is left";
    streamVideo(phone, clip);
    EXPECT_TRUE(waitUntil([&] { return shareOf(grab(), kClipColour) > 0.9; }, 20s));
    closeAndExpectCleanEnd(phone);
}

TEST_F(PhoneFaults, AProgramKilledWhileRecordingStartsAgainAndRecordsAgain)
{
    Plm3Peer phone;
    const QString recordFolder = startWithPhoneRecording(phone, "e2e-killed-phone");
    const QString clip = solidClip(media, 640, 360);
    ASSERT_NO_FATAL_FAILURE(playAndRecord(phone, clip, recordFolder));
    const QString killedRecording = recordings(recordFolder).value(0);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(killedRecording).size() > 0; }, 10s));

    desk.kill();
    ASSERT_TRUE(desk.waitForFinished(10000));
    EXPECT_EQ(desk.exitStatus(), QProcess::CrashExit);
    // What the killed program leaves: its file as far as it was written, without the index.
    const auto [probeCode, probeText] = runTool("ffprobe", {"-v", "error", killedRecording});
    std::cout << "left by the killed program: " << QFileInfo(killedRecording).fileName().toStdString() << ", "
              << QFileInfo(killedRecording).size()
              << " bytes; ffprobe: " << (probeCode == 0 ? std::string("readable") : probeText.trimmed().toStdString())
              << std::endl;
    EXPECT_TRUE(phone.waitForClose(10s));

    // The next start plays and records a file that plays in full; the old file stays as it was.
    Plm3Peer again;
    ASSERT_NO_FATAL_FAILURE(startAndConnect(again, "e2e-killed-phone", pairedBeforeStart.value("e2e-killed-phone")));
    ASSERT_NO_FATAL_FAILURE(playAndRecord(again, clip, recordFolder, 2));
    clickRecord(kClipColour, false);
    QString fresh;
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const QString &file : recordings(recordFolder))
                if (file != killedRecording)
                    fresh = file;
            return !fresh.isEmpty() && framesDecodedInFull(fresh) == 30;
        },
        20s))
        << "the recording after the restart does not play in full";
    EXPECT_TRUE(QFileInfo::exists(killedRecording));
    closeAndExpectCleanEnd(again);
}

} // namespace
