#pragma once

#include <QLoggingCategory>
#include <QString>

namespace palimo::app {

Q_DECLARE_LOGGING_CATEGORY(lcPalimo)

/// Writes one diagnostic line of the application logic (category "palimo").
/// Tests read these lines with qInstallMessageHandler.
void debugLog(const QString &line);

} // namespace palimo::app
