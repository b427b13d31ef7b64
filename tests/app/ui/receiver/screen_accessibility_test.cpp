#include "app/security/pairing_approval_request.h"
#include "app/ui/pairing/pairing_card.h"
#include "app/ui/receiver/more_menu.h"
#include "app/ui/receiver/playback_bar.h"
#include "app/ui/receiver/receiver_screen.h"
#include "app/ui/receiver/receiver_view.h"
#include "app/ui/theme/plm_theme.h"
#include "tests/support/screen_widget_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <functional>

#include <set>

namespace palimo::app {
namespace {

/// The names assistive tools can read under `root`: every object that is not
/// invisible, depth first. Invisible objects and what they hold are left out.
std::set<QString> readableNames(QAccessibleInterface *root)
{
    std::set<QString> names;
    std::vector<QAccessibleInterface *> open{root};
    while (!open.empty()) {
        QAccessibleInterface *node = open.back();
        open.pop_back();
        if (!node || !node->isValid() || node->state().invisible)
            continue;
        if (const QString name = node->text(QAccessible::Name); !name.isEmpty()) {
            names.insert(name);
            if (qEnvironmentVariableIsSet("PALIMO_DUMP_ACCESSIBLE"))
                qInfo() << name << (node->object() ? node->object()->metaObject()->className() : "-")
                        << (node->object() ? node->object()->objectName() : QString());
        }
        for (int i = 0; i < node->childCount(); ++i)
            open.push_back(node->child(i));
    }
    return names;
}

// Ligatures of the glyphs the screens draw as text: never a name.
const QStringList kGlyphs{
    "usb",       "devices",    "wifi",         "more_vert",           "lock",       "play_arrow",    "stop",
    "volume_up", "volume_off", "photo_camera", "fiber_manual_record", "smartphone", "verified_user", "sync"};

/// The real screen widget, themed with the program's style sheet, over the
/// real state, the fake host and a phone on loopback.
class ScreenAccessibility : public test::ScreenWidgetTest {
protected:
    void startScreen(bool paired) { showScreen(QSize(900, 760), paired); }

    std::set<QString> names() { return readableNames(QAccessible::queryAccessibleInterface(screen.get())); }

    /// Every name of `expected` is readable and no glyph's ligature is.
    void expectReadable(const QStringList &expected)
    {
        const std::set<QString> readable = names();
        QStringList all;
        for (const QString &name : readable)
            all << name;
        for (const QString &name : expected)
            EXPECT_TRUE(readable.count(name))
                << "missing: " << name.toStdString() << "\nreadable: " << all.join(" | ").toStdString();
        for (const QString &glyph : kGlyphs)
            EXPECT_FALSE(readable.count(glyph)) << "a glyph is read as text: " << glyph.toStdString();
    }

