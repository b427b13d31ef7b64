#include "child_run.h"

#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace palimo::bench {

namespace {

double seconds(const timeval &time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

} // namespace

ChildRun runChild(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeout,
                  const std::vector<int> &cpus, const QString &errorFile)
{
    ChildRun run;
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return run;
    // Everything the child needs is made before the fork: between fork and
    // exec it only makes system calls.
    std::vector<QByteArray> strings{path.toLocal8Bit()};
    for (const QString &argument : arguments)
        strings.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &string : strings)
        argv.push_back(string.data());
    argv.push_back(nullptr);
    const QByteArray errorPath = errorFile.isEmpty() ? QByteArray("/dev/null") : errorFile.toLocal8Bit();
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus)
        CPU_SET(cpu, &set);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int nothing = open("/dev/null", O_RDWR);
        const int errors = open(errorPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (nothing < 0 || errors < 0)
            _exit(126);
        dup2(nothing, STDIN_FILENO);
        dup2(nothing, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        close_range(3, ~0U, 0); // none of the benchmark's sockets and pipes
        if (!cpus.empty() && sched_setaffinity(0, sizeof set, &set) != 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    run.started = true;
    int status = 0;
    rusage usage{};
    while (true) {
        const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
        if (ended == pid)
            break;
        if (ended < 0)
            return run;
        if (std::chrono::steady_clock::now() - start > timeout && !run.stopped) {
            run.stopped = true;
            kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakResidentKiB = usage.ru_maxrss;
    run.exitedCleanly = !run.stopped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

} // namespace palimo::bench
