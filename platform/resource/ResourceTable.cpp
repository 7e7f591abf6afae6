/*
 * Parses a binary resource table whose little-endian 32-bit header, checked against a magic value
 * and format number, is followed by an array of fixed-size entries and then by length-prefixed
 * UTF-16 name strings. ReadTableHeader checks that the entry array fits inside the directory and
 * that the directory fits inside the total size. TableDirectory::Parse then validates every
 * entry's type, name and data range once. After that, Entry, Matches and Find read bytes_ without
 * their own bounds checks. ResourceId::FromPointer turns a pointer-style resource id into the
 * integer or string form that Find compares entries against.
 */
#include "platform/resource/ResourceTable.h"

#include <string>

#include "platform/api/text.h"

namespace platform::resource {

namespace {

// Reads a little-endian value; the caller must make sure bytes at through at + 3 exist.
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

ResourceId ResourceId::FromPointer(LPCWSTR p) {
    // A pointer whose high bits are all zero carries a 16-bit integer id rather than pointing at
    // text.
    if (IS_INTRESOURCE(p)) {
        return Integer(static_cast<std::uint16_t>(reinterpret_cast<ULONG_PTR>(p)));
    }
    std::u16string_view text(p);
    // The length limit allows "#" plus one to five digits, so value reaches at most 99999 and
    // cannot overflow. "#123" becomes Integer(123), "#70000" stays a string, and "#" alone or
    // "#12a" also stays a string.
    if (text.size() >= 2 && text.size() <= 6 && text[0] == u'#') {
        std::uint32_t value = 0;
        bool digits = true;
        for (char16_t c : text.substr(1)) {
            if (c < u'0' || c > u'9') {
                digits = false;
                break;
            }
            value = value * 10 + (c - u'0');
        }
        if (digits && value <= 0xFFFF) {
            return Integer(static_cast<std::uint16_t>(value));
        }
    }
    return ResourceId{true, 0, text};
}

std::optional<TableHeader> ReadTableHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize || U32(bytes, 0) != kMagic || U32(bytes, 4) != kFormat) {
        return std::nullopt;
    }
    TableHeader h{U32(bytes, 8), U32(bytes, 12), U32(bytes, 16)};
    // The product is taken in 64 bits so that a huge count cannot wrap around and pass the checks
    // below.
    const std::uint64_t entriesEnd = kHeaderSize + static_cast<std::uint64_t>(h.count) * kEntrySize;
    // The layout must nest: the header and the entry array end no later than the directory, and
    // the directory ends no later than the whole table.
    if (entriesEnd > h.directorySize || h.directorySize > h.totalSize) {
        return std::nullopt;
    }
    return h;
}

std::optional<TableDirectory> TableDirectory::Parse(std::span<const std::uint8_t> directory) {
    auto header = ReadTableHeader(directory);
    if (!header || directory.size() < header->directorySize) {
        return std::nullopt;
    }
    TableDirectory dir;
    // Only the declared directory is kept, so string offsets past it fail ValidField.
    dir.bytes_ = directory.first(header->directorySize);
    dir.header_ = *header;
    for (std::uint32_t i = 0; i < header->count; ++i) {
        const TableEntry e = dir.Entry(i);
        // The sum is computed in 64 bits: an offset of 0xFFFFFFF0 with a size of 0x20 would wrap
        // to a small number in 32 bits.
        if (!dir.ValidField(e.type) || !dir.ValidField(e.name) ||
            static_cast<std::uint64_t>(e.offset) + e.size > header->totalSize) {
            return std::nullopt;
        }
    }
    return dir;
}

TableEntry TableDirectory::Entry(std::uint32_t index) const {
    const std::size_t at = kHeaderSize + static_cast<std::size_t>(index) * kEntrySize;
    return TableEntry{U32(bytes_, at), U32(bytes_, at + 4), U32(bytes_, at + 8),
                      U32(bytes_, at + 12)};
}

bool TableDirectory::ValidField(std::uint32_t field) const {
    // Without the string flag, the field is an integer id and must lie in 1..0xFFFF.
    if ((field & kStringFlag) == 0) {
        return field != 0 && field <= 0xFFFF;
    }
    const std::uint64_t at = field & ~kStringFlag;
    // A string field's offset must point past the entry array, be 2-byte aligned, and leave room
    // for the 16-bit length plus length UTF-16 units. For example, length 3 at offset at needs at
    // + 8 bytes.
    const std::uint64_t stringsBegin =
        kHeaderSize + static_cast<std::uint64_t>(header_.count) * kEntrySize;
    if (at < stringsBegin || at % 2 != 0 || at + 2 > bytes_.size()) {
        return false;
    }
    const std::uint64_t length = U16(bytes_, static_cast<std::size_t>(at));
    return length > 0 && at + 2 + length * 2 <= bytes_.size();
}

// An integer field matches only an integer id of the same value, and a string field matches only a
// string id. This relies on Parse having validated the string's offset and length.
bool TableDirectory::Matches(std::uint32_t field, const ResourceId& id) const {
    if ((field & kStringFlag) == 0) {
        return !id.isString && field == id.id;
    }
    if (!id.isString) {
        return false;
    }
    const std::size_t at = field & ~kStringFlag;
    const std::size_t length = U16(bytes_, at);
    // The length is compared first, so differing lengths return early before the name is copied
    // out.
    if (length != id.text.size()) {
        return false;
    }
    std::u16string name(length, u'\0');
    for (std::size_t i = 0; i < length; ++i) {
        name[i] = U16(bytes_, at + 2 + i * 2);
    }
    return EqualNoCase(name, id.text);
}

// Returns the index of the first entry matching both type and name. When there is no match, error
// separates a missing type from a known type that lacks the name.
std::optional<std::uint32_t> TableDirectory::Find(const ResourceId& name, const ResourceId& type,
                                                  DWORD* error) const {
    bool typeSeen = false;
    for (std::uint32_t i = 0; i < header_.count; ++i) {
        const TableEntry e = Entry(i);
        if (!Matches(e.type, type)) {
            continue;
        }
        typeSeen = true;
        if (Matches(e.name, name)) {
            return i;
        }
    }
    if (error) {
        *error = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
    }
    return std::nullopt;
}

}  // namespace platform::resource
