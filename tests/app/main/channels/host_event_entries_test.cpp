#include "app/main/channels/host_event_entries.h"

#include <gtest/gtest.h>

#include <limits>

using namespace palimo;

namespace {
std::optional<QString> some(const char *text)
{
    return QString::fromUtf8(text);
}
} // namespace

// Every client reads a host map through the same reader, so one table covers
// what a malformed entry does to all of them: it reads as if it were absent,
// and only a text makes a path.
TEST(HostEventEntries, MalformedEntriesReadAsAbsent)
{
    struct Case {
        const char *what;
        engine::Value entry;
        std::optional<std::int64_t> integer;
        std::optional<double> number;
        std::optional<QString> text;
        std::optional<QString> path;
    };
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"a text", "/home/u/Palimo_1.mp4", std::nullopt, std::nullopt, some("/home/u/Palimo_1.mp4"),
         some("/home/u/Palimo_1.mp4")},
        {"an integer", std::int64_t{1080}, 1080, 1080.0, some("1080"), std::nullopt},
        {"a whole double", 2.0, 2, 2.0, some("2.0"), std::nullopt},
        {"a fraction", 2.5, 2, 2.5, some("2.5"), std::nullopt},
        {"NaN", kNan, std::nullopt, std::nullopt, some("NaN"), std::nullopt},
        {"1e300", 1e300, std::nullopt, 1e300, some("1e+300"), std::nullopt},
        {"a boolean", true, std::nullopt, std::nullopt, some("true"), std::nullopt},
        {"a list", engine::ValueList{std::int64_t{1}, "a"}, std::nullopt, std::nullopt, some("[1, a]"), std::nullopt},
        {"a map", engine::ValueMap{{"k", std::int64_t{1}}}, std::nullopt, std::nullopt, some("{k: 1}"), std::nullopt},
        {"null", engine::Value(), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const engine::Value event(engine::ValueMap{{"event", "x"}, {"entry", c.entry}});
        const app::HostEventEntries entries(event);
        EXPECT_EQ(entries.integer("entry"), c.integer);
        EXPECT_EQ(entries.finiteNumber("entry"), c.number);
        EXPECT_EQ(entries.text("entry"), c.text);
        EXPECT_EQ(entries.path("entry"), c.path);
        EXPECT_EQ(entries.text("missing"), std::nullopt);
        EXPECT_EQ(entries.integer("missing"), std::nullopt);
    }
    // An event that is no map has no entries at all.
    const app::HostEventEntries notAMap(engine::Value("entry"));
    EXPECT_EQ(notAMap.text("entry"), std::nullopt);
    EXPECT_EQ(notAMap.path("entry"), std::nullopt);
}
