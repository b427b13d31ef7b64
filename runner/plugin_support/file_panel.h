#pragma once

#include <QString>

#include <functional>
#include <optional>

class QFileDialog;

namespace palimo::runner {

/// Opens `panel` without a nested event loop and hands `answer` its outcome
/// once: the first chosen path when the panel is accepted, none when it is
/// cancelled or goes away unanswered (its parent window closed under it).
/// The panel is Qt's own, never the desktop's (a native one may run an event
/// loop of its own), and deletes itself when it closes. Main thread.
void openFilePanel(QFileDialog *panel, std::function<void(std::optional<QString> chosen)> answer);

} // namespace palimo::runner
