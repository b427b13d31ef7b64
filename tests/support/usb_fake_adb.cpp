#include "usb_fake_adb.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace palimo::test {

namespace {
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}
} // namespace

FakeAdb::FakeAdb()
{
    const QString script = QStringLiteral(PALIMO_SOURCE_DIR "/tests/support/fake_adb");
    EXPECT_TRUE(QFile::copy(script, program()));
    QFile::setPermissions(program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("PalimoAdbPath"), program());
}

void FakeAdb::add(const QString &kind, const Answer &answer)
{
    const int index = ++_answers[kind];
    const QString folder = _dir.filePath(QStringLiteral("answers/%1.%2").arg(kind).arg(index));
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + QLatin1String("/stdout"), answer.stdoutBytes);
    writeFile(folder + QLatin1String("/stderr"), answer.stderrBytes);
    writeFile(folder + QLatin1String("/code"), QByteArray::number(answer.exitCode));
    if (answer.hang)
        writeFile(folder + QLatin1String("/hang"), {});
    if (answer.delaySeconds > 0)
        writeFile(folder + QLatin1String("/delay"), QByteArray::number(answer.delaySeconds));
    if (answer.endlessPipe != 0)
        writeFile(folder + QLatin1String("/endless"), QByteArray::number(answer.endlessPipe));
}

void FakeAdb::addDevices(const QStringList &lines)
{
    QByteArray output = "List of devices attached\n";
    for (const QString &line : lines)
        output += line.toUtf8() + '\n';
    add(QStringLiteral("devices"), {output});
}

QList<QStringList> FakeAdb::calls() const
{
    QFile log(_dir.filePath(QStringLiteral("calls.log")));
    QList<QStringList> calls;
    if (!log.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList words = QString::fromUtf8(line).split(QChar(0x1f));
        words.removeLast(); // every word ends with a separator
        calls << words;
    }
    return calls;
}

QStringList FakeAdb::events() const
{
    QFile log(_dir.filePath(QStringLiteral("events.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

qint64 FakeAdb::hungPid() const
{
    QFile file(_dir.filePath(QStringLiteral("hung.pid")));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

} // namespace palimo::test
