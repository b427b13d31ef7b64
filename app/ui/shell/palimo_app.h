#pragma once

#include "engine/app_entry.h"

#include <QWidget>

namespace palimo::app {

/// App's root view: the application shell with the title "Palimo", the dark
/// theme, English (United States) as its only locale and the receiver screen
/// as its one home screen. Dialogs open over that screen.
class PalimoApp : public QWidget {
    Q_OBJECT

public:
    static constexpr const char *kTitle = "Palimo";

    explicit PalimoApp(engine::AppContext context, QWidget *parent = nullptr);

    QWidget *home() const { return _home; }

private:
    engine::AppContext _context;
    QWidget *_home;
};

} // namespace palimo::app
