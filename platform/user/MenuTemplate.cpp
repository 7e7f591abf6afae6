// The byte form of our menu templates (see MenuTemplate.h). Depends on nothing
// but the platform's types, so the resource compiler builds it in as well.
#include "platform/user/MenuTemplate.h"

#include "platform/api/user.h"

namespace platform::menu {
namespace {

// Header value that Decode requires, followed by a 16-bit version that must be 1.
constexpr DWORD kMagic = 0x554E4D54;

// Little-endian: the low byte comes first, so 0x1234 is written as 0x34, 0x12.
void Put16(std::vector<BYTE>& b, WORD v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
}
void Put32(std::vector<BYTE>& b, DWORD v) {
    Put16(b, static_cast<WORD>(v));
    Put16(b, static_cast<WORD>(v >> 16));
}
// Each list is a 16-bit count, then per item 16-bit flags, a 32-bit id, a 16-bit length in UTF-16
// units and those units. A popup item's nested list follows directly after it.
void PutList(std::vector<BYTE>& b, const std::vector<MenuItemTemplate>& items) {
    Put16(b, static_cast<WORD>(items.size()));
    for (const auto& it : items) {
        Put16(b, it.flags);
        Put32(b, it.id);
        Put16(b, static_cast<WORD>(it.text.size()));
        for (char16_t c : it.text) {
            Put16(b, c);
        }
        if (it.flags & MF_POPUP) {
            PutList(b, it.items);
        }
    }
}

struct Reader {
    const BYTE* p;
    size_t left;
    // Once a read runs past the end, ok stays false and every later read gives 0, so a group of
    // reads needs only one check afterwards.
    bool ok = true;
    WORD U16() {
        if (left < 2) {
            ok = false;
            return 0;
        }
        WORD v = static_cast<WORD>(p[0] | p[1] << 8);
        p += 2;
        left -= 2;
        return v;
    }
    DWORD U32() {
        // The low half is read into its own variable so the two reads happen in order. Inside a
        // single expression their order would be unspecified.
        DWORD lo = U16();
        return lo | static_cast<DWORD>(U16()) << 16;
    }
    bool List(std::vector<MenuItemTemplate>& out, int depth) {
        // Nesting deeper than 16 levels is rejected, which bounds the recursion for any input.
        if (depth > 16) {
            return false;
        }
        WORD n = U16();
        for (WORD i = 0; i < n && ok; ++i) {
            MenuItemTemplate it;
            it.flags = U16();
            it.id = U32();
            WORD len = U16();
            // The length is checked against the bytes left before any text is read, so a large
            // length in short data fails at once.
            if (!ok || left < static_cast<size_t>(len) * 2) {
                return false;
            }
            for (WORD k = 0; k < len; ++k) {
                it.text.push_back(static_cast<char16_t>(U16()));
            }
            if ((it.flags & MF_POPUP) && !List(it.items, depth + 1)) {
                return false;
            }
            out.push_back(std::move(it));
        }
        return ok;
    }
};

}  // namespace

std::vector<BYTE> Encode(const std::vector<MenuItemTemplate>& items) {
    std::vector<BYTE> b;
    Put32(b, kMagic);
    Put16(b, 1);
    PutList(b, items);
    return b;
}

std::optional<std::vector<MenuItemTemplate>> Decode(const BYTE* data, size_t size) {
    if (!data) {
        return std::nullopt;
    }
    Reader r{data, size};
    if (r.U32() != kMagic || r.U16() != 1) {
        return std::nullopt;
    }
    std::vector<MenuItemTemplate> items;
    // Bytes left over after the top-level list are ignored.
    if (!r.List(items, 0)) {
        return std::nullopt;
    }
    return items;
}

}  // namespace platform::menu
