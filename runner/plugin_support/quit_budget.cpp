#include "quit_budget.h"

namespace palimo::runner {

QuitBudget::QuitBudget() : _progress(std::make_shared<Progress>()) {}

void QuitBudget::add(Step step)
{
    _steps.push_back(std::move(step));
}

QuitBudget::Clock::time_point QuitBudget::deadline()
{
    if (!_deadline)
        _deadline = Clock::now() + kLimit;
    return *_deadline;
}

bool QuitBudget::run()
{
    const Clock::time_point end = deadline();
    std::shared_ptr<Progress> progress = _progress;
    {
        std::lock_guard guard(progress->lock);
        progress->pending += static_cast<int>(_steps.size());
    }
    // A step's work may outlive this object; it holds the progress itself.
    const std::shared_ptr<const std::atomic<bool>> expired(progress, &progress->expired);
    for (Step &step : std::exchange(_steps, {})) {
        auto once = std::make_shared<std::once_flag>();
        step(QuitTurn{[progress, once] {
                          std::call_once(*once, [&] {
                              {
                                  std::lock_guard guard(progress->lock);
                                  --progress->pending;
                              }
                              progress->changed.notify_all();
                          });
                      },
                      expired});
    }
    // The one wait of the main thread the quit allows, bounded by the budget.
    std::unique_lock guard(progress->lock);
    const bool allDone = progress->changed.wait_until(guard, end, [&] { return progress->pending == 0; });
    progress->expired = true;
    return allDone;
}

} // namespace palimo::runner
