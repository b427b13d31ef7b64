#include "runner/video/decoder_thread_clock.h"

#include <dirent.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace palimo::runner {

namespace {

std::vector<pid_t> taskIds()
{
    std::vector<pid_t> ids;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return ids;
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
            ids.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
    }
    closedir(tasks);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string threadName(pid_t id)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", static_cast<int>(id));
    std::string name;
    if (FILE *file = std::fopen(path, "r")) {
        char text[32] = {};
        if (std::fgets(text, sizeof text, file))
            name = text;
        std::fclose(file);
    }
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

std::string ownName()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Linux gives every thread of the process a CPU clock of its own, named by
// its id (the same id pthread_getcpuclockid makes from a thread handle).
clockid_t threadClock(pid_t id)
{
    constexpr clockid_t kPerThreadScheduler = 6;
    return (~static_cast<clockid_t>(id) << 3) | kPerThreadScheduler;
}

} // namespace

int DecoderThreadClock::open(AVCodecContext &context, const AVCodec *codec)
{
    const std::vector<pid_t> before = taskIds();
    const int status = avcodec_open2(&context, codec, nullptr);
    if (status < 0)
        return status;
    const std::string name = ownName();
    _threads.clear();
    for (const pid_t id : taskIds()) {
        if (!std::binary_search(before.begin(), before.end(), id) && threadName(id) == name)
            _threads.push_back(id);
    }
    return status;
}

std::int64_t DecoderThreadClock::cpuNs() const
{
    std::int64_t total = 0;
    for (const pid_t id : _threads) {
        timespec spent{};
        if (clock_gettime(threadClock(id), &spent) == 0)
            total += std::int64_t(spent.tv_sec) * 1'000'000'000 + spent.tv_nsec;
    }
    return total;
}

} // namespace palimo::runner
