#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace palimo::test {

/// The resolved "_palimo._tcp" services as `avahi-browse -rtp` lists them:
/// one line each, fields split by ';' (field 3 the escaped name, 7 the
/// address, 8 the port, 9 the TXT strings, last to first).
QStringList browsedPalimoServices();

/// The lines of `browsedPalimoServices` whose port is `port`.
QStringList browsedServicesOn(int port);

/// The port that the program with receiver id `receiverId` advertises and
/// that takes connections. Other programs on the same machine (other test
/// runs) may advertise on loopback too; only the "id" TXT entry tells ours apart.
std::optional<quint16> advertisedPortOf(const QString &receiverId);

/// A service name of avahi-browse's parsable output turned back: it writes a
/// space as "\032" and other punctuation as "\" and three decimal digits.
QString unescapedName(const QString &escaped);

} // namespace palimo::test
