#include "platform/ShownText.h"

#include <cstdio>

#include "platform/TextCodec.h"

namespace platform {
namespace {

constexpr wchar_t Ellipsis = L'\u2026';

// C0 controls and DEL; the C1 range is covered by IsInvisibleFormat.
bool IsControl(wchar_t c) {
    return c < 0x20 || c == 0x7F;
}

std::wstring Escaped(wchar_t c) {
    wchar_t text[16];
    std::swprintf(text, std::size(text), c > 0xFFFF ? L"\\U%08X" : L"\\u%04X",
                  static_cast<unsigned>(c));
    return text;
}

template <typename Hidden> std::wstring WriteOut(std::wstring_view text, Hidden hidden) {
    std::wstring shown;
    shown.reserve(text.size());
    for (wchar_t c : text) {
        // Checked first, so such bytes are never escaped as characters.
        if (IsEscapedByte(c)) {
            // A byte of a local name that is not UTF-8: no character to show.
            shown += L'\uFFFD';
        } else if (hidden(c)) {
            shown += Escaped(c);
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace

bool IsInvisibleFormat(wchar_t c) {
    const auto u = static_cast<std::uint32_t>(c);
    // Zero-width joiner and non-joiner (U+200C, U+200D) are left alone:
    // scripts such as Persian and the emoji sequences need them.
    return (u >= 0x80 && u <= 0x9F) || u == 0xAD || u == 0x061C || u == 0x180E || u == 0x200B ||
           u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2060 && u <= 0x206F) || u == 0xFEFF || (u >= 0xFFF9 && u <= 0xFFFB) ||
           (u >= 0xE0000 && u <= 0xE007F);
}

// Line feed, carriage return and tab are kept, so messages still break into lines.
std::wstring VisibleText(std::wstring_view text) {
    return WriteOut(text, [](wchar_t c) {
        return IsInvisibleFormat(c) || (IsControl(c) && c != L'\n' && c != L'\r' && c != L'\t');
    });
}

std::wstring VisibleName(std::wstring_view name) {
    return WriteOut(name, [](wchar_t c) { return IsInvisibleFormat(c) || IsControl(c); });
}

// Scans at most maxChars characters and stops at the newline that would start line maxLines+1,
// dropping that newline. An ellipsis ends any cut text, on a line of its own when the cut fell at
// a line end. E.g. "a\nb\nc" with maxLines 2 stops at index 3 and gives "a\nb\n…".
std::wstring LimitText(std::wstring_view text, std::size_t maxChars, std::size_t maxLines) {
    std::size_t end = std::min(text.size(), maxChars);
    std::size_t lines = 1;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == L'\n' && ++lines > maxLines) {
            end = i;
            break;
        }
    }
    if (end == text.size()) {
        return std::wstring(text);
    }
    const bool atLineEnd = end < text.size() && text[end] == L'\n';
    return std::wstring(text.substr(0, end)) + (atLineEnd ? L"\n" : L"") + Ellipsis;
}

std::wstring ShownName(std::wstring_view name) {
    std::wstring shown = VisibleName(name);
    if (shown.size() <= ShownNameChars) {
        return shown;
    }
    // Half the limit goes before the ellipsis and the rest, minus one, after it, so the result is
    // exactly ShownNameChars long: 130 + 1 + 129 = 260.
    const std::size_t head = ShownNameChars / 2;
    const std::size_t tail = ShownNameChars - head - 1;
    return shown.substr(0, head) + Ellipsis + shown.substr(shown.size() - tail);
}

// The second cut is needed because escaping turns one character into six or ten.
std::wstring ShownText(std::wstring_view text) {
    // Cut first: writing out a megabyte of text costs time nobody needs.
    return LimitText(VisibleText(LimitText(text)));
}

} // namespace platform
