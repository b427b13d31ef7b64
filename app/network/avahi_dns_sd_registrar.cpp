#include "avahi_dns_sd_registrar.h"

#include "app/main/worker_thread_task.h"
#include "engine/main_queue.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <coroutine>
#include <optional>

namespace palimo::app {

namespace {

/// One service registration with its own Avahi client and poll thread.
///
/// Threads: `start` runs on a worker and creates the client before the poll
/// thread starts; afterwards the Avahi callbacks run on the poll thread.
/// `stop` runs on a worker and joins the poll thread first. So the Avahi
/// fields are only ever touched by one thread at a time. The outcome reaches
/// the main thread through `postToMain`, and `_waiter` is main-thread only.
class AvahiRegistration : public DnsSdRegistration, public std::enable_shared_from_this<AvahiRegistration> {
public:
    AvahiRegistration(QByteArray name, QByteArray type, int port, TxtEntries txt)
        : _name(avahi_strdup(name.constData())), _type(std::move(type)), _port(port), _txt(std::move(txt))
    {}

    ~AvahiRegistration() override
    {
        stop();
        avahi_free(_name);
    }

    /// Worker thread. Returns an error text when the client cannot be made;
    /// otherwise the outcome is reported later through `_report`.
    std::optional<std::string> start()
    {
        _poll = avahi_threaded_poll_new();
        if (!_poll)
            return std::string("Unable to create the Avahi poll");
        int error = 0;
        _client = avahi_client_new(avahi_threaded_poll_get(_poll), AvahiClientFlags(0),
                                   &AvahiRegistration::onClientState, this, &error);
        if (!_client)
            return std::string(avahi_strerror(error));
        if (avahi_threaded_poll_start(_poll) < 0)
            return std::string("Unable to start the Avahi poll thread");
        return std::nullopt;
    }

    /// Worker thread (or the last owner). Joins the poll thread, then
    /// withdraws the service by freeing the client.
    void stop()
    {
        if (_poll)
            avahi_threaded_poll_stop(_poll);
        if (_client) {
            avahi_client_free(_client); // frees the entry group, which withdraws the service
            _client = nullptr;
            _group = nullptr;
        }
        if (_poll) {
            avahi_threaded_poll_free(_poll);
            _poll = nullptr;
        }
    }

    // Main thread: waiting for the outcome of `start`.
    bool hasOutcome() const { return _outcome.has_value(); }
    void setWaiter(std::coroutine_handle<> waiter) { _waiter = waiter; }
    const std::optional<std::string> &outcomeError() const { return _outcomeError; }

    void deliver(std::optional<std::string> error)
    {
        if (_outcome)
            return;
        _outcome = true;
        _outcomeError = std::move(error);
        if (auto waiter = std::exchange(_waiter, {}))
            waiter.resume();
    }

private:
    static void onClientState(AvahiClient *client, AvahiClientState state, void *userdata)
    {
        auto *self = static_cast<AvahiRegistration *>(userdata);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            self->addService(client);
            break;
        case AVAHI_CLIENT_FAILURE:
            self->report(avahi_strerror(avahi_client_errno(client)));
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name changes; the daemon asks for the records again once it runs.
            if (self->_group)
                avahi_entry_group_reset(self->_group);
            break;
        case AVAHI_CLIENT_CONNECTING:
            break;
        }
    }

