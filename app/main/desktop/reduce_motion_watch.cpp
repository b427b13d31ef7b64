#include "reduce_motion_watch.h"

#include "reduce_motion.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <gio/gio.h>

namespace palimo::app {

ReduceMotionWatch::ReduceMotionWatch(QString kdeglobalsPath, QObject *parent)
    : QObject(parent), _kdeglobalsPath(std::move(kdeglobalsPath)), _files(new QFileSystemWatcher(this))
{
    // g_settings_new aborts on a missing schema, so look it up first.
    if (GSettingsSchemaSource *source = g_settings_schema_source_get_default()) {
        if (GSettingsSchema *schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)) {
            if (g_settings_schema_has_key(schema, "enable-animations")) {
                _gsettings = g_settings_new_full(schema, nullptr, nullptr);
                _gsettingsHandler = g_signal_connect(_gsettings, "changed::enable-animations",
                                                     G_CALLBACK(&ReduceMotionWatch::_gsettingsChanged), this);
                // GSettings sends change signals only for keys read once.
                g_settings_get_boolean(_gsettings, "enable-animations");
            }
            g_settings_schema_unref(schema);
        }
    }
    _watchKdeglobals();
    connect(_files, &QFileSystemWatcher::fileChanged, this, [this] {
        _watchKdeglobals();
        _reread();
    });
    connect(_files, &QFileSystemWatcher::directoryChanged, this, [this] {
        _watchKdeglobals();
        _reread();
    });
    _reduceMotion = desktopReducesMotion(_kdeglobalsPath);
}

ReduceMotionWatch::~ReduceMotionWatch()
{
    if (_gsettings) {
        g_signal_handler_disconnect(_gsettings, _gsettingsHandler);
        g_object_unref(_gsettings);
    }
}

void ReduceMotionWatch::_gsettingsChanged(GSettings *, const char *, void *self)
{
    static_cast<ReduceMotionWatch *>(self)->_reread();
}

void ReduceMotionWatch::_watchKdeglobals()
{
    // A file written anew (as KDE does) drops out of the watch: add it again.
    const QFileInfo file(_kdeglobalsPath);
    if (file.exists() && !_files->files().contains(_kdeglobalsPath))
        _files->addPath(_kdeglobalsPath);
    const QString folder = file.absolutePath();
    if (QFileInfo(folder).isDir() && !_files->directories().contains(folder))
        _files->addPath(folder);
}

void ReduceMotionWatch::_reread()
{
    const bool reduce = desktopReducesMotion(_kdeglobalsPath);
    if (reduce == _reduceMotion)
        return;
    _reduceMotion = reduce;
    Q_EMIT changed(reduce);
}

} // namespace palimo::app
