/*
 * Reads and writes settings as registry-export text: a header line, then key lines
 * "[HKEY_CURRENT_USER\path]", each followed by lines of the form name=dword:xxxxxxxx or
 * name=hex:bytes. FormatSettingsFile writes the dword form only for Dword values of exactly four
 * bytes and hex for everything else. ParseSettingsFile splits the text into lines, checks the
 * header and appends keys in file order, attaching each value to the most recent key. It stops at
 * the first bad line with "line N: reason" in error, leaving keys with what was read before that
 * line.
 */
#include "platform/SettingsFile.h"

#include <cstdio>

#include "platform/LittleEndian.h"
#include "platform/TextCodec.h"

namespace platform {
namespace {

const char* const Header = "Windows Registry Editor Version 5.00";
const char* const Root = "HKEY_CURRENT_USER\\";

std::string QuoteName(const std::wstring& name) {
    std::string quoted = "\"";
    for (char c : ToUtf8(name)) {
        if (c == '"' || c == '\\') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    return quoted + "\"";
}

// Reads a quoted name at the start of line; returns the index after the
// closing quote, or npos.
std::size_t ReadName(const std::string& line, std::wstring& name) {
    // A backslash makes the next character literal. A backslash at the very end is kept as a plain
    // character, and the missing closing quote then gives npos.
    if (line.empty() || line[0] != '"') {
        return std::string::npos;
    }
    std::string raw;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            raw.push_back(line[++i]);
        } else if (line[i] == '"') {
            name = FromUtf8(raw);
            return i + 1;
        } else {
            raw.push_back(line[i]);
        }
    }
    return std::string::npos;
}

// Accepts pairs of hex digits separated by commas, with spaces or tabs around them. Blank text
// gives no bytes and true, and a trailing comma is accepted. "aa,bb" gives two bytes, while "aabb"
// (no comma) or a lone "a" fails.
bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>& data) {
    data.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
            ++i;
        }
        if (i == text.size()) {
            break;
        }
        if (i + 1 >= text.size() || platform::HexDigitValue(text[i]) < 0 ||
            platform::HexDigitValue(text[i + 1]) < 0) {
            return false;
        }
        data.push_back(static_cast<std::uint8_t>(platform::HexDigitValue(text[i]) * 16 +
                                                 platform::HexDigitValue(text[i + 1])));
        i += 2;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
            ++i;
        }
        if (i < text.size()) {
            if (text[i] != ',') {
                return false;
            }
            ++i;
        }
    }
    return true;
}

} // namespace

bool IsStorableName(const std::wstring& name) {
    // The line-based reader could not read back a name that holds these characters, because it
    // splits the text at each LF.
    return name.find_first_of(std::wstring(L"\r\n\0", 3)) == std::wstring::npos;
}

std::string FormatSettingsFile(const std::vector<SettingsKey>& keys) {
    std::string text = std::string(Header) + "\n";
    for (const SettingsKey& key : keys) {
        text += "\n[" + std::string(Root) + ToUtf8(key.path) + "]\n";
        for (const SettingsValue& value : key.values) {
            text += QuoteName(value.name) + "=";
            if (value.type == ValueType::Dword && value.data.size() == 4) {
                char digits[16];
                const std::uint32_t v = ReadLe32(value.data);
                // Eight zero-padded digits, as the parser's length check of 14 ("dword:" plus 8)
                // needs. A Dword of any other size goes to hex and reads back as Binary.
                std::snprintf(digits, sizeof digits, "dword:%08x", v);
                text += digits;
            } else {
                text += "hex:";
                // Long values wrap like a registry export does.
                for (std::size_t i = 0; i < value.data.size(); ++i) {
                    char digits[4];
                    std::snprintf(digits, sizeof digits, "%02x", value.data[i]);
                    text += digits;
                    if (i + 1 < value.data.size()) {
                        // After every 25th byte comes a comma, a backslash, a line break and two
                        // spaces. Thirty bytes give a line of 25 pairs and a continuation line of
                        // 5. The parser joins the lines and skips the indent as whitespace.
                        text += (i + 1) % 25 == 0 ? ",\\\n  " : ",";
                    }
                }
            }
            text += "\n";
        }
    }
    return text;
}

bool ParseSettingsFile(const std::string& text, std::vector<SettingsKey>& keys,
                       std::string& error) {
    keys.clear();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Using <= makes text that ends in LF, and empty text, yield a final empty line; it is skipped
    // below like any blank line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    bool headerSeen = false;
    SettingsKey* current = nullptr;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string line = lines[n];
        const std::size_t lineNumber = n + 1;
        // These three bytes are dropped only at the start of the first line, so a file that begins
        // with them still matches the header.
        if (n == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            line.erase(0, 3);
        }
        // Blank lines and ';' lines are skipped anywhere, even before the header.
        if (line.empty() || line[0] == ';') {
            continue;
        }
        auto fail = [&](const char* why) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        if (!headerSeen) {
            if (line != Header) {
                return fail("not a settings file (the first line is not the export header)");
            }
            headerSeen = true;
            continue;
        }
        if (line[0] == '[') {
            // "[HKEY_CURRENT_USER\Software\X]" gives the path "Software\X". A key under any other
            // root fails the whole parse.
            if (line.back() != ']' || line.compare(1, std::string(Root).size(), Root) != 0) {
                return fail("a key outside HKEY_CURRENT_USER, or a broken key line");
            }
            std::string path = line.substr(1 + std::string(Root).size());
            path.pop_back();
            keys.push_back({FromUtf8(path), {}});
            // Safe to keep as a pointer: values go into current->values, and keys only grows on
            // the next key line, which resets current.
            current = &keys.back();
            continue;
        }
        if (!current) {
            return fail("a value before any key");
        }
        SettingsValue value;
        std::size_t after = ReadName(line, value.name);
        // The '=' must follow the closing quote directly; a space there breaks the line.
        if (after == std::string::npos || after >= line.size() || line[after] != '=') {
            return fail("a broken value line");
        }
        std::string data = line.substr(after + 1);
        if (data.compare(0, 4, "hex:") == 0) {
            std::string hex = data.substr(4);
            // Each trailing backslash pulls in the next raw line. Advancing n also makes the outer
            // loop skip the lines joined here.
            while (!hex.empty() && hex.back() == '\\') {
                hex.pop_back();
                if (++n >= lines.size()) {
                    return fail("a continued value at the end of the file");
                }
                hex += lines[n];
                if (!hex.empty() && hex.back() == '\r') {
                    hex.pop_back();
                }
            }
            value.type = ValueType::Binary;
            if (!ParseHexBytes(hex, value.data)) {
                return fail("broken hex data");
            }
        } else if (data.compare(0, 6, "dword:") == 0 && data.size() == 14) {
            std::uint32_t v = 0;
            for (std::size_t i = 6; i < 14; ++i) {
                int digit = platform::HexDigitValue(data[i]);
                if (digit < 0) {
                    return fail("broken dword data");
                }
                // Eight digits of four bits fill 32 bits exactly, so v cannot overflow.
                v = v << 4 | static_cast<std::uint32_t>(digit);
            }
            value.type = ValueType::Dword;
            value.data = Le32Bytes(v);
        } else {
            // Quoted string values and any other export forms are rejected rather than skipped.
            return fail("a value type other than hex or dword");
        }
        current->values.push_back(std::move(value));
    }
    // A file with nothing in it (not even the header) is an empty store.
    return true;
}

} // namespace platform
