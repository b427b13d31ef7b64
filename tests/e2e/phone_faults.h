#pragma once

#include "app/security/secure_pairing_manager.h"
#include "engine/channel_names.h"
#include "tests/e2e/desk_program.h"
#include "tests/e2e/phone_fault_helpers.h"

#include <fcntl.h>
#include <unistd.h>

namespace palimo::test {

/// The real program with phones paired beforehand, a record folder of the
/// test's own, and the user's hand on the playback bar's record button.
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
            engine::MethodChannel system(engine.appMessenger(), engine::channels::kSystem);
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
        engine::MethodChannel system(engine.appMessenger(), engine::channels::kSystem);
        const engine::MethodResult stored = callAndWait(system, "getSecret", engine::Value("paired_devices"));
        ASSERT_TRUE(stored.isSuccess() && stored.value.isString());
        ASSERT_NE(stored.value.asString().find(deviceId.toStdString()), std::string::npos) << stored.value.asString();
        startAndConnect(phone, deviceId, credential);
    }

    /// `startWithPhone`, with the test's folder "recordings" stored as the
    /// folder the program records into; that folder.
    QString startWithPhoneRecording(Plm3Peer &phone, const QString &deviceId)
    {
        const QString recordFolder = folderPath("recordings");
        startWithPhone(phone, deviceId);
        recordInto(recordFolder);
        return recordFolder;
    }

    /// Streams `clip` (landscape, 640x360) until the window shows it filled
    /// with its colour at its aspect ratio.
    void playLandscape(Plm3Peer &phone, const QString &clip)
    {
        streamVideo(phone, clip);
        ASSERT_TRUE(waitUntil([&] { return shareOf(grab(), kClipColour) > 0.9; }, 20s));
        ASSERT_TRUE(waitForVideoShape(640, 360)) << "the window is " << windowAspect();
    }

    /// The folder the program records into, stored as a user's earlier choice would be.
    void recordInto(const QString &path)
    {
        ASSERT_TRUE(QDir().mkpath(path));
        engine::MethodChannel system(engine.appMessenger(), engine::channels::kSystem);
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

    /// Presses the playback bar's record button as a user does, until the
    /// recording pill shows `pillAfter`.
    void clickRecord(const QColor &behind, bool pillAfter)
    {
        ASSERT_TRUE(waitUntil([&] { return showsRecordingPill(grab()) != pillAfter; }, 10s))
            << "the recording pill is already " << (pillAfter ? "shown" : "gone") << ": "
            << saveScreen(grab(), "e2e_fault_record_pill").toStdString();
        // From the right: the margin, the more button, the screenshot button, then the record button.
        clickBarButton(behind, 12 + 48 + 4 + 48 + 4 + 24, "record",
                       [&] { return showsRecordingPill(grab()) == pillAfter; });
    }

    /// With the solid clip playing, the user presses the record button and
    /// the screen asks the phone for a key frame.
    void pressRecord(Plm3Peer &phone)
    {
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
    }

    /// `playLandscape`, then `startRecording`.
    void playAndRecord(Plm3Peer &phone, const QString &clip, const QString &recordFolder, int files = 1)
    {
        ASSERT_NO_FATAL_FAILURE(playLandscape(phone, clip));
        ASSERT_NO_FATAL_FAILURE(startRecording(phone, clip, recordFolder, files));
    }

    /// With `clip` playing, the user presses the record button; the screen asks
    /// the phone for a key frame, the phone answers with `clip` once more, and
    /// the recording's file appears in `recordFolder`, the `files`th there.
    void startRecording(Plm3Peer &phone, const QString &clip, const QString &recordFolder, int files = 1)
    {
        ASSERT_NO_FATAL_FAILURE(pressRecord(phone));
        streamVideo(phone, clip);
        ASSERT_TRUE(waitUntil([&] { return recordings(recordFolder).size() == files; }, 10s)) << "no recording";
    }

    /// Presses the playback bar's screenshot button as a user does, until `written` holds.
    void clickScreenshot(const QColor &behind, const std::function<bool()> &written)
    {
        // From the right: the margin, the more button, then the screenshot button.
        clickBarButton(behind, 12 + 48 + 4 + 24, "screenshot", written);
    }

    /// Presses the button whose centre is `fromRight` pixels left of the
    /// playback bar's right edge: the pointer brings the bar up and rests on
    /// the button, which keeps the bar up, then a click; until `answered`
    /// holds (a click the bar was not ready for is tried again).
    void clickBarButton(const QColor &behind, int fromRight, const char *name, const std::function<bool()> &answered)
    {
        const auto button = [this, fromRight, behind](const QRect &card) {
            // The card's full height, down a column inside it clear of the corners.
            const QImage image = grab();
            const int x = card.left() + 40;
            int bottom = image.height() - 1;
            while (bottom > 0 && closeTo(image.pixelColor(x, bottom), behind, 24))
                --bottom;
            int top = bottom;
            while (top > 0 && !closeTo(image.pixelColor(x, top - 1), behind, 24))
                --top;
            // One row: counted from the card's right end. Wrapped (a narrow
            // window), the record, screenshot and more buttons make the last
            // line, centred: 3 x 48 with gaps of 4 between them.
            if (bottom - top < 90)
                return QPoint(card.right() - fromRight, card.center().y());
            const int lastLineRight = card.center().x() + (3 * 48 + 2 * 4) / 2;
            return QPoint(lastLineRight - (fromRight - 12), bottom - 6 - 6 - 24);
        };
        for (int attempt = 0; attempt < 3; ++attempt) {
            pointerShift = (pointerShift + 7) % 60;
            ASSERT_TRUE(pressKeyOnDisplay(onDisplay(QPoint(100 + pointerShift, 100)), kShiftKeysym));
            std::optional<QRect> card;
            ASSERT_TRUE(waitUntil([&] { return (card = barCard(grab(), behind)) && card->width() > 400; }, 10s))
                << "no playback bar: " << saveScreen(grab(), "e2e_fault_no_bar").toStdString();
            ASSERT_TRUE(pressKeyOnDisplay(onDisplay(button(*card)), kShiftKeysym));
            // The bar is ready for the click once it has stood still for longer
            // than its slide and fade take.
            std::optional<QRect> before;
            QElapsedTimer unchanged;
            unchanged.start();
            const bool still = waitUntil(
                [&] {
                    before = card;
                    card = barCard(grab(), behind);
                    if (!card || card != before || card->width() <= 400)
                        unchanged.restart();
                    return unchanged.elapsed() > 500;
                },
                10s);
            if (still) {
                ASSERT_TRUE(clickOnDisplay(onDisplay(button(*card))));
                if (waitUntil(answered, 10s))
                    return;
            }
            std::cerr << "the " << name << " button did not take the click"
                      << (still ? "" : " (the bar did not stand still)") << "; once more\n";
        }
        FAIL() << "the " << name << " button did not answer: "
               << saveScreen(grab(), QStringLiteral("e2e_fault_%1_button").arg(QLatin1String(name))).toStdString();
    }

    static bool showsRecordingPill(const QImage &image)
    {
        const QRect top(image.width() / 2 - 160, 0, 320, 70);
        return pixelsNear(image, top, kRose, 40) > 20;
    }

    /// Where the recording pill's rose drawing lies in the band at the top.
    static std::optional<QRect> recordingPillIn(const QImage &image)
    {
        const QRect top(image.width() / 2 - 160, 0, 320, 70);
        QRect found;
        for (int y = std::max(0, top.top()); y <= std::min(image.height() - 1, top.bottom()); ++y)
            for (int x = std::max(0, top.left()); x <= std::min(image.width() - 1, top.right()); ++x)
                if (closeTo(image.pixelColor(x, y), kRose, 40))
                    found |= QRect(x, y, 1, 1);
        return found.isEmpty() ? std::nullopt : std::optional<QRect>(found);
    }

    /// The file's duration in seconds as ffprobe reads its index; -1 when it cannot.
    static double probedDuration(const QString &file)
    {
        const auto [code, output] =
            runTool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
        bool number = false;
        const double seconds = output.trimmed().toDouble(&number);
        return code == 0 && number ? seconds : -1;
    }

    /// The playback bar's card as the grab shows it over the solid clip.
    /// The playback bar's card as the grab shows it over a video of one colour:
    /// its widest row that has the video on both sides.
    static std::optional<QRect> barCard(const QImage &image, const QColor &behind)
    {
        std::optional<QRect> best;
        const int middle = image.width() / 2;
        for (int y = image.height() - 1; y > image.height() - 140 && y >= 0; --y) {
            if (closeTo(image.pixelColor(middle, y), behind, 24))
                continue;
            int left = middle, right = middle;
            while (left > 0 && !closeTo(image.pixelColor(left - 1, y), behind, 24))
                --left;
            while (right < image.width() - 1 && !closeTo(image.pixelColor(right + 1, y), behind, 24))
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

    /// The reconnect state: the pairing card in place of the gone picture, the
    /// amber notice at the bottom.
    static bool showsReconnecting(const QImage &image)
    {
        const QRect bottom(image.width() / 2 - 200, image.height() - 100, 400, 100);
        return shareOf(image, kClipColour) < 0.1 && pixelsNear(image, bottom, kAmber, 30) > 20;
    }

    QPoint onDisplay(const QPoint &inWindow) const { return x11.geometry(*window)->topLeft() + inWindow; }

    QString folderPath(const QString &name) const { return folder.filePath(name); }

    bool recordFolderSet = false;
    QString mounted;
    int logFile = -1;
    int pointerShift = 0;
    QHash<QString, QString> pairedBeforeStart;
};

} // namespace palimo::test
