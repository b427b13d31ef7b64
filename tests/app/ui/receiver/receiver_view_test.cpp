#include "app/ui/receiver/glass_notice.h"
#include "app/ui/receiver/receiver_state_block.h"
#include "app/ui/receiver/receiver_view.h"
#include "app/ui/receiver/recording_pill.h"
#include "app/ui/receiver/stats_panel.h"
#include "app/ui/theme/overlay_dialog.h"
#include "app/ui/theme/plm_status_pill.h"
#include "app/ui/theme/plm_theme.h"
#include "app/ui/video/video_frame_feed.h"
#include "tests/support/colour_match.h"
#include "tests/support/event_loop.h"
#include "tests/support/screen_view_frames.h"
#include "tests/support/screen_view_grab.h"
#include "tests/support/screen_view_model.h"

#include <QAccessible>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace palimo::app {
namespace {

QRect boxOf(const PlmGlassCard &card)
{
    return card.boxRect().translated(card.pos());
}

/// The screen in a themed window of a phone-friendly size, with one texture.
class ReceiverViewWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlmTheme::dark().applyTo(window);
        window.resize(900, 640);
        view = new ReceiverView(registry, &window);
        view->resize(window.size());
        textureId = registry.registerTexture(source);
        source->set(std::make_shared<test::SolidPixelBuffer>(1080, 2400, engine::PixelFormat::Nv12, test::kRed601,
                                                             test::kGreen601));
        window.show();
        ASSERT_TRUE(test::waitUntil([&] { return view->isVisible(); }));
    }

    ReceiverViewModel live() const
    {
        return test::livePortraitModel(textureId, R"({"latencyMs":38,"fps":60,"bitrateMbps":12.5,"queuePercent":4,
                                                      "droppedVideo":0,"wifi":"5 GHz • -51 dBm"})");
    }

    QImage shot(const ReceiverViewModel &model, const QString &name)
    {
        view->render(model);
        if (view->content() == ReceiverContent::Video) {
            registry.markFrameAvailable(textureId);
            EXPECT_TRUE(test::waitUntil([&] { return view->videoView().feed().framesDrawn() > 0; }));
        }
        // The paint and its flush to the X server happen in the events; the
        // grab is a request on the same connection as the flush, so the
        // server answers it only after it has taken the picture.
        test::drainEvents();
        QImage image = test::grabWindow(window);
        test::saveScreen(image, name);
        return image;
    }

    engine::TextureRegistry registry;
    std::shared_ptr<test::LatestFrameSource> source = std::make_shared<test::LatestFrameSource>();
    std::int64_t textureId = 0;
    QWidget window;
    ReceiverView *view = nullptr;
};

