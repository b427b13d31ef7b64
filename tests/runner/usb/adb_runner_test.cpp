#include "runner/usb/adb_runner.h"
#include "runner/usb/usb_error.h"
#include "tests/support/usb_fake_adb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using namespace palimo;
using runner::AdbLocator;
using runner::AdbRunner;
using runner::UsbError;
using runner::UsbSettings;
using test::FakeAdb;

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const std::optional<QString> &value) : _name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            _old = qEnvironmentVariable(name);
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (_old)
            qputenv(_name, _old->toUtf8());
        else
            qunsetenv(_name);
    }

private:
    const char *_name;
    std::optional<QString> _old;
};

QString makeExecutable(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

std::string failureOf(const AdbRunner &runner, const QStringList &arguments)
{
    try {
        runner.run(arguments);
    } catch (const UsbError &error) {
        return error.what();
    }
    return "(no failure)";
}

struct AdbRunnerWithFake : ::testing::Test {
    FakeAdb fake;
    AdbRunner runner{AdbLocator(UsbSettings(fake.settingsFile()), {})};
};

} // namespace

TEST(AdbLocation, TakesTheFirstExecutableCandidateInOrder)
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString emptySdk = root.filePath(QStringLiteral("empty-sdk"));
    const QString sdk = root.filePath(QStringLiteral("sdk"));
    const QString system = root.filePath(QStringLiteral("usr/bin/adb"));
    QDir().mkpath(emptySdk);
    const QString sdkAdb = makeExecutable(sdk + QLatin1String("/platform-tools/adb"));
    makeExecutable(system);
    const QString settingsFile = root.filePath(QStringLiteral("settings.ini"));
    const UsbSettings settings(settingsFile);
    ScopedEnv homeEnv("HOME", home);
    ScopedEnv androidHome("ANDROID_HOME", emptySdk);
    ScopedEnv sdkRoot("ANDROID_SDK_ROOT", sdk + QLatin1Char('/'));
    const AdbLocator locator(settings, {root.filePath(QStringLiteral("usr/local/bin/adb")), system});

    // A deleted choice is skipped; the SDK without adb too; a trailing
    // separator does not double.
    settings.setAdbPath(root.filePath(QStringLiteral("deleted/adb")));
    EXPECT_EQ(locator.candidates(), (QStringList{root.filePath(QStringLiteral("deleted/adb")),
                                                 emptySdk + QLatin1String("/platform-tools/adb"), sdkAdb,
                                                 home + QLatin1String("/Android/Sdk/platform-tools/adb"),
                                                 root.filePath(QStringLiteral("usr/local/bin/adb")), system}));
    EXPECT_EQ(locator.findAdb(), sdkAdb);

    const QString homeAdb = makeExecutable(home + QLatin1String("/Android/Sdk/platform-tools/adb"));
    {
        ScopedEnv noSdk("ANDROID_SDK_ROOT", std::nullopt);
        EXPECT_EQ(locator.findAdb(), homeAdb);
    }
    // Looked up anew: a choice made now wins at once.
    const QString chosen = makeExecutable(root.filePath(QStringLiteral("chosen/adb")));
    settings.setAdbPath(chosen);
    EXPECT_EQ(locator.findAdb(), chosen);

    // A folder or a file without the execute bit is no adb.
    QFile::setPermissions(chosen, QFile::ReadOwner);
    QFile::setPermissions(sdkAdb, QFile::ReadOwner);
    QFile::remove(homeAdb);
    QDir().mkpath(root.filePath(QStringLiteral("usr/local/bin/adb")));
    EXPECT_EQ(locator.findAdb(), system);
    QFile::remove(system);
    EXPECT_EQ(locator.findAdb(), std::nullopt);
    EXPECT_EQ(failureOf(AdbRunner(locator), {QStringLiteral("devices")}), "Android SDK Platform Tools was not found");
}

