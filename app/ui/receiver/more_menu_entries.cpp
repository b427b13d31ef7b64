#include "more_menu_entries.h"

namespace palimo::app {

namespace {

const QString kCheck = QStringLiteral("check");

MoreMenuEntry heading(const QString &label)
{
    return {MoreMenuEntry::Kind::Heading, label, {}, {}, {}};
}

MoreMenuEntry choice(const QString &label, const QString &value, const QString &icon, const QString &shortcut = {})
{
    return {MoreMenuEntry::Kind::Choice, label, value, icon, shortcut};
}

MoreMenuEntry divider()
{
    return {};
}

} // namespace

QString moreMenuLabel(const QString &value)
{
    if (value == QLatin1String("automatic"))
        return QStringLiteral("Automatic");
    if (value == QLatin1String("actual"))
        return QStringLiteral("Actual size");
    if (value.isEmpty())
        return value;
    return value.left(1).toUpper() + value.mid(1);
}

std::vector<MoreMenuEntry> moreMenuEntries(const MoreMenuModel &model)
{
    std::vector<MoreMenuEntry> entries;
    entries.push_back(heading(QStringLiteral("STREAM QUALITY")));
    for (const char *preset : {"automatic", "low", "balanced", "high"}) {
        const QString p = QString::fromLatin1(preset);
        entries.push_back(
            choice(moreMenuLabel(p), QStringLiteral("quality:") + p, model.qualityPreset == p ? kCheck : QString()));
    }
    entries.push_back(divider());
    entries.push_back(heading(QStringLiteral("DISPLAY")));
    for (const char *mode : {"fit", "fill", "actual"}) {
        const QString m = QString::fromLatin1(mode);
        entries.push_back(
            choice(moreMenuLabel(m), QStringLiteral("display:") + m, model.displayMode == m ? kCheck : QString()));
    }
    entries.push_back(divider());
    entries.push_back(choice(QStringLiteral("Stream statistics"), QStringLiteral("stats"),
                             model.showStats ? kCheck : QStringLiteral("monitor_heart")));
    entries.push_back(choice(QStringLiteral("Always on top"), QStringLiteral("alwaysOnTop"),
                             model.alwaysOnTop ? kCheck : QStringLiteral("push_pin")));
    entries.push_back(choice(QStringLiteral("Auto-resize on rotation"), QStringLiteral("autoRotate"),
                             model.autoRotate ? kCheck : QStringLiteral("screen_rotation")));
    entries.push_back(choice(QStringLiteral("Full screen"), QStringLiteral("fullscreen"), QStringLiteral("fullscreen"),
                             QStringLiteral("F11")));
    if (model.recordingPathSet && !model.recording)
        entries.push_back(
            choice(QStringLiteral("Reveal recording"), QStringLiteral("reveal"), QStringLiteral("folder")));
    // The USB setup is a way to connect: only the pairing card's menu, while no phone is connected, offers it.
    if (!model.connected)
        entries.push_back(choice(QStringLiteral("USB connection"), QStringLiteral("usb"), QStringLiteral("usb")));
    entries.push_back(choice(QStringLiteral("Paired devices"), QStringLiteral("devices"), QStringLiteral("devices")));
    entries.push_back(divider());
    entries.push_back({MoreMenuEntry::Kind::Hint, QStringLiteral("Play / Stop"), {}, {}, QStringLiteral("Space")});
    entries.push_back({MoreMenuEntry::Kind::Hint, QStringLiteral("Mute"), {}, {}, QStringLiteral("M")});
    return entries;
}

} // namespace palimo::app
