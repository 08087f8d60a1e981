#pragma once
// The one conversion between program text and the bytes on the control and
// data connections. Commands, replies and listings all go through here.

#include <string>
#include <string_view>

namespace nsFTP {

enum class WireEncoding {
    Latin1, // each character 0-255 is one byte (the protocol's classic 8-bit text)
    // UTF-8 out; in, UTF-8 where the bytes are valid UTF-8 and Latin-1 where
    // they are not (servers send both, announced or not).
    Utf8,
};

// Encodes text for the wire. False when a character cannot be represented;
// out is then unspecified.
bool EncodeWireText(std::wstring_view text, WireEncoding encoding, std::string& out);

// Decodes received bytes; never fails. fellBack, when given, tells whether
// UTF-8 text was read as Latin-1 because its bytes were not valid UTF-8:
// every character then stands for exactly one byte.
std::wstring DecodeWireText(std::string_view bytes, WireEncoding encoding,
                            bool* fellBack = nullptr);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Each character below 256 as one byte; false for any other.
bool EncodeLatin1(std::wstring_view text, std::string& out);

} // namespace nsFTP
