#include "log_capture.h"

#include <QtGlobal>

#include <cstring>
#include <mutex>
#include <string>

namespace palimo::test {

namespace {
// Lines come from queue threads too (the recorder, FFmpeg's callback).
std::mutex lock;
QStringList captured;
std::string wanted;
QtMessageHandler previous = nullptr;
bool active = false;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler next = nullptr;
    {
        std::lock_guard guard(lock);
        if (active && context.category && wanted == context.category) {
            captured << message;
            return;
        }
        next = previous;
    }
    if (next)
        next(type, context, message);
}
} // namespace

LogCapture::LogCapture(const char *category)
{
    {
        std::lock_guard guard(lock);
        captured.clear();
        wanted = category;
        active = true;
    }
    const QtMessageHandler old = qInstallMessageHandler(handler);
    std::lock_guard guard(lock);
    previous = old;
}

LogCapture::~LogCapture()
{
    QtMessageHandler old = nullptr;
    {
        std::lock_guard guard(lock);
        active = false;
        old = previous;
    }
    qInstallMessageHandler(old);
}

QStringList LogCapture::lines() const
{
    std::lock_guard guard(lock);
    return captured;
}

bool LogCapture::contains(const QString &line) const
{
    return lines().contains(line);
}

int LogCapture::countStartingWith(const QString &prefix) const
{
    int count = 0;
    for (const QString &line : lines())
        count += line.startsWith(prefix) ? 1 : 0;
    return count;
}

void LogCapture::clear()
{
    std::lock_guard guard(lock);
    captured.clear();
}

} // namespace palimo::test
