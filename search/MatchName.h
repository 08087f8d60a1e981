#pragma once
// Whether a listed name is a match for the search text.
//
// A plain text matches where it occurs in the name; with "whole word" an
// occurrence counts only between punctuation or white space (or the name's
// ends), and after one that does not count the search goes on past it. A
// text holding * or ? is a pattern for the whole name instead (* any run of
// characters, ? one character). Without "match case" letters match either
// case.

#include <string>

#include "search/SearchOptions.h"

bool MatchName(const std::wstring& name, const SearchOptions& options);
