#include "adb_chooser.h"

#include "runner/usb/adb_locator.h"

#include <QFileDialog>

#include <memory>

namespace palimo::runner {

void AdbChooser::choose(engine::MethodReply reply)
{
    auto *panel = new QFileDialog(_window.data());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::Accept, QString::fromLatin1(kConfirmTitle));
    panel->setWindowTitle(QString::fromLatin1(kPrompt));
    // Qt's own panel: a desktop's native one may run a loop of its own.
    panel->setOption(QFileDialog::DontUseNativeDialog);

    auto pending = std::make_shared<engine::MethodReply>(std::move(reply));
    QObject::connect(panel, &QDialog::finished, panel, [panel, pending, settings = _settings](int result) {
        const QStringList chosen = panel->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty())
            return pending->success();
        const QString path = chosen.first();
        if (!AdbLocator::isExecutableFile(path))
            return pending->error("ADB_INVALID", "The selected file is not executable");
        settings.setAdbPath(path);
        pending->success(path.toStdString());
    });
    panel->open();
}

} // namespace palimo::runner
