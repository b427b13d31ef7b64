#include "app/main/detached_task.h"
#include "app/security/pairing_approval_request.h"
#include "app/ui/pairing/pairing_approval_dialog.h"
#include "app/ui/pairing/pairing_card.h"
#include "app/ui/pairing/qr_code_view.h"
#include "app/ui/receiver/glass_notice.h"
#include "app/ui/receiver/more_menu.h"
#include "app/ui/receiver/playback_bar.h"
#include "app/ui/receiver/receiver_view.h"
#include "app/ui/receiver/recording_pill.h"
#include "app/ui/theme/overlay_dialog.h"
#include "app/ui/theme/plm_app_mark.h"
#include "app/ui/theme/plm_glass_card.h"
#include "app/ui/theme/plm_status_pill.h"
#include "app/ui/theme/plm_theme.h"
#include "tests/support/event_loop.h"
#include "tests/support/icon_glyphs.h"
#include "tests/support/screen_pairing_grab.h"
#include "tests/support/screen_widget_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace palimo;
using palimo::test::waitUntil;

namespace {

/// A window with the program's own theme and style sheet, as the shell installs them.
struct ThemedWindow : ::testing::Test {
    QWidget window;

    void show(int width, int height)
    {
        app::PlmTheme::dark().applyTo(window);
        window.setMinimumSize(0, 0);
        window.resize(width, height);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        test::drainEvents();
    }

    /// `widget` in the window's coordinates.
    QRect inWindow(const QWidget *widget) const { return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()); }
};

struct BarWindow : ThemedWindow {
    app::PlaybackBar *bar = nullptr;

    void open(int width)
    {
        bar = new app::PlaybackBar(/*reduceMotion=*/true, &window);
        bar->setMoreMenuButton(new app::MoreMenu([] { return app::MoreMenuModel{}; }));
        app::PlaybackBarModel model;
        model.playing = true;
        model.volume = 0.73;
        model.hasFrame = true;
        model.transport = QStringLiteral("usb");
        bar->setModel(model);
        bar->show();
        show(width, 760);
        ASSERT_TRUE(waitUntil([&] { return bar->isVisible() && bar->width() > 0; }));
    }

    /// The bar's controls, left to right, by name.
    std::vector<std::pair<const char *, QWidget *>> controls() const
    {
        return {{"play", bar->playButton()},
                {"stop", bar->stopButton()},
                {"transport", bar->transportPill()},
                {"mute", bar->muteButton()},
                {"volume", bar->volumeSlider()},
                {"volume figure", bar->volumeFigureLabel()},
                {"record", bar->recordButton()},
                {"screenshot", bar->screenshotButton()},
                {"more", bar->findChild<QPushButton *>(QStringLiteral("moreMenuButton"))}};
    }
};

/// The real screen after a phone that was recording has gone: the pairing card
/// under the reconnect notice and the recording pill, the way a user meets it
/// once the window has taken the size a phone's picture gave it.
struct CardWindow : test::ScreenWidgetTest {
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(showScreen(QSize(1280, 800)));
        connectPhone();
        host.sendRecorderEvent({{"event", "recording"}});
        ASSERT_TRUE(waitUntil([&] { return view().recordingPill().isVisible(); }));
        phone.reset();
        ASSERT_TRUE(waitUntil([&] { return !state->session().connected() && view().reconnectOverlay().isVisible(); }));
        ASSERT_TRUE(waitUntil([&] { return view().content() == app::ReceiverContent::PairingCard; }));
    }

    app::ReceiverView &view() { return screen->view(); }
    app::PairingCard &card() { return screen->pairingCard(); }
    QScrollArea &scroll() { return *view().findChild<QScrollArea *>(); }

    void resizeTo(QSize size)
    {
        screen->resize(size);
        ASSERT_TRUE(waitUntil([&] { return view().size() == size && card().isVisible(); }));
        test::drainEvents();
    }

    QRect inWindow(const QWidget *widget) const
    {
        return QRect(widget->mapTo(screen.get(), QPoint(0, 0)), widget->size());
    }

    /// What the user reads and clicks on the card, each with a name: its
    /// texts, buttons, pill, app mark, QR tile and address box.
    std::vector<std::pair<QString, QWidget *>> cardControls()
    {
        std::vector<std::pair<QString, QWidget *>> found;
        for (QWidget *widget : card().findChildren<QWidget *>()) {
            if (!widget->isVisible())
                continue;
            if (auto *label = qobject_cast<QLabel *>(widget))
                found.emplace_back(QStringLiteral("text \"%1\"").arg(label->text()), widget);
            else if (auto *button = qobject_cast<QAbstractButton *>(widget))
                found.emplace_back(
                    QStringLiteral("button %1%2").arg(button->property("plmText").toString(), button->objectName()),
                    widget);
            else if (qobject_cast<app::PlmStatusPill *>(widget) || qobject_cast<app::PlmAppMark *>(widget) ||
                     widget->objectName() == QLatin1String("qrTile") ||
                     widget->objectName() == QLatin1String("addressBox"))
                found.emplace_back(widget->metaObject()->className() + QStringLiteral(" ") + widget->objectName(),
                                   widget);
        }
        return found;
    }
};

