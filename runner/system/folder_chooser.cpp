#include "folder_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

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

FolderChooser::FolderChooser(std::shared_ptr<SettingsFile> settings)
    : _settings(settings ? std::move(settings) : std::make_shared<SettingsFile>())
{}

QString FolderChooser::startFolder() const
{
    const QString last = _settings->value(QLatin1String(kLastFolderKey)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QFileInfo(videos).isDir())
        return videos;
    return QDir::homePath();
}

void FolderChooser::choose(QWidget *parent, std::function<void(engine::Value folder)> done) const
{
    auto *panel = new QFileDialog(parent, QString::fromLatin1(kTitle), startFolder());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    auto answer = std::make_shared<Answer>();
    answer->done = std::move(done);
    // finished comes once, for accept and reject alike, just before the panel
    // deletes itself, so its answer is read here.
    QObject::connect(panel, &QDialog::finished, panel, [panel, answer, settings = _settings](int result) {
        engine::Value folder;
        const QStringList chosen = panel->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.first().isEmpty()) {
            const QString path = QDir::cleanPath(chosen.first());
            settings->setValue(QLatin1String(kLastFolderKey), path);
            folder = path.toStdString();
        }
        answer->give(std::move(folder));
    });
    panel->open();
}

} // namespace palimo::runner
