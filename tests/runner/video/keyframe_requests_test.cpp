#include "runner/video/keyframe_requests.h"

#include <gtest/gtest.h>

using palimo::runner::KeyframeRequests;
using namespace std::chrono_literals;

TEST(KeyframeRequests, OneRequestAtATimeRepeatedAfterASecondAndNeverMoreOften)
{
    KeyframeRequests requests;
    const KeyframeRequests::Clock::time_point t0{};
    const struct {
        std::chrono::milliseconds at;
        bool idrBefore; // an IDR arrived just before this need
        bool sent;
    } steps[] = {
        {0ms, false, true},     // the first need asks at once
        {10ms, false, false},   // outstanding: every refused unit needs one, one is asked for
        {999ms, false, false},  //
        {1000ms, false, true},  // no IDR within a second: asked again
        {1200ms, true, false},  // answered, and a new need soon after: not more often than a second
        {2000ms, false, true},  //
        {2001ms, false, false}, //
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.at.count());
        if (step.idrBefore) {
            requests.gotIDR();
            EXPECT_FALSE(requests.outstanding());
        }
        EXPECT_EQ(requests.want(t0 + step.at), step.sent);
        EXPECT_EQ(requests.outstanding(), !step.idrBefore || step.sent);
    }
    // A new stream asks at once.
    requests.restart();
    EXPECT_FALSE(requests.outstanding());
    EXPECT_TRUE(requests.want(t0 + 2002ms));
}
