#include "app/main/channels/change_notifier.h"

#include <gtest/gtest.h>

#include <vector>

namespace palimo::app {
namespace {

class Counter : public ChangeNotifier {
public:
    void change() { notifyListeners(); }
    void dispose() { disposeNotifier(); }
};

TEST(ChangeNotifier, CallsEachListenerOncePerChangeAndNoneAfterDispose)
{
    Counter counter;
    std::vector<int> calls;
    counter.addListener([&] { calls.push_back(1); });
    const auto second = counter.addListener([&] { calls.push_back(2); });
    counter.change();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    counter.removeListener(second);
    counter.change();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));

    counter.dispose();
    counter.addListener([&] { calls.push_back(3); });
    counter.change();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
}

TEST(ChangeNotifier, ListenerRemovedOrDisposedDuringNotificationIsNotCalled)
{
    Counter counter;
    std::vector<int> calls;
    ChangeNotifier::ListenerId later = 0;
    counter.addListener([&] {
        calls.push_back(1);
        counter.removeListener(later);
    });
    later = counter.addListener([&] { calls.push_back(2); });
    counter.change();
    EXPECT_EQ(calls, (std::vector<int>{1}));

    Counter disposing;
    std::vector<int> seen;
    disposing.addListener([&] {
        seen.push_back(1);
        disposing.dispose();
    });
    disposing.addListener([&] { seen.push_back(2); });
    disposing.change();
    EXPECT_EQ(seen, (std::vector<int>{1}));
}

} // namespace
} // namespace palimo::app
