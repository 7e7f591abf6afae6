// The skin images and the icon drawn by tools/skinimg: file format, sizes, and the pixels
// that make each frame look the way its control state needs.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestEnv.h"

namespace {

// Both folders are under the build tree. The image tests read what the build already produced, so
// the skin images target must be built first.
const std::string kSkinDir = TAVREL_BINARY_DIR "/res/skin";
const std::string kGenerator = TAVREL_BINARY_DIR "/tools/skinimg/skinimg";

// Straight colour, each channel 0..255 with alpha 0..255, as `Image::At` returns it.
struct Px {
    int r, g, b, a;
};

// A decoded image with straight (not premultiplied) colour.
class Image {
public:
    // `cairo_image_surface_create_from_png` returns an error surface rather than null on failure,
    // so `ok_` is taken from the surface status. The flush comes before the pixel data is read
    // directly.
    explicit Image(const std::string& path)
        : surface_(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy) {
        ok_ = cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS;
        if (ok_) {
            cairo_surface_flush(surface_.get());
        }
    }
    bool ok() const { return ok_; }
    int width() const { return cairo_image_surface_get_width(surface_.get()); }
    int height() const { return cairo_image_surface_get_height(surface_.get()); }

    // Expects an ARGB32 surface: one native-endian 32-bit word per pixel, alpha in the top byte,
    // colour premultiplied. `un` divides the alpha back out, rounding by adding a / 2. For a = 128
    // and stored c = 64: (16320 + 64) / 128 = 128. When a = 0, all colour reads as 0. There is no
    // bounds check, and `ok()` must be true first.
    Px At(int x, int y) const {
        const unsigned char* row = cairo_image_surface_get_data(surface_.get()) +
                                   y * cairo_image_surface_get_stride(surface_.get());
        const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
        const int a = static_cast<int>(v >> 24);
        auto un = [a](std::uint32_t c) {
            return a == 0 ? 0 : static_cast<int>((c * 255 + static_cast<unsigned>(a) / 2) / a);
        };
        return {un((v >> 16) & 0xFF), un((v >> 8) & 0xFF), un(v & 0xFF), a};
    }

    // Pixels of a frame-relative rectangle that satisfy a test.
    template <typename Pred>
    int Count(int x0, int y0, int w, int h, Pred pred) const {
        int n = 0;
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                n += pred(At(x, y)) ? 1 : 0;
            }
        }
        return n;
    }

private:
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_;
    bool ok_ = false;
};

// Only fully opaque pixels count. A partly transparent white ground, as on hover frames, is
// therefore not white here.
bool IsWhite(const Px& p) {
    return p.a == 255 && p.r >= 250 && p.g >= 250 && p.b >= 250;
}
// Alpha is ignored, so a fully transparent pixel (0, 0, 0) also counts as grey; callers that need
// opacity check it themselves. Red and blue may differ by up to 12 through green.
bool IsGrey(const Px& p) {
    return std::abs(p.r - p.g) <= 6 && std::abs(p.g - p.b) <= 6;
}
bool IsOrange(const Px& p) {
    return p.a == 255 && p.r > 220 && p.g > 100 && p.g < 170 && p.b < 80;
}
// Green must exceed red by more than 60 and blue by more than 40, whatever its absolute level.
bool IsGreen(const Px& p) {
    return p.a == 255 && p.g > p.r + 60 && p.g > p.b + 40;
}
// Integer luma with weights 0.299, 0.587 and 0.114 in thousandths, so results are 0..255; pure red
// gives 76.
int Luma(const Px& p) {
    return (p.r * 299 + p.g * 587 + p.b * 114) / 1000;
}

std::string Path(const std::string& name) {
    return kSkinDir + "/" + name;
}

// Uses EXPECT so the test goes on and names the file. Callers then ASSERT on `ok()`, because `At`
// on a failed surface has no pixel data.
Image Load(const std::string& name) {
    Image image(Path(name));
    EXPECT_TRUE(image.ok()) << name << " is not a readable PNG; build tavrel_skin_images";
    return image;
}

// ---- file format ----

struct FileCase {
    const char* name;
    int width, height;
};

