#pragma once

#include <QString>
#include <QStringList>

namespace palimo::test {

/// Collects the debug-log lines of App (category "palimo") while it lives.
/// One at a time; the previous message handler comes back on destruction.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &line) const { return lines().contains(line); }
};

} // namespace palimo::test
