#include "engine/channel_names.h"
#include "engine/engine.h"
#include "runner/system/mac_system_plugin.h"
#include "tests/support/channel_call.h"
#include "tests/support/event_loop.h"
#include "tests/support/settings_write_lock.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

using namespace palimo;
using engine::MethodResult;
using engine::Value;
using engine::ValueMap;
using test::callAndWait;

namespace {

struct SystemChannel : ::testing::Test {
    engine::Engine engine;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::shared_ptr<runner::MacSystemPlugin> plugin;
    engine::MethodChannel app{engine.appMessenger(), engine::channels::kSystem};

    void SetUp() override
    {
        window->setGeometry(100, 100, 1280, 800);
        plugin = runner::MacSystemPlugin::registerWith(engine.registrarFor("MacSystemPlugin"), window.get());
    }

    QString title(int tag) const { return plugin->itemWithTag(tag)->text(); }
};

} // namespace

TEST_F(SystemChannel, StatusMenuHasTheSevenItemsInOrder)
{
    const auto items = plugin->menu()->actions();
    ASSERT_EQ(items.size(), 7);
    const char *titles[] = {"Waiting for Android", "", "Stop Playback", "Mute", "", "Show Palimo", "Quit Palimo"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(items[i]->isSeparator(), titles[i][0] == '\0') << i;
        if (!items[i]->isSeparator()) {
            EXPECT_EQ(items[i]->text(), QString::fromUtf8(titles[i])) << i;
        }
    }
    EXPECT_EQ(items[0], plugin->itemWithTag(100));
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_EQ(items[2], plugin->itemWithTag(101));
    EXPECT_EQ(items[3], plugin->itemWithTag(102));
    EXPECT_EQ(items[6]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(plugin->statusItem()->contextMenu(), plugin->menu());
}

TEST_F(SystemChannel, MenuMethodsTakeTheirDefaultsForBadArguments)
{
    struct Case {
        const char *method;
        Value argument;
        int tag;
        const char *title;
    };
    const Case cases[] = {
        {"setMenuPlayback", false, 101, "Play"},
        {"setMenuPlayback", "text", 101, "Stop Playback"},
        {"setMenuPlayback", Value(), 101, "Stop Playback"},
        {"setMenuMuted", true, 102, "Unmute"},
        {"setMenuMuted", "text", 102, "Mute"},
        {"setMenuMuted", std::int64_t{1}, 102, "Mute"},
        {"setMenuStatus", "Android connected", 100, "Android connected"},
        {"setMenuStatus", Value(), 100, "Waiting for Android"},
        {"setMenuStatus", ValueMap{{"a", 1}}, 100, "Waiting for Android"},
    };
    for (const auto &c : cases) {
        MethodResult r = callAndWait(app, c.method, c.argument);
        EXPECT_TRUE(r.isSuccess()) << c.method;
        EXPECT_TRUE(r.value.isNull()) << c.method;
        EXPECT_EQ(title(c.tag), QString::fromUtf8(c.title)) << c.method << " " << c.argument.debugString();
    }
}

TEST_F(SystemChannel, UnknownMethodsAreNotImplemented)
{
    EXPECT_TRUE(callAndWait(app, "launchRockets").isNotImplemented());
    EXPECT_TRUE(callAndWait(app, "GetSecret", "x").isNotImplemented());
}

TEST_F(SystemChannel, AlwaysOnTopOnlyForABareTrue)
{
    const Value arguments[] = {true, Value(), "true", std::int64_t{1}};
    const bool expected[] = {true, false, false, false};
    for (int i = 0; i < 4; ++i) {
        callAndWait(app, "setAlwaysOnTop", true);
        callAndWait(app, "setAlwaysOnTop", arguments[i]);
        EXPECT_EQ(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint), expected[i]) << i;
    }
}

