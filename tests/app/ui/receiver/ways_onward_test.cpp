#include "app/main/channels/usb_transport_controller.h"
#include "app/main/detached_task.h"
#include "app/security/pairing_approval_request.h"
#include "app/ui/pairing/pairing_card.h"
#include "app/ui/receiver/glass_notice.h"
#include "app/ui/receiver/more_menu.h"
#include "app/ui/receiver/playback_bar.h"
#include "app/ui/receiver/receiver_screen.h"
#include "app/ui/receiver/receiver_view.h"
#include "app/ui/theme/overlay_dialog.h"
#include "app/ui/theme/plm_glass_card.h"
#include "app/ui/theme/plm_status_pill.h"
#include "app/ui/theme/plm_theme.h"
#include "tests/support/icon_glyphs.h"
#include "tests/support/screen_pairing_grab.h"
#include "tests/support/screen_widget_fixture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

namespace {

/// The real receiver screen, themed as the program themes it, over a real
/// state, the fake host and phones on loopback.
class WaysOnward : public ScreenWidgetTest {
public:
    void open(QSize size = QSize(900, 700)) { showScreen(size, false); }

    app::PairingCard &card() { return screen->pairingCard(); }
    app::ReceiverView &view() { return screen->view(); }

    QPushButton *button(QWidget *root, const QString &text)
    {
        for (auto *b : root->findChildren<QPushButton *>())
            if (b->property("plmText").toString() == text && b->isVisible())
                return b;
        return nullptr;
    }

    /// What a pointer at the middle of `widget` reaches in the window.
    bool reachable(QWidget *widget)
    {
        const QPoint centre = widget->mapTo(screen.get(), widget->rect().center());
        QWidget *hit = screen->childAt(centre);
        return hit && (hit == widget || widget->isAncestorOf(hit));
    }

    void click(QWidget *widget)
    {
        QTest::mouseClick(screen->windowHandle(), Qt::LeftButton, {},
                          widget->mapTo(screen.get(), widget->rect().center()));
    }

    app::OverlayDialog *dialogNamed(const char *name)
    {
        app::OverlayDialog *found = nullptr;
        waitUntil([&] {
            for (auto *d : app::OverlayDialog::openDialogs(&view()))
                if (d->objectName() == QLatin1String(name))
                    found = d;
            return found != nullptr;
        });
        return found;
    }

    /// The ways onward on the pairing card: each shown and reachable by the pointer.
    void expectWaysOnward(const QString &pairing)
    {
        EXPECT_EQ(view().content(), app::ReceiverContent::PairingCard);
        for (const QString &text : {QStringLiteral("Connect with USB"), pairing}) {
            QPushButton *b = button(&card(), text);
            ASSERT_TRUE(b) << text.toStdString();
            EXPECT_TRUE(reachable(b)) << text.toStdString() << " is covered";
            EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus) << text.toStdString();
        }
        auto *more = card().findChild<QPushButton *>(QStringLiteral("moreMenuButton"));
        ASSERT_TRUE(more);
        EXPECT_TRUE(reachable(more));
        // Every button whole: inside the card's box and not clipped by the card's own content.
        auto *glass = card().findChild<app::PlmGlassCard *>();
        ASSERT_TRUE(glass);
        const QRect box(glass->mapTo(screen.get(), glass->boxRect().topLeft()), glass->boxRect().size());
        for (auto *b : card().findChildren<QPushButton *>()) {
            if (!b->isVisible())
                continue;
            const QString name = b->property("plmText").toString() + b->objectName();
            EXPECT_TRUE(box.contains(QRect(b->mapTo(screen.get(), QPoint(0, 0)), b->size()))) << name.toStdString();
            EXPECT_EQ(b->visibleRegion().boundingRect(), b->rect()) << name.toStdString() << " is cut";
        }
        const QStringList cut = iconButtonsWithCutGlyphs(*screen);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("; ")).toStdString();
    }
};

} // namespace

