#pragma once

#include "engine/event_channel.h"
#include "engine/main_queue.h"
#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"

#include <memory>
#include <optional>

namespace palimo::runner {

/// The channels a host plugin opens: its method channel and, when it sends
/// events, their event channel.
struct HostPluginChannels {
    const char *methods;
    const char *events = nullptr;
};

/// The plumbing every host plugin shares, for a `Plugin` that derives from it
/// and answers calls in a public `handle(call, reply)`: the method channel and
/// the event channel on the registrar's messenger; handlers that hold the
/// plugin only weakly, since the registrar keeps it; the sink App's
/// subscription gives (listen keeps the new sink in place of any earlier one,
/// cancel drops it; both ignore their arguments and never fail); and the
/// handlers taken off the messenger again when the plugin goes.
/// Main thread only, but for `postEvent`.
template <class Plugin> class HostPlugin : public std::enable_shared_from_this<Plugin> {
public:
    HostPlugin(const HostPlugin &) = delete;
    HostPlugin &operator=(const HostPlugin &) = delete;

    /// Sends `event` when App listens; otherwise the event is lost.
    void sendEvent(engine::Value event) const
    {
        if (_sink)
            _sink->success(std::move(event));
    }

protected:
    HostPlugin() = default;
    /// The messenger lives on the main thread, and so do the handlers. A
    /// plugin that ends on another thread (its last reference held by a queued
    /// step) has outlived the engine that kept it: it leaves the messenger
    /// alone, and its weak handlers find nothing.
    ~HostPlugin()
    {
        if (!engine::isMainThread())
            return;
        if (_events)
            _events->setStreamHandler({});
        if (_methods)
            _methods->setMethodCallHandler({});
    }

    /// Opens `channels` for `plugin` on the registrar's messenger and gives
    /// the plugin to the registrar to keep. Returns `plugin`.
    static std::shared_ptr<Plugin> attach(engine::PluginRegistrar &registrar, std::shared_ptr<Plugin> plugin,
                                          HostPluginChannels channels)
    {
        HostPlugin &base = *plugin;
        std::weak_ptr<Plugin> weak = plugin;
        base._methods = std::make_unique<engine::MethodChannel>(registrar.messenger(), channels.methods);
        base._methods->setMethodCallHandler([weak](const engine::MethodCall &call, engine::MethodReply reply) {
            if (auto self = weak.lock())
                self->handle(call, std::move(reply));
        });
        if (channels.events) {
            base._events = std::make_unique<engine::EventChannel>(registrar.messenger(), channels.events);
            base._events->setStreamHandler(engine::StreamHandler{
                .onListen = [weak](const engine::Value &,
                                   engine::EventSink sink) -> std::optional<engine::StreamError> {
                    if (auto self = weak.lock())
                        static_cast<HostPlugin &>(*self)._sink = std::move(sink);
                    return std::nullopt;
                },
                .onCancel = [weak](const engine::Value &) -> std::optional<engine::StreamError> {
                    if (auto self = weak.lock())
                        static_cast<HostPlugin &>(*self)._sink.reset();
                    return std::nullopt;
                },
            });
        }
        registrar.keep(plugin);
        return plugin;
    }

    /// Any thread: `event` goes out on the main thread, through the sink set
    /// then, unless `plugin` is gone by then. Only the main thread ever holds
    /// the plugin for it.
    static void postEvent(std::weak_ptr<const Plugin> plugin, engine::Value event)
    {
        engine::postToMain([plugin = std::move(plugin), event = std::move(event)]() mutable {
            if (auto self = plugin.lock())
                self->sendEvent(std::move(event));
        });
    }
    void postEvent(engine::Value event) const { postEvent(this->weak_from_this(), std::move(event)); }

    /// The method channel, for the host's own calls to App; null before `attach`.
    engine::MethodChannel *methodChannel() const { return _methods.get(); }

private:
    std::optional<engine::EventSink> _sink;
    std::unique_ptr<engine::MethodChannel> _methods;
    std::unique_ptr<engine::EventChannel> _events;
};

} // namespace palimo::runner
