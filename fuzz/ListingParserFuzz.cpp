// The listing parser: a listing read line by line the way the engine reads
// it, each line through every format's reader and through the dispatcher.

#include <cstdlib>
#include <vector>

#include "Common/ListingParser.h"
#include "Common/TransferNotification.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::CInput input(data, size);
    const nsFTP::ListingContext context{2026};
    nsFTP::COutputStream stream;
    // The listing arrives in blocks of the sizes the input chooses.
    while (!input.Empty()) {
        const std::string_view block = input.Take(1 + input.Byte() % 64);
        std::vector<char> buffer(block.begin(), block.end());
        stream.ConsumeBytes(buffer, static_cast<long>(buffer.size()));
    }
    std::wstring line;
    using Reader =
        bool (*)(std::wstring_view, nsFTP::CFTPFileStatus&, const nsFTP::ListingContext&);
    const Reader readers[] = {nsFTP::ParseListLine, nsFTP::ParseEplfLine, nsFTP::ParseUnixLine,
                              nsFTP::ParseVmsLine, nsFTP::ParseDosLine};
    while (stream.TakeLine(line)) {
        if (line.find(L'\n') != std::wstring::npos) {
            std::abort(); // a line never holds its line end
        }
        for (Reader read : readers) {
            nsFTP::CFTPFileStatus entry;
            if (read(line, entry, context) && entry.name.size() > line.size()) {
                std::abort(); // a name is part of its line
            }
        }
    }
    return 0;
}
