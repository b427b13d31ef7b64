#pragma once

#include "engine/value.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace palimo::app {

/// The entries of one map the host sends (an event, a listed device), read
/// the one way every channel client reads them. A missing entry, an entry of
/// another kind, or any entry of a value that is no map reads as none, as if
/// the host had left it out.
class HostEventEntries {
public:
    explicit HostEventEntries(const engine::Value &event) : _map(event.isMap() ? &event.asMap() : nullptr) {}
    explicit HostEventEntries(const engine::ValueMap &map) : _map(&map) {}

    /// A number as a 64-bit integer: an integer as it is, a finite double
    /// inside the integer's range truncated toward zero.
    std::optional<std::int64_t> integer(const char *key) const;
    /// A number as a finite double.
    std::optional<double> finiteNumber(const char *key) const;
    /// Any value but null in its text form (textForm: 2.0 reads "2.0").
    std::optional<QString> text(const char *key) const;
    /// Only a text: a file path is never made from a number or a list.
    std::optional<QString> path(const char *key) const;

private:
    const engine::Value *entry(const char *key) const;

    const engine::ValueMap *_map;
};

} // namespace palimo::app
