#pragma once
// Text from a server as the program shows it: never so long that laying it
// out stalls the window, and never hiding what it is. Characters that are
// invisible, or that turn the text around (bidirectional overrides, which
// make "exe.txt" look like "txt.exe"), are written out as "\u202E".

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The most of a text shown in a box, a status pane or a question.
inline constexpr std::size_t ShownTextChars = 1000;
inline constexpr std::size_t ShownTextLines = 20;
// The most of a name shown in a list or a question.
inline constexpr std::size_t ShownNameChars = 260;

// Bidirectional embeddings, overrides and isolates, marks and other
// invisible format characters, and the C1 controls.
bool IsInvisibleFormat(wchar_t c);

// The text with every invisible format character written out; line breaks
// and tabs stay as they are.
std::wstring VisibleText(std::wstring_view text);
// The same for a name, in which every control character is written out too.
std::wstring VisibleName(std::wstring_view name);

// At most maxChars characters and maxLines lines, "…" where it was cut.
std::wstring LimitText(std::wstring_view text, std::size_t maxChars = ShownTextChars,
                       std::size_t maxLines = ShownTextLines);

// A name as lists and questions show it: visible, and past ShownNameChars
// cut in the middle, so that its start and its extension stay in view.
std::wstring ShownName(std::wstring_view name);

// A text as boxes and panes show it: visible and limited.
std::wstring ShownText(std::wstring_view text);

} // namespace platform
