#include "file_panel.h"

#include <QFileDialog>

#include <memory>
#include <utility>

namespace palimo::runner {

namespace {
// Answers once: with the panel's outcome, or with none when the panel is
// deleted before it finished.
struct PanelAnswer {
    std::function<void(std::optional<QString>)> answer;
    void give(std::optional<QString> chosen)
    {
        if (auto callback = std::exchange(answer, {}))
            callback(std::move(chosen));
    }
    ~PanelAnswer() { give(std::nullopt); }
};
} // namespace

void openFilePanel(QFileDialog *panel, std::function<void(std::optional<QString> chosen)> answer)
{
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    auto pending = std::make_shared<PanelAnswer>();
    pending->answer = std::move(answer);
    // finished comes once, for accept and reject alike, just before the panel
    // deletes itself, so its choice is read here. The connection (and with it
    // the answer) goes with the panel.
    QObject::connect(panel, &QDialog::finished, panel, [panel, pending](int result) {
        const QStringList chosen = panel->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.first().isEmpty())
            pending->give(chosen.first());
        else
            pending->give(std::nullopt);
    });
    panel->open();
}

} // namespace palimo::runner
