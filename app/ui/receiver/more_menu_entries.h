#pragma once

#include <QString>

#include <vector>

namespace palimo::app {

/// What the more menu is built from, read from the screen state when it opens.
struct MoreMenuModel {
    QString qualityPreset;
    QString displayMode;
    bool showStats = false;
    bool alwaysOnTop = false;
    bool autoRotate = true;
    bool connected = false;
    bool recordingPathSet = false;
    bool recording = false;
};

/// One entry of the more menu.
struct MoreMenuEntry {
    enum class Kind { Heading, Choice, Hint, Divider };
    Kind kind = Kind::Divider;
    QString label;
    /// The text handed to the action; empty for headings, hints and dividers.
    QString value;
    /// A Material Icons ligature for the 28-point slot; empty leaves it blank.
    QString icon;
    QString shortcut;

    friend bool operator==(const MoreMenuEntry &, const MoreMenuEntry &) = default;
};

/// The entries in menu order for the state of the moment.
std::vector<MoreMenuEntry> moreMenuEntries(const MoreMenuModel &model);

/// "automatic" -> "Automatic", "actual" -> "Actual size", else the value with
/// its first letter in upper case.
QString moreMenuLabel(const QString &value);

} // namespace palimo::app
