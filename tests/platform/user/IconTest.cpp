/*
 * Checks program icons. LoadImageW picks or scales an image of the icon resource to the size
 * asked, and the picture behind each handle is compared pixel by pixel with the PNGs the build
 * drew. IconImages turns a handle into its cairo surfaces, and the helpers read those surfaces'
 * pixel words directly. Hand-made icon files test how icon::ParseFile checks bounds and how
 * icon::Nearest chooses an image. A window shows how icons set with WM_SETICON reach the headless
 * desktop and outlive the program's handles.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/api/errors.h"
#include "platform/backend/headless/Headless.h"
#include "platform/user/Icon.h"
#include "tests/platform/user/UserTestSupport.h"

using namespace testsupport;
namespace headless = platform::headless;
using platform::user::IconImages;
using platform::user::Surface;
namespace icon = platform::user::icon;

namespace {

// The program's icon resource, which holds 16, 32 and 48 pixel images.
constexpr WORD kProgramIcon = 102;

HICON Load(int cx, int cy, UINT flags) {
    return static_cast<HICON>(
        LoadImageW(nullptr, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, cx, cy, flags));
}

// The picture behind an icon handle, as the desktop would get it.
Surface Picture(HICON h) {
    // The first surface is the picture at the loaded size. An empty list, as for a destroyed
    // handle, yields a null surface.
    auto images = IconImages(h);
    return images.empty() ? nullptr : std::move(images.front());
}

std::uint32_t At(cairo_surface_t* s, int x, int y) {
    // cairo needs a flush before its data is read directly. The stride, not the width, gives the
    // row length in bytes, and each ARGB32 pixel is one 32-bit word whose top byte is alpha.
    cairo_surface_flush(s);
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        cairo_image_surface_get_data(s) +
        static_cast<size_t>(y) * static_cast<size_t>(cairo_image_surface_get_stride(s)));
    return row[x];
}

// The image the build drew for the icon file, read straight from its PNG.
Surface BuiltImage(int size) {
    std::string path =
        std::string(TAVREL_BINARY_DIR) + "/res/skin/icon-" + std::to_string(size) + ".png";
    // On failure cairo returns an error surface and not null, so callers check its status.
    return Surface(cairo_image_surface_create_from_png(path.c_str()));
}

bool SamePixels(cairo_surface_t* a, cairo_surface_t* b) {
    // Surfaces of different sizes differ at once; otherwise every pixel is compared.
    int w = cairo_image_surface_get_width(a);
    int h = cairo_image_surface_get_height(a);
    if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) {
        return false;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (At(a, x, y) != At(b, x, y)) {
                return false;
            }
        }
    }
    return true;
}

TEST(Icon, LoadImageTakesTheNearestImageAtTheSizeAsked) {
    ASSERT_EQ(GetSystemMetrics(SM_CXICON), 32);
    ASSERT_EQ(GetSystemMetrics(SM_CXSMICON), 16);
    struct Case {
        int cx, cy;
        UINT flags;
        int width, height;
        int builtImage;  // the resource image it must equal, 0: scaled
    };
    const Case cases[] = {
        {GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0, 32, 32, 32},
        {GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTSIZE, 16, 16, 16},
        {0, 0, LR_DEFAULTSIZE, 32, 32, 32},  // the system's icon size
        {0, 0, 0, 16, 16, 16},               // the resource's first image as it is
        {48, 48, 0, 48, 48, 48},
        {24, 24, 0, 24, 24, 0},  // from the 32-pixel image
        {64, 64, 0, 64, 64, 0},  // from the largest
        {20, 40, 0, 20, 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cx) + "x" + std::to_string(c.cy) + " flags " +
                     std::to_string(c.flags));
        HICON h = Load(c.cx, c.cy, c.flags);
        ASSERT_TRUE(h);
        Surface s = Picture(h);
        ASSERT_TRUE(s);
        EXPECT_EQ(cairo_image_surface_get_format(s.get()), CAIRO_FORMAT_ARGB32);
        EXPECT_EQ(cairo_image_surface_get_width(s.get()), c.width);
        EXPECT_EQ(cairo_image_surface_get_height(s.get()), c.height);
        if (c.builtImage) {
            Surface built = BuiltImage(c.builtImage);
            ASSERT_EQ(cairo_surface_status(built.get()), CAIRO_STATUS_SUCCESS);
            EXPECT_TRUE(SamePixels(s.get(), built.get()));
        } else {
            // The document in the middle, nothing in the corner.
            EXPECT_EQ(At(s.get(), c.width / 2, c.height / 2) >> 24, 0xFFu);
            EXPECT_EQ(At(s.get(), 0, 0) >> 24, 0u);
        }
        EXPECT_TRUE(DestroyIcon(h));
    }
}

TEST(Icon, LoadImageAndDestroyIconFailures) {
    SetLastError(0);
    EXPECT_EQ(LoadImageW(nullptr, MAKEINTRESOURCEW(kProgramIcon), 0, 32, 32, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LoadImageW(nullptr, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, -1, 32, 0), nullptr);
    SetLastError(0);
    EXPECT_EQ(LoadImageW(nullptr, MAKEINTRESOURCEW(4711), IMAGE_ICON, 32, 32, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // The page archive is not an icon.
    EXPECT_EQ(LoadImageW(nullptr, MAKEINTRESOURCEW(108), IMAGE_ICON, 32, 32, 0), nullptr);

    HICON h = Load(32, 32, 0);
    ASSERT_TRUE(h);
    EXPECT_TRUE(DestroyIcon(h));
    // A second destroy of the same handle fails, as does a null handle, and a destroyed handle has
    // no images left.
    EXPECT_FALSE(DestroyIcon(h));
    EXPECT_FALSE(DestroyIcon(nullptr));
    EXPECT_TRUE(IconImages(h).empty());
}

TEST(Icon, OtherSizesComeFromTheSameResource) {
    // Even when 16 pixels are asked, the handle carries all three sizes of the resource, the
    // loaded one first, each equal to the build's image.
    HICON h = Load(16, 16, LR_DEFAULTSIZE);
    ASSERT_TRUE(h);
    auto images = IconImages(h);
    ASSERT_EQ(images.size(), 3u);
    const int sizes[] = {16, 32, 48};
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(cairo_image_surface_get_width(images[i].get()), sizes[i]);
        EXPECT_TRUE(SamePixels(images[i].get(), BuiltImage(sizes[i]).get()));
    }
    DestroyIcon(h);
}

// An icon file of PNG entries, with the stated sizes given.
std::vector<BYTE> IconFile(const std::vector<std::pair<int, std::vector<BYTE>>>& images) {
    // The icon file header: reserved 0, type 1, then the image count. Entries of 16 bytes each
    // follow these 6 bytes, and all image data comes after the entries.
    std::vector<BYTE> b{0, 0, 1, 0, static_cast<BYTE>(images.size()), 0};
    size_t offset = 6 + 16 * images.size();
    for (const auto& [size, data] : images) {
        // The size byte cannot hold 256, so 256 is stored as 0.
        BYTE s = static_cast<BYTE>(size == 256 ? 0 : size);
        BYTE entry[16] = {s, s, 0, 0, 1, 0, 32, 0};
        for (int i = 0; i < 4; ++i) {
            // Byte size at 8 and data offset at 12, both little-endian. For two 4-byte images the
            // data starts at 6 + 32 = 38, the second at 42, and the file is 46 bytes long.
            entry[8 + i] = static_cast<BYTE>(data.size() >> (8 * i));
            entry[12 + i] = static_cast<BYTE>(offset >> (8 * i));
        }
        b.insert(b.end(), entry, entry + 16);
        offset += data.size();
    }
    for (const auto& [size, data] : images) {
        b.insert(b.end(), data.begin(), data.end());
    }
    return b;
}

TEST(Icon, IconFilesThatDoNotFitTheirBytesAreRefused) {
    const std::vector<BYTE> data{1, 2, 3, 4};
    auto good = IconFile({{16, data}, {256, data}});
    auto parsed = icon::ParseFile(good);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[0].width, 16);
    EXPECT_EQ((*parsed)[1].width, 256);  // a stated 0
    EXPECT_EQ((*parsed)[1].data.size(), 4u);
    // The entry points into the given bytes instead of holding a copy, so parsed entries must not
    // outlive good.
    EXPECT_EQ((*parsed)[1].data.data(), good.data() + good.size() - 4);

    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    std::vector<Case> bad = {
        {"empty", {}},
        {"header only, no entry", {0, 0, 1, 0, 0, 0}},
        {"a cursor file", {0, 0, 2, 0, 1, 0}},
        {"reserved word set", {1, 0, 1, 0, 1, 0}},
        {"entries cut short", std::vector<BYTE>(good.begin(), good.begin() + 20)},
        {"data cut short", std::vector<BYTE>(good.begin(), good.end() - 1)},
    };
    auto farOffset = good;
    // Byte 3 of the first entry's offset field, its most significant byte.
    farOffset[6 + 12 + 3] = 0x80;  // the first entry's offset far beyond the end
    bad.push_back({"offset beyond the end", farOffset});
    auto emptyImage = good;
    // Zeroes the first entry's byte size.
    std::memset(&emptyImage[6 + 8], 0, 4);
    bad.push_back({"an entry of no bytes", emptyImage});
    for (const auto& c : bad) {
        EXPECT_FALSE(icon::ParseFile(c.bytes)) << c.what;
    }
    // Data that is no PNG decodes to nothing.
    EXPECT_FALSE(icon::Decode((*parsed)[0]));
}

TEST(Icon, NearestPrefersTheSameSizeThenTheSmallestLarger) {
    // The entries are out of size order, so the index shows which one was chosen. 20 takes 32 at
    // index 0, 8 takes 16, 40 takes 48, and 64, with nothing larger, takes the largest, 48.
    std::vector<icon::FileEntry> entries = {{32, 32, {}}, {16, 16, {}}, {48, 48, {}}};
    struct Case {
        int size;
        size_t index;
    };
    for (Case c : {Case{16, 1}, Case{32, 0}, Case{48, 2}, Case{20, 0}, Case{40, 2}, Case{8, 1},
                   Case{64, 2}}) {
        EXPECT_EQ(icon::Nearest(entries, c.size, c.size), c.index) << c.size;
    }
}

TEST(Icon, SetIconGivesTheDesktopEverySizeOfTheIcon) {
    std::u16string cls = UniqueClass(u"IconOwner");
    Register(cls, &DefWindowProcW);
    HWND hwnd = CreateWindowExW(0, cls.c_str(), u"Tavrel", WS_POPUP, 10, 10, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_TRUE(hwnd);
    HICON big = Load(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0);
    HICON small = Load(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0);

    // Set before the window has a native counterpart: given when it is shown.
    EXPECT_EQ(SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
    EXPECT_TRUE(headless::WindowIconSizes(hwnd).empty());
    ShowWindow(hwnd, SW_SHOW);
    auto sizes = headless::WindowIconSizes(hwnd);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0].cx, 32);  // the big icon's own picture first
    EXPECT_EQ(sizes[1].cx, 16);
    EXPECT_EQ(sizes[2].cx, 48);
    EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
    EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0), 0);

    // The small one next to it; the answer is the icon it replaced.
    EXPECT_EQ(SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
    EXPECT_EQ(headless::WindowIconSizes(hwnd).size(), 3u);
    // Clearing the big icon returns it and leaves the small icon's images, with its 16-pixel
    // picture now first.
    EXPECT_EQ(SendMessageW(hwnd, WM_SETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
    sizes = headless::WindowIconSizes(hwnd);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0].cx, 16);

    // The desktop keeps its copy when the program destroys the icon.
    DestroyIcon(small);
    EXPECT_EQ(headless::WindowIconSizes(hwnd).size(), 3u);
    // Clearing the last icon leaves the desktop with no icon images.
    EXPECT_EQ(SendMessageW(hwnd, WM_SETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(small));
    EXPECT_TRUE(headless::WindowIconSizes(hwnd).empty());
    DestroyIcon(big);
    DestroyWindow(hwnd);
}

TEST(ShellWindow, StandsForTheDesktopAtOnce) {
    // The handle exists at once and is the same on each call.
    HWND shell = GetShellWindow();
    ASSERT_TRUE(shell);
    EXPECT_TRUE(IsWindow(shell));
    EXPECT_EQ(GetShellWindow(), shell);
}

}  // namespace
