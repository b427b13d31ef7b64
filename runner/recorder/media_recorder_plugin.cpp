#include "media_recorder_plugin.h"

#include "mp4_recorder.h"

#include "engine/channel_names.h"
#include "engine/dispatch_queue.h"
#include "engine/main_queue.h"
#include "engine/queue_retirement.h"
#include "runner/plugin_support/channel_arguments.h"

#include <cmath>
#include <limits>

namespace palimo::runner {

namespace {

const engine::Value *bytesEntry(const engine::Value &map, const char *key)
{
    const engine::Value *value = map.isMap() ? map.find(key) : nullptr;
    return value != nullptr && value->isBytes() ? value : nullptr;
}

const engine::Value *numberEntry(const engine::Value &map, const char *key)
{
    const engine::Value *value = map.isMap() ? map.find(key) : nullptr;
    return value != nullptr && value->isNumber() ? value : nullptr;
}

} // namespace

MediaRecorderPlugin::MediaRecorderPlugin() : _queue(std::make_shared<engine::DispatchQueue>("palimo.recording")) {}

MediaRecorderPlugin::~MediaRecorderPlugin()
{
    // What is already queued still runs against the recorder, which the work
    // holds; a stalled disk may hold the queue for long, so its thread ends
    // where every queue ends, not here.
    engine::QueueRetirement::process().retire(std::move(_queue));
}

void MediaRecorderPlugin::registerWith(engine::PluginRegistrar &registrar)
{
    registerPlugin(registrar);
}

std::shared_ptr<MediaRecorderPlugin> MediaRecorderPlugin::registerPlugin(engine::PluginRegistrar &registrar,
                                                                         MediaRecorderOptions options)
{
    auto plugin = std::make_shared<MediaRecorderPlugin>();
    std::weak_ptr<MediaRecorderPlugin> weak = plugin;
    plugin->_backlog = std::make_shared<RecordingBacklog>(options.backlog);
    // The recorder posts its events to the main thread; there the plugin may be gone.
    plugin->_recorder = std::make_shared<Mp4Recorder>(
        [weak](engine::Value event) {
            engine::postToMain([weak, event = std::move(event)]() mutable {
                if (auto self = weak.lock())
                    self->_emit(std::move(event));
            });
        },
        plugin->_backlog, std::move(options.openFile));
    plugin->_channel = std::make_unique<engine::MethodChannel>(registrar.messenger(), engine::channels::kMediaRecorder);
    plugin->_events =
        std::make_unique<engine::EventChannel>(registrar.messenger(), engine::channels::kMediaRecorderEvents);
    plugin->_channel->setMethodCallHandler([weak](const engine::MethodCall &call, engine::MethodReply reply) {
        if (auto self = weak.lock())
            self->handle(call, std::move(reply));
    });
    plugin->_events->setStreamHandler(plugin->_eventSink.streamHandler());
    registrar.keep(plugin);
    return plugin;
}

void MediaRecorderPlugin::handle(const engine::MethodCall &call, engine::MethodReply reply)
{
    // Work items share the call's immutable byte buffers rather than copy them:
    // nobody can change them, and the main thread stays as short as it can.
    const std::string &method = call.method;
    const engine::Value &arguments = call.arguments;
    auto recorder = _recorder;
    if (method == "startRecording") {
        if (!arguments.isString())
            return reply.error("ARGUMENT", "Missing recording path");
        _backlog->takeDrops(); // what was dropped before belongs to no recording of this request
        _queue->async([recorder, path = arguments.asString()] { recorder->startRecording(path); });
    } else if (method == "appendVideo") {
        const engine::Value *data = bytesEntry(arguments, "data");
        const engine::Value *ptsUs = numberEntry(arguments, "ptsUs");
        const engine::Value *flags = numberEntry(arguments, "flags");
        if (data != nullptr && ptsUs != nullptr && flags != nullptr) {
            const std::int64_t pts = channelInt64(*ptsUs);
            const bool key = (channelInt64(*flags) & 1) != 0;
            // Admitted first: beyond the backlog's bound the unit is dropped
            // here and costs the queue nothing.
            if (auto entry = _backlog->admitVideo(data->asBytes().span(), pts, key))
                _queue->async([recorder, data = data->asBytes(), pts, key, entry] {
                    recorder->takeBacklogNotes(*entry);
                    recorder->appendVideo(data.span(), pts, key);
                    entry->release();
                });
        }
    } else if (method == "configureAudio") {
        const engine::Value *config = bytesEntry(arguments, "audioSpecificConfig");
        const engine::Value *sampleRate = numberEntry(arguments, "sampleRate");
        const engine::Value *channels = numberEntry(arguments, "channels");
        if (config != nullptr && sampleRate != nullptr && channels != nullptr)
            _queue->async([recorder, config = config->asBytes(), rate = *sampleRate->toDouble(),
                           count = channelUInt32(*channels)] { recorder->configureAudio(config.span(), rate, count); });
    } else if (method == "appendAudio") {
        const engine::Value *data = bytesEntry(arguments, "data");
        const engine::Value *ptsUs = numberEntry(arguments, "ptsUs");
        if (data != nullptr && ptsUs != nullptr) {
            const std::int64_t pts = channelInt64(*ptsUs);
            if (auto entry = _backlog->admitAudio(data->asBytes().span().size(), pts))
                _queue->async([recorder, data = data->asBytes(), pts, entry] {
                    recorder->takeBacklogNotes(*entry);
                    recorder->appendAudio(data.span(), pts);
                    entry->release();
                });
        }
    } else if (method == "stopRecording") {
        // The drops since the last queued unit are this recording's too.
        _queue->async([recorder, drops = _backlog->takeDrops()] { recorder->finish(drops); });
    } else {
        return reply.notImplemented();
    }
    reply.success();
}

void MediaRecorderPlugin::finishBeforeQuit(QuitTurn turn)
{
    _queue->async([recorder = _recorder, turn = std::move(turn)] {
        recorder->finish();
        turn.done();
    });
}

void MediaRecorderPlugin::waitUntilIdle()
{
    _queue->sync([] {});
}

void MediaRecorderPlugin::_emit(engine::Value event)
{
    _eventSink.send(std::move(event));
}

} // namespace palimo::runner
