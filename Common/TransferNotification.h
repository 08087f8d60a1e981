#pragma once
// What data connections carry: the representation, the commands, and the
// buffer a listing is collected in.

#include <string>
#include <vector>

#include "Common/WireText.h"

namespace nsFTP {

// How data is represented on a data connection (the TYPE command).
struct DataRepresentation {
    enum Type { Ascii = 0, Ebcdic = 1, Image = 2, Local = 3 };
    enum Format { NonPrint = 0, Telnet = 1, CarriageControl = 2 };
    int type = Ascii;
    int format = NonPrint;

    bool operator==(const DataRepresentation&) const = default;
};

// The commands that run over a data connection.
enum class DataCommand { List = 0, Nlst = 1, Retr = 2, Stor = 3, Stou = 4, Appe = 5, Mlsd = 6 };

// Takes a listing's bytes as they arrive, up to a number of bytes in all,
// and hands it out line by line: whole lines while more may come, the last
// one too once the listing has ended.
class COutputStream final {
public:
    explicit COutputStream(WireEncoding encoding = WireEncoding::Latin1,
                           std::size_t maxBytes = static_cast<std::size_t>(-1))
        : encoding(encoding), maxBytes(maxBytes) {}

    // False once the bytes received in all would pass the limit; nothing
    // more is kept then.
    bool ConsumeBytes(const std::vector<char>& buffer, long count);
    // True when more arrived than the limit allows.
    bool Overflowed() const { return overflowed; }

    // The next line without its line end (CR LF or a bare LF); the last line
    // counts even without a line end. False when no text is left.
    // fellBack tells whether the line was read as Latin-1 (see
    // DecodeWireText).
    bool TakeLine(std::wstring& line, bool* fellBack = nullptr);
    // The same for a line whose end has arrived; false when the rest is a
    // line still arriving.
    bool TakeWholeLine(std::wstring& line, bool* fellBack = nullptr);

private:
    WireEncoding encoding;
    std::size_t maxBytes;
    bool overflowed = false;
    std::size_t received = 0;
    // The received bytes; lines are decoded one at a time as they are taken.
    std::string bytes;
    std::size_t readPosition = 0;
};

} // namespace nsFTP