// The strips are frames side by side: caption buttons 128 = 4 × 32, the button 256 = 4 × 64, the
// check box 117 = 9 × 13.
const FileCase kFiles[] = {
    {"close.png", 128, 22},     {"min.png", 128, 22},    {"menu.png", 128, 22},
    {"logo.png", 208, 57},      {"button.png", 256, 26}, {"check.png", 117, 13},
    {"icon-16.png", 16, 16},    {"icon-32.png", 32, 32}, {"icon-48.png", 48, 48},
    {"icon-24.png", 24, 24},    {"icon-64.png", 64, 64}, {"icon-128.png", 128, 128},
    {"icon-256.png", 256, 256},
};

// PNG integers are big-endian. The caller must ensure that at + 3 is inside `b`.
std::uint32_t Be32(const std::vector<unsigned char>& b, size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Checks the signature and the header chunk: size, 8 bits, RGBA, not interlaced.
void ExpectRgbaPng(const std::vector<unsigned char>& b, int width, int height,
                   const std::string& what) {
    // 33 bytes is the signature plus the header chunk: 8 + 4 (length) + 4 (type) + 13 (data) + 4
    // (CRC). Width and height sit at 16 and 20, bit depth at 24, colour type at 25 (6 is RGBA) and
    // interlace at 28. An ASSERT here returns only from this helper, not from the calling test.
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GE(b.size(), 33u) << what;
    ASSERT_TRUE(std::equal(sig, sig + 8, b.begin())) << what;
    ASSERT_EQ(Be32(b, 8), 13u) << what;
    ASSERT_EQ(std::string(b.begin() + 12, b.begin() + 16), "IHDR") << what;
    EXPECT_EQ(Be32(b, 16), static_cast<std::uint32_t>(width)) << what;
    EXPECT_EQ(Be32(b, 20), static_cast<std::uint32_t>(height)) << what;
    EXPECT_EQ(b[24], 8) << what << ": bit depth";
    EXPECT_EQ(b[25], 6) << what << ": colour type RGBA";
    EXPECT_EQ(b[28], 0) << what << ": interlace";
}

// The raw header and cairo's decode must agree on each size.
TEST(SkinImages, EveryFileIsAnEightBitRgbaPngOfItsSize) {
    for (const FileCase& c : kFiles) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::Exists(Path(c.name))) << "build tavrel_skin_images first";
        ExpectRgbaPng(testsupport::ReadBytes(Path(c.name)), c.width, c.height, c.name);
        Image image = Load(c.name);
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
    }
}

// ICO header: reserved 0, type 1, count 3. Each 16-byte entry at 6 + 16 × i holds width and height
// bytes, bit count at +6, data length at +8 and offset at +12, all little-endian. Each embedded
// image must be byte-identical to the standalone PNG of that size. Only 16, 32 and 48 are in the
// icon file.
TEST(SkinImages, IconFileHoldsEverySizeAsPng) {
    const std::vector<unsigned char> ico = testsupport::ReadBytes(Path("icon.ico"));
    ASSERT_GE(ico.size(), 6u);
    auto le16 = [&](size_t at) { return ico[at] | (ico[at + 1] << 8); };
    auto le32 = [&](size_t at) { return static_cast<size_t>(le16(at) | (le16(at + 2) << 16)); };
    EXPECT_EQ(le16(0), 0);
    EXPECT_EQ(le16(2), 1);
    ASSERT_EQ(le16(4), 3);
    const int sizes[] = {16, 32, 48};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(sizes[i]);
        const size_t entry = 6 + 16 * static_cast<size_t>(i);
        ASSERT_LE(entry + 16, ico.size());
        EXPECT_EQ(ico[entry], sizes[i]);
        EXPECT_EQ(ico[entry + 1], sizes[i]);
        EXPECT_EQ(le16(entry + 6), 32);
        const size_t length = le32(entry + 8), offset = le32(entry + 12);
        // Guards the copy below, so a bad offset or length fails the test instead of reading past
        // the file.
        ASSERT_LE(offset + length, ico.size());
        const std::vector<unsigned char> png(ico.begin() + static_cast<long>(offset),
                                             ico.begin() + static_cast<long>(offset + length));
        EXPECT_EQ(png, testsupport::ReadBytes(Path("icon-" + std::to_string(sizes[i]) + ".png")));
        ExpectRgbaPng(png, sizes[i], sizes[i], "entry");
    }
}

