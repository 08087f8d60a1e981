#pragma once
// The stored form of a site: a fixed 1208-byte little-endian record, masked
// byte by byte. Text fields hold at most 95 UTF-16 units and a terminator.
// Only the site list's reading and writing of the store use this.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sites/Site.h"

inline constexpr std::size_t SiteRecordSize = 1208;
inline constexpr std::size_t TextFieldUnits = 96;
// The most UTF-16 units a text field holds (one is kept for the terminator).
inline constexpr std::size_t MaxTextUnits = TextFieldUnits - 1;
inline constexpr std::uint8_t SiteMask = 0x5D;

// The record's 1208 bytes (unmasked). A text longer than 95 UTF-16 units is
// cut at a character boundary.
std::vector<std::uint8_t> EncodeSiteRecord(const Site& site);
// A site from up to 1208 record bytes laid over the defaults: a shorter
// value keeps the defaults of its missing tail; no bytes give the defaults.
Site DecodeSiteRecord(const std::uint8_t* data, std::size_t size);

// The number of UTF-16 units the text needs.
std::size_t Utf16Length(const std::wstring& text);

// XORs every byte with the site mask; the same call masks and unmasks.
void MaskSiteBytes(std::uint8_t* data, std::size_t size);
