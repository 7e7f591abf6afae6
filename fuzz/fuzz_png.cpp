// PNG images of the skin, which may come from a file named by the skin: a
// decoded image has the size its header gives and a device context can use it.
#include "fuzz/FuzzSupport.h"
#include "platform/api/win.h"
#include "skin/SomBitmap.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HBITMAP bitmap = DecodePng(data, size);
    if (bitmap == nullptr) {
        return 0;
    }
    BITMAP info{};
    FUZZ_CHECK(GetObjectW(bitmap, sizeof info, &info) == sizeof info);
    FUZZ_CHECK(info.bmWidth > 0 && info.bmHeight != 0);
    FUZZ_CHECK(info.bmBitsPixel == 24 || info.bmBitsPixel == 32);
    // Touch the first and the last pixel through a device context.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const int height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    GetPixel(dc, 0, 0);
    GetPixel(dc, info.bmWidth - 1, height - 1);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return 0;
}
