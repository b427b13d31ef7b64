#include "engine/main_queue.h"
#include "engine/queue_retirement.h"
#include "runner/plugin_support/settings_file.h"
#include "tests/support/event_loop.h"
#include "tests/support/settings_write_lock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace palimo;
using namespace std::chrono_literals;

namespace {

struct SettingsFileTest : ::testing::Test {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.ini"));
};

} // namespace

// While another writer holds the file the last value set is read back at once
// and nothing is written; once the file is free it is written on the queue.
TEST_F(SettingsFileTest, AValueSetIsReadAtOnceAndWrittenOnTheQueueOnceTheFileIsFree)
{
    runner::SettingsFile settings(path, QSettings::IniFormat);
    test::SettingsWriteLock lock(path);
    ASSERT_TRUE(lock.held());
    std::atomic<int> written{0};
    std::atomic<bool> writtenOnMain{false};
    auto observe = [&] {
        writtenOnMain = writtenOnMain || engine::isMainThread();
        ++written;
    };

    settings.setValue(QStringLiteral("Panel/folder"), QStringLiteral("/first/choice"), observe);
    settings.setValue(QStringLiteral("Panel/folder"), QStringLiteral("/second/choice"), observe);
    EXPECT_EQ(settings.value(QStringLiteral("Panel/folder")).toString(), QStringLiteral("/second/choice"));
    test::spinFor(50ms);
    EXPECT_EQ(written, 0);
    EXPECT_FALSE(test::settingsOnDisk(path).contains("choice"));

    lock.release();
    ASSERT_TRUE(test::waitUntil([&] { return written == 2; }, 15s));
    EXPECT_FALSE(writtenOnMain);
    EXPECT_TRUE(test::settingsOnDisk(path).contains("/second/choice"));
    EXPECT_EQ(settings.value(QStringLiteral("Panel/folder")).toString(), QStringLiteral("/second/choice"));
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(QStringLiteral("Panel/folder")).toString(),
              QStringLiteral("/second/choice"));
}

// What the quit does: the owner goes with a write still waiting for the file,
// and the process's retirement is shut down; the value is in the file then.
TEST_F(SettingsFileTest, AWriteStillWaitingWhenTheOwnerGoesIsInTheFileAfterTheQuit)
{
    test::SettingsWriteLock lock(path);
    ASSERT_TRUE(lock.held());
    auto settings = std::make_unique<runner::SettingsFile>(path, QSettings::IniFormat);
    std::atomic<bool> written{false};
    settings->setValue(QStringLiteral("PalimoAdbPath"), QStringLiteral("/opt/sdk/platform-tools/adb"),
                       [&] { written = true; });
    settings.reset();
    EXPECT_FALSE(written);
    lock.release();

    engine::shutdownRetirement();
    EXPECT_TRUE(written);
    EXPECT_TRUE(test::settingsOnDisk(path).contains("/opt/sdk/platform-tools/adb"));
}
