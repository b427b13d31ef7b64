#pragma once

#include "more_menu_entries.h"

#include <QPushButton>

#include <functional>

class QAction;
class QMenu;

namespace palimo::app {

/// The three-dots button "More controls" with its popup menu. The entries are
/// built each time the menu opens, from the model `modelAtOpen` gives then; a
/// state change while it is open does not alter it. Never runs a nested
/// event loop: the outcome comes as `opened`, then `chosen` or
/// `closedWithoutChoice`.
class MoreMenu : public QPushButton {
    Q_OBJECT

public:
    MoreMenu(std::function<MoreMenuModel()> modelAtOpen, QWidget *parent = nullptr);

    QMenu *menu() const { return _menu; }
    /// Opens the menu under the button, as a click does.
    void openMenu();

Q_SIGNALS:
    void opened();
    void chosen(const QString &value);
    void closedWithoutChoice();

private:
    void _rebuild();

    std::function<MoreMenuModel()> _modelAtOpen;
    QMenu *_menu;
    bool _choiceMade = false;
};

/// One menu row: the icon (18 points, grey) in a 28-point slot or nothing,
/// the label, and the shortcut text at the row's end when given.
QAction *menuRow(QMenu *menu, const QString &label, const QString &icon, const QString &shortcut = {});

} // namespace palimo::app
