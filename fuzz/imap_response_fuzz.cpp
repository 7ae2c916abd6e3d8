// libFuzzer entry: feeds arbitrary bytes to the IMAP response parser in random-sized pieces.
// Every outcome but a crash, a hang or a sanitizer report is fine: values or ImapParseError.
#include "mail/imap/imap_parse_error.h"
#include "mail/imap/imap_response_parser.h"

#include <cstddef>
#include <cstdint>

using namespace wrenlow::mail::imap;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImapParseLimits limits;
    limits.maxLineLength = 4096;
    limits.maxLiteralSize = 4096;
    limits.maxResponseSize = 16384;
    ImapResponseParser parser(limits);
    // The first byte picks the piece size so split points get explored too.
    const size_t piece = size > 0 ? (data[0] % 17) + 1 : 1;
    size_t offset = size > 0 ? 1 : 0;
    try {
        while (offset < size) {
            const size_t n = std::min(piece, size - offset);
            parser.feed(QByteArray(reinterpret_cast<const char*>(data + offset), qsizetype(n)));
            offset += n;
            while (true) {
                try {
                    auto response = parser.next();
                    if (!response) {
                        break;
                    }
                    if (response->fetch && response->fetch->bodyStructure) {
                        int parts = 0;
                        response->fetch->bodyStructure->forEach(
                            [&](const ImapBodyPart&) { ++parts; });
                        (void)parts;
                    }
                } catch (const ImapParseError&) {
                    // one bad response; the stream goes on
                }
            }
        }
    } catch (const ImapParseError&) {
        // broken framing: the connection would be dropped
    }
    return 0;
}
