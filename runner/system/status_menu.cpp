#include "status_menu.h"

#include "runner/system/status_icon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace palimo::runner {

StatusMenu::StatusMenu(Actions actions) : _menu(std::make_unique<QMenu>())
{
    auto addItem = [this](const QString &title, int tag, std::function<void()> action) {
        QAction *item = _menu->addAction(title);
        if (tag)
            item->setData(tag);
        if (action)
            QObject::connect(item, &QAction::triggered, _menu.get(), [action = std::move(action)] { action(); });
        else
            item->setEnabled(false); // an item without an action shows disabled
        return item;
    };
    addItem(kWaitingForAndroid, kStatusTag, nullptr);
    _menu->addSeparator();
    addItem(QStringLiteral("Stop Playback"), kPlaybackTag, std::move(actions.togglePlayback));
    addItem(QStringLiteral("Mute"), kMuteTag, std::move(actions.toggleMute));
    _menu->addSeparator();
    addItem(QStringLiteral("Show Palimo"), 0, std::move(actions.showWindow));
    QAction *quit = addItem(QStringLiteral("Quit Palimo"), 0, std::move(actions.quit));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::WidgetWithChildrenShortcut);

    _statusItem = std::make_unique<QSystemTrayIcon>();
    _statusItem->setIcon(statusIcon());
    _statusItem->setToolTip(QStringLiteral("Palimo"));
    _statusItem->setContextMenu(_menu.get());
    if (QSystemTrayIcon::isSystemTrayAvailable())
        _statusItem->show();
}

StatusMenu::~StatusMenu() = default;

QAction *StatusMenu::itemWithTag(int tag) const
{
    for (QAction *item : _menu->actions()) {
        if (item->data().isValid() && item->data().toInt() == tag)
            return item;
    }
    return nullptr;
}

void StatusMenu::setItemTitle(int tag, const QString &title)
{
    if (QAction *item = itemWithTag(tag))
        item->setText(title);
}

} // namespace palimo::runner
