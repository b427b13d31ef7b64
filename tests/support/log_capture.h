#pragma once

#include <QString>
#include <QStringList>

namespace palimo::test {

/// Collects the log lines of one category (by default the App's debug log,
/// "palimo") while it exists, from any thread. One at a time.
class LogCapture {
public:
    explicit LogCapture(const char *category = "palimo");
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
