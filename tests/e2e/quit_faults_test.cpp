#include "tests/e2e/locked_keyring.h"
#include "tests/e2e/phone_faults.h"
#include "tests/e2e/private_bus.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

namespace {

/// Whether a thread of process `pid` named `name` is running on a processor
/// now (state R), not waiting for work.
bool threadBusy(qint64 pid, const QString &name)
{
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        const QString task = tasks.next();
        QFile comm(task + QStringLiteral("/comm"));
        QFile stat(task + QStringLiteral("/stat"));
        if (!comm.open(QIODevice::ReadOnly) || QString::fromUtf8(comm.readAll()).trimmed() != name ||
            !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) S ...": the state follows the closing parenthesis.
        const QByteArray fields = stat.readAll();
        const qsizetype close = fields.lastIndexOf(')');
        if (close >= 0 && close + 2 < fields.size() && fields[close + 2] == 'R')
            return true;
    }
    return false;
}

/// Waits for the program to end; how long it took from `since`, or -1 when it did not end.
qint64 endedAfter(QProcess &desk, const QElapsedTimer &since)
{
    if (!waitUntil([&] { return desk.state() == QProcess::NotRunning; }, 30s))
        return -1;
    return since.elapsed();
}

class QuitFaults : public PhoneFaults {};

TEST_F(QuitFaults, SigtermWhileAPhonePlaysWithSoundAndRecordsEndsTheProgramAndTheFilePlaysInFull)
{
    Plm3Peer phone;
    const QString recordFolder = startWithPhoneRecording(phone, "e2e-sigterm-phone");
    const QString clip = solidClip(media, 640, 360);
    streamAudio(phone);
    ASSERT_NO_FATAL_FAILURE(playLandscape(phone, clip));
    // The sound plays: SDL's disk output fills its file.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(audioFile()).size() > 0; }, 20s)) << "no sound";
    ASSERT_NO_FATAL_FAILURE(startRecording(phone, clip, recordFolder));
    const QString recording = recordings(recordFolder)[0];
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(recording).size() > 0; }, 10s));

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(desk.processId()), SIGTERM), 0);
    const qint64 ended = endedAfter(desk, sinceSignal);
    std::cout << "ended " << ended << " ms after SIGTERM" << std::endl;
    ASSERT_GE(ended, 0) << "SIGTERM did not end the program";
    EXPECT_LT(ended, 6000);
    EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(desk.exitCode(), 0);
    // Quitting finished the file: it has its index and every picture in it
    // decodes. How many of the clip's pictures had reached the recorder when
    // the signal came depends on the machine's pace, so any number counts.
    const int frames = framesDecodedInFull(recording);
    EXPECT_GT(frames, 0) << decodingTrouble(recording).toStdString();
    EXPECT_LE(frames, 30);
    std::cout << frames << " of the 30 pictures recorded before SIGTERM" << std::endl;
    EXPECT_TRUE(phone.waitForClose(10s));
}

TEST_F(DeskProgram, ClosingTheWindowWhileAFirstStartMakesItsIdentityEndsCleanlyAndTheNextStartHasAWholeOne)
{
    // A new user: a home and a keyring of their own, with nothing stored.
    PrivateBus bus(folder.path());
    PrivateKeyring keyring(bus, folder.filePath("keyring"));
    adjustEnvironment = [&](QProcessEnvironment &environment) {
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    };
    logFile = folder.filePath("desk.log");
    start();
    ASSERT_TRUE(waitUntil([&] { return threadBusy(desk.processId(), "palimo.identity"); }, 30s))
        << "the identity was never made";
    QElapsedTimer sinceClose;
    sinceClose.start();
    x11.requestClose(*window);
    const qint64 ended = endedAfter(desk, sinceClose);
    std::cout << "ended " << ended << " ms after the close; certificate stored: "
              << (keyring.secret("tls_certificate").isEmpty() ? "no" : "yes") << std::endl;
    ASSERT_GE(ended, 0) << "closing the window did not end the program";
    EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(desk.exitCode(), 0);

    // The next start makes the identity or finds the whole one, and listens with it.
    QFile::remove(logFile);
    start();
    ASSERT_TRUE(listeningPort(60s)) << "the next start did not listen";
    EXPECT_TRUE(keyring.secret("tls_certificate").startsWith("-----BEGIN CERTIFICATE-----"));
    EXPECT_TRUE(keyring.secret("tls_private_key").startsWith("-----BEGIN PRIVATE KEY-----"));
    x11.requestClose(*window);
    ASSERT_GE(endedAfter(desk, sinceClose), 0);
    EXPECT_EQ(desk.exitCode(), 0);
}

} // namespace