TEST_F(SystemChannel, MenuItemsCallAppWithoutChangingTheirTitles)
{
    engine::MethodChannel appHandler(engine.appMessenger(), engine::channels::kSystem);
    std::vector<std::string> actions;
    appHandler.setMethodCallHandler([&](const engine::MethodCall &call, engine::MethodReply reply) {
        if (call.method == "menuAction" && call.arguments.isString())
            actions.push_back(call.arguments.asString());
        reply.success();
    });
    plugin->itemWithTag(101)->trigger();
    plugin->itemWithTag(102)->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return actions.size() == 2; }));
    EXPECT_EQ(actions, (std::vector<std::string>{"togglePlayback", "toggleMute"}));
    EXPECT_EQ(title(101), "Stop Playback");
    EXPECT_EQ(title(102), "Mute");
}

TEST_F(SystemChannel, ResizeIgnoresBadSizesAndRepliesNil)
{
    window->show();
    const QRect before = window->geometry();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Value arguments[] = {
        ValueMap{{"width", 0}, {"height", 1080}},
        ValueMap{{"width", 1920}, {"height", -5.0}},
        ValueMap{{"width", nan}, {"height", 1080}},
        ValueMap{{"width", "1920"}, {"height", 1080}},
        ValueMap{{"height", 1080}},
        Value("1920x1080"),
        Value(),
    };
    for (const auto &argument : arguments) {
        MethodResult r = callAndWait(app, "resizeToAspectRatio", argument);
        EXPECT_TRUE(r.isSuccess() && r.value.isNull()) << argument.debugString();
        // The reply comes before any resize starts, so no animation means none follows.
        EXPECT_TRUE(window->findChildren<QPropertyAnimation *>().isEmpty()) << argument.debugString();
    }
    EXPECT_EQ(window->geometry(), before);
}

TEST_F(SystemChannel, ResizeAnimatesTheWindowToTheVideoRatio)
{
    window->show();
    ASSERT_TRUE(test::waitUntil([&] { return window->isVisible(); }));
    window->setGeometry(100, 100, 640, 400);
    ASSERT_TRUE(test::waitUntil([&] { return window->geometry().size() == QSize(640, 400); }));
    const QRect outer = window->frameGeometry();
    MethodResult r = callAndWait(app, "resizeToAspectRatio", ValueMap{{"width", 1920}, {"height", 1080}});
    EXPECT_TRUE(r.isSuccess());
    auto *animation = window->findChild<QPropertyAnimation *>();
    ASSERT_NE(animation, nullptr);
    QPointer<QPropertyAnimation> running(animation);
    EXPECT_EQ(animation->duration(), 250);
    ASSERT_TRUE(test::waitUntil([&] { return running.isNull(); })) << "the animation never ended";
    const QRect visible = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    const double area = static_cast<double>(outer.width()) * outer.height();
    EXPECT_NEAR(static_cast<double>(frame.width()) / frame.height(), 1920.0 / 1080.0, 0.01);
    EXPECT_NEAR(static_cast<double>(frame.width()) * frame.height(), area, area * 0.01);
    EXPECT_NEAR(frame.center().x(), visible.center().x(), 2);
    EXPECT_NEAR(frame.center().y(), visible.center().y(), 2);
}

TEST_F(SystemChannel, ResizeDoesNothingInFullScreen)
{
    window->show();
    callAndWait(app, "toggleFullScreen");
    ASSERT_TRUE(test::waitUntil([&] { return window->isFullScreen(); }));
    const QRect before = window->geometry();
    EXPECT_TRUE(callAndWait(app, "resizeToAspectRatio", ValueMap{{"width", 1080}, {"height", 1920}}).isSuccess());
    EXPECT_TRUE(window->findChildren<QPropertyAnimation *>().isEmpty());
    EXPECT_EQ(window->geometry(), before);
    callAndWait(app, "toggleFullScreen");
    EXPECT_TRUE(test::waitUntil([&] { return !window->isFullScreen(); }));
}