/// Whether `label` shows its whole text in its own box: a wrapped text in the
/// height it needs at its width, a single line in its width.
bool wholeText(const QLabel *label)
{
    if (label->text().isEmpty() || label->property("plmIcon").isValid() ||
        label->objectName() == QLatin1String("buttonIcon"))
        return true;
    const QRect box = label->contentsRect();
    if (label->wordWrap())
        return label->heightForWidth(label->width()) <= label->height();
    return label->fontMetrics().horizontalAdvance(label->text()) <= box.width();
}

} // namespace

// The window a phone's picture left behind, the default one and a landscape
// one: the card takes the window's width without a sideways scroll, every
// text and control whole inside it, and neither the reconnect notice nor the
// recording pill lies over anything of the card. Where the window has the
// height, nothing scrolls at all; the QR code, when shown, reads from a grab
// of the window as it is.
TEST_F(CardWindow, ThePairingCardFitsTheWindowsWidthAndNothingCoversIt)
{
    struct Case {
        QSize size;
        bool scrollsNot; // the whole card shows without any scrolling
        bool wholeQr;    // the QR code keeps its full size
    };
    const Case cases[] = {
        {{320, 640}, false, false}, // the window's narrowest
        {{450, 1000}, true, true},  // a portrait phone's window after auto-resize
        {{900, 700}, true, false},
        {{1280, 800}, true, true}, // the default
    };
    for (const bool qr : {false, true}) {
        if (qr) {
            QPushButton *pairNew = nullptr;
            for (auto *b : card().findChildren<QPushButton *>())
                if (b->property("plmText").toString() == QLatin1String("Pair new"))
                    pairNew = b;
            ASSERT_TRUE(pairNew);
            QMetaObject::invokeMethod(pairNew, &QPushButton::click);
            ASSERT_TRUE(waitUntil([&] { return card().qrCode()->isVisible(); }));
        }
        for (const Case &c : cases) {
            const QString name = QStringLiteral("pairing_card_%1x%2_%3")
                                     .arg(c.size.width())
                                     .arg(c.size.height())
                                     .arg(qr ? QStringLiteral("qr") : QStringLiteral("waiting"));
            SCOPED_TRACE(name.toStdString());
            ASSERT_NO_FATAL_FAILURE(resizeTo(c.size));
            const QImage picture = test::grabWindow(*screen);
            test::saveScreen(picture, name);

            EXPECT_FALSE(scroll().horizontalScrollBar()->isVisible());
            EXPECT_EQ(scroll().horizontalScrollBar()->maximum(), 0);
            if (c.scrollsNot) {
                EXPECT_FALSE(scroll().verticalScrollBar()->isVisible());
                EXPECT_EQ(scroll().verticalScrollBar()->maximum(), 0);
            }
            // What of the card the window shows: the scroll area's view.
            const QRect shown =
                QRect(scroll().viewport()->mapTo(screen.get(), QPoint(0, 0)), scroll().viewport()->size())
                    .intersected(screen->rect());
            const auto &notice = static_cast<const app::GlassNotice &>(view().reconnectOverlay());
            const QRect noticeBox =
                QRect(notice.mapTo(screen.get(), notice.boxRect().topLeft()), notice.boxRect().size());
            const QRect pill = inWindow(&view().recordingPill());
            ASSERT_TRUE(notice.isVisible());
            ASSERT_TRUE(view().recordingPill().isVisible());
            EXPECT_TRUE(screen->rect().contains(noticeBox)) << "the reconnect notice is cut";
            EXPECT_TRUE(screen->rect().contains(pill)) << "the recording pill is cut";
            // The card's own box, as far as the window shows it, lies clear of both.
            const auto *glass = card().findChild<app::PlmGlassCard *>();
            ASSERT_TRUE(glass);
            const QRect box = QRect(glass->mapTo(screen.get(), glass->boxRect().topLeft()), glass->boxRect().size())
                                  .intersected(shown);
            EXPECT_FALSE(box.intersects(noticeBox)) << "the reconnect notice covers the card";
            EXPECT_FALSE(box.intersects(pill)) << "the recording pill covers the card";
            const auto controls = cardControls();
            ASSERT_GE(controls.size(), 10u);
            for (const auto &[what, control] : controls) {
                const QRect r = inWindow(control);
                const std::string at = what.toStdString() + " at " + std::to_string(r.x()) + "," +
                                       std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
                                       std::to_string(r.height());
                EXPECT_TRUE(r.left() >= shown.left() && r.right() <= shown.right()) << at << " is cut at a side";
                if (c.scrollsNot) {
                    EXPECT_TRUE(shown.contains(r)) << at << " is outside the window";
                }
                if (auto *label = qobject_cast<QLabel *>(control)) {
                    EXPECT_TRUE(wholeText(label)) << at << " does not show its whole text";
                }
                if (auto *statusPill = qobject_cast<app::PlmStatusPill *>(control)) {
                    EXPECT_EQ(statusPill->shownLabel(), statusPill->label()) << at;
                }
                const QRect visible = r.intersected(shown);
                EXPECT_FALSE(visible.intersects(noticeBox)) << at << " lies under the reconnect notice";
                EXPECT_FALSE(visible.intersects(pill)) << at << " lies under the recording pill";
            }
            if (qr) {
                // Smaller only where the window lacks the room, and never past readable.
                const int side = card().qrCode()->side();
                EXPECT_EQ(side == app::QrCodeView::kSide, c.wholeQr) << side;
                EXPECT_GE(side, app::QrCodeView::kSmallestSide);
                EXPECT_EQ(test::decodeQrCodes(picture), QStringList{card().qrCode()->data()});
            }
        }
    }
}

