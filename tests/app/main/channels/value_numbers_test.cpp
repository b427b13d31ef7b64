#include "app/main/channels/value_numbers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace palimo;

TEST(EventNumbers, OnlyNumbersThatFitA64BitIntegerAreRead)
{
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char *what;
        engine::Value value;
        std::optional<std::int64_t> integer;
        std::optional<double> finite;
    };
    const Case cases[] = {
        {"an integer", std::int64_t{1920}, 1920, 1920.0},
        {"the largest integer", kMax, kMax, static_cast<double>(kMax)},
        {"the smallest integer", kMin, kMin, static_cast<double>(kMin)},
        {"a whole double", 1080.0, 1080, 1080.0},
        {"a fraction is cut toward zero", 4096.9, 4096, 4096.9},
        {"a negative fraction is cut toward zero", -2.5, -2, -2.5},
        {"-2^63 as a double", -9223372036854775808.0, kMin, -9223372036854775808.0},
        {"the largest double below 2^63", 9223372036854774784.0, 9223372036854774784, 9223372036854774784.0},
        {"2^63 as a double", 9223372036854775808.0, std::nullopt, 9223372036854775808.0},
        {"below -2^63", -9223372036854777856.0, std::nullopt, -9223372036854777856.0},
        {"1e300", 1e300, std::nullopt, 1e300},
        {"NaN", kNan, std::nullopt, std::nullopt},
        {"infinity", kInfinity, std::nullopt, std::nullopt},
        {"minus infinity", -kInfinity, std::nullopt, std::nullopt},
        {"a text", "12", std::nullopt, std::nullopt},
        {"a boolean", true, std::nullopt, std::nullopt},
        {"null", engine::Value(), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(app::checkedInteger(c.value), c.integer);
        EXPECT_EQ(app::checkedFiniteNumber(c.value), c.finite);
    }
}
