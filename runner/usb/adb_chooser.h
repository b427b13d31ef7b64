#pragma once

#include "engine/method_channel.h"
#include "runner/usb/usb_settings.h"

#include <QPointer>
#include <QWidget>

namespace palimo::runner {

/// The file chooser of "chooseAdb". Main thread only. The chooser is opened
/// without a nested event loop; the reply follows when it closes: the chosen
/// path (then stored as the user's choice), null when cancelled or when the
/// panel goes away unanswered, or
/// "ADB_INVALID" for a file that is not executable.
class AdbChooser {
public:
    static constexpr const char *kConfirmTitle = "Choose ADB";
    static constexpr const char *kPrompt = "Choose the adb executable from Android SDK Platform Tools.";

    AdbChooser(UsbSettings settings, QWidget *window) : _settings(std::move(settings)), _window(window) {}

    void choose(engine::MethodReply reply);

private:
    UsbSettings _settings;
    QPointer<QWidget> _window;
};

} // namespace palimo::runner
