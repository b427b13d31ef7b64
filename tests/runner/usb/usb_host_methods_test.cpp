#include "engine/engine.h"
#include "runner/usb/adb_chooser.h"
#include "runner/usb/usb_transport_plugin.h"
#include "tests/runner/usb/url_catcher.h"
#include "tests/support/event_loop.h"
#include "tests/support/settings_write_lock.h"
#include "tests/support/usb_channel_probe.h"
#include "tests/support/usb_fake_adb.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace palimo;
using engine::MethodResult;
using engine::Value;
using runner::AdbLocator;
using runner::UsbSettings;

namespace {

struct UsbHostMethods : ::testing::Test {
    test::FakeAdb fake;
    engine::Engine engine;
    std::shared_ptr<runner::UsbTransportPlugin> plugin = runner::UsbTransportPlugin::registerWith(
        engine.registrarFor("UsbTransportPlugin"), AdbLocator(UsbSettings(fake.settingsFile()), {}));
    test::UsbChannelProbe probe{engine.appMessenger()};

    QString storedChoice() const
    {
        return QSettings(fake.settingsFile(), QSettings::IniFormat).value(UsbSettings::kAdbPathKey).toString();
    }
};

QFileDialog *openPanel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *panel = qobject_cast<QFileDialog *>(widget); panel && panel->isVisible())
            return panel;
    }
    return nullptr;
}

// Calls "chooseAdb", waits for its panel, answers it with `file` (cancels
// when empty) and returns the reply.
MethodResult chooseWith(test::UsbChannelProbe &probe, const QString &file)
{
    auto result = std::make_shared<std::optional<MethodResult>>();
    probe.channel.invokeMethod("chooseAdb").then([result](const MethodResult &r) { *result = r; });
    QFileDialog *panel = nullptr;
    EXPECT_TRUE(test::waitUntil([&] { return (panel = openPanel()) != nullptr; }));
    if (!panel)
        return MethodResult::notImplemented();
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Choose ADB"));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Choose the adb executable from Android SDK Platform Tools."));
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
    if (file.isEmpty()) {
        panel->reject();
    } else {
        // As a user would: go to the folder, type the name, confirm.
        panel->setDirectory(QFileInfo(file).absolutePath());
        if (auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(QFileInfo(file).fileName());
        QMetaObject::invokeMethod(panel, "accept");
    }
    EXPECT_TRUE(test::waitUntil([&] { return result->has_value(); }));
    return result->value_or(MethodResult::notImplemented());
}

} // namespace

TEST_F(UsbHostMethods, FindAdbRepliesTheFirstExecutableCandidate)
{
    const MethodResult found = probe.call("findAdb", Value("ignored"));
    EXPECT_EQ(found.value, Value(fake.program().toStdString()));
    EXPECT_TRUE(fake.calls().isEmpty()); // found, not run
    EXPECT_TRUE(probe.call("noSuchMethod").isNotImplemented());
}

TEST_F(UsbHostMethods, ChooseAdbStoresOnlyAnExecutableChoice)
{
    QTemporaryDir folder;
    const QString plain = folder.filePath(QStringLiteral("adb-copy"));
    QFile::copy(fake.program(), plain);
    QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner);
    const QString runnable = folder.filePath(QStringLiteral("adb"));
    QFile::copy(fake.program(), runnable);

    // While the panel is open the main loop keeps turning.
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    const MethodResult cancelled = chooseWith(probe, QString());
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(cancelled.isSuccess() && cancelled.value.isNull()) << cancelled.debugString();
    EXPECT_EQ(storedChoice(), fake.program());

    const MethodResult refused = chooseWith(probe, plain);
    EXPECT_TRUE(refused.isError());
    EXPECT_EQ(refused.errorCode, "ADB_INVALID");
    EXPECT_EQ(refused.errorMessage, "The selected file is not executable");
    EXPECT_TRUE(refused.errorDetails.isNull());
    EXPECT_EQ(storedChoice(), fake.program());

    const MethodResult chosen = chooseWith(probe, runnable);
    EXPECT_EQ(chosen.value, Value(runnable.toStdString()));
    EXPECT_EQ(probe.call("findAdb").value, Value(runnable.toStdString()));
    EXPECT_TRUE(test::waitUntil([&] { return storedChoice() == runnable; }));
}

// A panel that goes away unanswered (its window closed under it) answers as
// a cancel does, as the folder chooser's does: Qt's own panel, no choice.
TEST_F(UsbHostMethods, ChooseAdbRepliesNilWhenThePanelGoesUnanswered)
{
    auto result = std::make_shared<std::optional<MethodResult>>();
    probe.channel.invokeMethod("chooseAdb").then([result](const MethodResult &r) { *result = r; });
    QFileDialog *panel = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (panel = openPanel()) != nullptr; }));
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    delete panel;
    ASSERT_TRUE(test::waitUntil([&] { return result->has_value(); }));
    EXPECT_TRUE((*result)->isSuccess() && (*result)->value.isNull()) << (*result)->debugString();
    EXPECT_EQ(storedChoice(), fake.program());
}

// The choice is stored on a queue: while another writer holds the settings
// file the reply still comes at once and "findAdb" already finds the choice;
// the file has it once it is free.
TEST_F(UsbHostMethods, ChooseAdbStoresTheChoiceOffTheMainThreadAndFindsItAtOnce)
{
    QTemporaryDir folder;
    const QString runnable = folder.filePath(QStringLiteral("adb"));
    QFile::copy(fake.program(), runnable);
    test::SettingsWriteLock lock(fake.settingsFile());
    ASSERT_TRUE(lock.held());

    const MethodResult chosen = chooseWith(probe, runnable);
    EXPECT_EQ(chosen.value, Value(runnable.toStdString()));
    EXPECT_TRUE(lock.held()) << "the main thread waited for the settings file";
    EXPECT_FALSE(test::settingsOnDisk(fake.settingsFile()).contains(runnable.toUtf8()));
    EXPECT_EQ(probe.call("findAdb").value, Value(runnable.toStdString()));

    lock.release();
    EXPECT_TRUE(test::waitUntil([&] { return test::settingsOnDisk(fake.settingsFile()).contains(runnable.toUtf8()); },
                                std::chrono::seconds(15)));
}

TEST_F(UsbHostMethods, OpenPlatformToolsOpensTheConfiguredPage)
{
    UrlCatcher browser(QStringLiteral("https"));
    EXPECT_TRUE(probe.call("openPlatformTools").isSuccess());
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.first(), QUrl(QString::fromLatin1(UsbSettings::kDefaultPlatformToolsPage)));

    QSettings(fake.settingsFile(), QSettings::IniFormat)
        .setValue(UsbSettings::kPlatformToolsPageKey, QStringLiteral("https://mirror.example/tools"));
    EXPECT_TRUE(probe.call("openPlatformTools").isSuccess());
    ASSERT_EQ(browser.opened.size(), 2);
    EXPECT_EQ(browser.opened.last(), QUrl(QStringLiteral("https://mirror.example/tools")));
}

// With no browser on the machine the call says so, with the address, so that
// App can show it: the page is not lost silently.
TEST_F(UsbHostMethods, OpenPlatformToolsWithoutABrowserRepliesTheAddress)
{
    QTemporaryDir emptyPath; // no xdg-open, no browser
    qputenv("PATH", emptyPath.path().toLocal8Bit());
    qunsetenv("BROWSER");
    const engine::MethodResult result = probe.call("openPlatformTools");
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.errorCode, "browserUnavailable");
    EXPECT_EQ(result.errorDetails, engine::Value(std::string(UsbSettings::kDefaultPlatformToolsPage)));
}
