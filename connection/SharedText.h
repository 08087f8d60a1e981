#pragma once
// A text that many listing entries hold alike (the listed folder, "-rw-r--r--",
// the owner), kept once and shared: a listing of a million entries then
// holds each such text once instead of a million times. Reads like the
// const std::wstring it holds; empty when none was given.

#include <map>
#include <memory>
#include <string>

class SharedText {
public:
    SharedText() = default;
    // A text of its own (not shared with others).
    SharedText(const std::wstring& text);
    SharedText& operator=(const std::wstring& text) { return *this = SharedText(text); }

    const std::wstring& str() const { return text ? *text : Empty(); }
    operator const std::wstring&() const { return str(); }
    bool empty() const { return !text || text->empty(); }
    std::size_t size() const { return str().size(); }
    wchar_t operator[](std::size_t i) const { return str()[i]; }
    int compare(const SharedText& other) const { return str().compare(other.str()); }
    bool operator==(const SharedText& other) const { return str() == other.str(); }
    bool operator==(const std::wstring& other) const { return str() == other; }
    // Whether both hold the very same storage (shared).
    bool SameAs(const SharedText& other) const { return text == other.text; }

private:
    friend class CTextPool;
    explicit SharedText(std::shared_ptr<const std::wstring> shared) : text(std::move(shared)) {}
    static const std::wstring& Empty();

    std::shared_ptr<const std::wstring> text;
};

// Hands out one SharedText per distinct text, for the entries of a listing.
class CTextPool {
public:
    SharedText Share(const std::wstring& text);

private:
    std::map<std::wstring, SharedText, std::less<>> texts;
    // The last texts handed out: entries of a listing mostly repeat them.
    static constexpr std::size_t RecentCount = 4;
    SharedText recent[RecentCount];
    std::size_t nextRecent = 0;
};
