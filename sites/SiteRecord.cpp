/*
 * Converts a Site to and from its fixed 1208-byte little-endian record, and masks the bytes. Two
 * tables pair each integer or text offset with a Site member, so encoding, decoding and the
 * default record all walk the same lists. Decoding lays the given bytes over a default record and
 * keeps the whole buffer in storedBytes. Encoding starts from those stored bytes when they have
 * the full size, so bytes no member sets, such as text after a field's terminator, survive a round
 * trip. Masking is a separate step for the caller.
 */
#include "sites/SiteRecord.h"

#include <algorithm>

#include "platform/TextCodec.h"

namespace {

// Offsets of the record's fields.
enum Offset : std::size_t {
    // Each text field spans 192 bytes and each integer 4, so the offsets chain: HostAt 192 is
    // LabelAt plus 192, PortAt 384 is HostAt plus 192, and PassiveAt 388 is PortAt plus 4. The
    // fields cover all 1208 bytes with no gap.
    LabelAt = 0,
    HostAt = 192,
    PortAt = 384,
    PassiveAt = 388,
    UserAt = 392,
    PasswordAt = 584,
    AnonymousAt = 776,
    Reserved1At = 780,
    Reserved2At = 784,
    Reserved3At = 788,
    ReservedTextAt = 792,
    Reserved4At = 984,
    TimeoutAt = 988,
    DirectoryAt = 992,
    KeepAliveAt = 1184,
    Reserved5At = 1188,
    GroupAt = 1192,
    ParentAt = 1196,
    Reserved6At = 1200,
    Reserved7At = 1204,
};
// 96 units of 2 bytes gives 192, the step between neighbouring text offsets.
constexpr std::size_t TextFieldBytes = TextFieldUnits * 2;

// The offset and pointer-to-member pair lets one loop read or write every 32-bit member without
// naming each one.
struct IntField {
    std::size_t offset;
    std::int32_t Site::*member;
};
// Each entry owns its own 4 bytes, so the order of entries does not matter.
const IntField IntFields[] = {
    {PortAt, &Site::port},           {PassiveAt, &Site::passiveMode},
    {AnonymousAt, &Site::anonymous}, {Reserved1At, &Site::reserved1},
    {Reserved2At, &Site::reserved2}, {Reserved3At, &Site::reserved3},
    {Reserved4At, &Site::reserved4}, {TimeoutAt, &Site::timeoutSeconds},
    {KeepAliveAt, &Site::keepAlive}, {Reserved5At, &Site::reserved5},
    {GroupAt, &Site::groupId},       {ParentAt, &Site::parentGroupId},
    {Reserved6At, &Site::reserved6}, {Reserved7At, &Site::reserved7},
};

struct TextFieldSpec {
    std::size_t offset;
    std::wstring Site::*member;
};
const TextFieldSpec TextFields[] = {
    {LabelAt, &Site::label},
    {HostAt, &Site::host},
    {UserAt, &Site::userName},
    {PasswordAt, &Site::password},
    {ReservedTextAt, &Site::reservedText},
    {DirectoryAt, &Site::initialDirectory},
};

// Lowest byte first: 21 is written as 15 00 00 00. The cast to unsigned makes -1 come out as FF FF
// FF FF with no right shift of a negative value.
void PutInt(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

// Reverses PutInt. The cast back to signed turns FF FF FF FF into -1, so a parentGroupId of -1
// round-trips.
std::int32_t GetInt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        bits |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

// Writes the text and one terminator; the rest of the field keeps its bytes.
void PutText(std::vector<std::uint8_t>& bytes, std::size_t offset, const std::wstring& text) {
    std::u16string units = platform::ToUtf16(text);
    // A 100-unit text keeps 95 units. Only count units plus one terminator are written: a 3-unit
    // text touches 8 bytes.
    std::size_t count = std::min(units.size(), MaxTextUnits);
    // Never leave half of a surrogate pair behind.
    if (count < units.size() && count > 0 && units[count - 1] >= 0xD800 &&
        units[count - 1] <= 0xDBFF) {
        // If unit 95 would be the low half of a pair, the high half at index 94 is dropped as
        // well, leaving 94 units.
        --count;
    }
    units.resize(count);
    units.push_back(u'\0');
    // Each unit is stored low byte first.
    for (std::size_t i = 0; i < units.size(); ++i) {
        bytes[offset + 2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
        bytes[offset + 2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
}

std::wstring GetText(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::u16string units;
    // The last unit of a field is its terminator: a field that holds none
    // is read as its first 95 units, all a field can hold.
    for (std::size_t i = 0; i < MaxTextUnits; ++i) {
        // The two bytes are joined low byte first, the reverse of PutText.
        const auto unit =
            static_cast<char16_t>(bytes[offset + 2 * i] | bytes[offset + 2 * i + 1] << 8);
        if (unit == u'\0') {
            break;
        }
        units.push_back(unit);
    }
    return platform::FromUtf16(units);
}

// The bytes a default site has: all zero, then the default numbers.
std::vector<std::uint8_t> DefaultBytes() {
    // Text fields start all zero, so each reads as empty. Each integer gets the value a
    // default-constructed Site holds.
    std::vector<std::uint8_t> bytes(SiteRecordSize, 0);
    const Site defaults;
    for (const IntField& field : IntFields) {
        PutInt(bytes, field.offset, defaults.*field.member);
    }
    return bytes;
}

} // namespace

// Pins the layout: the last integer ends exactly at the record size.
static_assert(ParentAt + 4 == Reserved6At && Reserved7At + 4 == SiteRecordSize);
// The directory field must end where KeepAlive starts, or its 192 bytes would overwrite that
// integer.
static_assert(DirectoryAt + TextFieldBytes == KeepAliveAt);

// Every table integer is set to zero and encryption to Plain; the text members keep what the
// default constructor gives.
Site Site::Zeroed() {
    Site site;
    for (const IntField& field : IntFields) {
        site.*field.member = 0;
    }
    site.encryption = nsFTP::Encryption::Plain;
    return site;
}

std::vector<std::uint8_t> EncodeSiteRecord(const Site& site) {
    // Reusing the stored bytes keeps everything past each text terminator. A site that was never
    // decoded, or whose buffer is the wrong size, starts from the defaults instead.
    std::vector<std::uint8_t> bytes =
        site.storedBytes.size() == SiteRecordSize ? site.storedBytes : DefaultBytes();
    for (const IntField& field : IntFields) {
        PutInt(bytes, field.offset, site.*field.member);
    }
    for (const TextFieldSpec& field : TextFields) {
        PutText(bytes, field.offset, site.*field.member);
    }
    return bytes;
}

Site DecodeSiteRecord(const std::uint8_t* data, std::size_t size) {
    // With no data the defaults stay. A shorter input keeps the default tail: 400 bytes replace
    // the label, host, port and passive fields and leave the rest. Bytes past 1208 are ignored.
    std::vector<std::uint8_t> bytes = DefaultBytes();
    if (data != nullptr) {
        std::copy(data, data + std::min(size, SiteRecordSize), bytes.begin());
    }
    Site site;
    for (const IntField& field : IntFields) {
        site.*field.member = GetInt(bytes, field.offset);
    }
    for (const TextFieldSpec& field : TextFields) {
        site.*field.member = GetText(bytes, field.offset);
    }
    // Keeps the full unmasked buffer for EncodeSiteRecord to reuse.
    site.storedBytes = std::move(bytes);
    return site;
}

// A character outside the Basic Multilingual Plane counts as two units, which is how the record
// stores it.
std::size_t Utf16Length(const std::wstring& text) {
    return platform::ToUtf16(text).size();
}

// XOR with a constant undoes itself, so calling this twice on the same bytes restores them.
void MaskSiteBytes(std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        data[i] ^= SiteMask;
    }
}
