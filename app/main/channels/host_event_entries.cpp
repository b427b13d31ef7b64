#include "host_event_entries.h"

#include "value_numbers.h"
#include "value_text.h"

namespace palimo::app {

const engine::Value *HostEventEntries::entry(const char *key) const
{
    if (_map == nullptr)
        return nullptr;
    const auto found = _map->find(key);
    return found == _map->end() ? nullptr : &found->second;
}

std::optional<std::int64_t> HostEventEntries::integer(const char *key) const
{
    const engine::Value *value = entry(key);
    return value == nullptr ? std::nullopt : checkedInteger(*value);
}

std::optional<double> HostEventEntries::finiteNumber(const char *key) const
{
    const engine::Value *value = entry(key);
    return value == nullptr ? std::nullopt : checkedFiniteNumber(*value);
}

std::optional<QString> HostEventEntries::text(const char *key) const
{
    const engine::Value *value = entry(key);
    return value == nullptr ? std::nullopt : textForm(*value);
}

std::optional<QString> HostEventEntries::path(const char *key) const
{
    const engine::Value *value = entry(key);
    if (value == nullptr || !value->isString())
        return std::nullopt;
    return QString::fromStdString(value->asString());
}

} // namespace palimo::app
