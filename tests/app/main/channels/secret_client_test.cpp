#include "app/main/channels/secret_client.h"
#include "engine/channel_names.h"
#include "engine/engine.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

using namespace palimo;
using palimo::test::awaitTask;

namespace {

constexpr const char *kSystem = engine::channels::kSystem;

struct SecretClientTest : ::testing::Test {
    engine::Engine engine;
    test::FakeHost host{engine.hostMessenger(), {kSystem}, {}};
    std::unique_ptr<app::SecretClient> client =
        std::make_unique<app::SecretClient>(engine.appMessenger(), "the owner is gone");
};

/// The code of the SecretStoreError the task ends with, empty when it completes.
template <typename T> std::string failureCode(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const app::SecretStoreError &error) {
        // Caught as a failed host call by the callers that handle those.
        EXPECT_NE(dynamic_cast<const app::ChannelCallError *>(&error), nullptr);
        EXPECT_EQ(std::string(error.what()).find("hunter2"), std::string::npos) << error.what();
        return error.code();
    }
    return {};
}

/// What the task fails with, empty when it completes.
template <typename T> std::string goneText(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const std::runtime_error &error) {
        return error.what();
    }
    return {};
}

TEST_F(SecretClientTest, ReadsOnlyATextOrNothingAndFailsEveryOtherReply)
{
    struct Case {
        const char *name;
        engine::MethodResult reply;
        std::optional<QString> text;
        std::string code;
    };
    const Case cases[] = {
        {"a text", engine::MethodResult::success(engine::Value("/videos/é")), QStringLiteral("/videos/é"), ""},
        {"an empty text", engine::MethodResult::success(engine::Value("")), QString(), ""},
        {"nothing stored", engine::MethodResult::success(), std::nullopt, ""},
        {"a number", engine::MethodResult::success(engine::Value(std::int64_t{7})), std::nullopt, "INVALID_REPLY"},
        {"bytes", engine::MethodResult::success(engine::Value(engine::Bytes(std::vector<std::uint8_t>{1}))),
         std::nullopt, "INVALID_REPLY"},
        {"a text that is not UTF-8", engine::MethodResult::success(engine::Value(std::string("hunter2\xff"))),
         std::nullopt, "INVALID_REPLY"},
        {"the store's error", engine::MethodResult::error("KEYCHAIN", "locked"), std::nullopt, "KEYCHAIN"},
        {"no store on the channel", engine::MethodResult::notImplemented(), std::nullopt, "NOT_IMPLEMENTED"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.clearCalls();
        host.answer(kSystem, "getSecret", c.reply);
        if (c.code.empty())
            EXPECT_EQ(awaitTask(client->getSecret("record_folder")), c.text);
        else
            EXPECT_EQ(failureCode(client->getSecret("record_folder")), c.code);
        ASSERT_EQ(host.calls().size(), 1u);
        EXPECT_EQ(host.calls()[0].method, "getSecret");
        EXPECT_EQ(host.calls()[0].arguments, engine::Value("record_folder"));
    }
}

TEST_F(SecretClientTest, WritesTheKeyAndTheValueAndFailsAnythingButASuccess)
{
    struct Case {
        const char *name;
        engine::MethodResult reply;
        std::string code;
    };
    const Case cases[] = {
        {"stored", engine::MethodResult::success(), ""},
        {"stored, with a value the host need not send", engine::MethodResult::success(engine::Value("x")), ""},
        {"the store's error", engine::MethodResult::error("KEYCHAIN", "The item could not be added."), "KEYCHAIN"},
        {"no store on the channel", engine::MethodResult::notImplemented(), "NOT_IMPLEMENTED"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.clearCalls();
        host.answer(kSystem, "setSecret", c.reply);
        EXPECT_EQ(failureCode(client->setSecret("paired_devices", "hunter2")), c.code);
        ASSERT_EQ(host.calls().size(), 1u);
        EXPECT_EQ(host.calls()[0].method, "setSecret");
        EXPECT_EQ(host.calls()[0].arguments,
                  engine::Value(engine::ValueMap{{"key", "paired_devices"}, {"value", "hunter2"}}));
    }
}

TEST_F(SecretClientTest, AReplyAfterTheClientEndedFailsWithItsOwnersText)
{
    host.holds = [](const test::FakeHost::Call &) { return true; };
    QCoro::Task<std::optional<QString>> reading = client->getSecret("receiver_id");
    QCoro::Task<> writing = client->setSecret("receiver_id", "R");
    ASSERT_TRUE(test::waitUntil([&] { return host.heldCount() == 2; }));
    client.reset();
    host.release([](const test::FakeHost::Call &) { return true; });
    EXPECT_EQ(goneText(std::move(reading)), "the owner is gone");
    EXPECT_EQ(goneText(std::move(writing)), "the owner is gone");
}

} // namespace