// ---- caption buttons (32 x 22 frames: normal, hover, pressed, disabled) ----

constexpr int kCw = 32;

// Frame 0 is a clear ground with a white diagonal cross. Frames 1 and 2 are fully opaque reds, the
// pressed one darker. Frame 3 is the cross faded on a clear ground.
TEST(SkinImages, CloseIsAWhiteCrossThatTurnsRed) {
    Image img = Load("close.png");
    ASSERT_TRUE(img.ok());
    // Normal: a white cross through the centre and along both diagonals, clear elsewhere.
    EXPECT_TRUE(IsWhite(img.At(15, 10)) || IsWhite(img.At(16, 11)));
    EXPECT_TRUE(IsWhite(img.At(13, 8)));
    EXPECT_TRUE(IsWhite(img.At(18, 8)));
    // (13, 8) and (18, 8) lie on the diagonals 2.5 pixels up from the centre. (16, 7) lies
    // straight above it, which a diagonal cross leaves clear.
    EXPECT_EQ(img.At(16, 7).a, 0) << "the cross is open above its centre";
    EXPECT_EQ(img.At(0, 0).a, 0);
    EXPECT_EQ(img.At(31, 21).a, 0);

    const Px hover = img.At(kCw + 1, 1), pressed = img.At(2 * kCw + 1, 1);
    EXPECT_EQ(hover.a, 255);
    EXPECT_GT(hover.r, 180);
    EXPECT_LT(hover.g, 110);
    EXPECT_LT(hover.b, 110);
    EXPECT_EQ(pressed.a, 255);
    EXPECT_GT(pressed.r, pressed.g + 80);
    EXPECT_LT(Luma(pressed), Luma(hover) - 20) << "pressed is the darker red";
    for (int f = 1; f <= 2; ++f) {
        EXPECT_TRUE(IsWhite(img.At(f * kCw + 13, 8))) << "frame " << f;
        // Hover and pressed have no pixel below full alpha anywhere in their 32 × 22 frame.
        EXPECT_EQ(img.Count(f * kCw, 0, kCw, 22, [](const Px& p) { return p.a < 255; }), 0)
            << "frame " << f << " is opaque over its whole area";
    }

    // Disabled: the same cross, faded.
    const Px faded = img.At(3 * kCw + 13, 8);
    // Partial alpha between 40 and 200 marks the faded glyph. The ground pixel at (97, 1) stays
    // clear.
    EXPECT_GT(faded.a, 40);
    EXPECT_LT(faded.a, 200);
    EXPECT_EQ(img.At(3 * kCw + 1, 1).a, 0);
}

// Rows 6 to 15 of a caption frame hold its glyph; the rest is ground.
void ExpectCaptionGrounds(const Image& img) {
    // Ground is sampled at (1, 1) of each frame, outside the glyph rows. Exact 255 channels
    // survive the un-premultiply: for a = 64, (64 × 255 + 32) / 64 rounds down to 255.
    const Px normal = img.At(1, 1), hover = img.At(kCw + 1, 1), pressed = img.At(2 * kCw + 1, 1),
             disabled = img.At(3 * kCw + 1, 1);
    EXPECT_EQ(normal.a, 0);
    EXPECT_EQ(disabled.a, 0);
    for (const Px& p : {hover, pressed}) {
        EXPECT_TRUE(p.r == 255 && p.g == 255 && p.b == 255) << "lightly white ground";
        EXPECT_GT(p.a, 20);
        EXPECT_LT(p.a, 128);
    }
    EXPECT_GE(pressed.a, hover.a);
}

