#pragma once

#include <QString>

#include <optional>

namespace palimo::app {

/// Whether the desktop asks applications to turn animations off: GNOME's
/// org.gnome.desktop.interface enable-animations = false (read through
/// GSettings when that schema is installed), else KDE's
/// AnimationDurationFactor = 0 in kdeglobals. Neither set means animations on.
bool desktopReducesMotion();
/// The same with KDE's switch read from `kdeglobalsPath`.
bool desktopReducesMotion(const QString &kdeglobalsPath);

/// GNOME's switch: none when the schema or the key is not installed.
std::optional<bool> gnomeAnimationsEnabled();
/// KDE's switch from a kdeglobals file: none when the file or key is absent.
std::optional<bool> kdeAnimationsEnabled(const QString &kdeglobalsPath);
/// $XDG_CONFIG_HOME/kdeglobals, or ~/.config/kdeglobals.
QString defaultKdeglobalsPath();

} // namespace palimo::app
