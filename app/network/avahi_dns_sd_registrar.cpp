#include "avahi_dns_sd_registrar.h"

#include "app/main/resume_on_main.h"

#include "engine/dispatch_queue.h"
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

/// One service's Avahi client and poll thread.
///
/// Threads: `start` and `stop` run on the registrar's queue; `start` creates
/// the client before the poll thread starts, and `stop` joins the poll thread
/// first, so the Avahi fields are only ever touched by one thread at a time
/// (the queue, or the poll thread inside Avahi's callbacks). The outcome
/// reaches the main thread through `postToMain`; `_onOutcome` is main-thread only.
class AvahiClientRegistration : public std::enable_shared_from_this<AvahiClientRegistration> {
public:
    AvahiClientRegistration(QByteArray name, QByteArray type, int port, TxtEntries txt)
        : _name(avahi_strdup(name.constData())), _type(std::move(type)), _port(port), _txt(std::move(txt))
    {}

    ~AvahiClientRegistration()
    {
        _stop(); // done on the queue already, unless the queue was shutting down
        avahi_free(_name);
    }

    /// Queue. The outcome comes to the main thread later: an error text when
    /// the client cannot be made, else what Avahi answers.
    void start()
    {
        if (auto error = _startClient())
            _report(std::move(error));
    }

    /// Queue. Joins the poll thread, then withdraws the service by freeing
    /// the client. Safe to call again.
    void stop() { _stop(); }

    // Main thread: waiting for the outcome of `start`. `resume` runs once,
    // at once when the outcome is already there.
    void whenOutcome(ResumeOnMain::Resume resume)
    {
        if (_outcome)
            resume();
        else
            _onOutcome = std::move(resume);
    }
    const std::optional<std::string> &outcomeError() const { return _outcomeError; }

private:
    std::optional<std::string> _startClient()
    {
        _poll = avahi_threaded_poll_new();
        if (!_poll)
            return std::string("Unable to create the Avahi poll");
        int error = 0;
        _client = avahi_client_new(avahi_threaded_poll_get(_poll), AvahiClientFlags(0),
                                   &AvahiClientRegistration::_onClientState, this, &error);
        if (!_client)
            return std::string(avahi_strerror(error));
        if (avahi_threaded_poll_start(_poll) < 0)
            return std::string("Unable to start the Avahi poll thread");
        return std::nullopt;
    }

    void _stop()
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

    void _deliver(std::optional<std::string> error)
    {
        if (_outcome)
            return;
        _outcome = true;
        _outcomeError = std::move(error);
        if (auto resume = std::exchange(_onOutcome, {}))
            resume();
    }

