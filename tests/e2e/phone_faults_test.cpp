#include "tests/e2e/desk_program.h"

#include <QStorageInfo>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

namespace {

constexpr unsigned long kShiftKeysym = 0xFFE1; // XK_Shift_L: moves the pointer, changes nothing
const QColor kNextColour(0x30, 0x60, 0xE0);
const QColor kAmber(0xFB, 0xBF, 0x24);
const QColor kRose(0xFB, 0x71, 0x85);
// The clip under the reconnect overlay's black at 58 %.
const QColor kShadedClip(0x20 * 42 / 100, 0xC0 * 42 / 100, 0x40 * 42 / 100);

QString colourClip(MediaFixtures &media, const QColor &colour, int width, int height)
{
    const QString out =
        media.path(QStringLiteral("colour_%1_%2x%3.h264").arg(colour.name().mid(1)).arg(width).arg(height));
    runFfmpeg({"-f",
               "lavfi",
               "-i",
               QStringLiteral("color=c=0x%1:size=%2x%3:rate=30").arg(colour.name().mid(1)).arg(width).arg(height),
               "-frames:v",
               "30",
               "-c:v",
               "libx264",
               "-profile:v",
               "high",
               "-pix_fmt",
               "yuv420p",
               "-tune",
               "zerolatency",
               "-bf",
               "0",
               "-g",
               "30",
               "-bsf:v",
               "h264_mp4toannexb",
               "-f",
               "h264",
               "-y",
               out});
    return out;
}

/// Pictures of noise: large access units that fill a small disk fast.
QString noiseClip(MediaFixtures &media, int width, int height)
{
    const QString out = media.path(QStringLiteral("noise_%1x%2.h264").arg(width).arg(height));
    runFfmpeg({"-f",         "lavfi",
               "-i",         QStringLiteral("nullsrc=s=%1x%2:r=30,geq=random(1)*255:128:128").arg(width).arg(height),
               "-frames:v",  "30",
               "-c:v",       "libx264",
               "-profile:v", "high",
               "-pix_fmt",   "yuv420p",
               "-tune",      "zerolatency",
               "-crf",       "1",
               "-bf",        "0",
               "-g",         "30",
               "-bsf:v",     "h264_mp4toannexb",
               "-f",         "h264",
               "-y",         out});
    return out;
}

/// Runs a tool of the ffmpeg package to its end; its exit code and what it wrote.
std::pair<int, QString> runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished();
        return {-1, QStringLiteral("did not finish")};
    }
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, QString::fromUtf8(tool.readAll())};
}

/// Video frames of the file when ffmpeg decodes all of it without one error; -1 otherwise.
int framesDecodedInFull(const QString &file)
{
    const auto [code, output] = runTool("ffmpeg", {"-v", "error", "-xerror", "-i", file, "-f", "null", "-"});
    if (code != 0 || !output.trimmed().isEmpty())
        return -1;
    const auto [probeCode, count] =
        runTool("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", file});
    return probeCode == 0 ? count.trimmed().toInt() : -1;
}

int pixelsNear(const QImage &image, const QRect &area, const QColor &colour, int tolerance)
{
    int hits = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            hits += near(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
    return hits;
}

double brightness(const QImage &image, const QRect &area)
{
    double sum = 0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); y += 3)
        for (int x = area.left(); x <= area.right(); x += 3, ++count)
            sum += qGray(image.pixel(x, y));
    return count ? sum / count : 0.0;
}

/// A band at the top of the window, beside any dialog in its middle.
QRect outsideOf(const QImage &image)
{
    return QRect(0, 0, image.width(), image.height() / 6);
}

int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2)
            count += near(a.pixelColor(x, y), b.pixelColor(x, y), 12) ? 0 : 1;
    return count;
}

/// The widest run of a filled button's colour: the Approve button of a dialog.
std::optional<QRect> filledButtonRun(const QImage &image)
{
    const std::optional<QPoint> middle = widestRunOf(image, kFilledButton, 60);
    if (!middle)
        return std::nullopt;
    int left = middle->x(), right = middle->x();
    while (left > 0 && near(image.pixelColor(left - 1, middle->y()), kFilledButton, 4))
        --left;
    while (right + 1 < image.width() && near(image.pixelColor(right + 1, middle->y()), kFilledButton, 4))
        ++right;
    return QRect(QPoint(left, middle->y()), QPoint(right, middle->y()));
}

