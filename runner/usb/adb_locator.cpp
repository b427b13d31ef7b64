#include "adb_locator.h"

#include <QDir>
#include <QFileInfo>

namespace palimo::runner {

namespace {
QString withPlatformTools(QString root)
{
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    if (root != QLatin1String("/"))
        root += QLatin1Char('/');
    return root + QLatin1String("platform-tools/adb");
}
} // namespace

QStringList AdbLocator::candidates() const
{
    QStringList paths;
    if (const auto chosen = _settings.adbPath())
        paths << *chosen;
    for (const char *variable : {"ANDROID_HOME", "ANDROID_SDK_ROOT"}) {
        // An empty value names no SDK; taken as a path it would be the
        // working folder.
        const QString root = qEnvironmentVariable(variable);
        if (!root.isEmpty())
            paths << withPlatformTools(root);
    }
    paths << QDir::homePath() + QLatin1String("/Android/Sdk/platform-tools/adb");
    paths << _systemPlaces;
    return paths;
}

QStringList AdbLocator::defaultSystemPlaces()
{
    return {QStringLiteral("/usr/local/bin/adb"), QStringLiteral("/usr/bin/adb")};
}

std::optional<QString> AdbLocator::findAdb() const
{
    for (const QString &path : candidates()) {
        if (isExecutableFile(path))
            return path;
    }
    return std::nullopt;
}

bool AdbLocator::isExecutableFile(const QString &path)
{
    // A folder has the execute bit too but cannot be run.
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

} // namespace palimo::runner
