#pragma once

#include "engine.h"

#include <QString>
#include <QWidget>

#include <memory>

class QLibrary;

namespace palimo::engine {

/// The view that runs App: it owns an engine, loads the App library, starts
/// App's entry and hosts the root widget App returns.
///
/// The library is `PALIMO_APP_LIBRARY` when that is set, otherwise
/// libpalimo_app.so beside the program, or else beside the engine library
/// (the layout of the install tree). A library that cannot be loaded
/// leaves the view with a short error text instead of App.
class EngineViewController : public QWidget {
    Q_OBJECT

public:
    explicit EngineViewController(QWidget *parent = nullptr, const QString &appLibraryPath = {});
    ~EngineViewController() override;

    Engine &engine() { return *_engine; }
    PluginRegistrar &registrarFor(const std::string &key) { return _engine->registrarFor(key); }
    QWidget *appRootWidget() const { return _root; }
    const QString &loadError() const { return _loadError; }

    static QString defaultAppLibraryPath();

private:
    std::unique_ptr<Engine> _engine;
    std::unique_ptr<QLibrary> _library;
    QWidget *_root = nullptr;
    QString _loadError;
};

} // namespace palimo::engine
