#include "app_delegate.h"

#include <QApplication>

namespace palimo::runner {

AppDelegate::AppDelegate(QApplication &application)
{
    application.setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
}

} // namespace palimo::runner
