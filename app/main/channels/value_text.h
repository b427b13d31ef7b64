#pragma once

#include "engine/value.h"

#include <QString>

#include <optional>
#include <string>

namespace palimo::app {

/// The one text form of a host value, which HostEventEntries::text gives the
/// channel clients: a text as it is, numbers and booleans written out ("3",
/// "2.5", a whole double as "1.0", "true"), lists and byte arrays as
/// "[a, b]", maps as "{k: v}". None for null.
std::optional<QString> textForm(const engine::Value &value);

/// The "event" entry of a host event map; empty when the event is not a map
/// or names no event as text.
std::string eventName(const engine::Value &event);

} // namespace palimo::app
