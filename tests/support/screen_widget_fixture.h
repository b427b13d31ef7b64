#pragma once

#include "app/ui/receiver/receiver_screen.h"
#include "app/ui/theme/plm_theme.h"
#include "tests/support/screen_state_fixture.h"

#include <QSize>
#include <QTest>

#include <memory>

namespace palimo::test {

/// The real receiver screen widget over the real state and the fake host of
/// `ScreenStateTest`, in a real window, themed with the program's own style
/// sheet as the shell installs it.
class ScreenWidgetTest : public ScreenStateTest {
public:
    void TearDown() override
    {
        // The screen tears its state down; the fixture then waits for it to go.
        screen.reset();
        ScreenStateTest::TearDown();
    }

    /// Shows the screen at `size`, with a phone paired beforehand unless
    /// `paired` is false, and waits until its receiver is started.
    void showScreen(QSize size, bool paired = true)
    {
        if (paired)
            host.pairDevice(kPhoneId, kCredential);
        screen = std::make_unique<app::ReceiverScreen>(engine.textures(), environment());
        app::PlmTheme::dark().applyTo(*screen);
        state = screen->state().shared_from_this();
        screen->resize(size);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        ASSERT_TRUE(waitUntil([&] { return state->session().receiverStarted(); }, std::chrono::seconds(20)));
        drainEvents();
    }

    std::unique_ptr<app::ReceiverScreen> screen;
};

} // namespace palimo::test
