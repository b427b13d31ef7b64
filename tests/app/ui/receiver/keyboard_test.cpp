#include "app/security/pairing_approval_request.h"
#include "app/ui/pairing/pairing_card.h"
#include "app/ui/receiver/more_menu.h"
#include "app/ui/receiver/playback_bar.h"
#include "app/ui/receiver/receiver_screen.h"
#include "app/ui/receiver/receiver_view.h"
#include "app/ui/receiver/recording_pill.h"
#include "app/ui/theme/overlay_dialog.h"
#include "tests/support/screen_view_grab.h"
#include "tests/support/screen_widget_fixture.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

namespace {

/// A key as the keyboard sends it.
struct Key {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

const Key kSpace{"Space", Qt::Key_Space, Qt::NoModifier};
const Key kReturn{"Return", Qt::Key_Return, Qt::NoModifier};
const Key kEnter{"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier};
const std::vector<Key> kPressKeys{kSpace, kReturn, kEnter};

/// One control of the table: where it is, what its press changes (a figure
/// that must change) and how the screen is put back afterwards.
struct Control {
    const char *name;
    std::function<QWidget *()> widget;
    std::function<int()> effect;
    std::function<void()> undo = [] {};
    /// The play and stop buttons; every other press leaves the playback alone.
    bool playback = false;
};

QPushButton *buttonLabelled(QWidget *root, const QString &text)
{
    for (auto *b : root->findChildren<QPushButton *>())
        if (b->property("plmText").toString() == text && b->isVisible())
            return b;
    return nullptr;
}

/// The real receiver screen with the program's style sheet in an active window
/// on the test's X display; keys go to whatever holds the focus.
class ScreenKeyboard : public ScreenWidgetTest {
public:
    void open(bool paired = true)
    {
        host.secrets["record_folder"] = directory.path().toStdString();
        ASSERT_NO_FATAL_FAILURE(showScreen(QSize(900, 720), paired));
        screen->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
        // The pointer rests away from the bar, which it would keep up.
        QTest::mouseMove(screen->windowHandle(), QPoint(20, 20));
        drainEvents();
    }

    void connectStreamingPhone()
    {
        connectPhone();
        controlsReceived(3);
        host.sendDecoderEvent(readyEvent(1080, 2400));
        ASSERT_TRUE(
            waitUntil([&] { return state->session().decoder().hasFrame() && state->session().decoder().playing(); }));
        drainEvents();
    }

    void press(const Key &key) { QTest::keyClick(QApplication::focusWidget(), key.key, key.modifiers); }

    app::ReceiverView &view() { return screen->view(); }
    app::PlaybackBar &bar() { return screen->playbackBar(); }
    app::MoreMenu *moreMenuIn(QWidget *root) { return root->findChild<app::MoreMenu *>(); }
    bool barHoldsFocus()
    {
        QWidget *focus = QApplication::focusWidget();
        return focus && bar().isAncestorOf(focus);
    }

    int playbackCalls() const { return host.count("media_decoder stop") + host.count("media_decoder play"); }

    /// Each control pressed with each of `keys` (Space, Return and keypad Enter) while it holds the focus.
    void pressEach(const std::vector<Control> &controls, const std::vector<Key> &keys = kPressKeys)
    {
        for (const Control &control : controls) {
            for (const Key &key : keys) {
                SCOPED_TRACE(std::string(control.name) + " with " + key.name);
                QWidget *widget = control.widget();
                ASSERT_TRUE(widget && widget->isVisible() && widget->isEnabled());
                widget->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(widget->hasFocus());
                const int before = control.effect();
                const int playbackBefore = playbackCalls();
                const bool playingBefore = state->session().decoder().playing();
                press(key);
                EXPECT_TRUE(waitUntil([&] { return control.effect() != before; }, 5s)) << "the press did nothing";
                if (!control.playback) {
                    EXPECT_EQ(playbackCalls(), playbackBefore) << "the key also played or stopped";
                    EXPECT_EQ(state->session().decoder().playing(), playingBefore);
                }
                control.undo();
                drainEvents();
            }
        }
    }

    /// The menu of `button` opened; closes it again.
    std::function<void()> closeMenuOf(std::function<app::MoreMenu *()> button)
    {
        return [button] {
            button()->menu()->hide();
            ASSERT_TRUE(waitUntil([&] { return !button()->menu()->isVisible(); }));
        };
    }
};

} // namespace

TEST_F(ScreenKeyboard, SpaceReturnAndEnterPressTheFocusedControlOfTheBarAndSpaceElsePlaysAndStops)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(connectStreamingPhone());
    ASSERT_TRUE(bar().isVisible());
    saveScreen(grabWindow(*screen), QStringLiteral("keyboard_bar_streaming"));
    const auto more = [this] { return moreMenuIn(&bar()); };
    int screenshots = 0;
    const std::vector<Control> controls{
        {"stop", [this] { return bar().stopButton(); }, [this] { return int(!state->session().decoder().playing()); },
         [] {}, true},
        {"play", [this] { return bar().playButton(); }, [this] { return int(state->session().decoder().playing()); },
         [] {}, true},
        {"mute", [this] { return bar().muteButton(); }, [this] { return int(state->session().decoder().muted()); }},
        {"record", [this] { return bar().recordButton(); },
         [this] { return host.count("media_recorder startRecording") + host.count("media_recorder stopRecording"); }},
        {"screenshot", [this] { return bar().screenshotButton(); },
         [&] { return screenshots = host.count("media_decoder captureScreenshot"); }},
        {"more", more, [more] { return int(more()->menu()->isVisible()); }, closeMenuOf(more)},
    };
    // Stop goes before play with each key, so that each finds its button enabled.
    for (const Key &key : kPressKeys)
        pressEach({controls[0], controls[1]}, {key});
    // Playing again, the screen waits for the phone's next picture before a screenshot can be taken.
    host.sendDecoderEvent(readyEvent(1080, 2400));
    ASSERT_TRUE(waitUntil([&] { return state->session().decoder().hasFrame(); }));
    pressEach({controls[2], controls[3], controls[4], controls[5]});
    EXPECT_EQ(screenshots, 3);