TEST_F(WaysOnward, APhoneThatStreamedAndWentAwayLeavesThePairingCardUnderAReconnectNoticeUntilItIsForgotten)
{
    host.pairDevice(kPhoneId, kCredential);
    open();
    connectPhone();
    host.sendDecoderEvent(readyEvent(1080, 2400));
    ASSERT_TRUE(waitUntil([&] { return state->session().decoder().hasFrame(); }));
    phone.reset();
    ASSERT_TRUE(waitUntil([&] { return !state->session().connected() && state->session().reconnecting(); }, 10s));
    drainEvents();

    expectWaysOnward(QStringLiteral("Pair new"));
    auto &notice = static_cast<app::GlassNotice &>(view().reconnectOverlay());
    EXPECT_TRUE(notice.isVisible());
    EXPECT_EQ(notice.text(), QStringLiteral("Reconnecting securely…"));
    EXPECT_EQ(notice.detail(), QStringLiteral("Waiting for a paired Android device to return"));
    EXPECT_TRUE(notice.testAttribute(Qt::WA_TransparentForMouseEvents));
    const QRect cardRect(card().mapTo(screen.get(), QPoint(0, 0)), card().size());
    const QRect noticeRect(notice.mapTo(screen.get(), QPoint(0, 0)), notice.size());
    EXPECT_FALSE(cardRect.intersects(noticeRect)) << "the notice hides the card";
    saveScreen(grabWindow(*screen), QStringLiteral("pairing_card_reconnecting"));

    // The only phone is forgotten: nothing can come back, so nothing is waited for.
    click(button(&card(), QStringLiteral("Pair new")));
    ASSERT_TRUE(waitUntil([&] { return button(&card(), QStringLiteral("Paired devices")) != nullptr; }));
    click(button(&card(), QStringLiteral("Paired devices")));
    app::OverlayDialog *devices = dialogNamed("PairedDevicesDialog");
    ASSERT_TRUE(devices);
    drainEvents();
    auto *forget = devices->findChild<QPushButton *>(QStringLiteral("forgetDevice"));
    ASSERT_TRUE(forget);
    click(forget);
    ASSERT_TRUE(waitUntil([&] { return !state->session().pairing().hasPairedDevice(); }));
    drainEvents();
    EXPECT_FALSE(view().reconnectOverlay().isVisible());
    click(button(devices, QStringLiteral("Done")));
    ASSERT_TRUE(waitUntil([&] { return app::OverlayDialog::openDialogs(&view()).isEmpty(); }));
    EXPECT_EQ(decodeQrCodes(grabWindow(*screen)).size(), 1);
}

