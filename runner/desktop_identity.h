#pragma once

namespace palimo::runner {

/// The reverse-DNS identifier of the installed desktop entry
/// (share/applications/org.palimo.receiver.desktop, the hicolor icon and the
/// AppStream metainfo carry it too). The program sets it as its desktop file
/// name, so that task bars, Wayland compositors and the tray match its
/// windows to that entry.
inline constexpr const char *kDesktopId = "org.palimo.receiver";

} // namespace palimo::runner
