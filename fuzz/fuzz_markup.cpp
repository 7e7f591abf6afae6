// The markup of the skinned text controls ("{&#font=2}...{&#/font}", links,
// colours), which carries texts the service sends: it parses, lays out and
// paints without fault, and the runs it makes lie side by side.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/api/win.h"
#include "skin/SomTextWnd.h"

namespace {
HDC g_dc = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::Setup();
    g_dc = CreateCompatibleDC(nullptr);
    SelectObject(g_dc, CreateCompatibleBitmap(g_dc, 400, 40));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    std::u16string markup = fuzzsupport::Units(data + 2, size - 2);
    // The control takes a zero-terminated string: a zero ends the markup as it would there.
    markup.resize(std::char_traits<char16_t>::length(markup.c_str()));
    CSomTextWnd text;
    text.SetMaxWidth(data[0] == 0xFF ? -1 : data[0] * 2);
    text.SetMarkup(markup.c_str());
    int x = 0;
    size_t length = 0;
    for (const TextRun& run : text.GetRuns()) {
        FUZZ_CHECK(!run.text.empty());
        FUZZ_CHECK(run.rect.left == x && run.rect.right >= run.rect.left);
        FUZZ_CHECK(run.rect.top <= run.rect.bottom);
        x = run.rect.right;
        length += run.text.size();
    }
    // Tags only take characters away.
    FUZZ_CHECK(length <= markup.size());
    text.OnPaint(g_dc, data[1] == 0xFF ? -1 : data[1] * 2, 0);
    for (int probe = 0; probe <= x; probe += 7) {
        const int run = text.RunAt(POINT{probe, 5});
        FUZZ_CHECK(run >= -1 && run < static_cast<int>(text.GetRuns().size()));
    }
    // The same markup again changes nothing; an empty one clears the runs.
    const size_t runs = text.GetRuns().size();
    text.SetMarkup(markup.c_str());
    FUZZ_CHECK(text.GetRuns().size() == runs);
    text.SetMarkup(u"");
    FUZZ_CHECK(text.GetRuns().empty());
    return 0;
}
