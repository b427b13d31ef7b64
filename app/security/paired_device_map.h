#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace palimo::app {

/// Device id -> credential, kept in insertion order. A device paired anew
/// keeps its place and gets the new credential.
class PairedDeviceMap {
public:
    using Entry = std::pair<QString, QString>; // device id, credential

    /// Reads the stored "paired_devices" text: a JSON object of device id to
    /// credential. Entries that are not texts are skipped; text that is not JSON
    /// throws `StoredDevicesError` with the byte position only, since the
    /// parser's own message would quote the stored credentials.
    static PairedDeviceMap fromStoredJson(const QString &storedJson);

    std::optional<QString> credentialFor(const QString &deviceId) const;
    bool contains(const QString &deviceId) const { return credentialFor(deviceId).has_value(); }
    void insertOrAssign(const QString &deviceId, const QString &credential);
    /// Returns whether the device was there.
    bool remove(const QString &deviceId);

    bool empty() const { return _entries.empty(); }
    std::size_t size() const { return _entries.size(); }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }
    const std::vector<Entry> &entries() const { return _entries; }

    friend bool operator==(const PairedDeviceMap &a, const PairedDeviceMap &b) { return a._entries == b._entries; }

private:
    std::vector<Entry> _entries;
};

} // namespace palimo::app