    // The more menu opened by the keyboard is driven by it: Escape closes it.
    more()->setFocus(Qt::TabFocusReason);
    press(kReturn);
    ASSERT_TRUE(waitUntil([&] { return more()->menu()->isVisible(); }));
    EXPECT_TRUE(state->menuOpen());
    QTest::keyClick(more()->menu(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !more()->menu()->isVisible() && !state->menuOpen(); }));

    // With no button focused, Space plays and stops, and Return and Enter do nothing.
    view().setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(view().hasFocus());
    host.clear();
    press(kSpace);
    ASSERT_TRUE(waitUntil([&] { return !state->session().decoder().playing(); }));
    press(kSpace);
    ASSERT_TRUE(waitUntil([&] { return state->session().decoder().playing(); }));
    press(kReturn);
    press(kEnter);
    // M answers after them: by then whatever they did has reached the host.
    press(Key{"M", Qt::Key_M, Qt::NoModifier});
    ASSERT_TRUE(waitUntil([&] { return host.count("media_decoder setMuted") == 1; }));
    EXPECT_EQ(host.count("media_decoder stop"), 1);
    EXPECT_EQ(host.count("media_decoder play"), 1);
    EXPECT_EQ(host.count("media_recorder startRecording") + host.count("media_decoder captureScreenshot"), 0);
}

TEST_F(ScreenKeyboard, SpaceReturnAndEnterPressTheRecordingPillAndThePairingCardsButtons)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_FALSE(state->session().connected());
    app::PairingCard &card = screen->pairingCard();
    const auto more = [&card, this] { return moreMenuIn(&card); };
    const auto openDialogs = [this] { return int(app::OverlayDialog::openDialogs(&view()).size()); };
    const auto closeDialog = [this] {
        for (app::OverlayDialog *dialog : app::OverlayDialog::openDialogs(&view()))
            dialog->finish(app::OverlayDialog::kDismissed);
        ASSERT_TRUE(waitUntil([&] { return screen->dialogPhase() == app::ReceiverScreen::DialogPhase::None; }));
    };
    const std::vector<Control> controls{
        {"Connect with USB", [&card] { return card.usbButton(); }, openDialogs, closeDialog},
        {"Pair new", [&card] { return buttonLabelled(&card, QStringLiteral("Pair new")); },
         [this] { return int(state->showPairingQr()); }, [this] { state->setShowPairingQr(false); }},
        {"more", more, [more] { return int(more()->menu()->isVisible()); }, closeMenuOf(more)},
    };
    pressEach(controls);
    state->setShowPairingQr(true);
    drainEvents();
    pressEach({{"Paired devices", [&card] { return buttonLabelled(&card, QStringLiteral("Paired devices")); },
                openDialogs, closeDialog}});

    // The recording pill stops the recording, also with the keyboard.
    host.sendRecorderEvent({{"event", "recording"}});
    ASSERT_TRUE(waitUntil([&] { return view().recordingPill().isVisible(); }));
    pressEach({{"recording pill", [this] { return &view().recordingPill(); },
                [this] { return host.count("media_recorder stopRecording"); }}});
}

