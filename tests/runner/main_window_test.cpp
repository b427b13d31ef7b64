#include "engine/engine_view_controller.h"
#include "engine/main_queue.h"
#include "runner/main_window.h"
#include "tests/support/event_loop.h"
#include "tests/support/x11/x11_window.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QMoveEvent>
#include <QProcess>
#include <QResizeEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace palimo;
using namespace std::chrono_literals;

namespace {

QString programPath()
{
    return QDir(QStringLiteral(PALIMO_BINARY_DIR)).filePath(QStringLiteral("palimo_desk"));
}

QString appLibraryPath()
{
    return QDir(QStringLiteral(PALIMO_BINARY_DIR)).filePath(QStringLiteral("libpalimo_app.so"));
}

// The program under a private configuration folder, as a user would start it.
struct DeskProcess {
    explicit DeskProcess(const QString &configHome)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(programPath(), {});
    }
    ~DeskProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QProcess process;
};

// The window frame the program last saved under `PalimoMainWindow` in its
// settings below `configHome`: the normal geometry that QWidget::saveGeometry
// writes after its magic number and version.
std::optional<QRect> savedFrame(const QString &configHome)
{
    QSettings settings(QDir(configHome).filePath(QStringLiteral("Palimo/palimo_desk.conf")), QSettings::IniFormat);
    const QByteArray saved = settings.value(QLatin1String(runner::MainWindow::kFrameAutosaveName)).toByteArray();
    QDataStream stream(saved);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    QRect normal;
    stream >> magic >> major >> minor >> frame >> normal;
    if (stream.status() != QDataStream::Ok)
        return std::nullopt;
    return normal;
}

} // namespace

TEST(MainWindow, HostsAppAndRegistersThePluginsInOrder)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    runner::MainWindow window(appLibraryPath());
    const QRect firstFrame = runner::MainWindow::initialFrame();
    window.awake();
    EXPECT_EQ(window.geometry(), firstFrame); // the engine view does not resize the window
    ASSERT_NE(window.engineView(), nullptr);
    EXPECT_TRUE(window.engineView()->loadError().isEmpty()) << window.engineView()->loadError().toStdString();
    EXPECT_NE(window.engineView()->appRootWidget(), nullptr);
    EXPECT_EQ(window.engineView()->engine().plugins().registrationOrder(),
              (std::vector<std::string>{"MediaDecoderPlugin", "MacSystemPlugin", "MediaRecorderPlugin",
                                        "UsbTransportPlugin"}));
}

TEST(MainWindow, ProgramRestoresTheFrameTheUserGaveItAndQuitsWhenClosed)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
    test::X11Client x11;
    ASSERT_TRUE(x11.connected());
    QTemporaryDir config;
    const QRect moved(140, 90, 900, 620);

    {
        DeskProcess desk(config.path());
        ASSERT_TRUE(desk.process.waitForStarted(5000));
        std::optional<std::uint64_t> window;
        ASSERT_TRUE(
            test::waitUntil([&] { return (window = x11.findWindow(QStringLiteral("Palimo"))).has_value(); }, 15s));
        EXPECT_EQ(x11.geometry(*window)->size(), runner::MainWindow::initialFrame().size());
        x11.moveResize(*window, moved);
        ASSERT_TRUE(test::waitUntil([&] { return x11.geometry(*window) == moved; }, 5s));
        ASSERT_TRUE(test::waitUntil([&] { return savedFrame(config.path()) == moved; }, 5s))
            << "the program did not save the frame it was given";
        x11.requestClose(*window);
        ASSERT_TRUE(desk.process.waitForFinished(10000)) << "closing the window did not end the program";
        EXPECT_EQ(desk.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(desk.process.exitCode(), 0);
    }

    DeskProcess again(config.path());
    ASSERT_TRUE(again.process.waitForStarted(5000));
    std::optional<std::uint64_t> window;
    ASSERT_TRUE(test::waitUntil([&] { return (window = x11.findWindow(QStringLiteral("Palimo"))).has_value(); }, 15s));
    EXPECT_TRUE(test::waitUntil([&] { return x11.geometry(*window) == moved; }, 5s))
        << "restored at " << x11.geometry(*window)->x() << "," << x11.geometry(*window)->y() << " "
        << x11.geometry(*window)->width() << "x" << x11.geometry(*window)->height();
}

TEST(MainWindow, ABurstOfMovesAndResizesIsSavedOnceWhenItSettlesOffTheMainThread)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    runner::MainWindow window(appLibraryPath());
    window.awake();
    std::mutex lock;
    std::vector<QByteArray> written;
    bool writtenOnMain = false;
    window.onFrameSaved = [&](const QByteArray &frame) {
        std::lock_guard guard(lock);
        written.push_back(frame);
        writtenOnMain = writtenOnMain || engine::isMainThread();
    };
    auto writes = [&] {
        std::lock_guard guard(lock);
        return written.size();
    };

    // The steps of a resize animation and a drag, one right after another.
    for (int step = 0; step < 25; ++step) {
        const QRect frame(100 + step, 80 + step, 700 + 8 * step, 500 + 4 * step);
        window.setGeometry(frame);
        QMoveEvent move(frame.topLeft(), frame.topLeft() - QPoint(1, 1));
        QCoreApplication::sendEvent(&window, &move);
        QResizeEvent resize(frame.size(), frame.size() - QSize(8, 4));
        QCoreApplication::sendEvent(&window, &resize);
    }
    EXPECT_EQ(writes(), 0u) << "a frame was written before the moves settled";
    EXPECT_TRUE(window.frameSavePending());

    ASSERT_TRUE(test::waitUntil([&] { return writes() > 0; }, 10s));
    EXPECT_FALSE(window.frameSavePending());
    test::drainEvents();
    std::lock_guard guard(lock);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_FALSE(writtenOnMain);
    EXPECT_EQ(written.front(), window.saveGeometry());
    QSettings stored;
    EXPECT_EQ(stored.value(QLatin1String(runner::MainWindow::kFrameAutosaveName)).toByteArray(), written.front());
}
