#include "engine_view_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLibrary>
#include <QVBoxLayout>

namespace palimo::engine {

QString EngineViewController::defaultAppLibraryPath()
{
    const QByteArray fromEnvironment = qgetenv("PALIMO_APP_LIBRARY");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libpalimo_app.so"));
}

EngineViewController::EngineViewController(QWidget *parent, const QString &appLibraryPath)
    : QWidget(parent), _engine(std::make_unique<Engine>())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    const QString path = appLibraryPath.isEmpty() ? defaultAppLibraryPath() : appLibraryPath;
    _library = std::make_unique<QLibrary>(path);
    auto entry = reinterpret_cast<AppEntryFunction>(_library->resolve(kAppEntrySymbol));
    if (entry) {
        AppContext context = _engine->appContext();
        _root = entry(context);
    } else {
        _loadError = QStringLiteral("Unable to load App from %1: %2").arg(path, _library->errorString());
    }
    if (_root) {
        layout->addWidget(_root);
    } else {
        auto *label = new QLabel(_loadError.isEmpty() ? QStringLiteral("App returned no view") : _loadError, this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
}

EngineViewController::~EngineViewController()
{
    // App's widgets run App's code: delete them while the library is loaded.
    delete _root;
    _root = nullptr;
}

} // namespace palimo::engine