TEST_F(ScreenKeyboard, OnlyAFocusedApproveApprovesAndAStrayKeyAnswersNothing)
{
    ASSERT_NO_FATAL_FAILURE(open());
    struct Row {
        const char *name;
        /// The button that holds the focus; none leaves it with the dialog.
        const char *focused;
        Key key;
        /// The answer once the row is done. A key that answers nothing is
        /// followed by a click on "Reject", so a stray approval shows as true.
        bool approved;
    };
    const Row rows[] = {
        {"Space on Approve", "Approve", kSpace, true},  {"Return on Approve", "Approve", kReturn, true},
        {"Enter on Approve", "Approve", kEnter, true},  {"Space on Reject", "Reject", kSpace, false},
        {"Return on Reject", "Reject", kReturn, false}, {"Enter on Reject", "Reject", kEnter, false},
        {"a stray Return", nullptr, kReturn, false},    {"a stray keypad Enter", nullptr, kEnter, false},
        {"a stray Space", nullptr, kSpace, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto request = std::make_shared<app::PairingApprovalRequest>("Pixel 8", "kobalt mirepine sarock tivelum");
        screen->showPairingApproval(request);
        app::OverlayDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            const auto open = app::OverlayDialog::openDialogs(&view());
            dialog = open.isEmpty() ? nullptr : open.last();
            return dialog != nullptr;
        }));
        QPushButton *approve = buttonLabelled(dialog, QStringLiteral("Approve"));
        QPushButton *reject = buttonLabelled(dialog, QStringLiteral("Reject"));
        ASSERT_TRUE(approve && reject);
        EXPECT_FALSE(approve->isDefault() || approve->autoDefault());
        EXPECT_FALSE(reject->isDefault() || reject->autoDefault());
        if (row.focused) {
            buttonLabelled(dialog, QString::fromLatin1(row.focused))->setFocus(Qt::TabFocusReason);
        } else {
            ASSERT_TRUE(dialog->hasFocus());
        }
        press(row.key);
        drainEvents();
        if (!row.focused) {
            EXPECT_FALSE(request->isAnswered());
            QTest::mouseClick(reject, Qt::LeftButton);
        } else if (!waitUntil([&] { return request->isAnswered(); }, 3s)) {
            ADD_FAILURE() << "the key answered nothing";
            QTest::mouseClick(reject, Qt::LeftButton);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return request->isAnswered(); }));
        EXPECT_EQ(request->answer(), row.approved);
        ASSERT_TRUE(waitUntil([&] { return app::OverlayDialog::openDialogs(&view()).isEmpty(); }));
    }
}

TEST_F(ScreenKeyboard, TheBarStaysWhileTheFocusIsInsideItAndTabBringsAHiddenBarBack)
{
    hideDelay = 30ms;
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(connectStreamingPhone());
    ASSERT_FALSE(state->pointerOverControls());
    // Undisturbed, the bar goes.
    ASSERT_TRUE(waitUntil([&] { return !state->controlsVisible(); }));

    // Tab from the screen into the hidden bar brings it back, and it stays.
    view().setFocus(Qt::OtherFocusReason);
    for (int tab = 0; tab < 20 && !barHoldsFocus(); ++tab)
        QTest::keyClick(screen->windowHandle(), Qt::Key_Tab);
    ASSERT_TRUE(barHoldsFocus());
    EXPECT_TRUE(state->controlsVisible());
    EXPECT_FALSE(state->controlsHidePending());
    // Pointer movement and new frames show the bar and arm the hide, but not while the focus is in it.
    state->showControls();
    host.sendDecoderEvent(readyEvent(1080, 2400));
    drainEvents();
    EXPECT_FALSE(state->controlsHidePending());
    // A hide armed by the pointer or the frame would fire before a timer of
    // the same delay started after them: Qt fires timers of one interval in
    // the order they were started.
    QTimer afterHide;
    afterHide.setSingleShot(true);
    QSignalSpy afterHideFired(&afterHide, &QTimer::timeout);
    afterHide.start(hideDelay);
    ASSERT_TRUE(afterHideFired.wait());
    EXPECT_TRUE(state->controlsVisible());
    ASSERT_TRUE(waitUntil([&] { return bar().opacity() == 1.0; }));
    saveScreen(grabWindow(*screen), QStringLiteral("keyboard_bar_focused"));

    // Moving between the bar's own controls keeps it.
    bar().muteButton()->setFocus(Qt::TabFocusReason);
    drainEvents();
    EXPECT_FALSE(state->controlsHidePending());

    // The focus gone back to the screen, the hide is armed again and the bar goes.
    view().setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(state->controlsHidePending());
    ASSERT_TRUE(waitUntil([&] { return !state->controlsVisible(); }));
}

