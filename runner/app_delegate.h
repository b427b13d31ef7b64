#pragma once

#include <QObject>

class QApplication;

namespace palimo::runner {

/// The application's delegate: the process-wide answers the desktop asks.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QApplication &application);

    /// True: the application quits when its last window closes.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
};

} // namespace palimo::runner
