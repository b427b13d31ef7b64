#include "folder_chooser.h"

#include <QDir>
#include <QFileDialog>

#include <memory>

namespace palimo::runner {

void FolderChooser::choose(QWidget *parent, std::function<void(engine::Value folder)> done)
{
    auto *panel = new QFileDialog(parent);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    // finished comes once, for accept and reject alike; the panel is gone
    // right after, so its answer is read here.
    QObject::connect(panel, &QDialog::finished, panel, [panel, done = std::move(done)](int result) {
        engine::Value folder;
        const QStringList chosen = panel->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.first().isEmpty())
            folder = QDir::cleanPath(chosen.first()).toStdString();
        done(std::move(folder));
    });
    panel->open();
}

} // namespace palimo::runner