    static void onGroupState(AvahiEntryGroup *group, AvahiEntryGroupState state, void *userdata)
    {
        auto *self = static_cast<AvahiRegistration *>(userdata);
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            self->report(std::nullopt);
            break;
        case AVAHI_ENTRY_GROUP_COLLISION: {
            char *alternative = avahi_alternative_service_name(self->_name);
            avahi_free(self->_name);
            self->_name = alternative;
            self->addService(avahi_entry_group_get_client(group));
            break;
        }
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->report(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    // Poll thread (or the worker inside avahi_client_new).
    void addService(AvahiClient *client)
    {
        if (!_group) {
            _group = avahi_entry_group_new(client, &AvahiRegistration::onGroupState, this);
            if (!_group) {
                report(avahi_strerror(avahi_client_errno(client)));
                return;
            }
        } else {
            avahi_entry_group_reset(_group);
        }
        // Avahi lists grow at the front and are sent back to front, so adding
        // in order publishes the entries in that order.
        AvahiStringList *txt = nullptr;
        for (const auto &[key, value] : _txt)
            txt = avahi_string_list_add_pair_arbitrary(txt, key.constData(),
                                                       reinterpret_cast<const uint8_t *>(value.constData()),
                                                       static_cast<size_t>(value.size()));
        int result = avahi_entry_group_add_service_strlst(_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                          AvahiPublishFlags(0), _name, _type.constData(), nullptr,
                                                          nullptr, static_cast<uint16_t>(_port), txt);
        avahi_string_list_free(txt);
        if (result == AVAHI_ERR_COLLISION) {
            char *alternative = avahi_alternative_service_name(_name);
            avahi_free(_name);
            _name = alternative;
            addService(client);
            return;
        }
        if (result >= 0)
            result = avahi_entry_group_commit(_group);
        if (result < 0)
            report(avahi_strerror(result));
    }

    void report(std::optional<std::string> error)
    {
        if (_reported)
            return;
        _reported = true;
        std::weak_ptr<AvahiRegistration> weak = weak_from_this();
        engine::postToMain([weak, error = std::move(error)]() mutable {
            if (auto self = weak.lock())
                self->deliver(std::move(error));
        });
    }

    // Avahi side: see the class comment for which thread touches them.
    char *_name;
    const QByteArray _type;
    const int _port;
    const TxtEntries _txt;
    AvahiThreadedPoll *_poll = nullptr;
    AvahiClient *_client = nullptr;
    AvahiEntryGroup *_group = nullptr;
    bool _reported = false;

    // Main thread only.
    std::optional<bool> _outcome;
    std::optional<std::string> _outcomeError;
    std::coroutine_handle<> _waiter;
};

struct RegistrationOutcome {
    std::shared_ptr<AvahiRegistration> registration;

    bool await_ready() const noexcept { return registration->hasOutcome(); }
    void await_suspend(std::coroutine_handle<> waiter) { registration->setWaiter(waiter); }
    void await_resume() const {}
};

// The lambdas live outside the coroutines (GCC 12 mishandles lambdas made in
// coroutine bodies).
WorkerThreadResult<std::optional<std::string>> startOffTheUiThread(std::shared_ptr<AvahiRegistration> registration)
{
    return WorkerThreadResult<std::optional<std::string>>([registration] { return registration->start(); });
}

WorkerThreadResult<bool> stopOffTheUiThread(std::shared_ptr<AvahiRegistration> registration)
{
    return WorkerThreadResult<bool>([registration] {
        registration->stop();
        return true;
    });
}

} // namespace

QCoro::Task<std::shared_ptr<DnsSdRegistration>> AvahiDnsSdRegistrar::registerService(QString name, QString type,
                                                                                     int port, TxtEntries txt)
{
    auto registration = std::make_shared<AvahiRegistration>(name.toUtf8(), type.toUtf8(), port, std::move(txt));
    auto starting = startOffTheUiThread(registration);
    std::optional<std::string> startError = co_await starting;
    if (startError) {
        auto stopping = stopOffTheUiThread(registration);
        co_await stopping;
        throw DnsSdError(*startError);
    }
    RegistrationOutcome outcome{registration};
    co_await outcome;
    if (registration->outcomeError()) {
        const std::string error = *registration->outcomeError();
        auto stopping = stopOffTheUiThread(registration);
        co_await stopping;
        throw DnsSdError(error);
    }
    co_return registration;
}

QCoro::Task<> AvahiDnsSdRegistrar::unregisterService(std::shared_ptr<DnsSdRegistration> registration)
{
    auto avahi = std::dynamic_pointer_cast<AvahiRegistration>(registration);
    if (!avahi)
        throw DnsSdError("Not an Avahi registration");
    auto stopping = stopOffTheUiThread(avahi);
    co_await stopping;
}

} // namespace palimo::app
