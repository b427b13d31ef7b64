#include "value.h"

#include <sstream>

namespace palimo::engine {

namespace {
const std::shared_ptr<const std::vector<std::uint8_t>> &emptyStorage()
{
    static const auto kEmpty = std::make_shared<const std::vector<std::uint8_t>>();
    return kEmpty;
}
} // namespace

Bytes::Bytes() : _storage(emptyStorage()) {}

Bytes::Bytes(std::vector<std::uint8_t> bytes)
    : _storage(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)))
{}

Bytes::Bytes(const std::uint8_t *data, std::size_t size)
    : _storage(std::make_shared<const std::vector<std::uint8_t>>(data, data + size))
{}

std::optional<double> Value::toDouble() const
{
    if (isInt())
        return static_cast<double>(asInt());
    if (isDouble())
        return asDouble();
    return std::nullopt;
}

const Value *Value::find(const std::string &key) const
{
    if (!isMap())
        return nullptr;
    const auto &m = asMap();
    auto it = m.find(key);
    return it == m.end() ? nullptr : &it->second;
}

namespace {
void write(std::ostringstream &out, const Value &value)
{
    std::visit(
        [&out](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out << "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out << (v ? "true" : "false");
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
                out << v;
            } else if constexpr (std::is_same_v<T, std::string>) {
                out << '"' << v << '"';
            } else if constexpr (std::is_same_v<T, Bytes>) {
                out << "<" << v.size() << " bytes>";
            } else if constexpr (std::is_same_v<T, ValueList>) {
                out << '[';
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i)
                        out << ", ";
                    write(out, v[i]);
                }
                out << ']';
            } else {
                out << '{';
                bool first = true;
                for (const auto &[key, item] : v) {
                    if (!first)
                        out << ", ";
                    first = false;
                    out << key << ": ";
                    write(out, item);
                }
                out << '}';
            }
        },
        value.storage());
}
} // namespace

std::string Value::debugString() const
{
    std::ostringstream out;
    write(out, *this);
    return out.str();
}

} // namespace palimo::engine
