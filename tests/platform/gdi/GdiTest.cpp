/*
 * Tests the GDI layer on the headless backend: fills, clip regions under a moved viewport origin,
 * blits, alpha blends and stretches between DIB sections, the packed layout of 24-bit sections,
 * object lifetime and stock objects, text drawing and measuring, and window painting. Dib owns a
 * memory context with a section selected into it. At maps top-origin coordinates onto memory rows,
 * so checks read the same whether the rows are stored top-down or bottom-up. Window tests draw
 * through a window procedure, GetDC or PrintWindow, then inspect the top-level surface with
 * headless::PixelColor and count presents with headless::PresentCount.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/api/gdi.h"
#include "platform/api/user.h"
#include "platform/backend/headless/Headless.h"
#include "tests/platform/user/UserTestSupport.h"

namespace headless = platform::headless;
using namespace testsupport;

namespace {

// A 32-bit DIB section selected into its own memory context.
struct Dib {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    // Points into the section's own memory, which stays valid until the bitmap is deleted.
    std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    bool bottomUp = false;

    // A negative biHeight asks for top-down rows and a positive one for bottom-up rows. At and
    // Fill index 32-bit words, so they fit only the default bpp.
    Dib(int w, int h, bool bottomUpRows = false, int bpp = 32)
        : width(w), height(h), bottomUp(bottomUpRows) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = bottomUpRows ? h : -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = static_cast<WORD>(bpp);
        bi.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        void* p = nullptr;
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<std::uint32_t*>(p);
        old = SelectObject(dc, bmp);
    }
    // The previous bitmap is selected back before DeleteObject, because deleting a selected bitmap
    // fails (see ObjectsAreValidatedAndSelectedBitmapsNotDeleted).
    ~Dib() {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    // Pixel (x, y) counted from the top, as 0xAARRGGBB.
    std::uint32_t At(int x, int y) const {
        // For example, with height 6 and bottom-up rows, y = 0 reads memory row 5.
        int row = bottomUp ? height - 1 - y : y;
        return bits[row * width + x];
    }
    // Writes the raw words directly, without going through the context.
    void Fill(std::uint32_t argb) {
        for (int i = 0; i < width * height; ++i) {
            bits[i] = argb;
        }
    }
};

// The brush is created per call and deleted right after FillRect.
void Fill(HDC dc, RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// Stored as 0xAARRGGBB with full alpha. A fill made with RGB(255, 0, 0) must read back as kRed in
// memory.
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;

TEST(Gdi, FillRectOnTopDownAndBottomUpSections) {
    for (bool bottomUp : {false, true}) {
        Dib d(8, 6, bottomUp);
        d.Fill(0xFF000000);
        // Right and bottom are exclusive, so only x 1..2 and y 0..1 are painted. That is why (3,0)
        // and (1,2) stay black.
        Fill(d.dc, {1, 0, 3, 2}, RGB(255, 0, 0));
        EXPECT_EQ(d.At(1, 0), kRed) << bottomUp;
        EXPECT_EQ(d.At(2, 1), kRed);
        EXPECT_EQ(d.At(3, 0), 0xFF000000u);
        EXPECT_EQ(d.At(1, 2), 0xFF000000u);
        // Bottom-up rows: the top row is the last in memory.
        EXPECT_EQ(d.bits[(bottomUp ? 5 : 0) * 8 + 1], kRed);
        EXPECT_EQ(GetPixel(d.dc, 2, 1), RGB(255, 0, 0));
    }
}

TEST(Gdi, ViewportOriginAndClipRegions) {
    Dib d(20, 20);
    d.Fill(0xFF000000);
    SetViewportOrgEx(d.dc, 5, 5, nullptr);
    // Clip calls take logical coordinates. With the origin at (5,5), logical 0..10 covers device
    // 5..15.
    EXPECT_EQ(IntersectClipRect(d.dc, 0, 0, 10, 10), SIMPLEREGION);  // device 5..15
    EXPECT_EQ(ExcludeClipRect(d.dc, 2, 2, 4, 4), COMPLEXREGION);     // device 7..9
    RECT box;
    // GetClipBox answers in logical coordinates, so it reports 0..10 here and 5 on the left once
    // the origin returns to (0,0).
    EXPECT_EQ(GetClipBox(d.dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 10);
    SetViewportOrgEx(d.dc, 0, 0, nullptr);
    GetClipBox(d.dc, &box);
    EXPECT_EQ(box.left, 5);  // the clip stays where it was put, in device terms
    Fill(d.dc, {0, 0, 20, 20}, RGB(0, 255, 0));
    EXPECT_EQ(d.At(4, 4), 0xFF000000u);
    EXPECT_EQ(d.At(5, 5), kGreen);
    EXPECT_EQ(d.At(14, 14), kGreen);
    // Device 15 lies past the exclusive right edge of the clip. Device 8 lies inside the excluded
    // square 7..9.
    EXPECT_EQ(d.At(15, 15), 0xFF000000u);
    EXPECT_EQ(d.At(8, 8), 0xFF000000u);  // excluded
    // The rectangle does not meet the current clip, so the region becomes empty.
    EXPECT_EQ(IntersectClipRect(d.dc, 30, 30, 40, 40), NULLREGION);
    EXPECT_EQ(GetClipBox(d.dc, &box), NULLREGION);
}

TEST(Gdi, BitBltCopiesWithOffsetsAndBetweenRowOrders) {
    Dib src(4, 4, true);
    src.Fill(0xFF000000);
    Fill(src.dc, {0, 0, 2, 1}, RGB(0, 0, 255));  // top-left two pixels blue
    Dib dst(10, 10);
    dst.Fill(kWhite);
    SetViewportOrgEx(dst.dc, 3, 2, nullptr);
    // The 3x2 destination starts at logical (1,1), which is device (4,3) after the origin shift,
    // so it covers x 4..6 and y 3..4. Source (2,0) is black and lands at (5,3). Source (1,1) lands
    // at (4,4).
    ASSERT_TRUE(BitBlt(dst.dc, 1, 1, 3, 2, src.dc, 1, 0, SRCCOPY));
    EXPECT_EQ(dst.At(4, 3), kBlue);  // src (1,0) → logical (1,1) → device (4,3)
    EXPECT_EQ(dst.At(5, 3), 0xFF000000u);
    EXPECT_EQ(dst.At(4, 4), 0xFF000000u);
    EXPECT_EQ(dst.At(3, 3), kWhite);
    EXPECT_EQ(dst.At(7, 3), kWhite);
}

TEST(Gdi, AlphaBlendUsesPremultipliedSourceAlpha) {
    Dib src(2, 1);
    // Premultiplied: every colour channel and the alpha are 128.
    src.bits[0] = 0x80808080;  // white at alpha 128, premultiplied
    src.bits[1] = 0x00000000;  // fully transparent
    Dib dst(2, 1);
    dst.Fill(kRed);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Each channel becomes source + destination × (1 − source alpha / 255). For red that is 128 +
    // 255 × 127/255 = 255. The tolerance of 1 allows for rounding.
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, bf));
    std::uint32_t p = dst.At(0, 0);
    // 128 + 255 × (1 − 128/255) = 255 for red; 128 + 0 for green and blue.
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 255, 1);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 128, 1);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 128, 1);
    EXPECT_EQ(dst.At(1, 0), kRed);  // transparent leaves the destination
    // Constant alpha halves an opaque source.
    Dib opaque(1, 1);
    opaque.bits[0] = 0xFF0000FF;
    Dib dst2(1, 1);
    dst2.Fill(0xFF000000);
    // A constant alpha of 128 scales the opaque blue to about 128, and black adds nothing.
    BLENDFUNCTION half{AC_SRC_OVER, 0, 128, AC_SRC_ALPHA};
    AlphaBlend(dst2.dc, 0, 0, 1, 1, opaque.dc, 0, 0, 1, 1, half);
    EXPECT_NEAR(static_cast<int>(dst2.At(0, 0) & 0xFF), 128, 1);
}

// AlphaBlend stretches as the platform's does, in every stretch mode:
// whole source pixels are kept or dropped, never mixed.
TEST(Gdi, AlphaBlendStretchKeepsWholePixels) {
    // Same value as the file-level kGreen, which it shadows.
    constexpr std::uint32_t kGreen = 0xFF00FF00;
    Dib two(2, 1);
    two.bits[0] = kRed;
    two.bits[1] = kBlue;
    Dib wide(4, 2);
    wide.Fill(0);
    SetStretchBltMode(wide.dc, HALFTONE);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Scaling 2x1 to 4x2 gives each source pixel an exact 2x2 block, even in HALFTONE mode.
    ASSERT_TRUE(AlphaBlend(wide.dc, 0, 0, 4, 2, two.dc, 0, 0, 2, 1, bf));
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(wide.At(0, y), kRed);
        EXPECT_EQ(wide.At(1, y), kRed);
        EXPECT_EQ(wide.At(2, y), kBlue);
        EXPECT_EQ(wide.At(3, y), kBlue);
    }
    Dib four(4, 1, true);
    four.bits[0] = kRed;
    four.bits[1] = kGreen;
    four.bits[2] = kBlue;
    four.bits[3] = kWhite;
    Dib narrow(2, 1);
    narrow.Fill(0);
    // Shrinking 4 to 2 keeps one whole source pixel per destination pixel. The two results differ,
    // so different source pixels were chosen.
    ASSERT_TRUE(AlphaBlend(narrow.dc, 0, 0, 2, 1, four.dc, 0, 0, 4, 1, bf));
    for (int x = 0; x < 2; ++x) {
        const std::uint32_t p = narrow.At(x, 0);
        EXPECT_TRUE(p == kRed || p == kGreen || p == kBlue || p == kWhite) << std::hex << p;
    }
    EXPECT_NE(narrow.At(0, 0), narrow.At(1, 0));
}

// A blit within one context reads the source as it was before it wrote.
TEST(Gdi, OverlappingBlitWithinOneContext) {
    Dib row(4, 1);
    row.bits[0] = 0xFF000001;
    row.bits[1] = 0xFF000002;
    row.bits[2] = 0xFF000003;
    row.bits[3] = 0xFF000004;
    // Shifting right by one in place: a plain left-to-right copy would smear the first value
    // across the row. The expected 1,1,2,3 shows the original row was read.
    ASSERT_TRUE(BitBlt(row.dc, 1, 0, 3, 1, row.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(row.At(0, 0), 0xFF000001u);
    EXPECT_EQ(row.At(1, 0), 0xFF000001u);
    EXPECT_EQ(row.At(2, 0), 0xFF000002u);
    EXPECT_EQ(row.At(3, 0), 0xFF000003u);
}

TEST(Gdi, StretchBltScalesAFrameOfAStrip) {
    Dib strip(4, 1);
    strip.bits[0] = kRed;
    strip.bits[1] = kRed;
    strip.bits[2] = kGreen;
    strip.bits[3] = kBlue;
    Dib dst(8, 4);
    dst.Fill(kWhite);
    // The source frame is x 2..3 (green, blue), doubled into 4x2 at the origin. Everything from x
    // 4 and y 2 onward stays white.
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 2, strip.dc, 2, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(dst.At(0, 0), kGreen);
    EXPECT_EQ(dst.At(1, 1), kGreen);
    EXPECT_EQ(dst.At(2, 0), kBlue);
    EXPECT_EQ(dst.At(3, 1), kBlue);
    EXPECT_EQ(dst.At(4, 0), kWhite);
    EXPECT_EQ(dst.At(0, 2), kWhite);
    // Halftone keeps a uniform frame uniform, with no bleeding from its neighbour.
    SetStretchBltMode(dst.dc, HALFTONE);
    // Frame 0..1 is all red. The green at source x 2 must not reach even the last column.
    StretchBlt(dst.dc, 0, 0, 8, 4, strip.dc, 0, 0, 2, 1, SRCCOPY);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(dst.At(x, 3), kRed) << x;
    }
}

TEST(Gdi, TwentyFourBitSectionsKeepPackedRows) {
    BITMAPINFO bi{};
    // Width 3 and height 2, positive so the rows are bottom-up, with one plane and 24 bits. Each
    // row holds 3 × 3 = 9 bytes, padded to 12.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* p = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    ASSERT_TRUE(bmp);
    HGDIOBJ old = SelectObject(dc, bmp);
    Fill(dc, {0, 0, 1, 1}, RGB(10, 20, 30));  // top-left = last row in memory
    auto* bytes = static_cast<BYTE*>(p);
    const int stride = 12;  // 9 bytes rounded up to 4
    // The top-left pixel is in the second memory row, stored blue, green, red. bytes[0] is the
    // bottom-left pixel, still zero.
    EXPECT_EQ(bytes[stride + 0], 30);
    EXPECT_EQ(bytes[stride + 1], 20);
    EXPECT_EQ(bytes[stride + 2], 10);
    EXPECT_EQ(bytes[0], 0);
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, 24);
    EXPECT_EQ(bm.bmWidthBytes, stride);
    // Rows written by the caller show up in blits.
    bytes[0] = 255;
    Dib dst(3, 2);
    BitBlt(dst.dc, 0, 0, 3, 2, dc, 0, 0, SRCCOPY);
    EXPECT_EQ(dst.At(0, 1), 0xFF0000FFu);
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(bmp));
    DeleteDC(dc);
}

TEST(Gdi, ObjectsAreValidatedAndSelectedBitmapsNotDeleted) {
    Dib d(2, 2);
    // Deleting a bitmap while it is selected fails.
    EXPECT_FALSE(DeleteObject(d.bmp));  // still selected
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_TRUE(DeleteObject(b));
    // A second delete of the same brush fails, and FillRect with the dead brush returns 0.
    EXPECT_FALSE(DeleteObject(b));
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(FillRect(d.dc, &r, b), 0);
    // Deleting a stock object reports success, but the object is still returned afterwards.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));  // stock: nothing happens
    EXPECT_TRUE(GetStockObject(BLACK_BRUSH));
    LOGFONTW lf{};
    ASSERT_EQ(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf),
              static_cast<int>(sizeof lf));
    // A negative lfHeight gives the character height, per the GDI convention.
    EXPECT_LT(lf.lfHeight, 0);
}

TEST(Gdi, StockObjectsAreTheirKindAndColour) {
    struct Case {
        int index;
        COLORREF color;
    } brushes[] = {{WHITE_BRUSH, RGB(255, 255, 255)},
                   {LTGRAY_BRUSH, RGB(192, 192, 192)},
                   {GRAY_BRUSH, RGB(128, 128, 128)},
                   {DKGRAY_BRUSH, RGB(64, 64, 64)},
                   {BLACK_BRUSH, RGB(0, 0, 0)}};
    Dib d(1, 1);
    for (const auto& c : brushes) {
        // The background is reset each pass, so a fill that did nothing would show up as a colour
        // mismatch.
        d.Fill(0xFF123456);
        RECT r{0, 0, 1, 1};
        ASSERT_EQ(FillRect(d.dc, &r, static_cast<HBRUSH>(GetStockObject(c.index))), 1) << c.index;
        EXPECT_EQ(GetPixel(d.dc, 0, 0), c.color) << c.index;
    }
    // The null brush paints nothing.
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(FillRect(d.dc, &r, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))), 0);
    EXPECT_EQ(GetStockObject(HOLLOW_BRUSH), GetStockObject(NULL_BRUSH));

    // A context starts with the black pen and the system font; the others select in turn.
    EXPECT_EQ(GetCurrentObject(d.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    // SelectObject returns the object it replaces, which checks the starting pen and then the pen
    // just selected.
    EXPECT_EQ(SelectObject(d.dc, GetStockObject(WHITE_PEN)), GetStockObject(BLACK_PEN));
    EXPECT_EQ(SelectObject(d.dc, GetStockObject(NULL_PEN)), GetStockObject(WHITE_PEN));
    EXPECT_EQ(GetCurrentObject(d.dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(SelectObject(d.dc, GetStockObject(DEFAULT_GUI_FONT)), GetStockObject(SYSTEM_FONT));
    // Puts back the starting font and pen, leaving the context as it began.
    SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
    SelectObject(d.dc, GetStockObject(BLACK_PEN));

    // Indices without a stock object answer null.
    for (int index : {-1, 9, 12, 14, DEFAULT_GUI_FONT + 1}) {
        EXPECT_EQ(GetStockObject(index), nullptr) << index;
    }
}

// ---- Text ----

HFONT MakeFont(int height, LONG weight = FW_NORMAL, bool underline = false) {
    // Starting from the stock GUI font's LOGFONT fills every field the test does not set. The
    // memcpy size includes the terminator.
    LOGFONTW lf{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    std::memcpy(lf.lfFaceName, u"微软雅黑", sizeof(u"微软雅黑"));
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfUnderline = underline ? 1 : 0;
    return CreateFontIndirectW(&lf);
}

// Counts pixels that differ from bg and records their bounds, with exclusive right and bottom
// edges. If no pixel differs, bounds stay inverted at {width, height, -1, -1}.
int CountNot(const Dib& d, std::uint32_t bg, RECT* bounds = nullptr) {
    int n = 0;
    RECT b{d.width, d.height, -1, -1};
    for (int y = 0; y < d.height; ++y) {
        for (int x = 0; x < d.width; ++x) {
            if (d.At(x, y) != bg) {
                ++n;
                b.left = std::min<LONG>(b.left, x);
                b.top = std::min<LONG>(b.top, y);
                b.right = std::max<LONG>(b.right, x + 1);
                b.bottom = std::max<LONG>(b.bottom, y + 1);
            }
        }
    }
    if (bounds) {
        *bounds = b;
    }
    return n;
}

TEST(GdiText, ChineseTextDrawsAndMeasures) {
    HFONT f = MakeFont(-16, FW_BOLD);
    Dib d(200, 40);
    d.Fill(kWhite);
    HGDIOBJ old = SelectObject(d.dc, f);
    SetBkMode(d.dc, TRANSPARENT);
    SetTextColor(d.dc, RGB(0, 0, 0));
    const char16_t* text = u"已经是最新版本";
    ASSERT_TRUE(TextOutW(d.dc, 2, 2, text, 7));
    RECT ink;
    EXPECT_GT(CountNot(d, kWhite, &ink), 50);
    EXPECT_GE(ink.left, 2);
    SIZE one{};
    SIZE all{};
    ASSERT_TRUE(GetTextExtentPoint32W(d.dc, text, 1, &one));
    ASSERT_TRUE(GetTextExtentPoint32W(d.dc, text, 7, &all));
    // A 16-pixel bold glyph is at least 12 wide, and seven of them must measure more than six
    // single ones.
    EXPECT_GE(one.cx, 12);
    EXPECT_GT(all.cx, 6 * one.cx);
    EXPECT_GE(all.cy, 16);
    // One pixel of slack past the measured extent is allowed for the ink.
    EXPECT_LE(ink.right, 2 + all.cx + 1);
    // A bigger font measures bigger.
    HFONT big = MakeFont(-28);
    SelectObject(d.dc, big);
    SIZE bigAll{};
    GetTextExtentPoint32W(d.dc, text, 7, &bigAll);
    EXPECT_GT(bigAll.cx, all.cx);
    SelectObject(d.dc, old);
    DeleteObject(f);
    DeleteObject(big);
}

TEST(GdiText, OpaqueExtTextOutFillsTheRectangle) {
    Dib d(30, 20);
    d.Fill(0xFF000000);
    SetBkColor(d.dc, RGB(246, 246, 246));
    // The top edge is 6. Opaque mode with an empty string fills only this rectangle with the
    // background colour.
    RECT r{1, 36 - 30, 29, 19};
    ASSERT_TRUE(ExtTextOutW(d.dc, 0, 0, ETO_OPAQUE, &r, u"", 0, nullptr));
    EXPECT_EQ(d.At(1, 6), 0xFFF6F6F6u);
    EXPECT_EQ(d.At(28, 18), 0xFFF6F6F6u);
    EXPECT_EQ(d.At(0, 6), 0xFF000000u);
    // Column 0 and row 5 lie just outside the rectangle and stay black.
    EXPECT_EQ(d.At(1, 5), 0xFF000000u);
}

TEST(GdiText, DrawTextAlignsAndEllipsises) {
    HFONT f = MakeFont(-12);
    struct Case {
        UINT flags;
        const char* what;
    } cases[] = {{DT_LEFT, "left"}, {DT_CENTER, "center"}, {DT_RIGHT, "right"}};
    std::vector<RECT> inks;
    for (const auto& c : cases) {
        Dib d(200, 40);
        d.Fill(kWhite);
        SelectObject(d.dc, f);
        SetBkMode(d.dc, TRANSPARENT);
        RECT r{0, 0, 200, 40};
        // DT_VCENTER takes effect together with DT_SINGLELINE. The return value is the text
        // height.
        int h = DrawTextW(d.dc, u"Tavrel", -1, &r, c.flags | DT_SINGLELINE | DT_VCENTER);
        EXPECT_GT(h, 0) << c.what;
        RECT ink;
        ASSERT_GT(CountNot(d, kWhite, &ink), 0) << c.what;
        inks.push_back(ink);
        // The system font is selected back before this Dib and its context are destroyed.
        SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
    }
    EXPECT_LT(inks[0].left, 5);
    EXPECT_GT(inks[1].left, 60);
    EXPECT_LT(inks[1].right, 140);
    EXPECT_GT(inks[2].right, 190);
    EXPECT_GT(inks[0].top, 8);  // vertically centred in 40 pixels

    // DT_CALCRECT measures without drawing.
    Dib d(100, 20);
    d.Fill(kWhite);
    SelectObject(d.dc, f);
    // Starting from an empty rectangle at (5,5), the width grows to exactly the text extent, and
    // no pixel is drawn.
    RECT calc{5, 5, 5, 5};
    DrawTextW(d.dc, u"Tavrel", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    SIZE ext;
    GetTextExtentPoint32W(d.dc, u"Tavrel", 6, &ext);
    EXPECT_EQ(calc.right - calc.left, ext.cx);
    EXPECT_EQ(CountNot(d, kWhite), 0);

    // A cut run ends in an ellipsis and stays inside its rectangle.
    SetBkMode(d.dc, TRANSPARENT);
    RECT cut{0, 0, 40, 20};
    DrawTextW(d.dc, u"Tavrel升级提醒 long text", -1, &cut, 0x8820);
    RECT ink;
    ASSERT_GT(CountNot(d, kWhite, &ink), 0);
    // The ink must stay inside the 40-pixel rectangle.
    EXPECT_LE(ink.right, 40);
    // The font is selected out before it is deleted.
    SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

// ---- Window surfaces ----

LRESULT PaintProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT rc;
        GetClientRect(h, &rc);
        HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(h, GWLP_USERDATA)));
        FillRect(dc, &rc, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

TEST(GdiWindow, WindowsPaintIntoTheirTopLevelSurface) {
    std::u16string cls = UniqueClass(u"Paint");
    ASSERT_NE(Register(cls, &PaintProc), 0);
    HWND top = CreateWindowExW(0, cls.c_str(), u"", WS_POPUP, 100, 100, 60, 40, nullptr, nullptr,
                               nullptr, nullptr);
    SetWindowLongPtrW(top, GWLP_USERDATA, RGB(64, 64, 64));
    // The child covers top-level x 10..29 and y 5..14, so top (10,5) and child (19,9) both show
    // the child's colour.
    HWND child = CreateWindowExW(0, cls.c_str(), u"", WS_CHILD | WS_VISIBLE, 10, 5, 20, 10, top,
                                 nullptr, nullptr, nullptr);
    SetWindowLongPtrW(child, GWLP_USERDATA, RGB(110, 215, 219));
    ShowWindow(top, SW_SHOW);
    UpdateWindow(top);
    EXPECT_EQ(headless::PixelColor(top, 0, 0), RGB(64, 64, 64));
    EXPECT_EQ(headless::PixelColor(top, 10, 5), RGB(110, 215, 219));
    EXPECT_EQ(headless::PixelColor(child, 19, 9), RGB(110, 215, 219));
    EXPECT_EQ(headless::PixelColor(top, 30, 5), RGB(64, 64, 64));
    EXPECT_GT(headless::PresentCount(top), 0);

    // GetDC with a clip: drawing stays inside it and is presented.
    int presents = headless::PresentCount(top);
    HDC dc = GetDC(top);
    // The whole client area is filled, but only x 40..49 and y 0..9 change. Column 39 keeps the
    // grey.
    IntersectClipRect(dc, 40, 0, 50, 10);
    Fill(dc, {0, 0, 60, 40}, RGB(255, 0, 0));
    ReleaseDC(top, dc);
    EXPECT_EQ(headless::PixelColor(top, 45, 5), RGB(255, 0, 0));
    EXPECT_EQ(headless::PixelColor(top, 39, 5), RGB(64, 64, 64));
    EXPECT_GT(headless::PresentCount(top), presents);

    // A child's DC cannot draw outside the child.
    dc = GetDC(child);
    // Even a rectangle larger than the window stays inside the child. Top (9,5), just left of the
    // child, keeps the grey.
    Fill(dc, {-50, -50, 100, 100}, RGB(0, 0, 255));
    ReleaseDC(child, dc);
    EXPECT_EQ(headless::PixelColor(top, 9, 5), RGB(64, 64, 64));
    EXPECT_EQ(headless::PixelColor(top, 10, 5), RGB(0, 0, 255));

    // Invalidation repaints through the loop.
    InvalidateRect(top, nullptr, TRUE);
    // PumpUntil runs the message loop until the red area is grey again. The check at (10,5) shows
    // the child, drawn blue earlier, was painted again too.
    ASSERT_TRUE(PumpUntil([&] { return headless::PixelColor(top, 45, 5) == RGB(64, 64, 64); }));
    EXPECT_EQ(headless::PixelColor(top, 10, 5), RGB(110, 215, 219));

    // PrintWindow copies the window's picture into a bitmap.
    Dib snap(60, 40);
    snap.Fill(kWhite);
    ASSERT_TRUE(PrintWindow(top, snap.dc, 0));
    // These are the two window colours with full alpha. (12,6) lies inside the child.
    EXPECT_EQ(snap.At(0, 0), 0xFF404040u);
    EXPECT_EQ(snap.At(12, 6), 0xFF6ED7DBu);
    DestroyWindow(top);
}

}  // namespace
