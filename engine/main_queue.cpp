#include "main_queue.h"

#include <QCoreApplication>
#include <QThread>

namespace palimo::engine {

void postToMain(std::function<void()> work)
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

bool isMainThread()
{
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace palimo::engine
