#include "palimo_app.h"

#include "app/ui/receiver/receiver_screen.h"
#include "app/ui/theme/plm_theme.h"

#include <QLocale>
#include <QVBoxLayout>

namespace palimo::app {

PalimoApp::PalimoApp(engine::AppContext context, QWidget *parent) : QWidget(parent), _context(context)
{
    setObjectName(QStringLiteral("PalimoApp"));
    setWindowTitle(QString::fromUtf8(kTitle));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // Built each time the shell is built; nothing switches it later.
    PlmTheme::dark().applyTo(*this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _home = new ReceiverScreen(_context, this);
    layout->addWidget(_home);
}

} // namespace palimo::app
