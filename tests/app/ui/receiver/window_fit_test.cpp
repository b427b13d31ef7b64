#include "app/main/detached_task.h"
#include "app/security/pairing_approval_request.h"
#include "app/ui/pairing/overlay_dialog.h"
#include "app/ui/pairing/pairing_approval_dialog.h"
#include "app/ui/receiver/more_menu.h"
#include "app/ui/receiver/playback_bar.h"
#include "app/ui/theme/plm_status_pill.h"
#include "app/ui/theme/plm_theme.h"
#include "tests/support/event_loop.h"
#include "tests/support/icon_glyphs.h"
#include "tests/support/screen_pairing_grab.h"

#include <QLabel>
#include <QPushButton>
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

} // namespace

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
            test::saveScreen(test::grabWindow(&window), QString::fromLatin1(c.picture));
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
    test::saveScreen(test::grabWindow(&window), QStringLiteral("approval_dialog_320_long_name"));
    for (auto *b : dialog->findChildren<QPushButton *>())
        if (b->property("plmText").toString() == QLatin1String("Approve"))
            QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return request->isAnswered(); }));
    EXPECT_EQ(request->answer(), true);
}
