#include "usb_link_check.h"

#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace palimo::runner {

namespace {

bool isSerialCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' ||
           u == u':' || u == u'-';
}

// QUrl folds the scheme and the host to lower case; the link must spell them
// exactly, so they are also read from the text as written.
QString writtenHost(const QString &link)
{
    const qsizetype start = link.indexOf(QLatin1String("://"));
    if (start < 0)
        return {};
    qsizetype end = start + 3;
    while (end < link.size() && link[end] != u'/' && link[end] != u'?' && link[end] != u'#')
        ++end;
    QString authority = link.mid(start + 3, end - start - 3);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    if (!authority.startsWith(QLatin1Char('['))) {
        const qsizetype colon = authority.indexOf(QLatin1Char(':'));
        if (colon >= 0)
            authority.truncate(colon);
    }
    return QUrl::fromPercentEncoding(authority.toUtf8());
}

bool isAsciiLetter(char16_t u)
{
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

// One or more identifiers (an ASCII letter or "_", then letters, digits or
// "_") joined by single dots.
bool isDottedName(QStringView name)
{
    if (name.isEmpty())
        return false;
    for (QStringView part : name.tokenize(u'.')) {
        if (part.isEmpty())
            return false;
        const char16_t first = part.front().unicode();
        if (!isAsciiLetter(first) && first != u'_')
            return false;
        for (QChar c : part) {
            const char16_t u = c.unicode();
            if (!isAsciiLetter(u) && !(u >= u'0' && u <= u'9') && u != u'_')
                return false;
        }
    }
    return true;
}

std::optional<QString> firstItem(const QUrlQuery &query, const QString &name)
{
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

} // namespace

bool isValidSerial(const QString &serial)
{
    if (serial.isEmpty() || serial.size() > 128)
        return false;
    for (QChar c : serial) {
        if (!isSerialCharacter(c))
            return false;
    }
    return true;
}

bool isAndroidComponentName(const QString &component)
{
    const qsizetype slash = component.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    const QStringView package = QStringView(component).left(slash);
    QStringView className = QStringView(component).mid(slash + 1);
    if (className.startsWith(u'.'))
        className = className.mid(1);
    return isDottedName(package) && isDottedName(className);
}

bool isValidUsbPairingLink(const QString &link)
{
    if (link.contains(QLatin1Char('\'')))
        return false;
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || !link.startsWith(QLatin1String("plm:")) || url.scheme() != QLatin1String("plm"))
        return false;
    if (url.host() != QLatin1String("usb") || writtenHost(link) != QLatin1String("usb"))
        return false;
    if (!url.hasQuery())
        return false;
    const QUrlQuery query(url);
    const auto version = firstItem(query, QStringLiteral("v"));
    const auto port = firstItem(query, QStringLiteral("port"));
    return version == QLatin1String("3") && port == QString::number(kDevicePort);
}

} // namespace palimo::runner