class PhoneFaults : public DeskProgram {
protected:
    void TearDown() override
    {
        DeskProgram::TearDown();
        if (logFile >= 0)
            ::close(logFile);
        if (!mounted.isEmpty()) {
            EXPECT_EQ(QProcess::execute("umount", {mounted}), 0) << "could not unmount " << mounted.toStdString();
        }
        if (recordFolderSet) {
            engine::MethodChannel system(engine.appMessenger(), "palimo_desk/mac_system");
            callAndWait(system, "deleteSecret", engine::Value("record_folder"));
        }
    }

    /// Starts the program and lets a phone paired beforehand in; a second
    /// phone, "e2e-next-phone", is paired too, for after the first has gone.
    void startWithPhone(Plm3Peer &phone, const QString &deviceId)
    {
        QString credential;
        {
            app::SecurePairingManager pairing(engine.appMessenger());
            awaitTask(pairing.initialize(), 120s);
            credential = awaitTask(pairing.pair(deviceId));
            pairedBeforeStart.insert(deviceId, credential);
            pairedBeforeStart.insert("e2e-next-phone", awaitTask(pairing.pair("e2e-next-phone")));
        }
        engine::MethodChannel system(engine.appMessenger(), "palimo_desk/mac_system");
        const engine::MethodResult stored = callAndWait(system, "getSecret", engine::Value("paired_devices"));
        ASSERT_TRUE(stored.isSuccess() && stored.value.isString());
        ASSERT_NE(stored.value.asString().find(deviceId.toStdString()), std::string::npos) << stored.value.asString();
        start();
        ASSERT_TRUE(waitUntil([&] { return (port = ourAdvertisedPort()).has_value(); }, 30s));
        ASSERT_TRUE(phone.connectTo(*port));
        helloAccepted(phone, deviceId, credential);
    }

    /// The port our program advertises, told apart from other programs on the
    /// machine by the receiver id in the keyring.
    std::optional<quint16> ourAdvertisedPort()
    {
        engine::MethodChannel system(engine.appMessenger(), "palimo_desk/mac_system");
        const engine::MethodResult id = callAndWait(system, "getSecret", engine::Value("receiver_id"));
        if (!id.isSuccess() || !id.value.isString())
            return std::nullopt;
        return advertisedPortOf(QString::fromStdString(id.value.asString()));
    }

    /// The folder the program records into, stored as a user's earlier choice would be.
    void recordInto(const QString &path)
    {
        ASSERT_TRUE(QDir().mkpath(path));
        engine::MethodChannel system(engine.appMessenger(), "palimo_desk/mac_system");
        engine::ValueMap entry;
        entry.emplace("key", engine::Value("record_folder"));
        entry.emplace("value", engine::Value(path.toStdString()));
        ASSERT_TRUE(callAndWait(system, "setSecret", engine::Value(std::move(entry))).isSuccess());
        recordFolderSet = true;
    }

