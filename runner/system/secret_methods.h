#pragma once

#include "engine/dispatch_queue.h"
#include "engine/method_channel.h"
#include "runner/system/secret_store.h"

#include <memory>

namespace palimo::runner {

/// Answers "getSecret", "setSecret" and "deleteSecret" of the system channel.
/// Arguments are checked on the main thread; the store runs on a queue of its
/// own (the keyring may be slow or prompt), and each reply is posted back to
/// the main thread when the store is done, in the order the calls came.
/// Destroying this (once, at shutdown) cancels the store's waiting call; the
/// calls already queued then fail at once, and the queue retires itself.
class SecretMethods {
public:
    explicit SecretMethods(std::shared_ptr<const SecretStore> store);
    ~SecretMethods();
    SecretMethods(const SecretMethods &) = delete;
    SecretMethods &operator=(const SecretMethods &) = delete;

    static bool handles(const std::string &method);
    /// Main thread.
    void handle(const engine::MethodCall &call, engine::MethodReply reply);

private:
    std::shared_ptr<const SecretStore> _store;
    std::shared_ptr<engine::DispatchQueue> _queue;
};

} // namespace palimo::runner
