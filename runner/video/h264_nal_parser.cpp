#include "runner/video/h264_nal_parser.h"

#include <QtEndian>

namespace palimo::runner {

std::optional<std::size_t> H264NalParser::findStartCode(std::span<const std::uint8_t> bytes, std::ptrdiff_t from)
{
    const std::size_t n = bytes.size();
    if (n < 3)
        return std::nullopt;
    // The earliest position that opens a code: in a longer run of zeros the
    // four-byte code is the last three zeros and the 0x01.
    for (std::size_t i = from < 0 ? 0 : static_cast<std::size_t>(from); i + 2 < n; ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0)
            continue;
        if (bytes[i + 2] == 1 || (bytes[i + 2] == 0 && i + 3 < n && bytes[i + 3] == 1))
            return i;
    }
    return std::nullopt;
}

std::vector<NalUnit> H264NalParser::splitAnnexB(std::span<const std::uint8_t> data)
{
    std::vector<NalUnit> units;
    auto start = findStartCode(data, 0);
    while (start) {
        const std::size_t s = *start;
        const std::size_t payload = s + (data[s + 2] == 1 ? 3 : 4);
        const auto next = findStartCode(data, static_cast<std::ptrdiff_t>(payload));
        const std::size_t end = next.value_or(data.size());
        if (payload < end)
            units.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(payload),
                               data.begin() + static_cast<std::ptrdiff_t>(end));
        start = next;
    }
    return units;
}

std::vector<std::uint8_t> H264NalParser::avccAccessUnit(const std::vector<NalUnit> &units)
{
    std::size_t total = 0;
    for (const auto &unit : units)
        total += 4 + unit.size();
    std::vector<std::uint8_t> out;
    out.reserve(total);
    for (const auto &unit : units) {
        const std::size_t at = out.size();
        out.resize(at + 4);
        qToBigEndian(static_cast<quint32>(unit.size()), out.data() + at);
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

} // namespace palimo::runner
