#include "log_capture.h"

#include <QtGlobal>

#include <cstring>

namespace palimo::test {

namespace {
QStringList captured;
QtMessageHandler previous = nullptr;
bool active = false;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (active && context.category && std::strcmp(context.category, "palimo") == 0) {
        captured << message;
        return;
    }
    if (previous)
        previous(type, context, message);
}
} // namespace

LogCapture::LogCapture()
{
    captured.clear();
    active = true;
    previous = qInstallMessageHandler(handler);
}

LogCapture::~LogCapture()
{
    active = false;
    qInstallMessageHandler(previous);
}

QStringList LogCapture::lines() const
{
    return captured;
}

bool LogCapture::contains(const QString &line) const
{
    return captured.contains(line);
}

int LogCapture::countStartingWith(const QString &prefix) const
{
    int count = 0;
    for (const QString &line : captured)
        count += line.startsWith(prefix) ? 1 : 0;
    return count;
}

void LogCapture::clear()
{
    captured.clear();
}

} // namespace palimo::test
