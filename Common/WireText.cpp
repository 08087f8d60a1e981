/*
 * Converts between wide program text and the bytes sent or received, in Latin-1 or UTF-8, through
 * stateless free functions. Decoding checks each UTF-8 sequence with Utf8SequenceLength and, at
 * the first malformed one, reads the whole text as Latin-1 instead. Encoding sends a character
 * that platform::IsEscapedByte marks as its raw byte in either encoding, and fails on any
 * character the encoding cannot hold. UTF-8 sequences are built with AppendUtf8, and Latin-1 bytes
 * are widened one to one with AppendLatin1.
 */
#include "Common/WireText.h"

#include "platform/TextCodec.h"

namespace nsFTP {

namespace {

// The length of the UTF-8 sequence starting at bytes[i], or 0 when it is
// not a well-formed one.
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t i) {
    // Bytes are read as unsigned char so that the comparisons against 0x80 and above hold where
    // char is signed.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 would only start overlong forms of ASCII, so they are refused. Lone continuation
    // bytes 80-BF and F5-FF reach the final else and give 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Example: ED A0 80 would decode to U+D800, so a second byte of A0 or more after ED is
        // refused.
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off at the end of the text is refused before any byte past the end is read.
    if (i + length > bytes.size()) {
        return 0;
    }
    // Only the second byte has a range that depends on the lead; every later byte must simply be
    // 80-BF.
    if (byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Example: U+00E9 takes the two-byte branch, giving 0xC0|(0xE9>>6)=0xC3 and 0x80|(0xE9&0x3F)=0xA9.
// Surrogate values are refused, so a character held as a surrogate pair cannot be written.
bool AppendUtf8(wchar_t c, std::string& out) {
    const auto code = static_cast<unsigned long>(c);
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code >= 0xD800 && code <= 0xDFFF) {
        return false;
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        return false;
    }
    return true;
}

// Each byte becomes the character of the same value, so EncodeLatin1 gives back exactly these
// bytes.
void AppendLatin1(std::wstring& text, std::string_view bytes) {
    text.reserve(text.size() + bytes.size());
    for (char c : bytes) {
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
}

} // namespace

// Steps from sequence to sequence and stops at the first malformed one. An empty string counts as
// valid.
bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8SequenceLength(bytes, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// out is cleared first. On false it holds the bytes encoded before the failing character.
bool EncodeLatin1(std::wstring_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (wchar_t c : text) {
        // Escaped bytes are tested before the range check, so they go as their byte whatever their
        // character value.
        if (platform::IsEscapedByte(c)) {
            out.push_back(static_cast<char>(platform::EscapedByteValue(c)));
            continue;
        }
        if (static_cast<unsigned long>(c) > 0xFF) {
            return false;
        }
        out.push_back(static_cast<char>(static_cast<unsigned char>(c)));
    }
    return true;
}

bool EncodeWireText(std::wstring_view text, WireEncoding encoding, std::string& out) {
    if (encoding == WireEncoding::Latin1) {
        return EncodeLatin1(text, out);
    }
    out.clear();
    out.reserve(text.size());
    for (wchar_t c : text) {
        // A local name's byte goes as it is: the server gets the exact name.
        if (platform::IsEscapedByte(c)) {
            out.push_back(static_cast<char>(platform::EscapedByteValue(c)));
        } else if (!AppendUtf8(c, out)) {
            return false;
        }
    }
    return true;
}

// fellBack is reset at the start, so a caller sees false whenever no fallback happened.
std::wstring DecodeWireText(std::string_view bytes, WireEncoding encoding, bool* fellBack) {
    if (fellBack) {
        *fellBack = false;
    }
    std::wstring text;
    if (encoding == WireEncoding::Latin1) {
        AppendLatin1(text, bytes);
        return text;
    }
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8SequenceLength(bytes, i);
        // Example: "caf" followed by E9 fails here, because E9 needs three bytes and only one is
        // left. The whole text is then read as Latin-1, "café", and not just the bad byte.
        if (length == 0) {
            // Not UTF-8 after all: the whole text is read as Latin-1, so
            // every character stands for its byte.
            text.clear();
            AppendLatin1(text, bytes);
            if (fellBack) {
                *fellBack = true;
            }
            return text;
        }
        const auto byte = [&](std::size_t k) {
            return static_cast<unsigned long>(static_cast<unsigned char>(bytes[i + k]));
        };
        unsigned long code = 0;
        // The lead's marker bits are masked off according to the sequence length. Example: C3 A9
        // gives ((0xC3&0x1F)<<6)|(0xA9&0x3F) = 0xE9.
        switch (length) {
        case 1:
            code = byte(0);
            break;
        case 2:
            code = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
            break;
        case 3:
            code = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
            break;
        default:
            code = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                   (byte(3) & 0x3F);
            break;
        }
        text.push_back(static_cast<wchar_t>(code));
        i += length;
    }
    return text;
}

} // namespace nsFTP
