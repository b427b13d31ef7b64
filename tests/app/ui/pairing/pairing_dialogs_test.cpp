#include "app/main/detached_task.h"
#include "app/security/pairing_approval_request.h"
#include "app/security/secure_pairing_manager.h"
#include "app/ui/pairing/paired_devices_dialog.h"
#include "app/ui/pairing/pairing_approval_dialog.h"
#include "app/ui/theme/overlay_dialog.h"
#include "app/ui/theme/plm_status_pill.h"
#include "app/ui/theme/plm_theme.h"
#include "app/ui/theme/plm_widget_kit.h"
#include "engine/engine.h"
#include "tests/support/colour_match.h"
#include "tests/support/event_loop.h"
#include "tests/support/log_capture.h"
#include "tests/support/screen_pairing_grab.h"
#include "tests/support/security_await.h"
#include "tests/support/security_fake_secret_store.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace palimo;
using palimo::test::awaitTask;
using palimo::test::waitUntil;

namespace {

QPushButton *buttonLabelled(QWidget *root, const QString &text)
{
    for (auto *b : root->findChildren<QPushButton *>())
        if (b->property("plmText").toString() == text && b->isVisible())
            return b;
    return nullptr;
}

struct Screen : ::testing::Test {
    QWidget screen;
    void SetUp() override
    {
        screen.resize(900, 640);
        // The program's own theme and style sheet, as the shell installs them.
        app::PlmTheme::dark().applyTo(screen);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    }
    app::OverlayDialog *openDialog(const char *name)
    {
        app::OverlayDialog *found = nullptr;
        waitUntil([&] {
            for (auto *d : app::OverlayDialog::openDialogs(&screen))
                if (d->objectName() == QLatin1String(name))
                    found = d;
            return found != nullptr;
        });
        return found;
    }
};

struct ApprovalCase {
    QString button;
    bool approved;
};

class ApprovalDialog : public Screen, public ::testing::WithParamInterface<ApprovalCase> {};

} // namespace

TEST_P(ApprovalDialog, ShowsTheNameAndWordsAndAnswersWithTheButtonPressed)
{
    auto request = std::make_shared<app::PairingApprovalRequest>("Pixel 8", "kobalt mirepine sarock tivelum");
    bool done = false;
    app::runDetached(
        [](QPointer<QWidget> s, std::shared_ptr<app::PairingApprovalRequest> r, bool &d) -> QCoro::Task<> {
            co_await app::showPairingApproval(s, r);
            d = true;
        }(&screen, request, done),
        "approval");
    app::OverlayDialog *dialog = openDialog("PairingApprovalDialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<app::PlmStatusPill *>("deviceNamePill")->label(), "Pixel 8");
    auto *words = dialog->findChild<QLabel *>("safetyWords");
    EXPECT_EQ(words->text(), "kobalt mirepine sarock tivelum");
    EXPECT_TRUE(words->textInteractionFlags() & Qt::TextSelectableByMouse);
    if (GetParam().approved)
        test::saveScreen(test::grabWidget(&screen, Qt::black), "approval_dialog");

    // Neither Escape nor a click beside the dialog closes it.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    test::drainEvents();
    EXPECT_FALSE(request->isAnswered());
    EXPECT_TRUE(dialog->isVisible());

    QPushButton *button = buttonLabelled(dialog, GetParam().button);
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(request->answer(), GetParam().approved);
    EXPECT_TRUE(app::OverlayDialog::openDialogs(&screen).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Buttons, ApprovalDialog,
                         ::testing::Values(ApprovalCase{"Approve", true}, ApprovalCase{"Reject", false}));

TEST(ApprovalDialogGone, ARequestForAScreenThatIsGoneIsRejectedWithoutADialog)
{
    auto request = std::make_shared<app::PairingApprovalRequest>("Android device", "a b c d");
    awaitTask(app::showPairingApproval(QPointer<QWidget>(), request));
    EXPECT_EQ(request->answer(), false);
}

TEST_F(Screen, ARequestThatEndsUnansweredClosesItsDialogAndIsToldOnce)
{
    struct Case {
        const char *name;
        void (app::PairingApprovalRequest::*end)();
        bool endsBeforeTheDialogOpens;
        QString told;
    };
    const Case cases[] = {
        {"time-out", &app::PairingApprovalRequest::timeOut, false, "The pairing request from Pixel timed out"},
        {"phone gone", &app::PairingApprovalRequest::withdraw, false,
         "Pixel disconnected before its pairing was approved"},
        {"phone gone on the way", &app::PairingApprovalRequest::withdraw, true,
         "Pixel disconnected before its pairing was approved"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto request = std::make_shared<app::PairingApprovalRequest>("Pixel", "a b c d");
        QStringList told;
        bool done = false;
        if (c.endsBeforeTheDialogOpens)
            (request.get()->*c.end)();
        app::runDetached(
            [](QPointer<QWidget> s, std::shared_ptr<app::PairingApprovalRequest> r, QStringList &t,
               bool &d) -> QCoro::Task<> {
                co_await app::showPairingApproval(s, r, [&t](const QString &text) { t << text; });
                d = true;
            }(&screen, request, told, done),
            "approval");
        if (!c.endsBeforeTheDialogOpens) {
            ASSERT_TRUE(openDialog("PairingApprovalDialog"));
            EXPECT_TRUE(told.isEmpty());
            (request.get()->*c.end)(); // what the pairing manager does after 120 s, or the receiver when the phone goes
        }
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_TRUE(app::OverlayDialog::openDialogs(&screen).isEmpty());
        EXPECT_EQ(request->answer(), false);
        EXPECT_EQ(told, QStringList{c.told});
    }
}

TEST_F(Screen, AnAnsweredRequestTellsNothing)
{
    auto request = std::make_shared<app::PairingApprovalRequest>("Pixel", "a b c d");
    QStringList told;
    app::runDetached(app::showPairingApproval(&screen, request, [&told](const QString &text) { told << text; }),
                     "approval");
    app::OverlayDialog *dialog = openDialog("PairingApprovalDialog");
    ASSERT_TRUE(dialog);
    QTest::mouseClick(buttonLabelled(dialog, "Reject"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return request->isAnswered(); }));
    EXPECT_TRUE(app::OverlayDialog::openDialogs(&screen).isEmpty());
    // A late end of its time changes nothing either.
    request->timeOut();
    test::drainEvents();
    EXPECT_EQ(request->answer(), false);
    EXPECT_EQ(request->ending(), app::PairingApprovalRequest::Ending::answered);
    EXPECT_TRUE(told.isEmpty());
}

TEST_F(Screen, SeveralRequestsOpenSeveralDialogsEachAnsweringItsOwn)
{
    auto first = std::make_shared<app::PairingApprovalRequest>("First", "a b c d");
    auto second = std::make_shared<app::PairingApprovalRequest>("Second", "e f g h");
    app::runDetached(app::showPairingApproval(&screen, first), "approval");
    app::runDetached(app::showPairingApproval(&screen, second), "approval");
    ASSERT_TRUE(waitUntil([&] { return app::OverlayDialog::openDialogs(&screen).size() == 2; }));
    app::OverlayDialog *top = app::OverlayDialog::openDialogs(&screen).last();
    EXPECT_EQ(top->findChild<app::PlmStatusPill *>("deviceNamePill")->label(), "Second");
    QTest::mouseClick(buttonLabelled(top, "Reject"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return second->isAnswered(); }));
    EXPECT_FALSE(first->isAnswered());
    QTest::mouseClick(buttonLabelled(app::OverlayDialog::openDialogs(&screen).last(), "Approve"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return first->isAnswered(); }));
    EXPECT_EQ(first->answer(), true);
    EXPECT_EQ(second->answer(), false);
}

