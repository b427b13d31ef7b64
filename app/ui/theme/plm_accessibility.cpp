#include "plm_accessibility.h"

#include "plm_icon.h"
#include "plm_status_pill.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QMenu>
#include <QPointer>

namespace palimo::app {

namespace {

constexpr const char *kHiddenProperty = "plmAccessibleHidden";
constexpr const char *kPopupMenuProperty = "plmPopupMenu";

// A glyph: present in the tree (its parent counts it) but invisible and nameless.
class HiddenGlyph : public QAccessibleWidget {
public:
    explicit HiddenGlyph(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}

    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
};

// A painted status pill: static text that reads its label.
class PillText : public QAccessibleWidget {
public:
    explicit PillText(PlmStatusPill *pill) : QAccessibleWidget(pill, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<PlmStatusPill *>(widget())->label();
        return QAccessibleWidget::text(t);
    }
};

QMenu *popupMenuOf(QObject *button)
{
    return qvariant_cast<QMenu *>(button->property(kPopupMenuProperty));
}

// A button with a popup menu: pressing it opens the menu, which is its one
// child while it is open.
class MenuButton : public QAccessibleWidget {
public:
    explicit MenuButton(QAbstractButton *button) : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
    QMenu *openMenu() const
    {
        QMenu *menu = popupMenuOf(button());
        return menu && menu->isVisible() ? menu : nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && !button()->accessibleName().isEmpty())
            return button()->accessibleName();
        if (t == QAccessible::Description && !button()->toolTip().isEmpty())
            return button()->toolTip();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = true;
        s.expandable = true;
        s.expanded = openMenu() != nullptr;
        s.collapsed = !s.expanded;
        return s;
    }
    int childCount() const override { return openMenu() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        QMenu *menu = openMenu();
        return menu && index == 0 ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        QMenu *menu = openMenu();
        return menu && child && child->object() == menu ? 0 : -1;
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction(), showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (!button()->isEnabled())
            return;
        if (action == pressAction() || action == showMenuAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface *plmAccessibleFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (qobject_cast<PlmIcon *>(object) || widget->property(kHiddenProperty).toBool())
        return new HiddenGlyph(widget);
    if (auto *pill = qobject_cast<PlmStatusPill *>(object))
        return new PillText(pill);
    if (auto *button = qobject_cast<QAbstractButton *>(object); button && popupMenuOf(button))
        return new MenuButton(button);
    return nullptr;
}

// Filters its parent button: a new tooltip becomes the accessible name.
class TooltipName : public QObject {
public:
    explicit TooltipName(QAbstractButton *button) : QObject(button) { button->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTipChange) {
            auto *button = static_cast<QAbstractButton *>(watched);
            if (button->accessibleName() != button->toolTip())
                button->setAccessibleName(button->toolTip());
        }
        return QObject::eventFilter(watched, event);
    }
};

// Qt makes and keeps an object's interface on its first accessibility event,
// which may come while it is being made (a label's text, a button's): drop
// that one so the next query takes the interface that fits the object now.
void forgetInterface(QObject *object)
{
    if (QAccessibleInterface *cached = QAccessible::queryAccessibleInterface(object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
}

} // namespace

void installPlmAccessibility()
{
    // Qt keeps each factory once, however often it is installed.
    QAccessible::installFactory(&plmAccessibleFactory);
}

void hideFromAccessibility(QWidget *widget)
{
    widget->setProperty(kHiddenProperty, true);
    forgetInterface(widget);
}

void nameFollowsTooltip(QAbstractButton *button)
{
    button->setAccessibleName(button->toolTip());
    new TooltipName(button);
}

void exposePopupMenu(QAbstractButton *button, QMenu *menu)
{
    button->setProperty(kPopupMenuProperty, QVariant::fromValue(menu));
    forgetInterface(button);
}

} // namespace palimo::app
