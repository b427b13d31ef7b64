#include "engine_view_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>
#include <QVBoxLayout>

#include <dlfcn.h>

namespace palimo::engine {

namespace {
constexpr QLatin1String kAppLibraryName("libpalimo_app.so");
} // namespace

QString EngineViewController::defaultAppLibraryPath()
{
    const QByteArray fromEnvironment = qgetenv("PALIMO_APP_LIBRARY");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    const QString besideProgram = QDir(QCoreApplication::applicationDirPath()).filePath(kAppLibraryName);
    if (QFileInfo::exists(besideProgram))
        return besideProgram;
    // Installed, App lies beside this engine library in the program's private
    // library folder, not beside the program.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&EngineViewController::defaultAppLibraryPath), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).dir().filePath(kAppLibraryName);
    return besideProgram;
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
