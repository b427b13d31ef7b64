#include "palimo_app.h"

#include <QPalette>

namespace palimo::app {

PalimoApp::PalimoApp(engine::AppContext context, QWidget *parent) : QWidget(parent), _context(context)
{
    setObjectName(QStringLiteral("PalimoApp"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0x0B, 0x0F, 0x17));
    palette.setColor(QPalette::WindowText, QColor(0xE6, 0xEA, 0xF2));
    setPalette(palette);
    setAutoFillBackground(true);
}

} // namespace palimo::app
