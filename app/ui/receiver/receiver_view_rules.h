#pragma once

#include "app/ui/receiver/receiver_view_model.h"

#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace palimo::app {

/// What the central content area shows; the first rule that applies decides.
enum class ReceiverContent {
    PlaybackStopped,
    Video,
    Error,
    PairingCard,
    WaitingForVideo,
};

/// Which of the screen's layers are present, bottom to top after the content.
struct ReceiverLayers {
    bool phoneAudioNotice = false;
    bool hostAudioNotice = false; // the host decoder's audio status
    bool statsPanel = false;
    bool recordingPill = false;
    bool reconnectOverlay = false;
    bool playbackBar = false;
};

struct StatsRow {
    QString label;
    QString value;
};

/// The text and Material Icons glyph of a pill or a notice.
struct LabelWithIcon {
    QString text;
    QString icon;
};

/// A key press the screen acts on.
struct ShortcutIntent {
    enum class Kind { TogglePlayback, ToggleMute, Volume };
    Kind kind;
    /// Only for `Volume`.
    double delta = 0;
    bool operator==(const ShortcutIntent &other) const = default;
};

/// The pure rules of the receiver screen's layout: functions of the model,
/// with no widgets and no side effects.
namespace receiver_rules {

ReceiverContent content(const ReceiverViewModel &model);
/// The error card's text: the screen's own error, else the decoder's.
std::optional<QString> errorText(const ReceiverViewModel &model);
ReceiverLayers layers(const ReceiverViewModel &model);

/// The "Stream health" rows for the last statistics object; `transport` is the
/// screen's own when the object names none.
std::vector<StatsRow> statsRows(const Json &stats, const QString &transport);
/// A statistics value as text: numbers and texts as they came.
QString jsonText(const Json &value);

/// Minutes and seconds, two digits each at least ("01:05", "62:05").
QString _formatDuration(double seconds);
LabelWithIcon recordingPill(const ReceiverViewModel &model);

/// The intent of a key press, if any: Space, M and the four arrows with no
/// modifier held (keypad arrows count as arrows); auto-repeat acts too.
/// Nothing while a dialog or a menu holds the keyboard.
std::optional<ShortcutIntent> shortcut(int key, Qt::KeyboardModifiers modifiers, bool dialogOrMenuOpen);

} // namespace receiver_rules

} // namespace palimo::app

Q_DECLARE_METATYPE(palimo::app::ShortcutIntent)