TEST_F(BarWindow, EveryControlIsWholeInsideTheWindowAndOverlapsNoOtherAtEveryWidth)
{
    struct Case {
        int width;
        const char *picture; // nullptr: no picture
        bool oneLine;
    };
    const Case cases[] = {
        {320, "playback_bar_320", false}, // the window's minimum
        {360, nullptr, false},
        {412, nullptr, false},
        {460, "playback_bar_portrait", false}, // a 20:9 phone's window after auto-resize
        {490, nullptr, false},
        {640, nullptr, true},
        {1000, "playback_bar_wide", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        open(c.width);
        const QRect windowRect = window.rect();
        const auto all = controls();
        for (const auto &[name, control] : all) {
            ASSERT_TRUE(control) << name;
            EXPECT_TRUE(control->isVisible()) << name;
            const QRect r = inWindow(control);
            EXPECT_TRUE(windowRect.contains(r))
                << name << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            EXPECT_TRUE(inWindow(bar).contains(r)) << name << " is outside the bar's card";
            EXPECT_GE(r.width(), std::min(control->sizeHint().width(), 64)) << name << " is squeezed";
        }
        for (size_t i = 0; i < all.size(); ++i)
            for (size_t j = i + 1; j < all.size(); ++j)
                EXPECT_FALSE(inWindow(all[i].second).intersects(inWindow(all[j].second)))
                    << all[i].first << " overlaps " << all[j].first;
        // Buttons keep their 48-point size; the slider is the one that narrows.
        EXPECT_EQ(bar->muteButton()->size(), QSize(48, 48));
        const int rowHeight = bar->muteButton()->height();
        const bool oneLine = inWindow(bar->playButton()).top() == inWindow(bar->screenshotButton()).top();
        EXPECT_EQ(oneLine, c.oneLine) << "row height " << rowHeight;
        EXPECT_TRUE(test::iconButtonsWithCutGlyphs(window).isEmpty())
            << test::iconButtonsWithCutGlyphs(window).join(QStringLiteral("; ")).toStdString();
        if (c.picture)
            test::saveScreen(test::grabWindow(window), QString::fromLatin1(c.picture));
        delete bar;
        bar = nullptr;
    }
}

TEST_F(BarWindow, EveryIconGlyphIsWholeInsideItsButtonUnderTheProgramsStyleSheet)
{
    open(1000);
    struct Case {
        const char *name;
        app::PlaybackBarModel model;
    };
    app::PlaybackBarModel muted;
    muted.muted = true;
    app::PlaybackBarModel recording;
    recording.recording = true;
    recording.playing = true;
    recording.hasFrame = true;
    for (const Case &c : {Case{"unmuted, stopped", {}}, Case{"muted", muted}, Case{"recording", recording}}) {
        SCOPED_TRACE(c.name);
        bar->setModel(c.model);
        test::drainEvents();
        EXPECT_EQ(test::shownIconButtons(*bar), 6);
        const QStringList cut = test::iconButtonsWithCutGlyphs(*bar);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("; ")).toStdString();
    }
    // Muted and unmuted must not look alike.
    bar->setModel({});
    const QImage unmuted = bar->muteButton()->grab().toImage();
    bar->setModel(muted);
    EXPECT_NE(bar->muteButton()->grab().toImage(), unmuted);
}

