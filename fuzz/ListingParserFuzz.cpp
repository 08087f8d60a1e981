// The listing parser: a listing read line by line the way the engine reads
// it, each line through every format's reader, the dispatcher, the reader
// that joins VMS lines, and the MLSD reader.

#include <cstdlib>
#include <vector>

#include "Common/ListingParser.h"
#include "Common/TransferNotification.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::CInput input(data, size);
    const nsFTP::ListingContext context{2026, 1781000000};
    // Names are read as UTF-8 with Latin-1 for the rest, as the engine does.
    nsFTP::COutputStream stream(nsFTP::WireEncoding::Utf8);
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
    nsFTP::CListingLines lines;
    while (stream.TakeLine(line)) {
        if (line.find(L'\n') != std::wstring::npos) {
            std::abort(); // a line never holds its line end
        }
        nsFTP::CFTPFileStatus joined;
        if (lines.Feed(line, joined, context) && joined.name.empty()) {
            std::abort(); // an entry always has a name
        }
        nsFTP::CFTPFileStatus machine;
        if (nsFTP::ParseMlsdLine(line, machine) &&
            (machine.name.empty() || machine.name.size() > line.size())) {
            std::abort();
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
