#include "paired_device_map.h"

#include <algorithm>

namespace palimo::app {

std::optional<QString> PairedDeviceMap::credentialFor(const QString &deviceId) const
{
    auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry &e) { return e.first == deviceId; });
    if (it == _entries.end())
        return std::nullopt;
    return it->second;
}

void PairedDeviceMap::insertOrAssign(const QString &deviceId, const QString &credential)
{
    auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry &e) { return e.first == deviceId; });
    if (it == _entries.end())
        _entries.emplace_back(deviceId, credential);
    else
        it->second = credential;
}

bool PairedDeviceMap::remove(const QString &deviceId)
{
    return std::erase_if(_entries, [&](const Entry &e) { return e.first == deviceId; }) > 0;
}

} // namespace palimo::app
