#include "paired_device_map.h"

#include "app/security/stored_devices_error.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace palimo::app {

namespace {

bool keepTopTwoLevels(int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json &)
{
    // Depth 0 is the document, depth 1 its direct entries; a container at
    // depth 1 is kept, empty, and later skipped as not a text.
    return depth <= 1;
}

} // namespace

PairedDeviceMap PairedDeviceMap::fromStoredJson(const QString &storedJson)
{
    // Only the top level and its direct values are kept: whatever is nested
    // deeper is never a credential, and keeping it would let a deeply nested
    // value exhaust the stack when the document is copied or destroyed.
    nlohmann::ordered_json json;
    try {
        json = nlohmann::ordered_json::parse(storedJson.toStdString(), keepTopTwoLevels);
    } catch (const nlohmann::ordered_json::parse_error &error) {
        throw StoredDevicesError(error.byte);
    } catch (const nlohmann::ordered_json::exception &) {
        // A number too large for a double, say: the text is unreadable too,
        // and this message would quote it.
        throw StoredDevicesError();
    }
    PairedDeviceMap devices;
    if (!json.is_object())
        return devices;
    for (const auto &[deviceId, credential] : json.items()) {
        if (credential.is_string())
            devices.insertOrAssign(QString::fromStdString(deviceId),
                                   QString::fromStdString(credential.get_ref<const std::string &>()));
    }
    return devices;
}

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
