#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Without a display the widgets still work, offscreen (no OpenGL there).
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("PalimoTests"));
    QCoreApplication::setApplicationName(QStringLiteral("palimo_tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