namespace {

struct PairedDevices : Screen {
    engine::Engine engine;
    test::FakeSecretStore store{engine.hostMessenger()};
    std::unique_ptr<app::SecurePairingManager> pairing;
    bool shown = true;
    int qrShown = 0;
    bool closed = false;

    void SetUp() override
    {
        Screen::SetUp();
        store.preloadIdentity();
        pairing = std::make_unique<app::SecurePairingManager>(engine.appMessenger());
        awaitTask(pairing->initialize());
        awaitTask(pairing->pair("pixel-8-a1"));
        awaitTask(pairing->pair("galaxy-s24-b2"));
    }

    app::OverlayDialog *open()
    {
        closed = false;
        app::PairedDevicesHooks hooks{[this] { return shown; }, [this] { ++qrShown; }};
        app::runDetached(
            [](QPointer<QWidget> s, app::SecurePairingManager &p, app::PairedDevicesHooks h, bool &c) -> QCoro::Task<> {
                co_await app::showPairingDevices(s, p, h);
                c = true;
            }(&screen, *pairing, hooks, closed),
            "devices");
        return openDialog("PairedDevicesDialog");
    }

    QStringList tiles(QWidget *dialog)
    {
        QStringList ids;
        for (auto *tile : dialog->findChildren<QFrame *>("deviceTile"))
            if (tile->isVisible())
                ids.append(tile->property("deviceId").toString());
        return ids;
    }

    QPushButton *forgetButton(QWidget *dialog, const QString &id)
    {
        for (auto *tile : dialog->findChildren<QFrame *>("deviceTile"))
            if (tile->property("deviceId") == id && tile->isVisible())
                return tile->findChild<QPushButton *>("forgetDevice");
        return nullptr;
    }
};

} // namespace

