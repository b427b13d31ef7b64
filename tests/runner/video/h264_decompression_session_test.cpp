#include "runner/video/h264_decompression_session.h"
#include "runner/video/h264_nal_parser.h"
#include "tests/support/event_loop.h"
#include "tests/support/media_fixtures.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace palimo::runner;
using palimo::test::ByteVector;

namespace {

// Every picture of a clip, decoded by one session, as plane bytes in order.
struct Decoded {
    std::mutex lock;
    std::vector<ByteVector> pictures;
    int failures = 0;
};

std::shared_ptr<Decoded> decodeClip(const std::vector<ByteVector> &accessUnits, bool prepared)
{
    std::optional<NalUnit> sps, pps;
    for (const auto &unit : H264NalParser::splitAnnexB(std::span<const std::uint8_t>(accessUnits.at(0)))) {
        if (H264NalParser::unitType(unit) == 7)
            sps = unit;
        else if (H264NalParser::unitType(unit) == 8)
            pps = unit;
    }
    std::shared_ptr<const H264FormatDescription> format;
    EXPECT_EQ(H264FormatDescription::create(*sps, *pps, format), 0);
    auto decoded = std::make_shared<Decoded>();
    auto output = [decoded](int status, std::shared_ptr<const AvFramePixelBuffer> image, std::optional<std::int64_t>) {
        std::lock_guard guard(decoded->lock);
        if (status != 0 || !image) {
            ++decoded->failures;
            return;
        }
        ByteVector bytes;
        for (int plane = 0; plane < image->planeCount(); ++plane) {
            const int rows = plane == 0 ? image->height() : (image->height() + 1) / 2;
            const int rowBytes = plane == 0 || image->planeCount() == 2 ? image->width() : (image->width() + 1) / 2;
            for (int row = 0; row < rows; ++row) {
                const std::uint8_t *start = image->plane(plane) + std::ptrdiff_t(row) * image->stride(plane);
                bytes.insert(bytes.end(), start, start + rowBytes);
            }
        }
        decoded->pictures.push_back(std::move(bytes));
    };
    const H264DecompressionSession::Options options;
    std::unique_ptr<H264DecompressionSession> session;
    EXPECT_EQ(H264DecompressionSession::create(format, output, options, session,
                                               prepared ? H264DecompressionSession::prepare(options) : nullptr),
              0);
    std::int64_t pts = 0;
    for (const auto &accessUnit : accessUnits) {
        std::vector<NalUnit> pictureUnits;
        for (auto &unit : H264NalParser::splitAnnexB(std::span<const std::uint8_t>(accessUnit))) {
            const int type = H264NalParser::unitType(unit);
            if (type != 7 && type != 8)
                pictureUnits.push_back(std::move(unit));
        }
        EXPECT_EQ(session->decodeFrame(H264NalParser::avccAccessUnit(pictureUnits), pts, 33'333), 0);
        pts += 33'333;
    }
    session->finishDelayedFrames();
    session->waitForAsynchronousFrames();
    session->invalidate();
    return decoded;
}

} // namespace

TEST(H264DecompressionSession, APreparedDecoderGivesTheSamePicturesAsOneMadeFromTheParameterSets)
{
    palimo::test::MediaFixtures fixtures;
    const auto units = palimo::test::splitAccessUnits(palimo::test::readFile(fixtures.h264Clip(320, 240, 12, 30, 6)));
    ASSERT_EQ(units.size(), 12u);

    const auto made = decodeClip(units, false);
    const auto prepared = decodeClip(units, true);
    EXPECT_EQ(made->failures, 0);
    EXPECT_EQ(prepared->failures, 0);
    ASSERT_EQ(made->pictures.size(), units.size());
    ASSERT_EQ(prepared->pictures.size(), units.size());
    for (std::size_t i = 0; i < units.size(); ++i)
        EXPECT_EQ(prepared->pictures[i], made->pictures[i]) << "picture " << i;
}