    static void _onClientState(AvahiClient *client, AvahiClientState state, void *userdata)
    {
        auto *self = static_cast<AvahiClientRegistration *>(userdata);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            self->_addService(client);
            break;
        case AVAHI_CLIENT_FAILURE:
            self->_report(avahi_strerror(avahi_client_errno(client)));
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

    static void _onGroupState(AvahiEntryGroup *group, AvahiEntryGroupState state, void *userdata)
    {
        auto *self = static_cast<AvahiClientRegistration *>(userdata);
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            self->_report(std::nullopt);
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            self->_takeAlternativeName();
            self->_addService(avahi_entry_group_get_client(group));
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->_report(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    void _takeAlternativeName()
    {
        char *alternative = avahi_alternative_service_name(_name);
        avahi_free(_name);
        _name = alternative;
    }

    // Poll thread (or the queue inside avahi_client_new).
    void _addService(AvahiClient *client)
    {
        if (!_group) {
            _group = avahi_entry_group_new(client, &AvahiClientRegistration::_onGroupState, this);
            if (!_group) {
                _report(avahi_strerror(avahi_client_errno(client)));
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
            _takeAlternativeName();
            _addService(client);
            return;
        }
        if (result >= 0)
            result = avahi_entry_group_commit(_group);
        if (result < 0)
            _report(avahi_strerror(result));
    }

    void _report(std::optional<std::string> error)
    {
        if (_reported)
            return;
        _reported = true;
        std::weak_ptr<AvahiClientRegistration> weak = weak_from_this();
        engine::postToMain([weak, error = std::move(error)]() mutable {
            if (auto self = weak.lock())
                self->_deliver(std::move(error));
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
    ResumeOnMain::Resume _onOutcome;
};

/// The handle a caller holds. Dropping it hands the withdrawal to the queue
/// and returns at once; the client is freed there, after the poll thread has
/// been joined.
class AvahiRegistration : public DnsSdRegistration {
public:
    AvahiRegistration(std::shared_ptr<AvahiClientRegistration> client, std::shared_ptr<engine::DispatchQueue> queue)
        : _client(std::move(client)), _queue(std::move(queue))
    {}

    ~AvahiRegistration() override
    {
        // The queue's copy is the last owner: the client goes on the queue too.
        _queue->async([client = std::move(_client)] { client->stop(); });
    }

    AvahiClientRegistration &client() const { return *_client; }
    engine::DispatchQueue &queue() const { return *_queue; }

private:
    std::shared_ptr<AvahiClientRegistration> _client;
    std::shared_ptr<engine::DispatchQueue> _queue;
};

/// Resumes the awaiter on the main loop once the registration has its outcome.
ResumeOnMain outcomeOf(const AvahiRegistration &registration)
{
    return ResumeOnMain(
        [client = &registration.client()](ResumeOnMain::Resume resume) { client->whenOutcome(std::move(resume)); });
}

/// Withdraws on the queue and resumes the awaiter on the main loop afterwards.
/// The awaiting coroutine holds the handle, and with it the client, until it
/// resumes; the handle is then dropped on the main thread.
ResumeOnMain withdrawal(const std::shared_ptr<AvahiRegistration> &registration)
{
    return ResumeOnMain(
        [client = &registration->client(), &queue = registration->queue()](ResumeOnMain::Resume resume) {
            queue.async([client, resume = std::move(resume)] {
                client->stop();
                resume();
            });
        });
}

// The lambda lives outside the coroutine (GCC 12 mishandles lambdas made in
// coroutine bodies).
void startOnQueue(engine::DispatchQueue &queue, std::shared_ptr<AvahiClientRegistration> client)
{
    queue.async([client = std::move(client)] { client->start(); });
}

} // namespace

AvahiDnsSdRegistrar::AvahiDnsSdRegistrar(std::shared_ptr<engine::DispatchQueue> queue)
    : _queue(queue ? std::move(queue) : engine::DispatchQueue::create("palimo.dnssd"))
{}

AvahiDnsSdRegistrar::~AvahiDnsSdRegistrar() = default;

QCoro::Task<std::shared_ptr<DnsSdRegistration>> AvahiDnsSdRegistrar::registerService(QString name, QString type,
                                                                                     int port, TxtEntries txt)
{
    auto client = std::make_shared<AvahiClientRegistration>(name.toUtf8(), type.toUtf8(), port, std::move(txt));
    auto registration = std::make_shared<AvahiRegistration>(client, _queue);
    startOnQueue(*_queue, std::move(client));
    // Awaitables are named locals: GCC 12 mishandles temporaries in co_await.
    ResumeOnMain outcome = outcomeOf(*registration);
    co_await outcome;
    // On failure the dropped handle frees the client on the queue.
    if (const auto &error = registration->client().outcomeError())
        throw DnsSdError(*error);
    co_return registration;
}

QCoro::Task<> AvahiDnsSdRegistrar::unregisterService(std::shared_ptr<DnsSdRegistration> registration)
{
    auto avahi = std::dynamic_pointer_cast<AvahiRegistration>(registration);
    if (!avahi)
        throw DnsSdError("Not an Avahi registration");
    ResumeOnMain withdrawn = withdrawal(avahi);
    co_await withdrawn;
}

} // namespace palimo::app
