#pragma once

#include <QString>
#include <QStringList>

namespace palimo::test {

/// Collects the App's debug-log lines (category "palimo") while it exists.
/// One at a time.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &line) const;
    /// How many lines start with `prefix`.
    int countStartingWith(const QString &prefix) const;
    void clear();
};

} // namespace palimo::test
