#pragma once
// How the build tools write their outputs: only when the bytes change, so an
// unchanged output rebuilds nothing downstream, and through a temporary name,
// so an interrupted build never leaves half a file under the real name.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tools {

inline std::vector<char> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// False when the file could not be written; the old one is then left as it was.
inline bool WriteIfChanged(const std::filesystem::path& path, const void* data, std::size_t size) {
    namespace fs = std::filesystem;
    const char* bytes = static_cast<const char*>(data);
    std::error_code ec;
    if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == size) {
        const std::vector<char> old = ReadFileBytes(path);
        if (old.size() == size && std::equal(old.begin(), old.end(), bytes)) {
            return true;
        }
    }
    fs::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes, static_cast<std::streamsize>(size));
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

template <class Bytes>
bool WriteIfChanged(const std::filesystem::path& path, const Bytes& bytes) {
    return WriteIfChanged(path, bytes.data(), bytes.size());
}

}  // namespace tools
