#include "main_queue.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace palimo::engine {

namespace {

// The work as Qt's queue carries it. Qt orders the post before the delivery,
// and the delivery before the last release of its copy (which may happen on
// the posting thread), with its own lock and reference count, inside Qt where
// a race detector that instruments only our code cannot see them. A release
// at each hand-over and an acquire before the closure is touched again say
// the same order in our own code.
class PostedWork {
public:
    explicit PostedWork(std::function<void()> work) : _work(std::move(work)) { handOver(); }
    // Qt moves the closure into the object it queues: that copy is the one
    // the main thread reads, so it is the one handed over.
    PostedWork(PostedWork &&other) noexcept : _work(std::move(other._work)) { handOver(); }
    PostedWork(const PostedWork &) = delete;
    PostedWork &operator=(const PostedWork &) = delete;
    PostedWork &operator=(PostedWork &&) = delete;
    ~PostedWork() { takeOver(); }

    void operator()()
    {
        takeOver();
        _work();
        handOver();
    }

private:
    void handOver() { _handedOver.store(true, std::memory_order_release); }
    void takeOver() { _handedOver.load(std::memory_order_acquire); }

    std::function<void()> _work;
    std::atomic<bool> _handedOver{false};
};

} // namespace

void postToMain(std::function<void()> work)
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, PostedWork(std::move(work)), Qt::QueuedConnection);
}

bool isMainThread()
{
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace palimo::engine
