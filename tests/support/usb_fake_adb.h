#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>

namespace palimo::test {

/// A scripted adb (tests/support/fake_adb) in a folder of its own, with a
/// settings file that names it as the user's choice of adb, so that it comes
/// first among the candidates. Answers are played per kind of command:
/// "devices", "reverse-remove", "reverse-install", "shell", "other".
class FakeAdb {
public:
    struct Answer {
        QByteArray stdoutBytes;
        QByteArray stderrBytes;
        int exitCode = 0;
        bool hang = false;
        /// Seconds the call takes before it answers; 0: none.
        int delaySeconds = 0;
        /// 1 or 2: writes standard output or standard error without end.
        int endlessPipe = 0;
    };

    FakeAdb();

    /// Appends the next answer for `kind`.
    void add(const QString &kind, const Answer &answer);
    /// "devices -l" output: adb's header line, then `lines` ended by "\n".
    void addDevices(const QStringList &lines);

    QString program() const { return _dir.filePath(QStringLiteral("adb")); }
    /// INI settings with PalimoAdbPath = program().
    QString settingsFile() const { return _dir.filePath(QStringLiteral("settings.ini")); }
    /// Every argument list adb was given, in order.
    QList<QStringList> calls() const;
    /// "begin <kind>" and "end <kind>" of every call, in the order they happened.
    QStringList events() const;
    /// The pid of the last child that was told to hang or to write without
    /// end, or 0.
    qint64 hungPid() const;

private:
    QTemporaryDir _dir;
    std::map<QString, int> _answers;
};

} // namespace palimo::test
