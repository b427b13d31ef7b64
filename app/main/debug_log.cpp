#include "debug_log.h"

namespace palimo::app {

Q_LOGGING_CATEGORY(lcPalimo, "palimo")

void debugLog(const QString &line)
{
    qCDebug(lcPalimo).noquote() << line;
}

} // namespace palimo::app
