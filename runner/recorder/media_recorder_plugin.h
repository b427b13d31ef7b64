#pragma once

#include "runner/plugin_support/host_plugin.h"
#include "runner/plugin_support/quit_budget.h"
#include "runner/recorder/recording_backlog.h"
#include "runner/recorder/recording_file.h"

#include <chrono>
#include <functional>
#include <memory>

namespace palimo::engine {
class DispatchQueue;
}

namespace palimo::runner {

class Mp4Recorder;

/// How the recorder plugin is made: the program takes the defaults; tests and
/// benchmarks narrow the bound or put a fault-injecting file in.
struct MediaRecorderOptions {
    RecordingBacklogLimits backlog;
    RecordingFileOpener openFile; // RecordingFile when empty
    /// When a media call arrived (steady_clock::now when empty).
    std::function<std::chrono::steady_clock::time_point()> now;
};

/// Host end of `palimo_desk/media_recorder` and its event channel
/// `palimo_desk/media_recorder_events`: records the stream it is handed into
/// MP4 files without re-encoding.
///
/// The channel handler runs on the main thread and only checks the arguments
/// and queues them: every recording step runs on the serial queue
/// `palimo.recording`, in arrival order, and reports through events posted
/// back to the main thread.
class MediaRecorderPlugin : public HostPlugin<MediaRecorderPlugin> {
public:
    MediaRecorderPlugin();
    ~MediaRecorderPlugin();

    /// Creates the plugin with `options` and opens its channels; the
    /// registrar keeps it.
    static std::shared_ptr<MediaRecorderPlugin> registerWith(engine::PluginRegistrar &registrar,
                                                             MediaRecorderOptions options = {});

    void handle(const engine::MethodCall &call, engine::MethodReply reply);

    /// Main thread, when the application is about to quit: queues the finish
    /// of a running recording behind the work queued before; `turn` is done
    /// once it has run. The quit waits for that only within its budget
    /// (`QuitBudget::kLimit`): a finish held up past it (a disk that stops
    /// answering) is not cut short, and the program may end before its file
    /// is complete.
    void finishBeforeQuit(QuitTurn turn);

    /// Blocks until the work queued so far has run; its events are posted by
    /// then. For tests and benchmarks: the program's main thread never waits.
    void waitUntilIdle();

    /// What waits on the recording queue now, and the most that waited.
    RecordingBacklog::Figures backlogFigures() const { return _backlog->figures(); }

private:
    std::shared_ptr<RecordingBacklog> _backlog;
    std::shared_ptr<Mp4Recorder> _recorder;
    std::shared_ptr<engine::DispatchQueue> _queue;
    std::function<std::chrono::steady_clock::time_point()> _now;
};

} // namespace palimo::runner
