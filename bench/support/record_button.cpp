#include "record_button.h"

#include "app/ui/receiver/more_menu.h"
#include "app/ui/receiver/playback_bar.h"
#include "app/ui/receiver/playback_bar_rules.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QWidget>

namespace palimo::bench {

std::optional<QPoint> recordButtonCentre(QSize windowSize)
{
    QWidget area;
    area.setAttribute(Qt::WA_DontShowOnScreen);
    area.resize(windowSize);
    auto *bar = new app::PlaybackBar(true, &area);
    bar->setMoreMenuButton(new app::MoreMenu([] { return app::MoreMenuModel{}; }));
    app::PlaybackBarModel model;
    model.hasFrame = true;
    bar->setModel(model);
    area.show();
    QCoreApplication::processEvents();
    const QString icon = app::recordIcon(false);
    for (QPushButton *button : bar->findChildren<QPushButton *>()) {
        if (button->property("plmIcon").toString() == icon || button->text() == icon)
            return button->mapTo(&area, button->rect().center());
    }
    return std::nullopt;
}

} // namespace palimo::bench
