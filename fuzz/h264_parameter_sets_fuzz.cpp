// Annex B splitting and the parameter-set reader, on what a phone may send
// as an h264Config or access unit.
#include "runner/video/h264_nal_parser.h"
#include "runner/video/h264_parameter_set_reader.h"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace palimo::runner;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto units = H264NalParser::splitAnnexB(std::span(data, size));
    for (const NalUnit &unit : units) {
        const int type = H264NalParser::unitType(unit);
        if (type == 7)
            (void)readSequenceParameterSet(unit);
        else if (type == 8)
            (void)readPictureParameterSetSpsId(unit);
    }
    (void)H264NalParser::avccAccessUnit(units);
    // The raw bytes as a single unit, as the reader gets a stored set.
    if (size > 0) {
        const NalUnit whole(data, data + size);
        (void)readSequenceParameterSet(whole);
        (void)readPictureParameterSetSpsId(whole);
    }
    return 0;
}
