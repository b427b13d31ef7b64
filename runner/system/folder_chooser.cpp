#include "folder_chooser.h"

#include "runner/plugin_support/file_panel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace palimo::runner {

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
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    openFilePanel(panel, [done = std::move(done), settings = _settings](std::optional<QString> chosen) {
        if (!chosen)
            return done(engine::Value());
        const QString path = QDir::cleanPath(*chosen);
        settings->setValue(QLatin1String(kLastFolderKey), path);
        done(path.toStdString());
    });
}

} // namespace palimo::runner
