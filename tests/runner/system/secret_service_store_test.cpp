#include "engine/channel_names.h"
#include "engine/engine.h"
#include "runner/system/mac_system_plugin.h"
#include "runner/system/secret_service_store.h"
#include "tests/support/channel_call.h"
#include "tests/support/event_loop.h"
#include "tests/support/service_guards.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

using namespace palimo;
using engine::MethodResult;
using engine::Value;
using engine::ValueMap;
using test::callAndWait;

namespace {

struct KeychainSecrets : ::testing::Test {
    engine::Engine engine;
    QWidget window;
    std::shared_ptr<runner::MacSystemPlugin> plugin;
    engine::MethodChannel app{engine.appMessenger(), engine::channels::kSystem};
    // Unique per run so parallel test programs never share items.
    std::string key = "test_" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();

    void SetUp() override
    {
        PALIMO_NEED_KEYRING(test::secretServiceAvailable(), "secret-tool finds no Secret Service on the session bus");
        plugin = runner::MacSystemPlugin::registerWith(engine.registrarFor("MacSystemPlugin"), &window);
    }
    void TearDown() override
    {
        if (plugin)
            callAndWait(app, "deleteSecret", key);
    }

    QByteArray lookup() const { return test::storedSecret(QString::fromStdString(key)); }
    // Every item of the key, in every collection, locked or not.
    QByteArray searchAll() const
    {
        return test::runSecretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                                    QStringLiteral("palimo_desk"), QStringLiteral("account"),
                                    QString::fromStdString(key)});
    }
};

// The real keyring, slowed down on purpose: every call waits `delay` on the
// store's thread first.
class SlowKeyring : public runner::SecretStore {
public:
    explicit SlowKeyring(std::chrono::milliseconds delay) : _delay(delay) {}
    std::optional<std::string> readSecret(const std::string &key) const override
    {
        std::this_thread::sleep_for(_delay);
        return _keyring.readSecret(key);
    }
    std::optional<std::string> writeSecret(const std::string &key, const std::string &value) const override
    {
        std::this_thread::sleep_for(_delay);
        return _keyring.writeSecret(key, value);
    }
    void deleteSecret(const std::string &key) const override
    {
        std::this_thread::sleep_for(_delay);
        _keyring.deleteSecret(key);
    }

private:
    std::chrono::milliseconds _delay;
    runner::SecretServiceStore _keyring;
};

} // namespace

TEST_F(KeychainSecrets, WrittenTextIsReadBackByTheSecretServiceUnchanged)
{
    const std::string folder = "/home/zoë/Vidéos/Palimo ✓";
    MethodResult written = callAndWait(app, "setSecret", ValueMap{{"key", key}, {"value", folder}});
    ASSERT_TRUE(written.isSuccess()) << written.debugString();
    EXPECT_TRUE(written.value.isNull());
    EXPECT_EQ(lookup().toStdString(), folder);
    EXPECT_EQ(callAndWait(app, "getSecret", key).value, Value(folder));
}

TEST_F(KeychainSecrets, RewritingAKeyLeavesOneItemWithTheNewValue)
{
    callAndWait(app, "setSecret", ValueMap{{"key", key}, {"value", "first"}});
    callAndWait(app, "setSecret", ValueMap{{"key", key}, {"value", "second"}});
    const QByteArray found =
        test::runSecretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                             QStringLiteral("palimo_desk"), QStringLiteral("account"), QString::fromStdString(key)});
    EXPECT_EQ(found.count("secret = "), 1) << found.toStdString();
    EXPECT_EQ(callAndWait(app, "getSecret", key).value, Value("second"));
}

TEST_F(KeychainSecrets, MissingAndNonUtf8ItemsReadAsNil)
{
    EXPECT_EQ(callAndWait(app, "getSecret", key).kind, MethodResult::Kind::Success);
    EXPECT_TRUE(callAndWait(app, "getSecret", key).value.isNull());

    int exitCode = -1;
    test::runSecretTool({QStringLiteral("store"), QStringLiteral("--label=other program"), QStringLiteral("service"),
                         QStringLiteral("palimo_desk"), QStringLiteral("account"), QString::fromStdString(key)},
                        QByteArray("\xff\xfe\x80 not text", 12), &exitCode);
    ASSERT_EQ(exitCode, 0);
    MethodResult read = callAndWait(app, "getSecret", key);
    EXPECT_TRUE(read.isSuccess());
    EXPECT_TRUE(read.value.isNull()) << read.debugString();
}

