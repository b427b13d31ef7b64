#include "more_menu.h"

#include "app/ui/theme/plm_accessibility.h"
#include "app/ui/theme/plm_widget_kit.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QTimer>

namespace palimo::app {

namespace {

QIcon glyphIcon(const QString &ligature)
{
    // The menu's icon slot holds the 18-point glyph; its padding makes the slot 28 wide.
    QPixmap pixmap(18 * 2, 18 * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    if (!ligature.isEmpty()) {
        QPainter painter(&pixmap);
        QFont font(QStringLiteral("Material Icons"));
        font.setPixelSize(18);
        painter.setFont(font);
        painter.setPen(kit::kGrey);
        painter.drawText(QRectF(0, 0, 18, 18), Qt::AlignCenter, ligature);
    }
    return QIcon(pixmap);
}

} // namespace

QAction *menuRow(QMenu *menu, const QString &label, const QString &icon, const QString &shortcut)
{
    // A tab puts the shortcut text at the row's end; the menu binds no key.
    QAction *action =
        menu->addAction(glyphIcon(icon), shortcut.isEmpty() ? label : label + QLatin1Char('\t') + shortcut);
    action->setProperty("plmLabel", label);
    action->setProperty("plmIcon", icon);
    action->setProperty("plmShortcut", shortcut);
    action->setIconVisibleInMenu(true);
    return action;
}

MoreMenu::MoreMenu(std::function<MoreMenuModel()> modelAtOpen, QWidget *parent)
    : QPushButton(QStringLiteral("more_vert"), parent), _modelAtOpen(std::move(modelAtOpen)), _menu(new QMenu(this))
{
    setObjectName(QStringLiteral("moreMenuButton"));
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(24);
    setFont(font);
    setFixedSize(48, 48);
    setToolTip(QStringLiteral("More controls"));
    setAccessibleName(QStringLiteral("More controls"));
    setCursor(Qt::PointingHandCursor);
    setProperty("plmIcon", QStringLiteral("more_vert"));
    setProperty("plmIconButton", true);
    setStyleSheet(kit::iconButtonStyle(kit::onSurface()));
    kit::pressedByKeys(this);

    _menu->setObjectName(QStringLiteral("moreMenu"));
    exposePopupMenu(this, _menu);
    _menu->setAttribute(Qt::WA_TranslucentBackground);
    _menu->setWindowFlags(_menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    _menu->setStyleSheet(QStringLiteral("QMenu{background:%1;border:1px solid %2;border-radius:14px;padding:6px 0;}"
                                        "QMenu::item{color:%3;padding:14px 22px 14px 6px;min-height:20px;}"
                                        "QMenu::item:selected{background:%4;}"
                                        "QMenu::item:disabled{color:%5;}"
                                        "QMenu::icon{padding-left:10px;}"
                                        "QMenu::separator{height:1px;background:%2;margin:4px 0;}")
                             .arg(cssColor(kit::raisedSurface()), cssColor(plm_colors::kDivider),
                                  cssColor(kit::onSurface()), cssColor(plm_colors::kMenuSelection),
                                  cssColor(kit::kGrey)));

    connect(this, &QPushButton::clicked, this, &MoreMenu::openMenu);
    connect(_menu, &QMenu::triggered, this, [this](QAction *action) {
        const QString value = action->data().toString();
        if (value.isEmpty())
            return;
        _choiceMade = true;
        // A click or a key hides the menu before its entry triggers; an
        // assistive tool triggers the entry itself, with the menu still open.
        if (_menu->isVisible())
            _menu->hide();
        Q_EMIT chosen(value);
    });
    connect(_menu, &QMenu::aboutToHide, this, [this] {
        // The chosen action is triggered only after the menu has hidden.
        QTimer::singleShot(0, this, [this] {
            if (!_choiceMade)
                Q_EMIT closedWithoutChoice();
        });
    });
}

void MoreMenu::openMenu()
{
    _rebuild();
    _choiceMade = false;
    Q_EMIT opened();
    _menu->popup(mapToGlobal(QPoint(0, height())));
}

void MoreMenu::_rebuild()
{
    _menu->clear();
    for (const MoreMenuEntry &entry : moreMenuEntries(_modelAtOpen())) {
        switch (entry.kind) {
        case MoreMenuEntry::Kind::Divider:
            _menu->addSeparator();
            break;
        case MoreMenuEntry::Kind::Heading: {
            QAction *action = _menu->addAction(entry.label);
            QFont font = action->font();
            font.setPixelSize(11);
            font.setBold(true);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
            action->setFont(font);
            action->setEnabled(false);
            action->setProperty("plmLabel", entry.label);
            break;
        }
        case MoreMenuEntry::Kind::Hint: {
            QAction *action = menuRow(_menu, entry.label, entry.icon, entry.shortcut);
            action->setEnabled(false);
            break;
        }
        case MoreMenuEntry::Kind::Choice: {
            QAction *action = menuRow(_menu, entry.label, entry.icon, entry.shortcut);
            action->setData(entry.value);
            break;
        }
        }
    }
}

} // namespace palimo::app