TEST(SkinImages, MinimiseIsAShortBarNearTheBottom) {
    Image img = Load("min.png");
    ASSERT_TRUE(img.ok());
    ExpectCaptionGrounds(img);
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        const int ox = f * kCw;
        EXPECT_TRUE(IsWhite(img.At(ox + 16, 14)));
        EXPECT_TRUE(IsWhite(img.At(ox + 11, 15)));
        EXPECT_FALSE(IsWhite(img.At(ox + 16, 10))) << "nothing above the bar";
        EXPECT_FALSE(IsWhite(img.At(ox + 4, 14))) << "the bar is short";
        // Only opaque pixels pass `IsWhite`, so the translucent hover and pressed ground is not
        // counted. The count of exactly 20 pins the bar's size in every frame.
        EXPECT_EQ(img.Count(ox, 0, kCw, 22, IsWhite), 20);
    }
    const Px faded = img.At(3 * kCw + 16, 14);
    EXPECT_GT(faded.a, 40);
    EXPECT_LT(faded.a, 200);
}

TEST(SkinImages, MenuIsABarOverADownwardTriangle) {
    Image img = Load("menu.png");
    ASSERT_TRUE(img.ok());
    ExpectCaptionGrounds(img);
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        const int ox = f * kCw;
        EXPECT_TRUE(IsWhite(img.At(ox + 16, 6)));
        EXPECT_TRUE(IsWhite(img.At(ox + 11, 7))) << "the bar is as wide as the triangle";
        EXPECT_FALSE(IsWhite(img.At(ox + 16, 9))) << "a gap between bar and triangle";
        // The triangle narrows downward.
        const int top = img.Count(ox, 10, kCw, 1, IsWhite);
        const int bottom = img.Count(ox, 13, kCw, 1, IsWhite);
        EXPECT_GT(top, bottom);
        EXPECT_GT(bottom, 0);
    }
    const Px faded = img.At(3 * kCw + 16, 6);
    EXPECT_GT(faded.a, 40);
    EXPECT_LT(faded.a, 200);
}

// ---- push button face (64 x 26 frames) ----

TEST(SkinImages, ButtonFacesShowTheirState) {
    Image img = Load("button.png");
    ASSERT_TRUE(img.ok());
    // Four frames of 64 × 26. The border is sampled at top middle (32, 0) and the face at the
    // centre (32, 13).
    constexpr int w = 64;
    Px border[4], face[4];
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        border[f] = img.At(f * w + 32, 0);
        face[f] = img.At(f * w + 32, 13);
        EXPECT_EQ(border[f].a, 255);
        EXPECT_EQ(face[f].a, 255);
        // One-pixel border all round, the same face everywhere inside it.
        for (const auto& [x, y] : {std::pair{0, 13}, {63, 13}, {32, 25}}) {
            const Px p = img.At(f * w + x, y);
            EXPECT_TRUE(p.r == border[f].r && p.g == border[f].g && p.b == border[f].b);
        }
        // (1, 13) and (32, 1) sit right beside the border, so the border is one pixel thick there
        // and the face is flat up to it.
        for (const auto& [x, y] : {std::pair{2, 2}, {61, 23}, {1, 13}, {32, 1}}) {
            const Px p = img.At(f * w + x, y);
            EXPECT_TRUE(p.r == face[f].r && p.g == face[f].g && p.b == face[f].b && p.a == 255);
        }
        EXPECT_LT(Luma(border[f]), Luma(face[f]) - 20) << "border darker than the face";
    }
    // Normal: light grey; disabled: flat grey, the palest.
    EXPECT_TRUE(IsGrey(face[0]) && IsGrey(border[0]) && IsGrey(face[3]) && IsGrey(border[3]));
    EXPECT_GT(Luma(face[0]), 210);
    EXPECT_GT(Luma(border[3]), Luma(border[0]));
    // Hover: very light cyan; pressed: a greyer, darker cyan.
    EXPECT_GT(face[1].b, face[1].r + 10);
    EXPECT_GT(face[1].g, face[1].r + 10);
    EXPECT_GT(Luma(face[1]), 225);
    EXPECT_GT(face[2].b, face[2].r + 10);
    EXPECT_LT(Luma(face[2]), Luma(face[1]) - 10);
    EXPECT_FALSE(IsGrey(border[1]));
}

// ---- check box (13 x 13 frames) ----