TEST_F(ReceiverViewWindow, EachMainStateShowsItsLayers)
{
    // Pairing placeholder.
    shot(ReceiverViewModel{}, QStringLiteral("receiver_pairing"));
    EXPECT_EQ(view->content(), ReceiverContent::PairingCard);
    EXPECT_TRUE(view->pairingCard()->isVisible());
    EXPECT_FALSE(view->reconnectOverlay().isVisible());

    // Connected, waiting for video.
    ReceiverViewModel waiting;
    waiting.connected = true;
    waiting.playing = true;
    waiting.androidAudioStatus = QStringLiteral("Phone audio is captured on Android 10 and later only");
    shot(waiting, QStringLiteral("receiver_connected_waiting"));
    EXPECT_EQ(view->stateBlock().title(), QStringLiteral("Connected securely"));
    EXPECT_EQ(view->stateBlock().body(), QStringLiteral("Waiting for video configuration and the next keyframe…"));
    EXPECT_TRUE(view->phoneAudioNotice().isVisible());
    EXPECT_EQ(boxOf(view->phoneAudioNotice()).topLeft(), QPoint(18, 18));
    EXPECT_TRUE(view->phoneAudioNotice().shownText().endsWith(QStringLiteral("…")));

    // Live video with stats and a running recording.
    ReceiverViewModel video = live();
    video.recording = true;
    video.durationSeconds = 65;
    video.bytes = std::int64_t(12.3 * 1048576);
    const QImage liveShot = shot(video, QStringLiteral("receiver_live_video"));
    EXPECT_EQ(view->content(), ReceiverContent::Video);
    EXPECT_TRUE(view->statsPanel().isVisible());
    EXPECT_EQ(view->statsPanel().rows()[6].value, QStringLiteral("5 GHz • -51 dBm"));
    EXPECT_EQ(boxOf(view->statsPanel()).right() + 1, window.width() - 18);
    EXPECT_EQ(boxOf(view->statsPanel()).top(), 18);
    EXPECT_EQ(boxOf(view->statsPanel()).width(), StatsPanel::kWidth);
    EXPECT_EQ(view->recordingPill().label(), QStringLiteral("REC  01:05  12.3 MB"));
    EXPECT_NEAR(view->recordingPill().geometry().center().x(), window.width() / 2, 1);
    EXPECT_EQ(view->recordingPill().y(), 18);
    // Fit: the portrait frame's middle column is red above and green below, black bars beside it.
    EXPECT_TRUE(test::closeTo(liveShot.pixelColor(450, 200), QColor(255, 0, 0)));
    EXPECT_TRUE(test::closeTo(liveShot.pixelColor(450, 520), QColor(0, 255, 0)));
    EXPECT_TRUE(test::closeTo(liveShot.pixelColor(100, 320), QColor(0, 0, 0)));

    // Stopped: shown even with an error set.
    ReceiverViewModel stopped = live();
    stopped.playing = false;
    stopped.errorMessage = QStringLiteral("ignored while stopped");
    stopped.audioStatus = QStringLiteral("Mac audio output muted");
    shot(stopped, QStringLiteral("receiver_stopped"));
    EXPECT_EQ(view->stateBlock().title(), QStringLiteral("Playback stopped"));
    EXPECT_EQ(boxOf(view->hostAudioNotice()).bottom() + 1, window.height() - 92);
    EXPECT_EQ(boxOf(view->hostAudioNotice()).left(), 18);

    // Error while no phone is connected.
    ReceiverViewModel error;
    error.errorMessage = QStringLiteral("Pairing approval was denied");
    shot(error, QStringLiteral("receiver_error"));
    // The pairing card stays the way onward; it tells the error itself.
    EXPECT_EQ(view->content(), ReceiverContent::PairingCard);

    // A paired phone went away: the pairing card, not its last frame, under the reconnect notice.
    ReceiverViewModel reconnecting = live();
    reconnecting.connected = false;
    reconnecting.reconnecting = true;
    reconnecting.hasPairedDevice = true;
    const QImage overlayShot = shot(reconnecting, QStringLiteral("receiver_reconnecting"));
    EXPECT_TRUE(view->reconnectOverlay().isVisible());
    EXPECT_EQ(view->content(), ReceiverContent::PairingCard);
    EXPECT_FALSE(view->statsPanel().isVisible());
    // At the bottom, clear of the card, and it takes no clicks.
    const QRect notice = boxOf(static_cast<GlassNotice &>(view->reconnectOverlay()));
    EXPECT_EQ(notice.bottom() + 1, window.height() - 18);
    EXPECT_FALSE(notice.intersects(QRect(view->pairingCard()->mapTo(view, QPoint(0, 0)), view->pairingCard()->size())));
    EXPECT_TRUE(view->reconnectOverlay().testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(ReceiverViewWindow, TheRecordingPillIsAControlAboveEveryLayerWhileARecordingRuns)
{
    // A stand-in for the playback bar where the real one places itself, at the bottom.
    auto *bar = new QWidget;
    view->setPlaybackBar(bar);
    bar->setGeometry(150, window.height() - 98, 600, 80);
    QSignalSpy stops(view, &ReceiverView::stopRecordingClicked);
    struct Case {
        const char *name;
        ReceiverViewModel model;
    };
    ReceiverViewModel goneOverFrame = live();
    goneOverFrame.connected = false;
    goneOverFrame.reconnecting = true;
    goneOverFrame.hasPairedDevice = true;
    goneOverFrame.showStats = false;
    goneOverFrame.recording = true;
    goneOverFrame.durationSeconds = 65;
    goneOverFrame.bytes = std::int64_t(12.3 * 1048576);
    ReceiverViewModel goneOverCard = goneOverFrame;
    goneOverCard.hasFrame = false;
    ReceiverViewModel goneWaiting = goneOverCard;
    goneWaiting.recording = false;
    goneWaiting.waitingForKeyframe = true;
    ReceiverViewModel playing = live();
    playing.recording = true;
    const Case cases[] = {
        {"receiver_recording_phone_gone", goneOverFrame},
        {"receiver_recording_phone_gone_no_frame", goneOverCard},
        {"receiver_recording_waiting_phone_gone", goneWaiting},
        {"receiver_recording_playing", playing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = shot(c.model, QString::fromLatin1(c.name));
        RecordingPill &pill = view->recordingPill();
        ASSERT_TRUE(pill.isVisible());
        EXPECT_EQ(view->reconnectOverlay().isVisible(), c.model.reconnecting);
        const QPoint centre = pill.geometry().center();
        QWidget *hit = view->childAt(centre);
        EXPECT_EQ(hit, &pill) << "the pill is covered by " << (hit ? hit->metaObject()->className() : "nothing");
        // Readable: its rose label is drawn at full strength, not dimmed by the overlay.
        EXPECT_GT(test::pixelsNear(image, pill.geometry(), plm_colors::kRose, 24), 40) << "rose pixels in the pill";

        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&pill);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::Button);
        EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Stop recording"));
        EXPECT_EQ(accessible->text(QAccessible::Description), pill.label());
        EXPECT_EQ(pill.toolTip(), QStringLiteral("Stop recording"));

        // A click where the pill is on the window reaches it through every layer.
        const int before = int(stops.count());
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, pill.mapTo(&window, pill.rect().center()));
        EXPECT_TRUE(test::waitUntil([&] { return stops.count() == before + 1; }));
    }
}