    /// A small filesystem of its own at `path`; false when the machine refuses it.
    bool mountSmallDisk(const QString &path, const QString &size)
    {
        if (!QDir().mkpath(path) ||
            QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", path}) != 0)
            return false;
        mounted = path;
        return true;
    }

    /// The program's log lines go to `path` instead of the test's output.
    void logDeskInto(const QString &path)
    {
        logFile = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(logFile, 0);
        desk.setChildProcessModifier([fd = logFile] { ::dup2(fd, STDERR_FILENO); });
    }

    QString deskLog() const
    {
        QFile log(folderPath("desk.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    static QStringList recordings(const QString &path)
    {
        QStringList files;
        for (const QFileInfo &file : QDir(path).entryInfoList(QDir::Files))
            files << file.absoluteFilePath();
        return files;
    }

    /// Presses the playback bar's record button as a user does: the pointer
    /// brings the bar up, then a click on the button; until the recording pill
    /// shows `pillAfter` (a click the bar was not ready for is tried again).
    void clickRecord(const QColor &behind, bool pillAfter)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            pointerShift = (pointerShift + 7) % 60;
            ASSERT_TRUE(pressKeyOnDisplay(onDisplay(QPoint(100 + pointerShift, 100)), kShiftKeysym));
            std::optional<QRect> card;
            ASSERT_TRUE(waitUntil([&] { return (card = barCard(grab(), behind)) && card->width() > 400; }, 10s))
                << "no playback bar: " << saveScreen(grab(), "e2e_fault_no_bar").toStdString();
            // From the right: the margin, the more button, the screenshot button, then the record button.
            const QPoint button(card->right() - 12 - 48 - 4 - 48 - 4 - 24, card->center().y());
            ASSERT_TRUE(clickOnDisplay(onDisplay(button)));
            if (waitUntil([&] { return showsRecordingPill(grab()) == pillAfter; }, 5s))
                return;
        }
        FAIL() << "the record button did not answer: " << saveScreen(grab(), "e2e_fault_record_button").toStdString();
    }

    static bool showsRecordingPill(const QImage &image)
    {
        const QRect top(image.width() / 2 - 160, 0, 320, 70);
        return pixelsNear(image, top, kRose, 40) > 20;
    }

    /// The playback bar's card as the grab shows it over the solid clip.
    /// The playback bar's card as the grab shows it over a video of one colour:
    /// its widest row that has the video on both sides.
    static std::optional<QRect> barCard(const QImage &image, const QColor &behind)
    {
        std::optional<QRect> best;
        const int middle = image.width() / 2;
        for (int y = image.height() - 1; y > image.height() - 140 && y >= 0; --y) {
            if (near(image.pixelColor(middle, y), behind, 24))
                continue;
            int left = middle, right = middle;
            while (left > 0 && !near(image.pixelColor(left - 1, y), behind, 24))
                --left;
            while (right < image.width() - 1 && !near(image.pixelColor(right + 1, y), behind, 24))
                ++right;
            if (left == 0 || right == image.width() - 1)
                continue;
            if (!best || right - left > best->width() - 1)
                best = QRect(QPoint(left, y), QPoint(right, y));
            else if (right - left == best->width() - 1)
                best->setTop(y);
        }
        return best;
    }

    /// The phone sends the first half of a large frame and then its
    /// connection ends with a TCP reset, without a TLS close.
    void vanishMidFrame(Plm3Peer &phone)
    {
        const QByteArray frame = plm3Frame(plm3::h264AccessUnit, QByteArray(256 * 1024, '\x11'), 0, pts);
        phone.socket().write(frame.left(frame.size() / 2));
        ASSERT_TRUE(waitUntil(
            [&] { return phone.socket().bytesToWrite() + phone.socket().encryptedBytesToWrite() == 0; }, 10s));
        phone.reset();
    }

    /// The reconnect overlay: the last picture darkened, the amber notice in the middle.
    static bool showsReconnecting(const QImage &image)
    {
        const QRect middle(image.width() / 2 - 200, image.height() / 2 - 40, 400, 80);
        return shareOf(image, kShadedClip) > 0.5 && pixelsNear(image, middle, kAmber, 30) > 20;
    }

    QPoint onDisplay(const QPoint &inWindow) const { return x11.geometry(*window)->topLeft() + inWindow; }

    QString folderPath(const QString &name) const { return folder.filePath(name); }

    std::optional<quint16> port;
    bool recordFolderSet = false;
    QString mounted;
    int logFile = -1;
    int pointerShift = 0;
    QHash<QString, QString> pairedBeforeStart;
};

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

TEST_F(PhoneFaults, APhoneGoneWhileItsApprovalIsAskedLeavesTheDialogAndTheNextPhonePairs)
{
    start();
    QString link;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList codes = decodeQrCodes(grab());
            link = codes.size() == 1 ? codes[0] : QString();
            return !link.isEmpty();
        },
        30s));
    const QUrlQuery query{QUrl(link)};
    const quint16 pairingPort = query.queryItemValue("port").toUShort();
    const QString token = query.queryItemValue("token");
    const std::optional<QPoint> buttonBefore = widestRunOf(grab(), kFilledButton, 60);

    Plm3Peer gone;
    ASSERT_TRUE(gone.connectTo(pairingPort));
    gone.sendPairRequest("e2e-gone-phone", token, QStringLiteral("Gone"));
    std::optional<QPoint> approve;
    ASSERT_TRUE(waitUntil(
        [&] {
            approve = widestRunOf(grab(), kFilledButton, 60);
            return approve && approve != buttonBefore;
        },
        20s))
        << "no approval dialog";
    const QImage asked = grab();
    gone.reset();
    // The reconnect overlay darkens the screen behind the dialog; the dialog stays on top, and can be answered.
    ASSERT_TRUE(waitUntil(
        [&] { return brightness(grab(), outsideOf(asked)) < 0.7 * brightness(asked, outsideOf(asked)); }, 20s))
        << "no reconnect state behind the dialog: " << saveScreen(grab(), "e2e_fault_mid_pairing").toStdString();
    const QImage stale = grab();
    saveScreen(stale, "e2e_fault_mid_pairing");
    EXPECT_EQ(widestRunOf(stale, kFilledButton, 60), approve) << "the dialog did not stay answerable";

    // The next phone pairs with the same code: its own dialog opens over the stale one.
    Plm3Peer next;
    ASSERT_TRUE(next.connectTo(pairingPort));
    next.sendPairRequest("e2e-next-phone", token, QStringLiteral("The next phone of the test"));
    ASSERT_TRUE(waitUntil([&] { return differingPixels(grab(), stale) > 500; }, 20s)) << "no second dialog";
    saveScreen(grab(), "e2e_fault_second_dialog");
    ASSERT_TRUE(clickOnDisplay(onDisplay(*approve)));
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

    // The stale question is still there for the user to dismiss; the video plays beneath it.
    std::optional<QRect> staleApprove;
    ASSERT_TRUE(waitUntil([&] { return (staleApprove = filledButtonRun(grab())).has_value(); }, 20s));
    saveScreen(grab(), "e2e_fault_stale_dialog");
    ASSERT_TRUE(clickOnDisplay(onDisplay(QPoint(staleApprove->left() - 70, staleApprove->center().y()))));
    EXPECT_TRUE(waitUntil([&] { return shareOf(grab(), kNextColour) > 0.9; }, 20s))
        << "the next phone does not play: " << saveScreen(grab(), "e2e_fault_after_pairing").toStdString();
    saveScreen(grab(), "e2e_fault_after_pairing");
    closeAndExpectCleanEnd(next);
}

