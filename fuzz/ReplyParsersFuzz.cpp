// The reply parsers: the reply framer fed in pieces, the PASV address and
// the PWD path.

#include <cstdlib>

#include "Common/DirectoryReply.h"
#include "Common/PassiveReply.h"
#include "Common/ReplyFramer.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::CInput whole(data, size);
    const std::wstring text = fuzz::Widen(whole.Rest());

    std::uint32_t address = 0;
    unsigned short port = 0;
    if (nsFTP::ParsePassiveReply(text, address, port) && port == 0) {
        std::abort(); // port 0 is never handed out
    }
    if (nsFTP::ParseDirectoryReply(text).size() > text.size()) {
        std::abort();
    }

    fuzz::CInput input(data, size);
    nsFTP::CReplyFramer framer;
    while (!input.Empty()) {
        const std::string_view piece = input.Take(1 + input.Byte() % 200);
        if (!framer.Feed(piece)) {
            break;
        }
        while (framer.HasLine()) {
            const std::string line = framer.TakeLine();
            if (line.size() > nsFTP::CReplyFramer::MaxLineBytes) {
                std::abort();
            }
            const std::size_t lf = line.find('\n');
            if (lf != std::string::npos && lf != line.size() - 1) {
                std::abort(); // one line ends at its first LF
            }
        }
    }
    framer.FlushPartial();
    return 0;
}
