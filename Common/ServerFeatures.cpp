/*
 * Turns a FEAT reply's text into a ServerFeatures record. Lines splits the text at LF and strips a
 * trailing CR from each line. ParseFeatures skips the first and last line, trims each remaining
 * line's leading spaces and matches its first word, upper-cased, against the feature names it
 * knows. The rest of the line is kept as given for MLST and is read for REST and HASH. Names it
 * does not know are ignored.
 */
#include "Common/ServerFeatures.h"

#include <cwctype>
#include <vector>

namespace nsFTP {

namespace {

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    }
    return text;
}

// Yields one entry per LF plus one after the last, so "211-A\r\n UTF8\r\n211 End" gives three
// lines, while the same text with a final CR LF gives four, the last one empty.
std::vector<std::wstring> Lines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    // The <= lets an empty text, or one that ends in LF, still produce a final empty line.
    while (start <= text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

} // namespace

ServerFeatures ParseFeatures(const std::wstring& replyText) {
    ServerFeatures features;
    const std::vector<std::wstring> lines = Lines(replyText);
    // A single-line reply lists nothing.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        std::wstring line = lines[i];
        const std::size_t first = line.find_first_not_of(L' ');
        if (first == std::wstring::npos) {
            continue;
        }
        line.erase(0, first);
        const std::size_t space = line.find(L' ');
        // With no space, substr(0, npos) takes the whole trimmed line as the name.
        const std::wstring name = Upper(line.substr(0, space));
        const std::wstring rest = space == std::wstring::npos ? L"" : line.substr(space + 1);
        if (name == L"UTF8") {
            features.utf8 = true;
        } else if (name == L"MLST") {
            features.mlst = true;
            features.mlstFacts = rest;
        } else if (name == L"REST" && Upper(rest).find(L"STREAM") != std::wstring::npos) {
            features.restStream = true;
        } else if (name == L"SIZE") {
            features.size = true;
        } else if (name == L"EPSV") {
            features.epsv = true;
        } else if (name == L"MFMT") {
            features.mfmt = true;
        } else if (name == L"HASH") {
            // "SHA-1;SHA-256*;MD5"
            std::wstring list = Upper(rest);
            // Each ';'-separated entry loses its trailing spaces, and a trailing '*' marks the
            // chosen algorithm, which is still added to the list. In the example above,
            // hashAlgorithms holds three names and hashChosen is SHA-256. Empty entries, such as
            // the one after a final ';', are dropped.
            std::size_t start = 0;
            while (start < list.size()) {
                std::size_t end = list.find(L';', start);
                if (end == std::wstring::npos) {
                    end = list.size();
                }
                std::wstring algorithm = list.substr(start, end - start);
                while (!algorithm.empty() && algorithm.back() == L' ') {
                    algorithm.pop_back();
                }
                if (!algorithm.empty() && algorithm.back() == L'*') {
                    algorithm.pop_back();
                    features.hashChosen = algorithm;
                }
                if (!algorithm.empty()) {
                    features.hashAlgorithms.push_back(algorithm);
                }
                start = end + 1;
            }
        } else if (name == L"XSHA256") {
            features.xsha256 = true;
        } else if (name == L"XSHA1") {
            features.xsha1 = true;
        } else if (name == L"XMD5") {
            features.xmd5 = true;
        }
    }
    return features;
}

} // namespace nsFTP
