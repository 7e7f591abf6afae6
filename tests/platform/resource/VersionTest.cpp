/*
 * Checks GetFileVersionInfoSizeW, GetFileVersionInfoW and VerQueryValueW against the program's own
 * executable, files that carry no version, truncated and damaged copies of the program, and
 * thousands of randomly damaged copies of a small ELF file held in memory. AskVersion runs the
 * calls in the order a caller must: size first, then a block of that size, then the fixed-info
 * query inside it. Tests assert on the size, the error left by the size call and the version text.
 */
#include "platform/api/win.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/resource/TableBuilder.h"
#include "tests/support/TestEnv.h"

// The program's resource table as it lies in memory; its first bytes locate the same table inside
// the executable file.
extern "C" const std::uint8_t tavrel_resource_table[];

namespace {

// What AskVersion saw: the reported size, the error the size call left, and the version text.
struct VersionAnswer {
    DWORD size = 0;
    DWORD error = 0;
    std::string version;  // "%d.%d.%d.%d" of the file version, "" when unreadable
};

// Everything a caller does with the three calls, checking that the answer
// stays inside the block it was given.
VersionAnswer AskVersion(const std::string& path) {
    VersionAnswer answer;
    const std::u16string wide = platform::FromUtf8(path);
    // A non-zero start lets the check below prove that the call writes zero into the handle.
    DWORD handle = 77;
    SetLastError(0);
    answer.size = GetFileVersionInfoSizeW(wide.c_str(), &handle);
    answer.error = GetLastError();
    EXPECT_EQ(handle, 0u);
    // A zero size ends the sequence, leaving the size call's error for the test to compare.
    if (answer.size == 0) {
        return answer;
    }
    std::vector<unsigned char> block(answer.size);
    if (!GetFileVersionInfoW(wide.c_str(), 0, answer.size, block.data())) {
        return answer;
    }
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), u"\\", &value, &length)) {
        return answer;
    }
    EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* p = static_cast<unsigned char*>(value);
    // The fixed info must lie wholly inside the block passed in.
    EXPECT_TRUE(p >= block.data() && p + length <= block.data() + block.size());
    VS_FIXEDFILEINFO info;
    // Copied out rather than read in place, since its position inside the byte vector need not be
    // aligned.
    std::memcpy(&info, p, sizeof info);
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", HIWORD(info.dwFileVersionMS),
                  LOWORD(info.dwFileVersionMS), HIWORD(info.dwFileVersionLS),
                  LOWORD(info.dwFileVersionLS));
    answer.version = text;
    return answer;
}

