#include "runner/video/h264_nal_parser.h"

#include <gtest/gtest.h>

using palimo::runner::H264NalParser;
using palimo::runner::NalUnit;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct SplitCase {
    const char *name;
    Bytes input;
    std::vector<NalUnit> units;
};

} // namespace

TEST(H264NalParser, SplitsAnnexBByItsStartCodeRules)
{
    const SplitCase cases[] = {
        {"three-byte code", {0, 0, 1, 0x65, 0xAA}, {{0x65, 0xAA}}},
        {"four- and three-byte codes", {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB}, {{0x67, 0xAA}, {0x68, 0xBB}}},
        {"empty unit between codes", {0, 0, 1, 0, 0, 1, 0x65}, {{0x65}}},
        {"extra zero stays with the unit", {0, 0, 1, 0x65, 0, 0, 0, 0, 1, 0x41}, {{0x65, 0}, {0x41}}},
        {"trailing zeros at the end", {0, 0, 1, 0x65, 0, 0}, {{0x65, 0, 0}}},
        {"three-byte code alone", {0, 0, 1}, {}},
        {"four-byte code alone", {0, 0, 0, 1}, {}},
        {"code closing the buffer", {0, 0, 1, 0x65, 0, 0, 0, 1}, {{0x65}}},
        {"garbage before the first code", {0xAA, 0xBB, 0, 0, 1, 0x65}, {{0x65}}},
        {"leading run of zeros", {0, 0, 0, 0, 1, 0x65}, {{0x65}}},
        {"no start code", {0, 0, 2, 0x65}, {}},
        {"too short", {0, 0}, {}},
        {"empty", {}, {}},
        {"emulation prevention kept", {0, 0, 1, 0x65, 0, 0, 3, 0}, {{0x65, 0, 0, 3, 0}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(H264NalParser::splitAnnexB(c.input), c.units) << c.name;
}

TEST(H264NalParser, FramesUnitsWithFourByteBigEndianLengths)
{
    EXPECT_EQ(H264NalParser::avccAccessUnit({{0x65, 0xAA}, {0x41}}), (Bytes{0, 0, 0, 2, 0x65, 0xAA, 0, 0, 0, 1, 0x41}));
    EXPECT_TRUE(H264NalParser::avccAccessUnit({}).empty());
    const NalUnit large(70'000, 0x41);
    const auto framed = H264NalParser::avccAccessUnit({large});
    EXPECT_EQ(Bytes(framed.begin(), framed.begin() + 4), (Bytes{0, 0x01, 0x11, 0x70}));
    EXPECT_EQ(framed.size(), 70'004u);
}

TEST(H264NalParser, TypeIsTheLowFiveBitsOfTheHeader)
{
    EXPECT_EQ(H264NalParser::unitType(NalUnit{0x65}), 5);
    EXPECT_EQ(H264NalParser::unitType(NalUnit{0x67, 0x42}), 7);
    EXPECT_EQ(H264NalParser::unitType(NalUnit{0xE8}), 8);
    EXPECT_EQ(H264NalParser::unitType(NalUnit{}), 0);
}