TEST_F(PairedDevices, ListsThePairedIdsInOrderAgainOnReopening)
{
    app::OverlayDialog *dialog = open();
    ASSERT_TRUE(dialog);
    test::drainEvents();
    EXPECT_EQ(tiles(dialog), (QStringList{"pixel-8-a1", "galaxy-s24-b2"}));
    EXPECT_EQ(forgetButton(dialog, "pixel-8-a1")->toolTip(), "Forget device");
    test::saveScreen(test::grabWidget(&screen, Qt::black), "paired_devices_dialog");
    QTest::mouseClick(buttonLabelled(dialog, "Done"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(qrShown, 0);

    dialog = open();
    test::drainEvents();
    EXPECT_EQ(tiles(dialog), (QStringList{"pixel-8-a1", "galaxy-s24-b2"}));
    // A click beside the dialog closes it like "Done".
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(waitUntil([&] { return closed; }));
}

TEST_F(PairedDevices, ForgettingRemovesTheCredentialAndShowsANewQrCode)
{
    app::OverlayDialog *dialog = open();
    ASSERT_TRUE(dialog);
    test::drainEvents();
    const QString tokenBefore = *pairing->pairingToken();

    QTest::mouseClick(forgetButton(dialog, "pixel-8-a1"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qrShown == 1; }));
    test::drainEvents();
    EXPECT_EQ(tiles(dialog), QStringList{"galaxy-s24-b2"});
    EXPECT_FALSE(pairing->credentialFor("pixel-8-a1"));
    EXPECT_EQ(store.secrets.at("paired_devices").find("pixel-8-a1"), std::string::npos);
    EXPECT_NE(*pairing->pairingToken(), tokenBefore);
    EXPECT_TRUE(dialog->isVisible());

    QTest::mouseClick(forgetButton(dialog, "galaxy-s24-b2"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qrShown == 2; }));
    test::drainEvents();
    EXPECT_TRUE(tiles(dialog).isEmpty());
    bool emptyText = false;
    for (auto *l : dialog->findChildren<QLabel *>("noDevicesText"))
        emptyText = emptyText || (l->isVisible() && l->text() == "No Android devices are paired.");
    EXPECT_TRUE(emptyText);
}

namespace {
// The horizontal middle of what is drawn in `colour` within the rows of
// `widget`, in the picture `image` of `root`: the span from the leftmost to
// the rightmost such pixel. None when nothing is.
std::optional<double> inkMiddle(const QImage &image, QWidget *root, QWidget *widget, const QColor &colour)
{
    const QRect rows(widget->mapTo(root, QPoint(0, 0)), widget->size());
    int left = image.width(), right = -1;
    for (int y = std::max(rows.top(), 0); y <= std::min(rows.bottom(), image.height() - 1); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (test::closeTo(image.pixelColor(x, y), colour, 24)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    if (right < left)
        return std::nullopt;
    return (left + right) / 2.0;
}
} // namespace

TEST_F(PairedDevices, AfterTheLastForgetTheEmptyStatesIconStandsCentredOverItsText)
{
    app::OverlayDialog *dialog = open();
    ASSERT_TRUE(dialog);
    test::drainEvents();
    for (const char *id : {"pixel-8-a1", "galaxy-s24-b2"}) {
        const int before = qrShown;
        QTest::mouseClick(forgetButton(dialog, id), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return qrShown == before + 1; })) << id;
    }
    test::drainEvents();
    QLabel *text = nullptr;
    for (auto *l : dialog->findChildren<QLabel *>("noDevicesText"))
        if (l->isVisible())
            text = l;
    QWidget *icon = nullptr;
    for (auto *w : dialog->findChildren<QWidget *>())
        if (w->property("plmIcon").toString() == "phonelink_erase" && w->isVisible())
            icon = w;
    ASSERT_TRUE(text && icon);

    const QImage picture = test::grabWidget(&screen, Qt::black);
    test::saveScreen(picture, "paired_devices_empty");
    const auto iconMiddle = inkMiddle(picture, &screen, icon, app::kit::kGrey);
    const auto textMiddle = inkMiddle(picture, &screen, text, app::kit::kGrey);
    ASSERT_TRUE(iconMiddle && textMiddle);
    EXPECT_NEAR(*iconMiddle, *textMiddle, 2.0)
        << "the icon is drawn at " << *iconMiddle << ", the text centred at " << *textMiddle;
}

TEST_F(PairedDevices, AFailedForgetLeavesTheListAndTheTokenAlone)
{
    app::OverlayDialog *dialog = open();
    ASSERT_TRUE(dialog);
    test::drainEvents();
    store.failingWrites.insert("paired_devices");
    const QString tokenBefore = *pairing->pairingToken();
    test::LogCapture log;
    QTest::mouseClick(forgetButton(dialog, "pixel-8-a1"), Qt::LeftButton);
    // The forget ends with the store's refusal, logged; what follows it has run.
    ASSERT_TRUE(waitUntil([&] { return log.countStartingWith(QStringLiteral("Forget device: ")) == 1; }))
        << log.lines().join('\n').toStdString();
    test::drainEvents();
    EXPECT_EQ(tiles(dialog), (QStringList{"pixel-8-a1", "galaxy-s24-b2"}));
    EXPECT_EQ(*pairing->pairingToken(), tokenBefore);
    EXPECT_EQ(qrShown, 0);
}

TEST_F(PairedDevices, PairNewDeviceRotatesTheTokenShowsTheQrAndCloses)
{
    app::OverlayDialog *dialog = open();
    ASSERT_TRUE(dialog);
    const QString tokenBefore = *pairing->pairingToken();
    QTest::mouseClick(buttonLabelled(dialog, "Pair New Device"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_NE(*pairing->pairingToken(), tokenBefore);
    EXPECT_EQ(qrShown, 1);
}
