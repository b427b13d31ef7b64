#include "more_menu_actions.h"

#include "app/main/channels/channel_call_error.h"
#include "app/main/channels/media_decoder_controller.h"
#include "app/main/channels/media_recorder_controller.h"
#include "app/main/preference_store.h"
#include "app/network/tcp_receiver.h"
#include "receiver_screen_ui.h"
#include "receiver_view_state.h"

#include <memory>

namespace palimo::app {

namespace {

const QString kQualityPrefix = QStringLiteral("quality:");
const QString kDisplayPrefix = QStringLiteral("display:");

} // namespace

QCoro::Task<> handleMoreAction(ReceiverViewState &state, QString value)
{
    // Running actions keep the state alive, also across a teardown.
    const std::shared_ptr<ReceiverViewState> keep = state.shared_from_this();
    if (value.startsWith(kQualityPrefix)) {
        const QString preset = value.mid(kQualityPrefix.size());
        state.setQualityPreset(preset);
        co_await state.session().preferences().setText(QStringLiteral("qualityPreset"), preset);
        if (TcpReceiver *receiver = state.session().tcpReceiver())
            co_await receiver->sendQualityPreset(preset);
    } else if (value.startsWith(kDisplayPrefix)) {
        const QString mode = value.mid(kDisplayPrefix.size());
        state.setDisplayMode(mode);
        co_await state.session().preferences().setText(QStringLiteral("displayMode"), mode);
    } else if (value == QLatin1String("stats")) {
        const bool show = !state.showStats();
        state.setShowStats(show);
        co_await state.session().preferences().setBool(QStringLiteral("showStats"), show);
    } else if (value == QLatin1String("alwaysOnTop")) {
        const bool onTop = !state.alwaysOnTop();
        state.setAlwaysOnTop(onTop);
        co_await state.session().invokeSystem("setAlwaysOnTop", engine::Value(onTop));
        co_await state.session().preferences().setBool(QStringLiteral("alwaysOnTop"), onTop);
    } else if (value == QLatin1String("autoRotate")) {
        const bool autoRotate = !state.autoRotate();
        state.setAutoRotate(autoRotate);
        co_await state.session().preferences().setBool(QStringLiteral("autoRotate"), autoRotate);
    } else if (value == QLatin1String("fullscreen")) {
        co_await state.session().invokeSystem("toggleFullScreen");
    } else if (value == QLatin1String("reveal")) {
        const QString path = state.session().recorder().path().value_or(QString());
        try {
            co_await state.session().recorder().reveal();
        } catch (const ChannelCallError &error) {
            // Nothing could show the file: the user learns where it is.
            if (error.code() != "fileManagerUnavailable")
                throw;
            if (ReceiverScreenUi *ui = state.mounted() ? state.ui() : nullptr)
                ui->showSnackBar(QStringLiteral("Could not open a file manager. The recording is at ") + path);
        }
    } else if (value == QLatin1String("usb")) {
        if (ReceiverScreenUi *ui = state.ui())
            co_await ui->showUsbSetup();
    } else if (value == QLatin1String("devices")) {
        if (ReceiverScreenUi *ui = state.ui())
            co_await ui->showPairingDevices();
    }
}

void moreMenuOpened(ReceiverViewState &state)
{
    state.setMenuOpen(true);
    state.showControls(false);
}

void moreMenuClosedWithoutChoice(ReceiverViewState &state)
{
    state.setMenuOpen(false);
    state.scheduleControlsHide();
}

QCoro::Task<> moreMenuChosen(ReceiverViewState &state, QString value)
{
    const std::shared_ptr<ReceiverViewState> keep = state.shared_from_this();
    state.setMenuOpen(false);
    co_await handleMoreAction(state, value);
    state.scheduleControlsHide();
}

QCoro::Task<> toggleRecording(ReceiverViewState &state)
{
    const std::shared_ptr<ReceiverViewState> keep = state.shared_from_this();
    MediaRecorderController &recorder = state.session().recorder();
    if (recorder.recording() || recorder.waitingForKeyframe()) {
        co_await stopRecording(state);
        co_return;
    }
    co_await recorder.start();
    // Also when the folder chooser was cancelled: the request costs the phone one key frame.
    if (TcpReceiver *receiver = state.session().tcpReceiver())
        co_await receiver->requestIdr();
}

QCoro::Task<> stopRecording(ReceiverViewState &state)
{
    const std::shared_ptr<ReceiverViewState> keep = state.shared_from_this();
    MediaRecorderController &recorder = state.session().recorder();
    if (recorder.recording() || recorder.waitingForKeyframe())
        co_await recorder.stop();
}

QCoro::Task<> saveScreenshot(ReceiverViewState &state)
{
    const std::shared_ptr<ReceiverViewState> keep = state.shared_from_this();
    const std::optional<QString> path = co_await state.session().recorder().screenshot();
    if (path && state.mounted())
        if (ReceiverScreenUi *ui = state.ui())
            ui->showSnackBar(QStringLiteral("Screenshot saved to ") + *path);
}

} // namespace palimo::app