TEST_F(ThemedWindow, ALongPhoneNameLeavesTheApprovalDialogInsideANarrowWindow)
{
    show(320, 640);
    const QString name = QString(200, QLatin1Char('N')).replace(0, 9, QStringLiteral("Pixel 8 —"));
    auto request = std::make_shared<app::PairingApprovalRequest>(name, "kobalt mirepine sarock tivelum");
    app::runDetached(app::showPairingApproval(&window, request), "approval");
    app::OverlayDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto open = app::OverlayDialog::openDialogs(&window);
        dialog = open.isEmpty() ? nullptr : open.last();
        return dialog != nullptr;
    }));
    test::drainEvents();
    const QRect panel = dialog->panelArea().translated(dialog->mapTo(&window, QPoint(0, 0)));
    EXPECT_TRUE(window.rect().contains(panel));
    auto *pill = dialog->findChild<app::PlmStatusPill *>(QStringLiteral("deviceNamePill"));
    EXPECT_TRUE(panel.contains(inWindow(pill)));
    EXPECT_NE(pill->shownLabel(), name);
    EXPECT_EQ(pill->toolTip(), name);
    for (const char *text : {"Approve", "Reject"}) {
        QPushButton *button = nullptr;
        for (auto *b : dialog->findChildren<QPushButton *>())
            if (b->property("plmText").toString() == QLatin1String(text))
                button = b;
        ASSERT_TRUE(button) << text;
        EXPECT_TRUE(panel.contains(inWindow(button))) << text;
    }
    test::saveScreen(test::grabWindow(window), QStringLiteral("approval_dialog_320_long_name"));
    for (auto *b : dialog->findChildren<QPushButton *>())
        if (b->property("plmText").toString() == QLatin1String("Approve"))
            QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return request->isAnswered(); }));
    EXPECT_EQ(request->answer(), true);
}