TEST_F(ScreenKeyboard, ACardButtonHoldingTheFocusWhenAPhoneConnectsLeavesSpaceToPlayAndStop)
{
    ASSERT_NO_FATAL_FAILURE(open());
    QPushButton *pairNew = buttonLabelled(&screen->pairingCard(), QStringLiteral("Pair new"));
    ASSERT_TRUE(pairNew);
    pairNew->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pairNew->hasFocus());

    ASSERT_NO_FATAL_FAILURE(connectStreamingPhone());
    EXPECT_FALSE(barHoldsFocus()) << "the card's focus went on to a button of the bar";
    host.clear();
    press(kSpace);
    ASSERT_TRUE(waitUntil([&] { return host.count("media_decoder stop") == 1; }));
    EXPECT_FALSE(state->session().decoder().playing());
    EXPECT_EQ(host.count("media_decoder setMuted") + host.count("media_recorder startRecording"), 0);
}

// A layer that goes away with the focus on one of its buttons gives the focus
// back to the screen: Space then plays and stops, and presses nothing that Qt
// would have passed the focus on to.
TEST_F(ScreenKeyboard, ABarButtonOrThePillHoldingTheFocusWhenItGoesLeavesSpaceToPlayAndStop)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(connectStreamingPhone());
    const auto startRecording = [this] {
        host.sendRecorderEvent({{"event", "recording"}});
        ASSERT_TRUE(waitUntil([&] { return view().recordingPill().isVisible(); }));
    };
    const auto recorderCalls = [this] {
        return host.count("media_recorder startRecording") + host.count("media_recorder stopRecording");
    };
    struct Case {
        const char *name;
        std::function<QWidget *()> focused;
        /// Takes the focused control's layer away.
        std::function<void()> hide;
    };
    const Case cases[] = {
        {"the pill, when the recording finishes", [this] { return &view().recordingPill(); },
         [this] {
             host.sendRecorderEvent({{"event", "finished"}, {"path", "/tmp/Palimo_test.mp4"}});
             ASSERT_TRUE(waitUntil([&] { return !view().recordingPill().isVisible(); }));
         }},
        {"the bar's mute button, when the phone goes", [this] { return bar().muteButton(); },
         [this] {
             phone.reset();
             ASSERT_TRUE(waitUntil([&] { return !state->session().connected() && !bar().isVisible(); }, 10s));
         }},
        {"the bar's more button, when the phone goes", [this] { return moreMenuIn(&bar()); },
         [this] {
             phone.reset();
             ASSERT_TRUE(waitUntil([&] { return !state->session().connected() && !bar().isVisible(); }, 10s));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!state->session().connected()) {
            ASSERT_NO_FATAL_FAILURE(connectStreamingPhone());
        }
        // A recording runs, so its pill is there to take a focus passed on.
        if (!view().recordingPill().isVisible()) {
            ASSERT_NO_FATAL_FAILURE(startRecording());
        }
        QWidget *focused = c.focused();
        ASSERT_TRUE(focused && focused->isVisible());
        focused->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(focused->hasFocus());
        ASSERT_NO_FATAL_FAILURE(c.hide());
        drainEvents();
        EXPECT_TRUE(view().hasFocus()) << "the focus went on to "
                                       << (QApplication::focusWidget()
                                               ? QApplication::focusWidget()->metaObject()->className()
                                               : "nothing");
        host.clear();
        if (!state->session().connected()) {
            // Without a phone, Space only shows the controls; then a phone comes back and it plays and stops.
            press(kSpace);
            drainEvents();
            EXPECT_EQ(recorderCalls() + host.count("media_decoder setMuted"), 0);
            EXPECT_TRUE(app::OverlayDialog::openDialogs(&view()).isEmpty());
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
            ASSERT_NO_FATAL_FAILURE(connectStreamingPhone());
            host.clear();
        }
        press(kSpace);
        ASSERT_TRUE(waitUntil([&] { return host.count("media_decoder stop") == 1; }));
        press(kSpace);
        ASSERT_TRUE(waitUntil([&] { return host.count("media_decoder play") == 1; }));
        EXPECT_EQ(
            recorderCalls() + host.count("media_decoder setMuted") + host.count("media_decoder captureScreenshot"), 0);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        // Playing again, the phone's next picture.
        host.sendDecoderEvent(readyEvent(1080, 2400));
        ASSERT_TRUE(
            waitUntil([&] { return state->session().decoder().hasFrame() && state->session().decoder().playing(); }));
    }
}
