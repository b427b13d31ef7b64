#pragma once

#include <QString>
#include <QStringList>

namespace palimo::test {

/// Collects the App's debug-log lines (category "palimo") while it exists.
/// One at a time.
class Plm3LogCapture {
public:
    Plm3LogCapture();
    ~Plm3LogCapture();
    Plm3LogCapture(const Plm3LogCapture &) = delete;
    Plm3LogCapture &operator=(const Plm3LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &line) const;
    /// How many lines start with `prefix`.
    int countStartingWith(const QString &prefix) const;
    void clear();
};

} // namespace palimo::test
