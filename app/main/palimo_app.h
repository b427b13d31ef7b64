#pragma once

#include "engine/app_entry.h"

#include <QWidget>

namespace palimo::app {

/// App's root widget. For now the themed, empty window; the receiver screen
/// lives inside it.
class PalimoApp : public QWidget {
    Q_OBJECT

public:
    PalimoApp(engine::AppContext context, QWidget *parent = nullptr);

private:
    engine::AppContext _context;
};

} // namespace palimo::app