TEST_F(WaysOnward, AFailedStartSaysWhyOnTheCardAndTryAgainStartsTheReceiverOnceTheCauseIsGone)
{
    // What the host answers while the keyring is locked.
    host.replies["mac_system setSecret"] =
        engine::MethodResult::error("KEYCHAIN", "The keyring is locked: unlock it, then try again");
    screen = std::make_unique<app::ReceiverScreen>(engine.textures(), environment());
    app::PlmTheme::dark().applyTo(*screen);
    state = screen->state().shared_from_this();
    screen->resize(900, 700);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    ASSERT_TRUE(waitUntil([&] { return state->session().startFailure().has_value(); }, 20s));
    drainEvents();

    EXPECT_EQ(view().content(), app::ReceiverContent::PairingCard);
    auto *pill = card().findChild<app::PlmStatusPill *>(QStringLiteral("receiverPill"));
    EXPECT_EQ(pill->label(), QStringLiteral("RECEIVER NOT STARTED"));
    EXPECT_EQ(card().lastErrorText(),
              QStringLiteral("The receiver could not start. The keyring is locked: unlock it, then try again."));
    EXPECT_FALSE(card().findChild<QWidget *>(QStringLiteral("startingSpinner"))->isVisible());
    QPushButton *tryAgain = button(&card(), QStringLiteral("Try again"));
    ASSERT_TRUE(tryAgain);
    EXPECT_TRUE(reachable(tryAgain));
    EXPECT_TRUE(tryAgain->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(iconButtonsWithCutGlyphs(*screen).isEmpty());
    const QImage failed = grabWindow(*screen);
    saveScreen(failed, QStringLiteral("pairing_card_start_failed"));
    EXPECT_TRUE(decodeQrCodes(failed).isEmpty());

    // The keyring works again: one click, and the card shows the code of the running receiver.
    host.replies.erase("mac_system setSecret");
    click(tryAgain);
    ASSERT_TRUE(waitUntil([&] { return state->session().receiverStarted(); }, 20s));
    drainEvents();
    EXPECT_EQ(pill->label(), QStringLiteral("RECEIVER ONLINE"));
    EXPECT_EQ(card().lastErrorText(), QString());
    EXPECT_FALSE(button(&card(), QStringLiteral("Try again")));
    EXPECT_EQ(decodeQrCodes(grabWindow(*screen)),
              QStringList{state->session().pairing().qrPayload(state->session().localIp(),
                                                               *state->session().tcpReceiver()->localPort())});
    expectWaysOnward(QStringLiteral("Paired devices"));
}

TEST_F(WaysOnward, WithoutDiscoveryTheCardSaysThatAPhoneComesInByTheCodeOrUsb)
{
    const QString note = QStringLiteral("Not discoverable on the network: connect with the QR code or USB");
    struct Case {
        const char *name;
        bool paired;
        QSize window;
        const char *picture;
    };
    for (const Case &c : {Case{"code shown", false, QSize(900, 820), "pairing_card_no_discovery"},
                          Case{"waiting for a paired phone", true, QSize(900, 700), "pairing_card_no_discovery_paired"},
                          Case{"short window", false, QSize(700, 560), "pairing_card_no_discovery_short"}}) {
        SCOPED_TRACE(c.name);
        registrar->failWith = "Daemon not running";
        showScreen(c.window, c.paired);
        EXPECT_TRUE(log.contains(QStringLiteral("Error starting mDNS advertising: Daemon not running")));
        EXPECT_EQ(card().discoveryNoteText(), note);
        auto *line = card().findChild<QLabel *>(QStringLiteral("discoveryNote"));
        ASSERT_TRUE(line);
        // Whole, inside the card's box, under the address.
        auto *glass = card().findChild<app::PlmGlassCard *>();
        const QRect box(glass->mapTo(screen.get(), glass->boxRect().topLeft()), glass->boxRect().size());
        const QRect lineRect(line->mapTo(screen.get(), QPoint(0, 0)), line->size());
        EXPECT_TRUE(box.contains(lineRect));
        EXPECT_EQ(line->visibleRegion().boundingRect(), line->rect());
        EXPECT_GE(line->height(), line->heightForWidth(line->width()));
        auto *address = card().findChild<QLabel *>(QStringLiteral("addressText"));
        EXPECT_GT(lineRect.top(), address->mapTo(screen.get(), QPoint(0, 0)).y());
        expectWaysOnward(c.paired ? QStringLiteral("Pair new") : QStringLiteral("Paired devices"));
        const QImage shown = grabWindow(*screen);
        saveScreen(shown, QString::fromLatin1(c.picture));
        if (!c.paired) {
            EXPECT_EQ(decodeQrCodes(shown),
                      QStringList{state->session().pairing().qrPayload(state->session().localIp(),
                                                                       *state->session().tcpReceiver()->localPort())});
        }
        screen.reset();
        state->dispose();
        drainEvents();
        state.reset();
        host.secrets.erase("paired_devices");
    }

    // Where advertising works the card says nothing of it.
    registrar->failWith.clear();
    showScreen(QSize(900, 820), false);
    EXPECT_EQ(card().discoveryNoteText(), QString());
}

TEST_F(WaysOnward, ConnectWithUsbOpensOneDialogAndSaysItIsWorkingUntilThen)
{
    host.replies["usb_transport findAdb"] = engine::MethodResult::success("/usr/bin/adb");
    host.hold.insert("usb_transport listUsbDevices");
    open();
    QPushButton *usb = card().usbButton();
    click(usb);
    drainEvents();
    EXPECT_EQ(usb->property("plmText").toString(), QStringLiteral("Looking for USB devices…"));
    EXPECT_FALSE(usb->isEnabled());
    // More clicks, and the more menu's entry, while adb is still listing.
    click(usb);
    app::runDetached(screen->showUsbSetup(), "usb again");
    app::runDetached(screen->showPairingDevices(), "devices meanwhile");
    drainEvents();
    EXPECT_EQ(host.count("usb_transport listUsbDevices"), 1);
    EXPECT_TRUE(app::OverlayDialog::openDialogs(&view()).isEmpty());

    host.hold.clear();
    host.release("usb_transport listUsbDevices");
    ASSERT_TRUE(dialogNamed("UsbSetupDialog"));
    drainEvents();
    EXPECT_EQ(app::OverlayDialog::openDialogs(&view()).size(), 1);
    EXPECT_EQ(usb->property("plmText").toString(), QStringLiteral("Connect with USB"));
    EXPECT_EQ(screen->dialogPhase(), app::ReceiverScreen::DialogPhase::Open);
}

TEST_F(WaysOnward, TheSecondClickOfADoubleClickDoesNotCloseTheDialogItOpened)
{
    open();
    QPushButton *devices = button(&card(), QStringLiteral("Paired devices"));
    ASSERT_TRUE(devices);
    const QPoint at = devices->mapTo(screen.get(), devices->rect().center());
    QTest::mouseDClick(screen->windowHandle(), Qt::LeftButton, {}, at);
    drainEvents();
    EXPECT_EQ(app::OverlayDialog::openDialogs(&view()).size(), 1);
}

TEST_F(WaysOnward, TheScreenshotNoticeAndDialogsStayInsideANarrowWindow)
{
    open(QSize(320, 560));
    screen->showSnackBar(QStringLiteral("Screenshot saved to /home/someone/Pictures/Palimo/") + QString(60, 'x') +
                         QStringLiteral(".png"));
    auto *snack = view().findChild<QLabel *>(QStringLiteral("PlmSnackBar"));
    ASSERT_TRUE(snack);
    EXPECT_TRUE(view().rect().contains(snack->geometry()));

    // The pairing card is taller than the window: it scrolls downwards, and
    // only so, since it narrows to the window's width.
    auto *scroll = view().findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);

    for (const char *opener : {"Paired devices", "Connect with USB"}) {
        SCOPED_TRACE(opener);
        QPushButton *b = button(&card(), QString::fromLatin1(opener));
        ASSERT_TRUE(b);
        QMetaObject::invokeMethod(b, &QPushButton::click);
        app::OverlayDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            const auto open = app::OverlayDialog::openDialogs(&view());
            dialog = open.isEmpty() ? nullptr : open.last();
            return dialog != nullptr;
        }));
        drainEvents();
        const QRect panel = dialog->panelArea();
        EXPECT_TRUE(dialog->rect().contains(panel));
        for (auto *action : dialog->findChildren<QPushButton *>()) {
            if (action->isVisible()) {
                EXPECT_TRUE(panel.contains(QRect(action->mapTo(dialog, QPoint(0, 0)), action->size())))
                    << action->property("plmText").toString().toStdString();
            }
        }
        QPushButton *done = button(dialog, QStringLiteral("Done"));
        ASSERT_TRUE(done);
        QMetaObject::invokeMethod(done, &QPushButton::click);
        ASSERT_TRUE(waitUntil([&] { return app::OverlayDialog::openDialogs(&view()).isEmpty(); }));
        ASSERT_TRUE(waitUntil([&] { return screen->dialogPhase() == app::ReceiverScreen::DialogPhase::None; }));
    }
}

