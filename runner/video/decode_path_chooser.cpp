#include "runner/video/decode_path_chooser.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace palimo::runner {

namespace {

// Frame threads for a picture that takes one thread `load` frame intervals:
// half as much again, so that a slower picture or a busier core still fits.
int threadsFor(double load, int maxThreads)
{
    return std::clamp(static_cast<int>(std::ceil(1.5 * load)), 2, std::max(2, maxThreads));
}

// The most frame threads whose held pictures stay within the delay budget.
int threadsWithin(std::int64_t budgetUs, double intervalUs)
{
    return 1 + static_cast<int>(std::floor(static_cast<double>(budgetUs) / intervalUs));
}

// Phone times are the phone's: a difference that would overflow is as good
// as none.
std::int64_t stepUs(std::int64_t from, std::int64_t to)
{
    std::int64_t step = 0;
    return __builtin_sub_overflow(to, from, &step) ? 0 : step;
}

// Steps shorter than this are no frame interval of a real stream (240 fps
// is 4.2 ms): times that are counters, not clocks, choose nothing.
constexpr std::int64_t kShortestIntervalUs = 2'000;

// A return to low delay followed this soon by frame threads again did not hold.
constexpr std::int64_t kHeldReturnUs = 10'000'000;
constexpr std::int64_t kLongestStayUs = 60'000'000;

} // namespace

DecodePathChooser::DecodePathChooser() : DecodePathChooser(Settings{}) {}

int DecodePathChooser::availableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

std::string DecodePathChooser::Choice::text() const
{
    char figures[160];
    std::snprintf(figures, sizeof figures, "a picture takes one thread %.1f ms of a %.1f ms frame interval", costMs,
                  intervalMs);
    if (!reason.empty())
        std::snprintf(figures, sizeof figures, "%s", reason.c_str());
    if (frameThreads == 0)
        return std::string("low delay, one picture out per picture in (") + figures + ")";
    const int delay = frameThreads - 1;
    return "frame threads (" + std::to_string(frameThreads) + "), " + std::to_string(delay) + " frame" +
           (delay == 1 ? "" : "s") + " of delay (" + figures + ")";
}

void DecodePathChooser::begin(int frameThreads)
{
    std::lock_guard guard(_lock);
    // A new session on the same path (after a pause, or new parameter sets
    // of the same size) goes on measuring the same decoder work.
    if (frameThreads != _samplesPath) {
        _samples.clear();
        // The first pictures on new frame threads fill their pipeline and
        // warm their caches: they say little of what the path costs.
        _warmingUp = frameThreads >= 2 ? frameThreads : 0;
    }
    _samplesPath = frameThreads;
    _refused = 0;
}

void DecodePathChooser::noteRefused()
{
    std::lock_guard guard(_lock);
    ++_refused;
}

void DecodePathChooser::record(int frameThreads, std::int64_t ptsUs, std::int64_t costNs)
{
    std::lock_guard guard(_lock);
    if (frameThreads != _samplesPath)
        return;
    if (_warmingUp > 0) {
        --_warmingUp;
        return;
    }
    _samples.push_back({ptsUs, costNs});
    while (static_cast<int>(_samples.size()) > std::max(1, _settings.window))
        _samples.pop_front();
}

std::optional<DecodePathChooser::Choice> DecodePathChooser::choose(int current)
{
    std::lock_guard guard(_lock);
    // Refused units are evidence enough with a few pictures measured.
    // On frame threads a whole window: a choice there costs an IDR and
    // moves the delay, and one thread's pictures vary more across threads.
    const int needed =
        _refused > 0 ? 2 : (current >= 2 ? std::max(1, _settings.window) : std::max(1, _settings.minSamples));
    if (current != _samplesPath || static_cast<int>(_samples.size()) < needed)
        return std::nullopt;
    // The frame interval from the times: the median step, so that a dropped
    // picture or a pause of the phone's screen does not stretch it.
    std::vector<std::int64_t> steps;
    for (std::size_t i = 1; i < _samples.size(); ++i) {
        if (const std::int64_t step = stepUs(_samples[i - 1].ptsUs, _samples[i].ptsUs); step > 0)
            steps.push_back(step);
    }
    if (steps.empty())
        return std::nullopt;
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    if (steps[steps.size() / 2] < kShortestIntervalUs)
        return std::nullopt;
    const double intervalUs = static_cast<double>(steps[steps.size() / 2]);
    double costNs = 0;
    for (const Sample &sample : _samples)
        costNs += static_cast<double>(sample.costNs);
    costNs /= static_cast<double>(_samples.size());
    const double load = costNs / 1000.0 / intervalUs;
    const std::int64_t nowUs = _samples.back().ptsUs;
    Choice choice{0, costNs / 1e6, intervalUs / 1000.0};
    const bool refused = _refused > 0;
    _refused = 0;
    const int most = std::min(_settings.maxThreads, threadsWithin(_settings.delayBudgetUs, intervalUs));

    if (current == 0) {
        if ((load <= _settings.toFrameThreads && !refused) || _settings.maxThreads < 2)
            return std::nullopt;
        if (_returnedAtUs && stepUs(*_returnedAtUs, nowUs) < kHeldReturnUs)
            _minFrameThreadsUs = std::min(2 * _minFrameThreadsUs, kLongestStayUs);
        _frameThreadsSinceUs = nowUs;
        choice.frameThreads = threadsFor(load, most);
        return choice;
    }
    // A stream that started on frame threads (its size needed them before)
    // is measured there from its first choice on.
    if (!_frameThreadsSinceUs)
        _frameThreadsSinceUs = nowUs;
    if (!refused && stepUs(*_frameThreadsSinceUs, nowUs) >= _minFrameThreadsUs && load < _settings.backToLowDelay) {
        _returnedAtUs = nowUs;
        _frameThreadsSinceUs.reset();
        return choice;
    }
    // Still too slow with the threads it has: more of them, within the budget.
    int wanted = threadsFor(load, most);
    if (refused)
        wanted = std::max(wanted, std::min(current + 1, std::max(2, most)));
    if (wanted > current) {
        choice.frameThreads = wanted;
        return choice;
    }
    return std::nullopt;
}

void DecodePathChooser::restart()
{
    std::lock_guard guard(_lock);
    _samples.clear();
    _samplesPath = 0;
    _frameThreadsSinceUs.reset();
    _returnedAtUs.reset();
    _minFrameThreadsUs = _settings.minFrameThreadsUs;
    _refused = 0;
    _warmingUp = 0;
}

} // namespace palimo::runner
