// Dialog and menu templates, which come from a resource table or a caller:
// the readers take any bytes without fault, and what they read is what the
// template's byte form says (writing it again gives bytes that read the same).
#include "fuzz/FuzzSupport.h"
#include "platform/user/DialogTemplate.h"
#include "platform/user/MenuTemplate.h"

namespace dialog = platform::dialog;
namespace menu = platform::menu;

namespace {

// Compares every control field by field and in order; the round trip below depends on this to
// notice any field that Encode drops or that Decode reads back differently.
bool SameControls(const dialog::DialogTemplate& a, const dialog::DialogTemplate& b) {
    if (a.controls.size() != b.controls.size()) {
        return false;
    }
    for (size_t i = 0; i < a.controls.size(); ++i) {
        const auto& x = a.controls[i];
        const auto& y = b.controls[i];
        if (x.style != y.style || x.exStyle != y.exStyle || x.x != y.x || x.y != y.y ||
            x.cx != y.cx || x.cy != y.cy || x.id != y.id || x.className != y.className ||
            x.text != y.text) {
            return false;
        }
    }
    return true;
}

// Recurses into each item's submenu, so a mismatch at any depth fails the whole comparison; the
// depth is only as deep as Decode built it.
bool SameItems(const std::vector<menu::MenuItemTemplate>& a,
               const std::vector<menu::MenuItemTemplate>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].flags != b[i].flags || a[i].id != b[i].id || a[i].text != b[i].text ||
            !SameItems(a[i].items, b[i].items)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Only bytes that Decode accepts are encoded again; decoding that output must succeed and give
    // the same header fields, so Encode has to write every field Decode reads.
    if (auto t = dialog::Decode(data, size)) {
        const std::vector<BYTE> bytes = dialog::Encode(*t);
        auto again = dialog::Decode(bytes.data(), bytes.size());
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->style == t->style && again->exStyle == t->exStyle && again->x == t->x &&
                   again->y == t->y && again->cx == t->cx && again->cy == t->cy &&
                   again->pointSize == t->pointSize && again->weight == t->weight &&
                   again->italic == t->italic && again->charset == t->charset &&
                   again->className == t->className && again->title == t->title &&
                   again->face == t->face);
        FUZZ_CHECK(SameControls(*t, *again));
        // The results are unused: these calls only run the conversion on widths and heights taken
        // straight from the input, including negative or extreme ones.
        dialog::UnitsToPixelsX(t->cx);
        dialog::UnitsToPixelsY(t->cy);
    }
    // The same bytes are also tried as a menu template, whether or not they decoded as a dialog.
    if (auto items = menu::Decode(data, size)) {
        const std::vector<BYTE> bytes = menu::Encode(*items);
        auto again = menu::Decode(bytes.data(), bytes.size());
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(SameItems(*items, *again));
    }
    return 0;
}