TEST_F(KeychainSecrets, MalformedArgumentsAreRefusedAndTouchNothing)
{
    callAndWait(app, "setSecret", ValueMap{{"key", key}, {"value", "kept"}});
    struct Case {
        const char *method;
        Value argument;
        const char *message;
    };
    const Case cases[] = {
        {"setSecret", ValueMap{{"key", key}, {"value", 42}}, "Missing key/value"},
        {"setSecret", ValueMap{{"key", key}}, "Missing key/value"},
        {"setSecret", ValueMap{{"value", "x"}}, "Missing key/value"},
        {"setSecret", Value(key), "Missing key/value"},
        {"getSecret", ValueMap{{"key", key}}, "Missing key"},
        {"getSecret", Value(), "Missing key"},
        {"deleteSecret", std::int64_t{3}, "Missing key"},
    };
    for (const auto &c : cases) {
        MethodResult r = callAndWait(app, c.method, c.argument);
        ASSERT_TRUE(r.isError()) << c.method;
        EXPECT_EQ(r.errorCode, "ARGUMENT");
        EXPECT_EQ(r.errorMessage, c.message);
        EXPECT_TRUE(r.errorDetails.isNull());
    }
    EXPECT_EQ(callAndWait(app, "getSecret", key).value, Value("kept"));
}

TEST_F(KeychainSecrets, DeletingRemovesTheItemAndAnAbsentKeyIsFine)
{
    callAndWait(app, "setSecret", ValueMap{{"key", key}, {"value", "gone soon"}});
    EXPECT_TRUE(callAndWait(app, "deleteSecret", key).isSuccess());
    EXPECT_TRUE(lookup().isEmpty());
    MethodResult again = callAndWait(app, "deleteSecret", key);
    EXPECT_TRUE(again.isSuccess() && again.value.isNull());
}

TEST_F(KeychainSecrets, FailedStoreKeepsTheOldSecret)
{
    ASSERT_TRUE(callAndWait(app, "setSecret", ValueMap{{"key", key}, {"value", "old"}}).isSuccess());

    // The same keyring, but new items go to a collection that does not exist:
    // the store step fails after the old item was found.
    engine::Engine failing;
    auto failingPlugin =
        runner::MacSystemPlugin::registerWith(failing.registrarFor("MacSystemPlugin"), &window,
                                              std::make_shared<runner::SecretServiceStore>("palimo_no_such_keyring"));
    engine::MethodChannel failingApp(failing.appMessenger(), engine::channels::kSystem);
    MethodResult r = callAndWait(failingApp, "setSecret", ValueMap{{"key", key}, {"value", "new"}});
    ASSERT_TRUE(r.isError()) << r.debugString();
    EXPECT_EQ(r.errorCode, "KEYCHAIN");
    EXPECT_FALSE(r.errorMessage.empty());
    EXPECT_EQ(lookup(), "old");
    EXPECT_EQ(callAndWait(app, "getSecret", key).value, Value("old"));
}

TEST_F(KeychainSecrets, StoringRemovesTheKeysItemsInOtherKeyrings)
{
    int exitCode = -1;
    test::runSecretTool({QStringLiteral("store"), QStringLiteral("--label=stale"),
                         QStringLiteral("--collection=/org/freedesktop/secrets/collection/session"),
                         QStringLiteral("service"), QStringLiteral("palimo_desk"), QStringLiteral("account"),
                         QString::fromStdString(key)},
                        "stale", &exitCode);
    ASSERT_EQ(exitCode, 0);
    ASSERT_TRUE(callAndWait(app, "setSecret", ValueMap{{"key", key}, {"value", "fresh"}}).isSuccess());
    const QByteArray found = searchAll();
    EXPECT_EQ(found.count("secret = "), 1) << found.toStdString();
    EXPECT_TRUE(found.contains("secret = fresh")) << found.toStdString();
}

TEST_F(KeychainSecrets, MainThreadKeepsRunningWhileTheKeyringIsSlow)
{
    // A blocked main thread would stand still for the whole delay; the bound
    // leaves room for a loaded machine's scheduling.
    constexpr auto kDelay = std::chrono::milliseconds(1000);
    engine::Engine slow;
    auto slowPlugin = runner::MacSystemPlugin::registerWith(slow.registrarFor("MacSystemPlugin"), &window,
                                                            std::make_shared<SlowKeyring>(kDelay));
    engine::MethodChannel slowApp(slow.appMessenger(), engine::channels::kSystem);

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    sinceTick.start();
    ticker.start();

    QElapsedTimer call;
    call.start();
    ASSERT_TRUE(callAndWait(slowApp, "setSecret", ValueMap{{"key", key}, {"value", "slow"}}).isSuccess());
    MethodResult read = callAndWait(slowApp, "getSecret", key);
    ticker.stop();
    EXPECT_EQ(read.value, Value("slow"));
    EXPECT_GE(call.elapsed(), 2 * kDelay.count()); // the keyring really was slow
    EXPECT_LT(longestGap, 300) << "the main thread stood still for " << longestGap << " ms";
}
