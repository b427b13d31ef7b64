#include "app/main/detached_task.h"
#include "app/main/lifetime_token.h"
#include "app/main/resume_on_main.h"
#include "engine/dispatch_queue.h"
#include "engine/main_queue.h"
#include "engine/queue_retirement.h"
#include "tests/support/event_loop.h"
#include "tests/support/log_capture.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace palimo::app;
using palimo::test::LogCapture;
using palimo::test::waitUntil;

namespace {

// Awaits `awaitable` and notes the thread and the order it goes on in.
QCoro::Task<> noteAfter(ResumeOnMain awaitable, std::vector<std::string> &order, QThread *&resumedOn)
{
    co_await awaitable;
    resumedOn = QThread::currentThread();
    order.push_back("resumed");
}

QCoro::Task<int> failing()
{
    ResumeOnMain nextTurn;
    co_await nextTurn;
    throw std::runtime_error("disk full");
}

} // namespace

TEST(ResumeOnMain, GoesOnOnTheMainThreadAfterWhatWasPostedBeforeItsResume)
{
    std::vector<std::string> order;
    QThread *resumedOn = nullptr;
    palimo::engine::QueueRetirement retirement; // ends the queue before the locals its work uses
    const auto queue = palimo::engine::DispatchQueue::create("palimo.test.resume", retirement);

    // Resumed from another thread: back on the main thread, and not inline.
    ResumeOnMain fromQueue([&](ResumeOnMain::Resume resume) {
        queue->async([&order, resume] {
            palimo::engine::postToMain([&order] { order.push_back("posted first"); });
            resume();
        });
    });
    noteAfter(fromQueue, order, resumedOn);
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(waitUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"posted first", "resumed"}));
    EXPECT_EQ(resumedOn, QThread::currentThread());

    // Without a start it is the next turn of the loop, never the same one.
    order.clear();
    noteAfter(ResumeOnMain(), order, resumedOn);
    order.push_back("caller goes on");
    ASSERT_TRUE(waitUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"caller goes on", "resumed"}));
}

TEST(RunDetached, HoldsWhatItKeepsUntilTheTaskEndsAndLogsItsFailure)
{
    LogCapture log;
    auto owner = std::make_shared<int>(7);
    std::weak_ptr<int> watched = owner;
    runDetached(failing(), QStringLiteral("Screenshot failed"), std::move(owner));
    EXPECT_FALSE(watched.expired()); // the task still waits for its turn
    ASSERT_TRUE(waitUntil([&] { return watched.expired(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("Screenshot failed: disk full"))) << log.lines().join('\n').toStdString();
}

TEST(LifetimeToken, AWatchSeesTheOwnerGoAndThrowsTheOwnersText)
{
    std::optional<LifetimeToken::Watch> watch;
    {
        LifetimeToken token("The client was destroyed");
        watch = token.watch();
        EXPECT_TRUE(watch->alive());
        EXPECT_NO_THROW(watch->throwIfGone());
    }
    EXPECT_FALSE(*watch);
    try {
        watch->throwIfGone();
        FAIL() << "no exception once the owner is gone";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "The client was destroyed");
    }
}