    QString addressText() const
    {
        auto *address = screen->findChild<QLabel *>(QStringLiteral("addressText"));
        return address ? address->text() : QString();
    }
};

// A table of screen states and the names that must be readable in each.
TEST_F(ScreenAccessibility, EachScreenStateReadsItsControlsPillsAndTextsInWords)
{
    startScreen(false);
    {
        SCOPED_TRACE("pairing card with the QR code");
        expectReadable({"RECEIVER ONLINE", "qr code", "Connect with USB", "Paired devices", "More controls",
                        "Scan with Palimo on Android", addressText()});
    }
    // The next states need a paired phone: a new screen over the same host.
    screen.reset();
    ScreenStateTest::TearDown();
    startScreen(true);
    const struct {
        const char *state;
        std::function<void()> reach;
        QStringList names;
    } cases[] = {
        {"waiting for a paired phone",
         [] {},
         {"RECEIVER ONLINE", "Waiting for a paired Android device", "Connect with USB", "Pair new", "More controls"}},
        {"a phone streams",
         [&] { connectPhone(); },
         // The phone comes over loopback, which the receiver takes for the USB tunnel.
         {"Play live stream  Space", "Stop local playback  Space", "USB", "Mute Mac audio  M", "Volume",
          "Start recording", "Save screenshot", "More controls"}},
        {"muted: the mute button's name follows its state",
         [&] {
             QTest::keyClick(&screen->view(), Qt::Key_M);
             ASSERT_TRUE(test::waitUntil([&] { return state->session().decoder().muted(); }));
         },
         {"Unmute Mac audio  M"}},
        {"the approval dialog",
         [&] {
             screen->showPairingApproval(std::make_shared<PairingApprovalRequest>(
                 QStringLiteral("Pixel 8"), QStringLiteral("kobalt mirepine sarock tivelum")));
         },
         {"Pixel 8", "kobalt mirepine sarock tivelum", "Approve", "Reject", "Approve Android device?"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        c.reach();
        test::drainEvents();
        expectReadable(c.names);
    }
    EXPECT_FALSE(names().count("Mute Mac audio  M")) << "the mute button kept its old name";
}

// The popup menu is no top-level object of the application: its entries are
// reached through the button that opened it, while it is open.
TEST_F(ScreenAccessibility, TheOpenMoreMenuIsReachableWithItsEntries)
{
    startScreen(false);
    auto *button = screen->findChild<MoreMenu *>();
    ASSERT_NE(button, nullptr);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ButtonMenu);
    EXPECT_TRUE(accessible->state().hasPopup);
    EXPECT_FALSE(accessible->state().expanded);

    button->openMenu();
    ASSERT_TRUE(test::waitUntil([&] { return button->menu()->isVisible(); }));
    EXPECT_TRUE(accessible->state().expanded);
    const std::set<QString> readable = names();
    for (const char *entry : {"Automatic", "Fit", "Stream statistics", "USB connection", "Paired devices"})
        EXPECT_TRUE(readable.count(QString::fromLatin1(entry))) << entry;
    EXPECT_TRUE(std::any_of(readable.begin(), readable.end(),
                            [](const QString &name) { return name.startsWith(QStringLiteral("Full screen")); }));
    button->menu()->close();
}

// A screen reader picks an entry through the entry's own action (AT-SPI's
// DoAction), not with the pointer or a key: the menu closes just as after a
// click, and the choice is carried out once. The entries are plain items, so
// their one action is "Press".
TEST_F(ScreenAccessibility, AnEntryPickedThroughItsAccessibleActionClosesTheMenu)
{
    startScreen(true);
    struct Case {
        const char *where;
        const char *entry;
        std::function<QVariant()> setting;
    };
    const auto showStats = [this] { return QVariant(state->showStats()); };
    const auto displayMode = [this] { return QVariant(state->displayMode()); };
    const auto alwaysOnTop = [this] { return QVariant(state->alwaysOnTop()); };
    const Case cases[] = {
        {"pairing card", "Fill", displayMode},
        {"pairing card", "Stream statistics", showStats},
        {"playback bar", "Always on top", alwaysOnTop},
        {"playback bar", "Fit", displayMode},
    };
    const QString press = QAccessibleActionInterface::pressAction();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.where) + ", " + c.entry);
        if (std::string(c.where) == "playback bar" && !state->session().connected()) {
            connectPhone();
            test::drainEvents();
        }
        QWidget *root = state->session().connected() ? static_cast<QWidget *>(&screen->playbackBar())
                                                     : static_cast<QWidget *>(&screen->pairingCard());
        auto *button = root->findChild<MoreMenu *>();
        ASSERT_NE(button, nullptr);
        button->openMenu();
        ASSERT_TRUE(test::waitUntil([&] { return button->menu()->isVisible(); }));
        ASSERT_TRUE(state->menuOpen());
        QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(button->menu());
        ASSERT_NE(menu, nullptr);
        QAccessibleInterface *entry = nullptr;
        for (int i = 0; i < menu->childCount() && !entry; ++i)
            if (QAccessibleInterface *child = menu->child(i); child->text(QAccessible::Name) == c.entry)
                entry = child;
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->actionInterface(), nullptr);
        const QStringList offered = entry->actionInterface()->actionNames();
        ASSERT_TRUE(offered.contains(press)) << offered.join(", ").toStdString();

        const QVariant before = c.setting();
        const int hostCalls = host.count("mac_system setAlwaysOnTop");
        entry->actionInterface()->doAction(press);
        EXPECT_TRUE(test::waitUntil([&] { return !button->menu()->isVisible(); }, std::chrono::seconds(2)))
            << "the menu stayed open";
        EXPECT_TRUE(test::waitUntil([&] { return c.setting() != before; })) << "the choice was not carried out";
        EXPECT_FALSE(state->menuOpen());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(button)->state().expanded);
        if (std::string(c.entry) == "Always on top") {
            EXPECT_TRUE(test::waitUntil([&] { return host.count("mac_system setAlwaysOnTop") == hostCalls + 1; }));
            test::drainEvents();
            EXPECT_EQ(host.count("mac_system setAlwaysOnTop"), hostCalls + 1) << "the choice was carried out twice";
        }
        // Left open by a fault, the menu must not spoil the next case.
        button->menu()->hide();
        test::drainEvents();
    }
}

} // namespace
} // namespace palimo::app
