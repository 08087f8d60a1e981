/*
 * Makes texts shared. An empty text holds no storage, and Share looks for a text among the four
 * last handed out, then in the map, and adds a new text to the map once.
 */
#include "connection/SharedText.h"

SharedText::SharedText(const std::wstring& value)
    : text(value.empty() ? nullptr : std::make_shared<const std::wstring>(value)) {}

const std::wstring& SharedText::Empty() {
    static const std::wstring none;
    return none;
}

SharedText CTextPool::Share(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    for (const SharedText& seen : recent) {
        if (!seen.empty() && seen.str() == text) {
            return seen;
        }
    }
    auto found = texts.find(text);
    if (found == texts.end()) {
        found = texts.emplace(text, SharedText(text)).first;
    }
    recent[nextRecent] = found->second;
    // Slots are overwritten in turn, so after slot 3 comes slot 0.
    nextRecent = (nextRecent + 1) % RecentCount;
    return found->second;
}