TEST_F(WaysOnward, EveryDialogCompletesItsTaskWhenTheWindowClosesWithItOpen)
{
    struct Case {
        const char *dialog;
        std::function<void(app::ReceiverScreen &, std::shared_ptr<app::PairingApprovalRequest>)> open;
    };
    const Case cases[] = {
        {"PairingApprovalDialog",
         [](app::ReceiverScreen &s, std::shared_ptr<app::PairingApprovalRequest> r) { s.showPairingApproval(r); }},
        {"PairedDevicesDialog",
         [](app::ReceiverScreen &s, auto) { app::runDetached(s.showPairingDevices(), "devices"); }},
        {"UsbSetupDialog", [](app::ReceiverScreen &s, auto) { app::runDetached(s.showUsbSetup(), "usb"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dialog);
        open();
        auto request = std::make_shared<app::PairingApprovalRequest>("Pixel 8", "kobalt mirepine sarock tivelum");
        c.open(*screen, request);
        ASSERT_TRUE(dialogNamed(c.dialog));
        std::weak_ptr<app::ReceiverViewState> weak = state;
        std::weak_ptr<app::ReceiverSession> weakSession = state->session().weak_from_this();
        state.reset();
        screen.reset(); // the window closes with the dialog open
        EXPECT_TRUE(waitUntil([&] { return weak.expired() && weakSession.expired(); }, 5s))
            << "the dialog's task keeps the screen state";
        if (std::string(c.dialog) == "PairingApprovalDialog") {
            EXPECT_TRUE(request->isAnswered());
            EXPECT_EQ(request->answer(), false);
        }
        drainEvents();
    }
}

// Connecting over USB is a way onward while no phone is connected; the
// playback bar's menu, with a phone streaming (over the USB tunnel too), does
// not offer it.
TEST_F(WaysOnward, OnlyThePairingCardsMoreMenuOffersTheUsbConnection)
{
    host.pairDevice(kPhoneId, kCredential);
    open();
    const auto entriesOf = [this](QWidget *root) {
        auto *more = root->findChild<app::MoreMenu *>();
        EXPECT_TRUE(more);
        QStringList labels;
        if (!more)
            return labels;
        click(more);
        EXPECT_TRUE(waitUntil([&] { return more->menu()->isVisible(); }));
        for (QAction *action : more->menu()->actions())
            labels << action->property("plmLabel").toString();
        more->menu()->hide();
        EXPECT_TRUE(waitUntil([&] { return !more->menu()->isVisible() && !state->menuOpen(); }));
        return labels;
    };
    EXPECT_TRUE(entriesOf(&card()).contains(QStringLiteral("USB connection")));

    // The phone comes over loopback, which the receiver takes for the USB tunnel; the tunnel is up as well.
    connectPhone();
    host.sendUsbEvent({{"state", "tunnelReady"}, {"message", "USB tunnel ready. Approve screen capture on Android."}});
    ASSERT_TRUE(waitUntil([&] { return state->session().transport() == QLatin1String("usb"); }));
    ASSERT_TRUE(waitUntil([&] { return state->session().usb().state() == QLatin1String("tunnelReady"); }));
    drainEvents();
    const QStringList onTheBar = entriesOf(&screen->playbackBar());
    EXPECT_FALSE(onTheBar.contains(QStringLiteral("USB connection"))) << onTheBar.join(" | ").toStdString();
    EXPECT_TRUE(onTheBar.contains(QStringLiteral("Paired devices"))) << onTheBar.join(" | ").toStdString();

    phone.reset();
    ASSERT_TRUE(waitUntil([&] { return !state->session().connected(); }, 10s));
    drainEvents();
    EXPECT_TRUE(entriesOf(&card()).contains(QStringLiteral("USB connection")));
}
