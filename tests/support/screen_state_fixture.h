#pragma once

#include "app/ui/receiver/receiver_screen_ui.h"
#include "app/ui/receiver/receiver_view_state.h"
#include "tests/support/receiver_session_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace palimo::test {

/// The dialogs as the state asks for them.
struct ScreenStateUi : app::ReceiverScreenUi {
    std::vector<std::shared_ptr<app::PairingApprovalRequest>> approvals;
    std::vector<QString> snackBars;

    void showPairingApproval(std::shared_ptr<app::PairingApprovalRequest> request) override
    {
        approvals.push_back(std::move(request));
    }
    QCoro::Task<> showPairingDevices() override { co_return; }
    QCoro::Task<> showUsbSetup() override { co_return; }
    void showSnackBar(const QString &text) override { snackBars.push_back(text); }
};

/// A receiver screen state over its real session, with the parts of
/// `ReceiverSessionHarness` and a recording UI; `rebuilds` counts the
/// state's notifications.
class ScreenStateTest : public ReceiverSessionHarness {
public:
    void TearDown() override
    {
        if (state)
            state->dispose();
        phone.reset();
        drainEvents();
        // Running actions hold the state or its session.
        waitUntil(
            [&] { return !state || (state.use_count() == 1 && state->session().weak_from_this().use_count() == 1); });
        state.reset();
        drainEvents();
    }

    app::ReceiverSession &receiver() override { return state->session(); }

    app::ReceiverStateEnvironment environment()
    {
        app::ReceiverStateEnvironment env{engine.appMessenger()};
        fillSessionEnvironment(env);
        env.ui = &ui;
        env.controlsHideDelay = hideDelay;
        return env;
    }

    /// Creates and starts the state; does not wait for the start-up.
    app::ReceiverViewState &startState()
    {
        state = app::ReceiverViewState::create(environment());
        state->addListener([this] { ++rebuilds; });
        state->start();
        return *state;
    }

    /// Starts the state and waits until the receiver is started.
    app::ReceiverViewState &startReceiver()
    {
        startState();
        EXPECT_TRUE(waitUntil([&] { return state->session().receiverStarted(); }, std::chrono::seconds(20)));
        return *state;
    }

    ScreenStateUi ui;
    std::chrono::milliseconds hideDelay{2500};
    std::shared_ptr<app::ReceiverViewState> state;
};

} // namespace palimo::test
