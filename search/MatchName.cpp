/*
 * Decides whether one listed name matches the search options. Both the name and the text are
 * lowered unless case must match. A text holding * or ? goes to MatchPattern, which must cover the
 * whole name. Any other text is looked for as a substring, one occurrence after another, and with
 * "whole word" set each occurrence is checked until one is bounded on both sides.
 */
#include "search/MatchName.h"

#include <cwctype>
#include <vector>

namespace {

std::wstring Lowered(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return text;
}

bool Separates(wchar_t c) {
    return std::iswpunct(static_cast<wint_t>(c)) || std::iswspace(static_cast<wint_t>(c));
}

// * and ? over the whole name, without recursion: the last * is retried one
// character further on a mismatch.
bool MatchPattern(const std::wstring& name, const std::wstring& pattern) {
    // starAt and resumeAt remember the last * and where in the name it began, so a mismatch
    // retries from there. With name "abcd" and pattern "a*d": a matches, the * is recorded, b and
    // c each fail against d and move resumeAt on, then d matches and p ends at 3.
    std::size_t n = 0, p = 0;
    std::size_t starAt = std::wstring::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::wstring::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    // Stars left over at the end match nothing, so "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == L'*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace

bool MatchName(const std::wstring& listedName, const SearchOptions& options) {
    // An empty text matches nothing, so an empty search never lists every entry.
    if (options.findWhat.empty()) {
        return false;
    }
    const std::wstring name = options.matchCase ? listedName : Lowered(listedName);
    const std::wstring text = options.matchCase ? options.findWhat : Lowered(options.findWhat);
    if (text.find_first_of(L"*?") != std::wstring::npos) {
        return MatchPattern(name, text);
    }
    // Each new search starts after the whole occurrence. For "profile file" with text "file", the
    // occurrence at 3 follows 'o' and fails the whole-word test, and the one at 8 follows a space
    // and ends the name, so it matches.
    for (std::size_t at = name.find(text); at != std::wstring::npos;
         at = name.find(text, at + text.size())) {
        if (!options.matchWholeWord) {
            return true;
        }
        const std::size_t end = at + text.size();
        const bool startsWord = at == 0 || Separates(name[at - 1]);
        const bool endsWord = end == name.size() || Separates(name[end]);
        if (startsWord && endsWord) {
            return true;
        }
    }
    return false;
}
