#include "adb_chooser.h"

#include "runner/plugin_support/file_panel.h"
#include "runner/usb/adb_locator.h"

#include <QFileDialog>

#include <memory>

namespace palimo::runner {

void AdbChooser::choose(engine::MethodReply reply)
{
    auto *panel = new QFileDialog(_window.data());
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::Accept, QString::fromLatin1(kConfirmTitle));
    panel->setWindowTitle(QString::fromLatin1(kPrompt));
    auto pending = std::make_shared<engine::MethodReply>(std::move(reply));
    openFilePanel(panel, [pending, settings = _settings](std::optional<QString> chosen) {
        if (!chosen)
            return pending->success();
        if (!AdbLocator::isExecutableFile(*chosen))
            return pending->error("ADB_INVALID", "The selected file is not executable");
        settings.setAdbPath(*chosen);
        pending->success(chosen->toStdString());
    });
}

} // namespace palimo::runner