TEST_F(AdbRunnerWithFake, TurnsTheChildsEndIntoOutputOrError)
{
    struct Case {
        const char *what;
        FakeAdb::Answer answer;
        std::optional<QString> output; // none: the error below
        const char *error;
    };
    const Case cases[] = {
        {"output kept untrimmed",
         {"  List\r\nA1 device\n", "warning\n", 0},
         QStringLiteral("  List\r\nA1 device\n"),
         ""},
        {"output that is not UTF-8", {"ok \xff\xfe\n", "", 0}, QString(), ""},
        {"output ending in a whole euro sign", {"ok \xE2\x82\xAC", "", 0}, QStringLiteral("ok \u20AC"), ""},
        {"output cut inside a three-byte sequence", {"ok \xE2\x82", "", 0}, QString(), ""},
        {"output cut after a lead byte", {"ok \xE2", "", 0}, QString(), ""},
        {"output cut inside a four-byte sequence", {"ok \xF0\x9F\x98", "", 0}, QString(), ""},
        {"status 1 with an error line", {"", "error: device 'X' not found\n", 1}, {}, "error: device 'X' not found"},
        {"status 1 and nothing on stderr", {"out", "", 1}, {}, "ADB command failed"},
        {"status 1 and only blanks on stderr", {"", " \n\t\n", 1}, {}, "ADB command failed"},
        {"status 3 with stderr that is not UTF-8", {"", "\xc3(", 3}, {}, "ADB command failed"},
        {"status 1 with stderr cut inside a sequence", {"", "error: \xE2\x82", 1}, {}, "ADB command failed"},
    };
    for (const Case &c : cases)
        fake.add(QStringLiteral("other"), c.answer);
    for (const Case &c : cases) {
        if (c.output) {
            EXPECT_EQ(runner.run({QStringLiteral("version")}), *c.output) << c.what;
        } else {
            EXPECT_EQ(failureOf(runner, {QStringLiteral("version")}), c.error) << c.what;
        }
    }
}

TEST_F(AdbRunnerWithFake, ReadsSeveralMegabytesWhileTheChildRuns)
{
    QByteArray big;
    for (int i = 0; big.size() < 6 * 1024 * 1024; ++i)
        big += "R" + QByteArray::number(i) + " device usb:1-1 model:Phone\n";
    fake.add(QStringLiteral("other"), {big, big.left(3 * 1024 * 1024), 0});
    EXPECT_EQ(runner.run({QStringLiteral("big")}).toUtf8(), big);
}

TEST_F(AdbRunnerWithFake, KeepsAtMostTheCapOfEachPipeAndEndsAChildThatWritesMore)
{
    const qsizetype cap = AdbRunner::kMaxOutputBytes;
    const std::string tooMuch =
        QStringLiteral("ADB wrote more than %1 MiB of output and was stopped").arg(cap / (1024 * 1024)).toStdString();
    struct Case {
        const char *what;
        FakeAdb::Answer answer;
        bool endless;
        const char *error; // none: the output is returned whole
    };
    const Case cases[] = {
        {"exactly the cap on stdout", {QByteArray(cap, 'o'), QByteArray(cap, 'e'), 0}, false, nullptr},
        {"one byte over on stdout", {QByteArray(cap + 1, 'o'), "", 0}, false, tooMuch.c_str()},
        {"one byte over on stderr of a success", {"ok\n", QByteArray(cap + 1, 'e'), 0}, false, tooMuch.c_str()},
        {"one byte over on stderr of a failure", {"", QByteArray(cap + 1, 'e'), 1}, false, tooMuch.c_str()},
        {"stdout without end", {.endlessPipe = 1}, true, tooMuch.c_str()},
        {"stderr without end", {.endlessPipe = 2}, true, tooMuch.c_str()},
    };
    for (const Case &c : cases)
        fake.add(QStringLiteral("other"), c.answer);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.error) {
            EXPECT_EQ(runner.run({QStringLiteral("version")}).size(), cap);
            continue;
        }
        // A failing run would otherwise print megabytes of the child's output.
        EXPECT_EQ(failureOf(runner, {QStringLiteral("version")}).substr(0, 200), c.error);
        if (c.endless) {
            const qint64 pid = fake.hungPid();
            ASSERT_GT(pid, 0);
            EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0); // ended and reaped
        }
    }
}

TEST_F(AdbRunnerWithFake, PassesTheWordsAsTheyAreWithoutAShell)
{
    const QStringList words{QStringLiteral("shell"), QStringLiteral("echo $HOME; rm -rf /"), QStringLiteral("'a b'"),
                            QStringLiteral("*")};
    runner.run(words);
    ASSERT_EQ(fake.calls().size(), 1);
    EXPECT_EQ(fake.calls().first(), words);
}
