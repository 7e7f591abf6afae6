#pragma once
// Icons inside the layer: the icon file format of our icon resources, and the
// pictures behind an HICON for the display backend.
#include <cairo.h>

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/api/types.h"

namespace platform::user {

struct SurfaceRelease {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

namespace icon {

// One image of an icon file: its stated size and its bytes (a PNG).
struct FileEntry {
    int width;
    int height;
    std::span<const BYTE> data;
};

// The images of an icon file (a 6-byte header, 16-byte entries pointing at the
// image data); nullopt when the header or any entry does not fit the bytes.
std::optional<std::vector<FileEntry>> ParseFile(std::span<const BYTE> bytes);

// The image to scale to width × height: one of that size, else the smallest
// larger one, else the largest. Index into `entries`, which is not empty.
size_t Nearest(const std::vector<FileEntry>& entries, int width, int height);

// The PNG image of an entry as ARGB32, or null when it is not a valid PNG.
Surface Decode(const FileEntry& entry);

}  // namespace icon

// The icon's own picture, then the other sizes of the resource it came from,
// one per size. Empty for a handle that is not an icon.
std::vector<Surface> IconImages(HICON icon);

struct Window;
// Hands the window's big and small icons to its native window (under S().mu).
void ApplyWindowIconsLocked(const Window& win);

}  // namespace platform::user
