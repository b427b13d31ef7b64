#pragma once

#include <QObject>
#include <QString>

class QFileSystemWatcher;
typedef struct _GSettings GSettings;

namespace palimo::app {

/// Follows the desktop's switch that turns animations off while the program
/// runs: GSettings' change signal of org.gnome.desktop.interface
/// enable-animations (when that schema is installed), and changes of the
/// kdeglobals file (KDE rewrites it whole, so its folder is watched too).
/// `changed` comes once per change of `reduceMotion()`. The GSettings signal
/// arrives through GLib's main context, which Qt's event loop runs on Linux.
/// Main thread.
class ReduceMotionWatch : public QObject {
    Q_OBJECT

public:
    explicit ReduceMotionWatch(QString kdeglobalsPath, QObject *parent = nullptr);
    ~ReduceMotionWatch() override;

    bool reduceMotion() const { return _reduceMotion; }

Q_SIGNALS:
    void changed(bool reduceMotion);

private:
    static void _gsettingsChanged(GSettings *settings, const char *key, void *self);
    void _reread();
    void _watchKdeglobals();

    QString _kdeglobalsPath;
    bool _reduceMotion = false;
    GSettings *_gsettings = nullptr;
    unsigned long _gsettingsHandler = 0;
    QFileSystemWatcher *_files;
};

} // namespace palimo::app
