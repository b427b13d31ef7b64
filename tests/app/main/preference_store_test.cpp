#include "app/main/preference_store.h"
#include "tests/support/event_loop.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace palimo;
using palimo::test::awaitTask;

TEST(PreferenceNumbers, ANumberThatIsNotFiniteReadsAsTheDefault)
{
    struct Case {
        const char *what;
        QVariant stored;
        double read;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"a fraction", 0.4, 0.4},
        {"a fraction written as text", QStringLiteral("0.25"), 0.25},
        {"zero", 0.0, 0.0},
        {"text that is no number", QStringLiteral("loud"), 0.7},
        {"NaN as the store writes it", nan, 0.7},
        {"infinity as the store writes it", infinity, 0.7},
        {"minus infinity as the store writes it", -infinity, 0.7},
        {"nan written by hand", QStringLiteral("nan"), 0.7},
        {"inf written by hand", QStringLiteral("inf"), 0.7},
        {"-inf written by hand", QStringLiteral("-inf"), 0.7},
        {"a number beyond any double", QStringLiteral("1e999"), 0.7},
    };
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("preferences.ini"));
    app::PreferenceStore store(path);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QSettings(path, QSettings::IniFormat).setValue(QStringLiteral("volume"), c.stored);
        const app::PreferenceSnapshot snapshot = awaitTask(store.open());
        EXPECT_EQ(snapshot.number(QStringLiteral("volume"), 0.7), c.read);
    }
}
