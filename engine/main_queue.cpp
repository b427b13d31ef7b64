#include "main_queue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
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

// Qt delivers posted events by priority: one of low priority waits behind
// every normal one, also those posted after it.
class LowPriorityWork : public QEvent {
public:
    static QEvent::Type type()
    {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    explicit LowPriorityWork(std::function<void()> work) : QEvent(type()), work(std::move(work)) {}
    std::function<void()> work;
};

class LowPriorityRunner : public QObject {
public:
    bool event(QEvent *event) override
    {
        if (event->type() != LowPriorityWork::type())
            return QObject::event(event);
        static_cast<LowPriorityWork *>(event)->work();
        return true;
    }
};

} // namespace

void postToMainAfterPending(std::function<void()> work)
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    // One runner per application object, a child of it, so that it goes with it.
    static QPointer<LowPriorityRunner> runner;
    if (!runner || runner->parent() != app) {
        runner = new LowPriorityRunner;
        runner->setParent(app);
    }
    QCoreApplication::postEvent(runner, new LowPriorityWork(std::move(work)), Qt::LowEventPriority);
}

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
