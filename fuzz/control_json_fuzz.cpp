// JSON control payloads (hello, pairing, statistics): the checks every payload
// passes, the fields the handshake reads, and a round trip of what was read.
#include "app/network/json_payload.h"
#include "app/network/protocol_format_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace palimo::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Json object;
    try {
        object = decodeJsonPayload(std::span(data, size));
    } catch (const ProtocolFormatError &) {
        return 0;
    }
    for (const char *key : {"deviceId", "deviceName", "credential", "token", "pairingToken"}) {
        const auto found = object.find(key);
        if (found != object.end() && found->is_string())
            (void)found->get_ref<const std::string &>().size();
    }
    const auto capabilities = object.find("capabilities");
    if (capabilities != object.end() && capabilities->is_number_integer())
        (void)capabilities->get<std::int64_t>();

    // What was accepted encodes again and reads back the same.
    try {
        const auto again = decodeJsonPayload(encodeJsonPayload(object).span());
        if (again != object)
            std::abort();
    } catch (const ProtocolFormatError &) {
        // Re-encoding may exceed the size limit (escapes grow the text).
    }
    return 0;
}
