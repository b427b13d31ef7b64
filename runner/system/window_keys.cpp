#include "window_keys.h"

#include <QWidget>

namespace palimo::runner {

namespace {
std::unique_ptr<QAction> windowKey(QWidget *window, const QString &text, const QKeySequence &key,
                                   std::function<void()> run)
{
    auto action = std::make_unique<QAction>(text);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    // A held F11 would flip the window back and forth.
    action->setAutoRepeat(false);
    QObject::connect(action.get(), &QAction::triggered, action.get(), [run = std::move(run)] { run(); });
    if (window)
        window->addAction(action.get());
    return action;
}
} // namespace

WindowKeys::WindowKeys(QWidget *window, std::function<void()> toggleFullScreen, std::function<void()> quit)
    : _fullScreen(
          windowKey(window, QStringLiteral("Full screen"), QKeySequence(Qt::Key_F11), std::move(toggleFullScreen))),
      _quit(windowKey(window, QStringLiteral("Quit Palimo"), QKeySequence(Qt::CTRL | Qt::Key_Q), std::move(quit)))
{}

} // namespace palimo::runner