TEST(SkinImages, CheckBoxFramesFollowTheirStates) {
    Image img = Load("check.png");
    ASSERT_TRUE(img.ok());
    // Nine frames of 13 pixels. 0..3 are empty boxes, 4..6 carry a green tick, 7 a grey tick, and
    // 8 is the third state.
    constexpr int s = 13;
    // The border is sampled at top middle. The inside point (2, 10), low on the left, is a place
    // the tick does not reach.
    auto border = [&](int f) { return img.At(f * s + 6, 0); };
    auto inside = [&](int f) { return img.At(f * s + 2, 10); };
    // Both counters scan only the 11 × 11 interior, so the border never counts. `greyTick` needs
    // opaque grey below luma 200, which excludes the white inside.
    auto green = [&](int f) { return img.Count(f * s + 1, 1, 11, 11, IsGreen); };
    auto greyTick = [&](int f) {
        return img.Count(f * s + 1, 1, 11, 11,
                         [](const Px& p) { return p.a == 255 && IsGrey(p) && Luma(p) < 200; });
    };

    for (int f = 0; f < 9; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(border(f).a, 255);
        EXPECT_EQ(inside(f).a, 255);
        // The top-left pixel of each frame is not fully opaque, giving the box a soft corner.
        EXPECT_EQ(img.At(f * s, 0).a < 255, true) << "soft corner";
    }
    // Empty boxes 0..3, ticked boxes 4..6 with a green tick, 7 with a grey one.
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(green(f), 0) << f;
        EXPECT_EQ(greyTick(f), 0) << f;
    }
    for (int f = 4; f < 7; ++f) {
        EXPECT_GT(green(f), 8) << f;
        // The tick: low on the left, high on the right.
        EXPECT_TRUE(IsGreen(img.At(f * s + 5, 8))) << f;
        EXPECT_TRUE(IsGreen(img.At(f * s + 9, 4))) << f;
        EXPECT_FALSE(IsGreen(img.At(f * s + 3, 3))) << f;
    }
    EXPECT_EQ(green(7), 0);
    EXPECT_GT(greyTick(7), 8);
    // Each ticked frame has the box of the empty frame four before it.
    for (int f = 0; f < 4; ++f) {
        const Px a = border(f), b = border(f + 4);
        EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << f;
    }
    // Normal: white inside a grey border. Hover: light blue border. Pressed: the box
    // darkens. Disabled: paler border.
    EXPECT_TRUE(IsWhite(inside(0)));
    EXPECT_TRUE(IsGrey(border(0)));
    EXPECT_GT(border(1).b, border(1).r + 60);
    EXPECT_GT(Luma(border(1)), 100);
    EXPECT_GT(border(2).b, border(2).r + 60);
    EXPECT_LT(Luma(inside(2)), Luma(inside(1)));
    EXPECT_LT(Luma(inside(2)), Luma(inside(0)) - 10);
    EXPECT_TRUE(IsGrey(border(3)));
    EXPECT_GT(Luma(border(3)), Luma(border(0)) + 20);
    // Third state: a solid green square in the middle of the normal box.
    EXPECT_EQ(green(8), 49);
    EXPECT_TRUE(IsGreen(img.At(8 * s + 6, 6)));
    EXPECT_TRUE(IsWhite(img.At(8 * s + 2, 6)));
    EXPECT_TRUE(IsGrey(border(8)));
}

// ---- logo ----

TEST(SkinImages, LogoIsAnOrangeDocumentThenTheNameInDarkGrey) {
    Image img = Load("logo.png");
    ASSERT_TRUE(img.ok());
    // The name's dark grey is opaque grey with luma below 90. The page's orange fails `IsGrey`, so
    // the two tests keep apart.
    auto dark = [](const Px& p) { return p.a == 255 && IsGrey(p) && Luma(p) < 90; };
    // The document on the left, the name to its right, nothing of either mixed up.
    EXPECT_GT(img.Count(0, 0, 50, 57, IsOrange), 600);
    EXPECT_EQ(img.Count(50, 0, 158, 57, IsOrange), 0);
    EXPECT_GT(img.Count(50, 0, 158, 57, dark), 300);
    EXPECT_EQ(img.Count(0, 0, 50, 57, dark), 0);
    // White text lines on the page.
    EXPECT_GT(img.Count(0, 0, 50, 57, IsWhite), 40);
    // Transparent ground: corners, and the bottom rows so the text below it stays legible.
    for (const auto& [x, y] : {std::pair{0, 0}, {207, 0}, {0, 56}, {207, 56}}) {
        EXPECT_EQ(img.At(x, y).a, 0) << x << "," << y;
    }
    // Rows 53..56 and 0..3 must have no pixel with any alpha at all.
    EXPECT_EQ(img.Count(0, 53, 208, 4, [](const Px& p) { return p.a > 0; }), 0);
    EXPECT_EQ(img.Count(0, 0, 208, 4, [](const Px& p) { return p.a > 0; }), 0);
}

