#include "file_revealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace palimo::runner {

void FileRevealer::reveal(const std::string &path, std::function<void(bool shown)> done)
{
    const QString filePath = QString::fromStdString(path);
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    message << QStringList{QUrl::fromLocalFile(filePath).toString()} << QString();
    // The watcher deletes itself once the bus answers (or the call times out).
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, kBusDeadlineMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, filePath, done = std::move(done)] {
        watcher->deleteLater();
        bool shown = !watcher->isError();
        if (!shown) // no file manager on the bus: open the folder instead
            shown = QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
        if (done)
            done(shown);
    });
}

} // namespace palimo::runner
