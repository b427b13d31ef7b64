#include "runner/plugin_support/channel_arguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using palimo::engine::Bytes;
using palimo::engine::Value;
using palimo::engine::ValueMap;
using palimo::runner::ChannelArguments;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

} // namespace

TEST(ChannelArguments, NumbersFromAppAreTruncatedAndSaturatedNeverUndefined)
{
    struct Case {
        const char *what;
        Value number;
        std::int64_t int64;
        std::uint32_t uint32;
    };
    const Case cases[] = {
        {"an integer", std::int64_t{42}, 42, 42},
        {"a negative integer", std::int64_t{-7}, -7, 0},
        {"a fraction, truncated toward zero", -2.9, -2, 0},
        {"NaN", kNan, 0, 0},
        {"infinity", kInfinity, kMax, std::numeric_limits<std::uint32_t>::max()},
        {"minus infinity", -kInfinity, kMin, 0},
        {"2^63, one past the largest integer", 9223372036854775808.0, kMax, std::numeric_limits<std::uint32_t>::max()},
        {"-2^63, the smallest integer", -9223372036854775808.0, kMin, 0},
        {"1e300", 1e300, kMax, std::numeric_limits<std::uint32_t>::max()},
        {"2^32, one past the largest 32-bit count", std::int64_t{4294967296}, 4294967296,
         std::numeric_limits<std::uint32_t>::max()},
    };
    for (const Case &c : cases) {
        const Value arguments = ValueMap{{"n", c.number}};
        const ChannelArguments entries(arguments);
        EXPECT_EQ(entries.int64("n"), c.int64) << c.what;
        EXPECT_EQ(entries.uint32("n"), c.uint32) << c.what;
    }
}

TEST(ChannelArguments, AnEntryOfAnotherKindOrOfNoMapReadsAsNone)
{
    const Value arguments = ValueMap{{"bytes", Bytes(std::vector<std::uint8_t>{1, 2})},
                                     {"text", "serial"},
                                     {"int", std::int64_t{5}},
                                     {"double", 5.0}};
    const ChannelArguments entries(arguments);
    EXPECT_EQ(entries.bytes("bytes")->size(), 2u);
    EXPECT_EQ(entries.text("text"), "serial");
    EXPECT_EQ(entries.number("int"), 5.0);
    EXPECT_EQ(entries.integer("int"), 5);
    // A port must be an integer: 5.0 is refused where any number would do.
    EXPECT_EQ(entries.integer("double"), std::nullopt);
    EXPECT_EQ(entries.int64("double"), 5);

    EXPECT_EQ(entries.bytes("text"), std::nullopt);
    EXPECT_EQ(entries.text("bytes"), std::nullopt);
    EXPECT_EQ(entries.number("text"), std::nullopt);
    EXPECT_EQ(entries.int64("bytes"), std::nullopt);
    EXPECT_EQ(entries.uint32("missing"), std::nullopt);

    for (const Value &notAMap : {Value(), Value("data"), Value(std::int64_t{1})}) {
        const ChannelArguments none(notAMap);
        EXPECT_EQ(none.bytes("data"), std::nullopt);
        EXPECT_EQ(none.int64("data"), std::nullopt);
    }
}
