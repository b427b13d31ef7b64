#include "media_recorder_plugin.h"

#include "mp4_recorder.h"

#include "engine/channel_names.h"
#include "engine/dispatch_queue.h"
#include "runner/plugin_support/channel_arguments.h"

namespace palimo::runner {

MediaRecorderPlugin::MediaRecorderPlugin() : _queue(engine::DispatchQueue::create("palimo.recording")) {}

// What is already queued still runs against the recorder, which the work
// holds; a stalled disk may hold the queue for long, so its thread ends in the
// queue's retirement, not here.
MediaRecorderPlugin::~MediaRecorderPlugin() = default;

std::shared_ptr<MediaRecorderPlugin> MediaRecorderPlugin::registerWith(engine::PluginRegistrar &registrar,
                                                                       MediaRecorderOptions options)
{
    auto plugin = std::make_shared<MediaRecorderPlugin>();
    plugin->_backlog = std::make_shared<RecordingBacklog>(options.backlog);
    plugin->_now = options.now ? std::move(options.now) : [] { return std::chrono::steady_clock::now(); };
    // The recorder's events are posted to the main thread; there the plugin may be gone.
    std::weak_ptr<const MediaRecorderPlugin> weak = plugin;
    auto sendToApp = [weak](engine::Value event) { postEvent(weak, std::move(event)); };
    plugin->_recorder =
        std::make_shared<Mp4Recorder>(std::move(sendToApp), plugin->_backlog, std::move(options.openFile));
    return attach(registrar, std::move(plugin),
                  {engine::channels::kMediaRecorder, engine::channels::kMediaRecorderEvents});
}

void MediaRecorderPlugin::handle(const engine::MethodCall &call, engine::MethodReply reply)
{
    // Work items share the call's immutable byte buffers rather than copy them:
    // nobody can change them, and the main thread stays as short as it can.
    const std::string &method = call.method;
    const engine::Value &arguments = call.arguments;
    const ChannelArguments entries(arguments);
    auto recorder = _recorder;
    if (method == "startRecording") {
        if (!arguments.isString())
            return reply.error("ARGUMENT", "Missing recording path");
        _backlog->takeDrops(); // what was dropped before belongs to no recording of this request
        _queue->async([recorder, path = arguments.asString()] { recorder->startRecording(path); });
    } else if (method == "appendVideo") {
        const auto data = entries.bytes("data");
        const auto ptsUs = entries.int64("ptsUs");
        const auto flags = entries.int64("flags");
        if (data && ptsUs && flags) {
            const std::int64_t pts = *ptsUs;
            const bool key = (*flags & 1) != 0;
            const auto arrival = _now();
            // Admitted first: beyond the backlog's bound the unit is dropped
            // here and costs the queue nothing.
            if (auto entry = _backlog->admitVideo(data->span(), pts, key))
                _queue->async([recorder, data = *data, pts, key, arrival, entry] {
                    recorder->takeBacklogNotes(*entry);
                    recorder->appendVideo(data.span(), pts, key, arrival);
                    entry->release();
                });
        }
    } else if (method == "configureAudio") {
        const auto config = entries.bytes("audioSpecificConfig");
        const auto sampleRate = entries.number("sampleRate");
        const auto channels = entries.uint32("channels");
        if (config && sampleRate && channels)
            _queue->async([recorder, config = *config, rate = *sampleRate, count = *channels] {
                recorder->configureAudio(config.span(), rate, count);
            });
    } else if (method == "appendAudio") {
        const auto data = entries.bytes("data");
        const auto ptsUs = entries.int64("ptsUs");
        if (data && ptsUs) {
            const std::int64_t pts = *ptsUs;
            const auto arrival = _now();
            if (auto entry = _backlog->admitAudio(data->size(), pts))
                _queue->async([recorder, data = *data, pts, arrival, entry] {
                    recorder->takeBacklogNotes(*entry);
                    recorder->appendAudio(data.span(), pts, arrival);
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

} // namespace palimo::runner