TEST_F(PhoneFaults, APhoneGoneWhileRecordingLeavesTheRecordingRunningUntilTheUserStopsIt)
{
    const QString recordFolder = folderPath("recordings");
    Plm3Peer first;
    startWithPhone(first, "e2e-recorded-phone");
    recordInto(recordFolder);
    const QString clip = solidClip(media, 640, 360);
    streamVideo(first, clip);
    ASSERT_TRUE(waitUntil([&] { return shareOf(grab(), kClipColour) > 0.9; }, 20s));
    ASSERT_TRUE(waitUntil([&] { return std::abs(windowAspect() - 640.0 / 360.0) < 0.01; }, 20s));

    while (first.nextPacket(0ms)) {
    }
    clickRecord(kClipColour, true);
    // The screen asks for a key frame; the phone answers with its next one.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto packet = first.nextPacket(0ms);
            return packet && packet->type == plm3::receiverControl && packet->payload.contains("requestIdr");
        },
        10s))
        << "no key-frame request after the record button";
    streamVideo(first, clip);
    ASSERT_TRUE(waitUntil([&] { return recordings(recordFolder).size() == 1; }, 10s)) << "no recording";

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
        << "frames decoded: " << frames;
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
    streamVideo(phone, clip);
    ASSERT_TRUE(waitUntil([&] { return shareOf(grab(), kClipColour) > 0.9; }, 20s));
    ASSERT_TRUE(waitUntil([&] { return std::abs(windowAspect() - 640.0 / 360.0) < 0.01; }, 20s));
    while (phone.nextPacket(0ms)) {
    }
    clickRecord(kClipColour, true);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto packet = phone.nextPacket(0ms);
            return packet && packet->type == plm3::receiverControl && packet->payload.contains("requestIdr");
        },
        10s))
        << "no key-frame request after the record button";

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
    const QString recordFolder = folderPath("recordings");
    Plm3Peer phone;
    startWithPhone(phone, "e2e-killed-phone");
    recordInto(recordFolder);
    const QString clip = solidClip(media, 640, 360);
    const auto recordOnce = [&](Plm3Peer &sender, int filesBefore) {
        streamVideo(sender, clip);
        ASSERT_TRUE(waitUntil([&] { return shareOf(grab(), kClipColour) > 0.9; }, 20s));
        ASSERT_TRUE(waitUntil([&] { return std::abs(windowAspect() - 640.0 / 360.0) < 0.01; }, 20s));
        while (sender.nextPacket(0ms)) {
        }
        clickRecord(kClipColour, true);
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto packet = sender.nextPacket(0ms);
                return packet && packet->type == plm3::receiverControl && packet->payload.contains("requestIdr");
            },
            10s))
            << "no key-frame request after the record button";
        streamVideo(sender, clip);
        ASSERT_TRUE(waitUntil([&] { return recordings(recordFolder).size() == filesBefore + 1; }, 10s));
    };
    recordOnce(phone, 0);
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
    start();
    ASSERT_TRUE(waitUntil([&] { return (port = ourAdvertisedPort()).has_value(); }, 30s));
    Plm3Peer again;
    ASSERT_TRUE(again.connectTo(*port));
    helloAccepted(again, "e2e-killed-phone", pairedBeforeStart.value("e2e-killed-phone"));
    recordOnce(again, 1);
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
