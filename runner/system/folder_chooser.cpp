#include "folder_chooser.h"

#include <QDir>
#include <QFileDialog>

#include <memory>

namespace palimo::runner {

namespace {
// Answers once: with the panel's choice, or with null when the panel goes
// away unanswered (its parent window closed under it).
struct Answer {
    std::function<void(engine::Value)> done;
    void give(engine::Value folder)
    {
        if (auto callback = std::exchange(done, {}))
            callback(std::move(folder));
    }
    ~Answer() { give({}); }
};
} // namespace

void FolderChooser::choose(QWidget *parent, std::function<void(engine::Value folder)> done)
{
    auto *panel = new QFileDialog(parent);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    auto answer = std::make_shared<Answer>();
    answer->done = std::move(done);
    // finished comes once, for accept and reject alike, just before the panel
    // deletes itself, so its answer is read here.
    QObject::connect(panel, &QDialog::finished, panel, [panel, answer](int result) {
        engine::Value folder;
        const QStringList chosen = panel->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.first().isEmpty())
            folder = QDir::cleanPath(chosen.first()).toStdString();
        answer->give(std::move(folder));
    });
    panel->open();
}

} // namespace palimo::runner
