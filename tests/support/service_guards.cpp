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

bool secretServiceAvailable()
{
    QProcess probe;
    probe.start(QStringLiteral("secret-tool"),
                {QStringLiteral("store"), QStringLiteral("--label=probe"), QStringLiteral("service"),
                 QStringLiteral("palimo_probe"), QStringLiteral("account"), QStringLiteral("probe")});
    probe.write("x");
    probe.closeWriteChannel();
    probe.waitForFinished(10000);
    return probe.exitCode() == 0;
}

} // namespace palimo::test
