#include "service_guards.h"

#include <QProcess>
#include <QtGlobal>

namespace palimo::test {

bool testKeyringExpected()
{
    return qEnvironmentVariableIsSet("PALIMO_TEST_KEYRING");
}

bool testAvahiRuns()
{
    return qEnvironmentVariableIsSet("PALIMO_TEST_AVAHI");
}

QByteArray runSecretTool(const QStringList &arguments, const QByteArray &input, int *exitCode)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(10000);
    if (exitCode)
        *exitCode = tool.exitCode();
    return tool.readAllStandardOutput();
}

QByteArray storedSecret(const QString &account)
{
    return runSecretTool({QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("palimo_desk"),
                          QStringLiteral("account"), account});
}

bool secretServiceAvailable()
{
    int exitCode = -1;
    runSecretTool({QStringLiteral("store"), QStringLiteral("--label=probe"), QStringLiteral("service"),
                   QStringLiteral("palimo_probe"), QStringLiteral("account"), QStringLiteral("probe")},
                  "x", &exitCode);
    return exitCode == 0;
}

} // namespace palimo::test
