#pragma once
// What a search looks for, as the Find dialog read it when the search began;
// the worker keeps its own copy, so the dialog's boxes may change meanwhile.

#include <string>

struct SearchOptions {
    // Trimmed; never empty for a search that runs.
    std::wstring findWhat;
    bool searchSubdirectories = true;
    bool matchCase = false;
    bool matchWholeWord = false;
};