// A new video size that comes while the window is in full screen (a rotation)
// is not lost: leaving full screen gives the window the current video's shape.
TEST_F(SystemChannel, LeavingFullScreenFitsTheWindowToTheVideoAskedForMeanwhile)
{
    window->show();
    window->setGeometry(100, 100, 640, 400);
    ASSERT_TRUE(test::waitUntil([&] { return window->isVisible() && window->geometry().size() == QSize(640, 400); }));
    callAndWait(app, "toggleFullScreen");
    ASSERT_TRUE(test::waitUntil([&] { return window->isFullScreen(); }));
    EXPECT_TRUE(callAndWait(app, "resizeToAspectRatio", ValueMap{{"width", 1080}, {"height", 1920}}).isSuccess());
    callAndWait(app, "toggleFullScreen");
    ASSERT_TRUE(test::waitUntil([&] { return !window->isFullScreen(); }));
    QPointer<QPropertyAnimation> running;
    ASSERT_TRUE(test::waitUntil([&] { return (running = window->findChild<QPropertyAnimation *>()) != nullptr; }))
        << "leaving full screen did not fit the window to the video";
    ASSERT_TRUE(test::waitUntil([&] { return running.isNull(); }));
    const QRect frame = window->frameGeometry();
    EXPECT_NEAR(static_cast<double>(frame.width()) / frame.height(), 1080.0 / 1920.0, 0.01);
    // A resize that was carried out is not repeated at the next exit.
    callAndWait(app, "toggleFullScreen");
    ASSERT_TRUE(test::waitUntil([&] { return window->isFullScreen(); }));
    callAndWait(app, "toggleFullScreen");
    ASSERT_TRUE(test::waitUntil([&] { return !window->isFullScreen(); }));
    test::drainEvents();
    EXPECT_EQ(window->findChild<QPropertyAnimation *>(), nullptr);
}

// The window's own keys: F11 enters and leaves full screen, Ctrl+Q quits the
// application as the tray menu's "Quit Palimo" does.
TEST_F(SystemChannel, F11TogglesFullScreenAndCtrlQQuitsFromTheWindow)
{
    auto *child = new QLineEdit(window.get()); // keys typed anywhere inside the window
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    child->setFocus();
    QTest::keyClick(child, Qt::Key_F11);
    ASSERT_TRUE(test::waitUntil([&] { return window->isFullScreen(); })) << "F11 did not enter full screen";
    QTest::keyClick(child, Qt::Key_F11);
    ASSERT_TRUE(test::waitUntil([&] { return !window->isFullScreen(); })) << "F11 did not leave full screen";

    bool quitting = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window.get(), [&] { quitting = true; });
    QTimer::singleShot(0, child, [child] { QTest::keyClick(child, Qt::Key_Q, Qt::ControlModifier); });
    // Only a fail-safe: Ctrl+Q ends the loop long before.
    QTimer failSafe;
    failSafe.setSingleShot(true);
    QObject::connect(&failSafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    failSafe.start(20000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(quitting);
}

TEST_F(SystemChannel, WindowMethodsAfterTheWindowIsGoneOnlyReply)
{
    window.reset();
    for (const char *method : {"setAlwaysOnTop", "toggleFullScreen", "resizeToAspectRatio"}) {
        MethodResult r = callAndWait(app, method, ValueMap{{"width", 100}, {"height", 100}});
        EXPECT_TRUE(r.isSuccess() && r.value.isNull()) << method;
    }
    plugin->showWindow();
}

TEST_F(SystemChannel, RevealWithoutTextRepliesNil)
{
    MethodResult r = callAndWait(app, "reveal", ValueMap{{"path", "/tmp"}});
    EXPECT_TRUE(r.isSuccess() && r.value.isNull());
}

// No file manager on the session bus and nothing to open the folder with:
// the reply says so, with the path, instead of a silent nil.
TEST_F(SystemChannel, RevealWithNothingToShowTheFileRepliesAnErrorWithItsPath)
{
    QTemporaryDir emptyPath; // no xdg-open, no file manager
    qputenv("PATH", emptyPath.path().toLocal8Bit());
    QTemporaryDir folder;
    const QString file = folder.filePath("Palimo_recording.mp4");
    QFile(file).open(QIODevice::WriteOnly);
    MethodResult r = callAndWait(app, "reveal", Value(file.toStdString()), std::chrono::seconds(15));
    ASSERT_TRUE(r.isError()) << r.debugString();
    EXPECT_EQ(r.errorCode, "fileManagerUnavailable");
    EXPECT_EQ(r.errorDetails, Value(file.toStdString()));
}

namespace {
QFileDialog *openFolderPanel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *panel = qobject_cast<QFileDialog *>(widget); panel && panel->isVisible())
            return panel;
    }
    return nullptr;
}

