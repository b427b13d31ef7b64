#pragma once

#include "binary_messenger.h"
#include "value.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace palimo::engine {

struct MethodCall {
    std::string method;
    Value arguments;
};

/// The answer to a method call: a value, an error (code, message, details)
/// or the not-implemented marker.
struct MethodResult {
    enum class Kind { Success, Error, NotImplemented };

    Kind kind = Kind::NotImplemented;
    Value value;
    std::string errorCode;
    std::string errorMessage;
    Value errorDetails;

    static MethodResult success(Value value = {});
    static MethodResult error(std::string code, std::string message, Value details = {});
    static MethodResult notImplemented();

    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
    bool isNotImplemented() const { return kind == Kind::NotImplemented; }
    std::string debugString() const;
};

/// The reply handle a method-call handler gets. Only the first answer is sent;
/// a handle dropped without an answer replies not-implemented so that no
/// caller waits forever.
class MethodReply {
public:
    explicit MethodReply(BinaryMessenger::Reply reply);
    MethodReply(MethodReply &&) noexcept = default;
    MethodReply &operator=(MethodReply &&) noexcept = default;
    MethodReply(const MethodReply &) = delete;
    MethodReply &operator=(const MethodReply &) = delete;
    ~MethodReply();

    void success(Value value = {});
    void error(const std::string &code, const std::string &message, Value details = {});
    void notImplemented();
    void send(const MethodResult &result);
    bool answered() const { return !_reply; }

private:
    BinaryMessenger::Reply _reply;
};

using MethodCallHandler = std::function<void(const MethodCall &call, MethodReply reply)>;

/// The result of `MethodChannel::invokeMethod`: the call is already sent; this
/// can be awaited with `co_await` (in any C++20 coroutine, QCoro tasks too),
/// given a callback, or ignored.
class PendingResult {
public:
    struct State {
        std::optional<MethodResult> result;
        std::coroutine_handle<> waiter;
        std::function<void(const MethodResult &)> callback;
        void complete(MethodResult r);
    };

    explicit PendingResult(std::shared_ptr<State> state) : _state(std::move(state)) {}

    bool await_ready() const noexcept { return _state->result.has_value(); }
    void await_suspend(std::coroutine_handle<> h) { _state->waiter = h; }
    MethodResult await_resume() { return *_state->result; }

    /// Calls `callback` with the result once it arrives (at once when it is there).
    void then(std::function<void(const MethodResult &)> callback);

private:
    std::shared_ptr<State> _state;
};

/// A named method channel on one end of the messenger. Calls work in both
/// directions: either end can invoke and either end can handle.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger &messenger, std::string name);

    const std::string &name() const { return _name; }
    void setMethodCallHandler(MethodCallHandler handler);
    PendingResult invokeMethod(const std::string &method, Value arguments = {});
    /// Sends the call without waiting for any reply.
    void invokeMethodWithoutReply(const std::string &method, Value arguments = {});

    // Wire form shared with event channels.
    static Value encodeCall(const std::string &method, const Value &arguments);
    static std::optional<MethodCall> decodeCall(const Value &message);
    static Value encodeResult(const MethodResult &result);
    static MethodResult decodeResult(const std::optional<Value> &message);

private:
    BinaryMessenger &_messenger;
    std::string _name;
};

} // namespace palimo::engine
