#include "tests/support/screen_state_fixture.h"

using namespace palimo;
using namespace palimo::test;

TEST_F(ScreenStateTest, TheScreenStartsFromTheStoredSettingsAndShowsTheQrCodeWhileNoDeviceIsPaired)
{
    struct Case {
        const char *what;
        bool paired;
        std::map<QString, QVariant> stored;
        app::ReceiverSettings expected;
    };
    const std::vector<Case> cases = {
        {"an empty store", false, {}, app::ReceiverSettings{}},
        {"stored values, taken unchecked",
         true,
         {{QStringLiteral("qualityPreset"), QStringLiteral("high")},
          {QStringLiteral("showStats"), true},
          {QStringLiteral("displayMode"), QStringLiteral("stretch")},
          {QStringLiteral("alwaysOnTop"), true},
          {QStringLiteral("autoRotate"), false}},
         app::ReceiverSettings{QStringLiteral("high"), true, QStringLiteral("stretch"), true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.paired)
            host.pairDevice(kPhoneId, kCredential);
        for (const auto &[key, value] : c.stored)
            storePreference(key, value);
        startReceiver();
        EXPECT_EQ(state->qualityPreset(), c.expected.qualityPreset);
        EXPECT_EQ(state->showStats(), c.expected.showStats);
        EXPECT_EQ(state->displayMode(), c.expected.displayMode);
        EXPECT_EQ(state->alwaysOnTop(), c.expected.alwaysOnTop);
        EXPECT_EQ(state->autoRotate(), c.expected.autoRotate);
        EXPECT_EQ(state->showPairingQr(), !c.paired);
        // The screen's other fields keep their initial values.
        EXPECT_TRUE(state->controlsVisible());
        EXPECT_FALSE(state->lastVideoSize());
        state->dispose();
        drainEvents();
        waitUntil([&] { return state.use_count() == 1 && state->session().weak_from_this().use_count() == 1; });
        state.reset();
    }
}