// Confirms `folder` in an open panel, or cancels it when `folder` is empty.
void answer(QFileDialog *panel, const QString &folder)
{
    if (folder.isEmpty()) {
        panel->reject();
        return;
    }
    // Confirming with no name typed chooses the folder the panel shows.
    panel->setDirectory(folder);
    if (auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->clear();
    QMetaObject::invokeMethod(panel, "accept");
}

// Answers the folder panel once it is open.
void answerFolderPanel(const QString &folder)
{
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, folder] {
        QFileDialog *panel = openFolderPanel();
        if (!panel)
            return;
        poll->stop();
        poll->deleteLater();
        answer(panel, folder);
    });
    poll->start(20);
}
} // namespace

TEST_F(SystemChannel, FolderChooserRepliesThePathOrNil)
{
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("Récordings"));
    ASSERT_TRUE(QDir().mkpath(folder));

    answerFolderPanel(QString());
    MethodResult cancelled = callAndWait(app, "chooseRecordingFolder");
    EXPECT_TRUE(cancelled.isSuccess() && cancelled.value.isNull());

    answerFolderPanel(folder);
    MethodResult chosen = callAndWait(app, "chooseRecordingFolder");
    ASSERT_TRUE(chosen.isSuccess());
    ASSERT_TRUE(chosen.value.isString()) << chosen.debugString();
    EXPECT_EQ(QString::fromStdString(chosen.value.asString()), folder);
}

// The panel says what it is for and opens in the user's videos folder (XDG),
// and later in the folder chosen last, not in the process's working folder.
TEST_F(SystemChannel, FolderChooserIsTitledAndStartsInVideosThenInTheLastFolderChosen)
{
    QTemporaryDir config;
    const QString videos = config.filePath(QStringLiteral("My Videos"));
    const QString chosen = config.filePath(QStringLiteral("Recordings"));
    ASSERT_TRUE(QDir().mkpath(videos) && QDir().mkpath(chosen));
    QFile dirs(config.filePath("user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write(QStringLiteral("XDG_VIDEOS_DIR=\"%1\"\n").arg(videos).toUtf8());
    dirs.close();
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    for (const QString &expected : {videos, chosen}) {
        SCOPED_TRACE(expected.toStdString());
        engine::PendingResult pending = app.invokeMethod("chooseRecordingFolder");
        QFileDialog *panel = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (panel = openFolderPanel()) != nullptr; }));
        EXPECT_EQ(panel->windowTitle(), QStringLiteral("Choose a folder for recordings and screenshots"));
        EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(expected).canonicalPath());
        answer(panel, chosen);
        ASSERT_TRUE(test::waitUntil([&] { return openFolderPanel() == nullptr; }));
    }
}

