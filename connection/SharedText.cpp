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
    if (const auto found = texts.find(text); found != texts.end()) {
        return found->second;
    }
    return texts.emplace(text, SharedText(text)).first->second;
}