TEST(SkinImages, IconsShowTheOrangeDocument) {
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        Image img = Load("icon-" + std::to_string(size) + ".png");
        ASSERT_TRUE(img.ok());
        EXPECT_EQ(img.At(0, size / 2).a, 0);
        EXPECT_EQ(img.At(size - 1, size / 2).a, 0);
        EXPECT_TRUE(IsOrange(img.At(size / 4, size / 4)));
        // More than a third of the pixels are orange: for 16, more than 85 of 256.
        EXPECT_GT(img.Count(0, 0, size, size, IsOrange), size * size / 3);
        EXPECT_GT(img.Count(0, 0, size, size, IsWhite), 0) << "text lines on the page";
    }
}

TEST(SkinImages, ScalableIconIsTheDocumentOnA128Grid) {
    const std::vector<unsigned char> bytes = testsupport::ReadBytes(Path("icon.svg"));
    const std::string svg(bytes.begin(), bytes.end());
    // `rfind` starting at 0 can only match at the very start, so this is a prefix test. The later
    // `rfind` for "</svg>" only checks that it appears somewhere.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("width=\"128px\""), std::string::npos);
    EXPECT_NE(svg.find("viewBox=\"0 0 128 128\""), std::string::npos);
    // Page, fold and three text lines: drawn as paths, no embedded picture.
    EXPECT_NE(svg.find("<path"), std::string::npos);
    EXPECT_EQ(svg.find("<image"), std::string::npos);
    EXPECT_NE(svg.rfind("</svg>"), std::string::npos);
}

// ---- the generator itself ----

int RunGenerator(const std::string& args) {
    const std::string command = "'" + kGenerator + "' " + args + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SkinImageGenerator, DrawsTheSameBytesEveryTime) {
    // Only skin-again exists beforehand, so the generator must create nested/out itself.
    const std::string dir = testsupport::MakeDir("skin-again") + "/nested/out";
    ASSERT_EQ(RunGenerator("--output '" + dir + "'"), 0);
    for (const char* name :
         {"close.png", "min.png", "menu.png", "logo.png", "button.png", "check.png", "icon-16.png",
          "icon-32.png", "icon-48.png", "icon.ico", "icon-24.png", "icon-64.png", "icon-128.png",
          "icon-256.png", "icon.svg"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(testsupport::Exists(dir + "/" + name));
        // Every output must equal the build's copy byte for byte, so drawing the same files again
        // gives the same bytes. No file with a .part suffix may remain beside it.
        EXPECT_EQ(testsupport::ReadBytes(dir + "/" + name), testsupport::ReadBytes(Path(name)));
        EXPECT_FALSE(testsupport::Exists(dir + "/" + name + ".part"));
    }
}

TEST(SkinImageGenerator, FailsLoudlyOnBadUse) {
    // Usage errors (no arguments, `--output` without a value, an unknown option) exit with 2. An
    // output folder that cannot be made exits with 1.
    EXPECT_EQ(RunGenerator(""), 2);
    EXPECT_EQ(RunGenerator("--output"), 2);
    EXPECT_EQ(RunGenerator("--bogus x"), 2);
    // An output folder that cannot be made: a file stands in its way.
    const std::string root = testsupport::MakeDir("skin-blocked");
    testsupport::WriteText(root + "/file", "x");
    EXPECT_EQ(RunGenerator("--output '" + root + "/file/skin'"), 1);
    // A regular file stands where a folder is needed, so nothing may be written beneath it.
    EXPECT_FALSE(testsupport::Exists(root + "/file/skin/close.png"));
}

}  // namespace