// The folder chosen is stored on a queue: while another writer holds the
// settings file the reply still comes at once and the next panel opens in the
// folder chosen; the file has it once it is free.
TEST_F(SystemChannel, FolderChooserStoresTheFolderOffTheMainThreadAndOpensInItAtOnce)
{
    QTemporaryDir parent;
    const QString chosen = parent.filePath(QStringLiteral("Chosen"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    const QString file = QSettings().fileName();
    test::SettingsWriteLock lock(file);
    ASSERT_TRUE(lock.held());

    answerFolderPanel(chosen);
    const MethodResult reply = callAndWait(app, "chooseRecordingFolder");
    ASSERT_TRUE(reply.value.isString()) << reply.debugString();
    EXPECT_EQ(QString::fromStdString(reply.value.asString()), chosen);
    EXPECT_TRUE(lock.held()) << "the main thread waited for the settings file";
    EXPECT_FALSE(test::settingsOnDisk(file).contains(chosen.toUtf8()));

    engine::PendingResult again = app.invokeMethod("chooseRecordingFolder");
    QFileDialog *panel = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (panel = openFolderPanel()) != nullptr; }));
    EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(chosen).canonicalPath());
    answer(panel, QString());
    ASSERT_TRUE(test::waitUntil([&] { return openFolderPanel() == nullptr; }));

    lock.release();
    EXPECT_TRUE(test::waitUntil([&] { return test::settingsOnDisk(file).contains(chosen.toUtf8()); },
                                std::chrono::seconds(15)));
}

TEST_F(SystemChannel, FolderChooserReturnsAtOnceAndRepliesFromThePanelsAnswer)
{
    QTemporaryDir folder;
    window->show();
    bool handling = true;
    // A panel run in a nested loop would keep the handler below from
    // returning; this closes it after a while so that the test fails instead.
    QTimer::singleShot(std::chrono::seconds(5), [&] {
        if (handling)
            if (QFileDialog *panel = openFolderPanel())
                panel->reject();
    });
    std::optional<MethodResult> result;
    std::vector<std::string> deliveredDuringCall;
    engine::MethodChannel spy(engine.hostMessenger(), "palimo_test/spy");
    spy.setMethodCallHandler([&](const engine::MethodCall &call, engine::MethodReply reply) {
        if (handling)
            deliveredDuringCall.push_back(call.method);
        reply.success();
    });
    engine::MethodChannel spyCaller(engine.appMessenger(), "palimo_test/spy");
    spyCaller.invokeMethodWithoutReply("queuedBeforeThePanel");

    plugin->handle({"chooseRecordingFolder", Value()}, engine::MethodReply([&](std::optional<Value> answer) {
                       result = engine::MethodChannel::decodeResult(answer);
                   }));
    handling = false;

    EXPECT_TRUE(deliveredDuringCall.empty()) << "delivered inside the call: " << deliveredDuringCall.front();
    ASSERT_NE(openFolderPanel(), nullptr);
    EXPECT_FALSE(result.has_value());
    // Other traffic goes on while the panel is open.
    MethodResult status = callAndWait(app, "setMenuStatus", "Android connected");
    EXPECT_TRUE(status.isSuccess());
    EXPECT_FALSE(result.has_value());

    answer(openFolderPanel(), folder.path());
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->value.isString()) << result->debugString();
    EXPECT_EQ(QString::fromStdString(result->value.asString()), QDir::cleanPath(folder.path()));
}

TEST_F(SystemChannel, FolderChooserRepliesNilWhenTheWindowGoesWithThePanelOpen)
{
    window->show();
    std::optional<MethodResult> result;
    plugin->handle({"chooseRecordingFolder", Value()}, engine::MethodReply([&](std::optional<Value> answer) {
                       result = engine::MethodChannel::decodeResult(answer);
                   }));
    ASSERT_TRUE(test::waitUntil([] { return openFolderPanel() != nullptr; }));
    EXPECT_TRUE(openFolderPanel()->testOption(QFileDialog::DontUseNativeDialog));
    window.reset(); // takes the panel with it
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->isSuccess() && result->value.isNull()) << result->debugString();
}
