#include "runner/desktop_identity.h"
#include "tests/e2e/desk_program.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace palimo::test {
namespace {

struct ToolRun {
    int exitCode = -1;
    QString output;
};

ToolRun runInstallStep(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForStarted(5000))
        return {-1, program + QStringLiteral(" did not start")};
    if (!tool.waitForFinished(120000)) {
        tool.kill();
        tool.waitForFinished(5000);
        return {-1, program + QStringLiteral(" did not finish")};
    }
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromUtf8(tool.readAllStandardOutput())};
}

/// The keys of a desktop entry's [Desktop Entry] group, as written.
QMap<QString, QString> desktopEntryKeys(const QString &path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0 && !line.startsWith('#'))
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

/// The window's WM_CLASS as xprop prints it: WM_CLASS(STRING) = "instance", "class".
QString wmClassOf(std::uint64_t window)
{
    return runInstallStep(QStringLiteral("xprop"), {"-id", QString::number(window), "WM_CLASS"}).output.trimmed();
}

class InstalledProgram : public DeskProgram {
protected:
    QTemporaryDir prefix;
};

// cmake --install into a fresh prefix gives a tree that runs without the
// build folder: the program finds its libraries through its own relative
// RPATH and App beside the engine; the desktop entry and metainfo validate,
// and the window carries the class the entry names.
TEST_F(InstalledProgram, InstallsIntoAPrefixValidatesAndStartsFromThere)
{
    ASSERT_TRUE(prefix.isValid());
    const QString buildDir = QFileInfo(QStringLiteral(PALIMO_BINARY_DIR)).dir().absolutePath();
    const ToolRun install = runInstallStep(QStringLiteral("cmake"), {"--install", buildDir, "--prefix", prefix.path()});
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();

    const QString id = QString::fromLatin1(runner::kDesktopId);
    const QDir tree(prefix.path());
    const QString desktopEntry = tree.filePath("share/applications/" + id + ".desktop");
    const QString metainfo = tree.filePath("share/metainfo/" + id + ".metainfo.xml");
    for (const QString &file :
         {QStringLiteral("bin/palimo_desk"), QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(id),
          QStringLiteral("share/icons/hicolor/48x48/apps/%1.png").arg(id),
          QStringLiteral("share/icons/hicolor/256x256/apps/%1.png").arg(id),
          QStringLiteral("share/palimo/branding/palimo_app_icon_1024.png"), desktopEntry, metainfo})
        EXPECT_TRUE(QFileInfo::exists(tree.filePath(file))) << file.toStdString();
    const QString installedProgram = tree.filePath("bin/palimo_desk");
    const ToolRun dynamic = runInstallStep(QStringLiteral("readelf"), {"-d", installedProgram});
    EXPECT_TRUE(dynamic.output.contains("$ORIGIN/../")) << dynamic.output.toStdString();
    EXPECT_FALSE(dynamic.output.contains(buildDir)) << "the installed program still looks into the build folder";

    const ToolRun desktopCheck = runInstallStep(QStringLiteral("desktop-file-validate"), {desktopEntry});
    EXPECT_EQ(desktopCheck.exitCode, 0) << desktopCheck.output.toStdString();
    EXPECT_TRUE(desktopCheck.output.isEmpty()) << desktopCheck.output.toStdString();
    const ToolRun metainfoCheck = runInstallStep(QStringLiteral("appstreamcli"), {"validate", "--no-net", metainfo});
    EXPECT_EQ(metainfoCheck.exitCode, 0) << metainfoCheck.output.toStdString();

    const QMap<QString, QString> entry = desktopEntryKeys(desktopEntry);
    EXPECT_EQ(entry.value("Name"), "Palimo");
    EXPECT_EQ(entry.value("Icon"), id);
    EXPECT_TRUE(entry.value("Categories").startsWith("AudioVideo;")) << entry.value("Categories").toStdString();
    const QString wmClass = entry.value("StartupWMClass");
    ASSERT_FALSE(wmClass.isEmpty());

    // The build folder's App must not be what runs.
    adjustEnvironment = [](QProcessEnvironment &environment) {
        environment.remove("PALIMO_APP_LIBRARY");
        environment.remove("LD_LIBRARY_PATH");
    };
    program = installedProgram;
    start();
    // Only a loaded App advertises the receiver.
    ASSERT_TRUE(waitUntil([&] { return (port = advertisedPort()).has_value(); }, 30s))
        << "the installed program runs without its App";
    EXPECT_TRUE(wmClassOf(*window).endsWith(QStringLiteral("\"%1\"").arg(wmClass))) << wmClassOf(*window).toStdString();
    closeAndExpectCleanExit();
}

} // namespace
} // namespace palimo::test
