#include "value_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace palimo::app {

namespace {

std::string doubleText(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    // Whole numbers keep a ".0" so they read as a fraction, not as an integer.
    if (value == std::trunc(value) && std::fabs(value) < 1e21) {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
        return std::string(buffer, end) + ".0";
    }
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string text(const engine::Value &value)
{
    struct Writer {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool v) const { return v ? "true" : "false"; }
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(double v) const { return doubleText(v); }
        std::string operator()(const std::string &v) const { return v; }
        std::string operator()(const engine::Bytes &v) const
        {
            std::string out = "[";
            for (std::size_t i = 0; i < v.size(); ++i)
                out += (i ? ", " : "") + std::to_string(v.data()[i]);
            return out + "]";
        }
        std::string operator()(const engine::ValueList &v) const
        {
            std::string out = "[";
            for (std::size_t i = 0; i < v.size(); ++i)
                out += (i ? ", " : "") + text(v[i]);
            return out + "]";
        }
        std::string operator()(const engine::ValueMap &v) const
        {
            std::string out = "{";
            bool first = true;
            for (const auto &[key, entry] : v) {
                out += (first ? "" : ", ") + key + ": " + text(entry);
                first = false;
            }
            return out + "}";
        }
    };
    return std::visit(Writer{}, value.storage());
}

} // namespace

std::optional<QString> textForm(const engine::Value &value)
{
    if (value.isNull())
        return std::nullopt;
    return QString::fromStdString(text(value));
}

std::string eventName(const engine::Value &event)
{
    const engine::Value *name = event.isMap() ? event.find("event") : nullptr;
    return name != nullptr && name->isString() ? name->asString() : std::string();
}

} // namespace palimo::app
