#include "avahi_browse.h"

#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>

#include <cctype>

namespace palimo::test {

QStringList browsedPalimoServices()
{
    QProcess browse;
    browse.start(QStringLiteral("avahi-browse"), {"-rtp", "_palimo._tcp"});
    if (!browse.waitForFinished(20000))
        browse.kill();
    QStringList resolved;
    for (const QString &line : QString::fromUtf8(browse.readAllStandardOutput()).split('\n')) {
        const QStringList fields = line.split(';');
        if (fields.size() >= 10 && fields[0] == "=")
            resolved << line;
    }
    return resolved;
}

QStringList browsedServicesOn(int port)
{
    QStringList found;
    for (const QString &line : browsedPalimoServices()) {
        if (line.split(';')[8] == QString::number(port))
            found << line;
    }
    return found;
}

std::optional<quint16> advertisedPortOf(const QString &receiverId)
{
    const QString entry = QStringLiteral("\"id=%1\"").arg(receiverId);
    for (const QString &line : browsedPalimoServices()) {
        const QStringList fields = line.split(';');
        if (!fields[9].contains(entry))
            continue;
        // Avahi may still list a program of ours that has just ended.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, fields[8].toUShort());
        if (probe.waitForConnected(2000))
            return fields[8].toUShort();
    }
    return std::nullopt;
}

QString unescapedName(const QString &escaped)
{
    QByteArray name;
    const QByteArray bytes = escaped.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\\' && i + 3 < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(bytes[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(bytes[i + 3]))) {
            name.append(static_cast<char>(bytes.mid(i + 1, 3).toInt()));
            i += 3;
        } else {
            name.append(bytes[i]);
        }
    }
    return QString::fromUtf8(name);
}

} // namespace palimo::test