TEST(Version, OwnExecutableIsTheProjectVersion) {
    const VersionAnswer answer = AskVersion("/proc/self/exe");
    EXPECT_EQ(answer.version, "1.0.0.1");

    std::vector<unsigned char> block(answer.size);
    ASSERT_TRUE(GetFileVersionInfoW(u"/proc/self/exe", 0, answer.size, block.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&info), &length));
    EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(info->dwStrucVersion, VS_FFI_STRUCVERSION);
    EXPECT_EQ(info->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(info->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(info->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(info->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(info->dwFileType, VFT_APP);

    // The same block is the program's own RT_VERSION resource.
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_VERSION);
    ASSERT_NE(found, nullptr);
    // The block the version calls return must be the RT_VERSION resource with id 1, same size and
    // same bytes.
    ASSERT_EQ(SizeofResource(nullptr, found), answer.size);
    EXPECT_EQ(std::memcmp(LockResource(LoadResource(nullptr, found)), block.data(), answer.size),
              0);

    LPVOID value = nullptr;
    EXPECT_FALSE(
        VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\FileVersion", &value, &length));
    SetLastError(0);
    // One byte short of the reported size must fail with ERROR_INSUFFICIENT_BUFFER.
    EXPECT_FALSE(GetFileVersionInfoW(u"/proc/self/exe", 0, answer.size - 1, block.data()));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(Version, FilesWithoutOurVersionGiveZero) {
    const std::string dir = testsupport::MakeDir("version-files");
    testsupport::WriteText(dir + "/text.txt", "not an executable\n");
    testsupport::WriteText(dir + "/empty", "");
    // A pipe with no writer must not block the reader.
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
    // /bin/true is an executable without this program's table, so it reports missing data, not a
    // missing file; a directory gives ERROR_ACCESS_DENIED and a missing parent
    // ERROR_PATH_NOT_FOUND.
    struct Case {
        std::string path;
        DWORD error;
    } cases[] = {
        {"/bin/true", ERROR_RESOURCE_DATA_NOT_FOUND},
        {dir + "/missing", ERROR_FILE_NOT_FOUND},
        {dir + "/missing/deeper", ERROR_PATH_NOT_FOUND},
        {dir + "/text.txt", ERROR_RESOURCE_DATA_NOT_FOUND},
        {dir + "/empty", ERROR_RESOURCE_DATA_NOT_FOUND},
        {dir, ERROR_ACCESS_DENIED},
        {dir + "/pipe", ERROR_RESOURCE_DATA_NOT_FOUND},
        {"/dev/zero", ERROR_RESOURCE_DATA_NOT_FOUND},
    };
    for (const Case& c : cases) {
        const VersionAnswer answer = AskVersion(c.path);
        EXPECT_EQ(answer.size, 0u) << c.path;
        EXPECT_EQ(answer.error, c.error) << c.path;
    }
    DWORD handle = 0;
    // A null or empty path gives size zero, and a null block makes the query fail.
    EXPECT_EQ(GetFileVersionInfoSizeW(nullptr, &handle), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeW(u"", &handle), 0u);
    EXPECT_FALSE(VerQueryValueW(nullptr, u"\\", nullptr, nullptr));
}

TEST(Version, TruncatedAndCorruptedCopiesOfTheProgramGiveZero) {
    const auto exe = testsupport::ReadBytes("/proc/self/exe");
    ASSERT_GT(exe.size(), 4096u);
    const std::string dir = testsupport::MakeDir("version-damaged");
    // The section headers lie at the end of the file, so every cut loses them.
    for (std::size_t size :
         {std::size_t{4}, std::size_t{64}, std::size_t{4096}, exe.size() / 2, exe.size() - 1}) {
        // Cuts at 4, 64 and 4096 bytes, half the file and all but the last byte each keep a prefix
        // of the program.
        const std::string path = dir + "/cut-" + std::to_string(size);
        testsupport::WriteBytes(path, std::vector<unsigned char>(exe.begin(), exe.begin() + size));
        const VersionAnswer answer = AskVersion(path);
        EXPECT_EQ(answer.size, 0u) << size;
        EXPECT_EQ(answer.error, ERROR_RESOURCE_DATA_NOT_FOUND) << size;
    }

    // Damage the table inside the file: find it by the bytes it has in memory.
    const std::vector<unsigned char> head(tavrel_resource_table, tavrel_resource_table + 24 + 32);
    // The first 56 bytes, the header and two 16-byte entries, are searched for in the file; the
    // match gives the table's offset there.
    auto at = std::search(exe.begin(), exe.end(), head.begin(), head.end());
    ASSERT_NE(at, exe.end());
    const std::size_t table = static_cast<std::size_t>(at - exe.begin());
    struct Damage {
        std::size_t at;
        std::uint32_t value;
    } damages[] = {{table + 8, 0x0FFFFFFF}, {table + 12, 0x7FFFFFFF}, {table + 16, 0xFFFFFFFF}};
    for (const Damage& d : damages) {
        auto damaged = exe;
        testsupport::Put32(damaged, d.at, d.value);
        const std::string path = dir + "/damaged";
        testsupport::WriteBytes(path, damaged);
        const VersionAnswer answer = AskVersion(path);
        EXPECT_EQ(answer.size, 0u) << d.at - table;
        EXPECT_EQ(answer.error, ERROR_RESOURCE_DATA_NOT_FOUND);
    }
}

TEST(Version, RandomDamageToASmallExecutableNeverReadsOutOfBounds) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_VERSION);
    ASSERT_NE(found, nullptr);
    const auto* version =
        static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, found)));
    const auto elf = testsupport::BuildElf(testsupport::BuildTable(
        {{u"CONFIG", std::uint16_t{108}, {'P', 'K', 5, 6}},
         {std::uint16_t{16}, std::uint16_t{1},
          std::vector<std::uint8_t>(version, version + SizeofResource(nullptr, found))}}));
    // An in-memory file: thousands of rewrites of a disk file would wait on the disk.
    const int fd = memfd_create("version-fuzz", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The /proc/self/fd path lets the path-taking version calls open the in-memory file.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    auto rewrite = [fd](const std::vector<std::uint8_t>& bytes) {
        // Truncating to zero first leaves no bytes of a longer earlier copy behind a shorter one.
        ASSERT_EQ(ftruncate(fd, 0), 0);
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    };
    rewrite(elf);
    ASSERT_EQ(AskVersion(path).version, "1.0.0.1");

    // A fixed seed makes every run try the same damage.
    std::mt19937 random(20261211);
    int answered = 0;
    for (int round = 0; round < 3000; ++round) {
        auto damaged = elf;
        // One to four bytes are overwritten with random values, at random positions that may
        // repeat.
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) {
            damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
        }
        // Every tenth round also cuts the copy to a random length below its size, possibly zero.
        if (round % 10 == 0) {
            damaged.resize(random() % damaged.size());
        }
        rewrite(damaged);
        const VersionAnswer answer = AskVersion(path);
        // Only rounds that still read a version count; AskVersion's bounds check runs on every
        // round.
        answered += answer.version.empty() ? 0 : 1;
    }
    close(fd);
    // Most damage lands in bytes nobody reads; the rest must fail cleanly.
    EXPECT_GT(answered, 0);
}

}  // namespace