TEST_F(ReceiverViewWindow, TabReachesTheRecordingPillAndReturnPressesIt)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ReceiverViewModel gone;
    gone.reconnecting = true;
    gone.recording = true;
    view->render(gone);
    QSignalSpy stops(view, &ReceiverView::stopRecordingClicked);
    view->setFocus();
    RecordingPill &pill = view->recordingPill();
    for (int tab = 0; tab < 10 && !pill.hasFocus(); ++tab)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(pill.hasFocus());
    shot(gone, QStringLiteral("receiver_recording_pill_focused"));
    // Space, Return and Enter press the focused pill; the screen's play and stop key stays quiet.
    QSignalSpy intents(view, &ReceiverView::shortcutTriggered);
    QTest::keyClick(&pill, Qt::Key_Space);
    QTest::keyClick(&pill, Qt::Key_Return);
    QTest::keyClick(&pill, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(stops.count(), 3);
    EXPECT_EQ(intents.count(), 0);
}

TEST_F(ReceiverViewWindow, KeysActWithoutModifiersAndNotWhileBlocked)
{
    QSignalSpy intents(view, &ReceiverView::shortcutTriggered);
    bool blocked = false;
    view->setKeysBlocked([&] { return blocked; });
    view->setFocus();

    QTest::keyClick(view, Qt::Key_Space);
    QTest::keyClick(view, Qt::Key_M);
    QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Left);
    // Held: repeated presses act each time.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(view, &repeat);
    QApplication::sendEvent(view, &repeat);
    ASSERT_EQ(intents.count(), 5);
    const auto kind = [&](int i) { return intents.at(i).at(0).value<ShortcutIntent>(); };
    EXPECT_EQ(kind(0).kind, ShortcutIntent::Kind::TogglePlayback);
    EXPECT_EQ(kind(1).kind, ShortcutIntent::Kind::ToggleMute);
    EXPECT_EQ(kind(2), (ShortcutIntent{ShortcutIntent::Kind::Volume, -0.05}));
    EXPECT_EQ(kind(4), (ShortcutIntent{ShortcutIntent::Kind::Volume, 0.05}));

    blocked = true;
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(intents.count(), 5);
}

TEST_F(ReceiverViewWindow, KeysReachTheScreenFromAFocusedChildButtonButSpacePressesIt)
{
    auto *card = new QPushButton(QStringLiteral("Pair new"));
    view->setPairingCard(card);
    view->render(ReceiverViewModel{});
    card->setFocus();
    QSignalSpy intents(view, &ReceiverView::shortcutTriggered);
    QSignalSpy clicks(card, &QPushButton::clicked);
    // Space on a focused button presses it, as everywhere on the desktop.
    QTest::keyClick(card, Qt::Key_Space);
    EXPECT_EQ(intents.count(), 0);
    EXPECT_EQ(clicks.count(), 1);
    // The screen's other keys still act from there.
    QTest::keyClick(card, Qt::Key_M);
    EXPECT_EQ(intents.count(), 1);
}

TEST_F(ReceiverViewWindow, PointerMovementAnywhereIsReported)
{
    QSignalSpy moves(view, &ReceiverView::pointerMoved);
    QTest::mouseMove(view, QPoint(100, 100));
    EXPECT_TRUE(test::waitUntil([&] { return moves.count() >= 1; }));
    const int before = int(moves.count());
    QTest::mouseMove(view->pairingCard(), QPoint(5, 5));
    EXPECT_TRUE(test::waitUntil([&] { return moves.count() > before; }));
}

TEST_F(ReceiverViewWindow, AnOpenDialogStaysAboveTheLayersThatAppearAfterIt)
{
    auto *bar = new QWidget;
    bar->setFixedSize(600, 400);
    view->setPlaybackBar(bar);
    struct Case {
        const char *name;
        ReceiverViewModel model;
    };
    ReceiverViewModel reconnecting;
    reconnecting.reconnecting = true;
    reconnecting.hasPairedDevice = true;
    for (const Case &layer : {Case{"reconnect overlay", reconnecting}, Case{"playback bar", live()}}) {
        SCOPED_TRACE(layer.name);
        view->render(ReceiverViewModel{});
        auto *dialog = new OverlayDialog(view, QStringLiteral("verified_user"), QStringLiteral("Approve?"), false);
        auto *answer = new QPushButton(QStringLiteral("Approve"), dialog->panel());
        dialog->addAction(answer);
        dialog->open();
        view->render(layer.model);
        const QPoint onAnswer = answer->mapTo(view, answer->rect().center());
        QWidget *hit = view->childAt(onAnswer);
        EXPECT_EQ(hit, answer) << "the button is covered by " << (hit ? hit->metaObject()->className() : "nothing");
        dialog->finish(0);
        ASSERT_TRUE(test::waitUntil([&] { return OverlayDialog::openDialogs(view).isEmpty(); }));
    }
}

} // namespace
} // namespace palimo::app
