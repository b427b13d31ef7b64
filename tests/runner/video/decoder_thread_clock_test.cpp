#include "runner/media/av_handles.h"
#include "runner/video/decoder_thread_clock.h"
#include "tests/support/media_fixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace palimo::runner;
using palimo::test::ByteVector;

namespace {

std::vector<pid_t> taskIds()
{
    std::vector<pid_t> ids;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (const dirent *entry = readdir(tasks)) {
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
                ids.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
        }
        closedir(tasks);
    }
    return ids;
}

void renameTask(pid_t id, const char *name)
{
    const std::string path = "/proc/self/task/" + std::to_string(id) + "/comm";
    if (FILE *file = std::fopen(path.c_str(), "w")) {
        std::fputs(name, file);
        std::fclose(file);
    }
}

} // namespace

// libavcodec versions differ in what they call their worker threads, and a
// thread the process starts meanwhile may carry any name: the clock must
// count the threads that decode, and only those.
TEST(DecoderThreadClock, CountsTheThreadsThatDecodeWhateverTheirNames)
{
    static palimo::test::MediaFixtures fixtures;
    const QString clip = fixtures.h264Clip(640, 480, 60, 30, 60);
    const ByteVector bytes = palimo::test::readFile(clip);

    const struct {
        const char *name;
        const char *workerName; // what the workers are called once they run
    } cases[] = {{"named like the opener", nullptr}, {"named by the library", "av:h264:df"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pthread_setname_np(pthread_self(), "clock-opener");
        const std::vector<pid_t> before = taskIds();
        DecoderThreadClock clock;
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AvCodecContextPtr context(avcodec_alloc_context3(codec));
        context->thread_type = FF_THREAD_FRAME;
        context->thread_count = 3;
        ASSERT_EQ(clock.open(*context, codec), 0);
        std::vector<pid_t> workers;
        for (const pid_t id : taskIds()) {
            if (std::find(before.begin(), before.end(), id) == before.end())
                workers.push_back(id);
        }
        ASSERT_FALSE(workers.empty());
        if (c.workerName) {
            for (const pid_t id : workers)
                renameTask(id, c.workerName);
        }
        EXPECT_EQ(clock.threadCount(), 0u); // nothing decoded yet

        AvFramePtr frame = makeAvFrame();
        // The clip's pictures, one packet each.
        AVCodecParserContext *parser = av_parser_init(AV_CODEC_ID_H264);
        const std::uint8_t *data = bytes.data();
        int left = static_cast<int>(bytes.size());
        int pictures = 0;
        AvPacketPtr piece = makeAvPacket();
        while (left > 0) {
            std::uint8_t *out = nullptr;
            int outSize = 0;
            const int used =
                av_parser_parse2(parser, context.get(), &out, &outSize, data, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            data += used;
            left -= used;
            if (outSize > 0) {
                ASSERT_EQ(av_new_packet(piece.get(), outSize), 0);
                std::copy(out, out + outSize, piece->data);
                ASSERT_EQ(avcodec_send_packet(context.get(), piece.get()), 0);
                av_packet_unref(piece.get());
                while (avcodec_receive_frame(context.get(), frame.get()) == 0)
                    ++pictures;
            }
        }
        av_parser_close(parser);
        avcodec_send_packet(context.get(), nullptr);
        while (avcodec_receive_frame(context.get(), frame.get()) == 0)
            ++pictures;
        EXPECT_GE(pictures, 59);

        // What the workers spent, each read from its own clock.
        std::int64_t workersNs = 0;
        for (const pid_t id : workers) {
            const clockid_t idClock = (~static_cast<clockid_t>(id) << 3) | 6;
            timespec spent{};
            if (clock_gettime(idClock, &spent) == 0)
                workersNs += std::int64_t(spent.tv_sec) * 1'000'000'000 + spent.tv_nsec;
        }
        const std::int64_t counted = clock.cpuNs();
        EXPECT_GE(clock.threadCount(), 2u);
        EXPECT_LE(clock.threadCount(), workers.size());
        EXPECT_GT(counted, 0);
        // Read a moment later than the workers' sum: the same threads, so the
        // same time within what they spent in between.
        EXPECT_GE(counted, workersNs * 9 / 10);
        EXPECT_LE(counted, workersNs + 50'000'000);
        context.reset();
    }
}
