#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace palimo::runner {

/// One piece of the host's last work, as a quit step is handed it.
struct QuitTurn {
    /// Call once, from any thread, when the work has ended.
    std::function<void()> done;
    /// Set once the quit has stopped waiting: work still running gives up
    /// (an adb command, say) so that its thread can end too.
    std::shared_ptr<const std::atomic<bool>> expired;
};

/// The one time limit of quitting. Each step (finishing a recording,
/// removing the USB tunnel) starts its work on its own queue and returns;
/// the main thread waits for all of them together, at most `kLimit` from the
/// start of the quit. What runs after that (the plugins' teardown, the end of
/// the queues' threads) counts from the same deadline.
class QuitBudget {
public:
    using Clock = std::chrono::steady_clock;
    using Step = std::function<void(QuitTurn turn)>;
    static constexpr std::chrono::seconds kLimit{5};
    /// After the deadline, how long threads get to end once told to give up
    /// (an adb child is ended, politely first) before the process ends anyway.
    static constexpr std::chrono::milliseconds kGiveUpGrace{500};

    QuitBudget();

    /// Main thread, before the quit.
    void add(Step step);
    /// Main thread, once, when the application is about to quit: starts the
    /// budget and every step at once, then waits until all are done or the
    /// deadline has passed. True when all were done in time.
    bool run();
    /// The end of the budget; the budget starts here when `run` has not.
    Clock::time_point deadline();

private:
    struct Progress {
        std::mutex lock; // guards pending
        std::condition_variable changed;
        int pending = 0;
        std::atomic<bool> expired{false};
    };

    std::vector<Step> _steps;
    std::optional<Clock::time_point> _deadline;
    std::shared_ptr<Progress> _progress;
};

} // namespace palimo::runner
