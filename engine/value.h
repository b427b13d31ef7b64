#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace palimo::engine {

class Value;

using ValueList = std::vector<Value>;
using ValueMap = std::map<std::string, Value>;

/// An immutable, shared byte array. Copies share the same storage; nobody can
/// change the bytes once the array exists, so a receiver never sees them move.
class Bytes {
public:
    Bytes();
    explicit Bytes(std::vector<std::uint8_t> bytes);
    Bytes(const std::uint8_t *data, std::size_t size);

    const std::uint8_t *data() const { return _storage->data(); }
    std::size_t size() const { return _storage->size(); }
    bool empty() const { return _storage->empty(); }
    std::span<const std::uint8_t> span() const { return {data(), size()}; }
    const std::vector<std::uint8_t> &vector() const { return *_storage; }

    friend bool operator==(const Bytes &a, const Bytes &b) { return *a._storage == *b._storage; }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> _storage;
};

/// One value of the standard message codec: null, bool, 64-bit integer,
/// double, UTF-8 text, byte array, list, or map keyed by text.
class Value {
public:
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, ValueList, ValueMap>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : _v(v) {}
    Value(int v) : _v(static_cast<std::int64_t>(v)) {}
    Value(std::int64_t v) : _v(v) {}
    Value(double v) : _v(v) {}
    Value(const char *v) : _v(std::string(v)) {}
    Value(std::string v) : _v(std::move(v)) {}
    Value(Bytes v) : _v(std::move(v)) {}
    Value(ValueList v) : _v(std::move(v)) {}
    Value(ValueMap v) : _v(std::move(v)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(_v); }
    bool isBool() const { return std::holds_alternative<bool>(_v); }
    bool isInt() const { return std::holds_alternative<std::int64_t>(_v); }
    bool isDouble() const { return std::holds_alternative<double>(_v); }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isString() const { return std::holds_alternative<std::string>(_v); }
    bool isBytes() const { return std::holds_alternative<Bytes>(_v); }
    bool isList() const { return std::holds_alternative<ValueList>(_v); }
    bool isMap() const { return std::holds_alternative<ValueMap>(_v); }

    // Accessors throw std::bad_variant_access on the wrong kind.
    bool asBool() const { return std::get<bool>(_v); }
    std::int64_t asInt() const { return std::get<std::int64_t>(_v); }
    double asDouble() const { return std::get<double>(_v); }
    const std::string &asString() const { return std::get<std::string>(_v); }
    const Bytes &asBytes() const { return std::get<Bytes>(_v); }
    const ValueList &asList() const { return std::get<ValueList>(_v); }
    const ValueMap &asMap() const { return std::get<ValueMap>(_v); }

    /// Integer or double as a double; nullopt for every other kind.
    std::optional<double> toDouble() const;
    /// The entry of a map value, or nullptr when this is no map or has no such key.
    const Value *find(const std::string &key) const;

    const Storage &storage() const { return _v; }
    /// A short readable form for logs and test failures.
    std::string debugString() const;

    friend bool operator==(const Value &a, const Value &b) { return a._v == b._v; }

private:
    Storage _v;
};

} // namespace palimo::engine
