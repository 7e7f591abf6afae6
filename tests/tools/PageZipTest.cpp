// The page-archive builder, run as the build runs it, its archive read back
// with minizip the way the program's unpacker reads it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/TestEnv.h"

namespace {

// Each argument is single-quoted for the shell and stderr is discarded. A builder ended by a
// signal gives -1.
int RunPageZip(const std::vector<std::string>& args) {
    std::string command = "'" TAVREL_BINARY_DIR "/tools/pagezip/pagezip'";
    for (const std::string& a : args) {
        command += " '" + a + "'";
    }
    const int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A tm_isdst of -1 lets mktime choose daylight saving, so the wall-clock time given is the one
    // the zip's local DOS time should show.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

void SetTime(const std::string& path, std::time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    // Access and modification times are both set to `when`.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct ReadEntry {
    std::string name;
    unz_file_info64 info{};
    // The size of the local header's extra field, which unzGetLocalExtrafield returns when given
    // no buffer.
    int localExtra = 0;
    std::vector<unsigned char> content;
};

std::vector<ReadEntry> ReadArchive(const std::string& path) {
    std::vector<ReadEntry> entries;
    unzFile zip = unzOpen64(path.c_str());
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void.
    EXPECT_NE(zip, nullptr);
    if (!zip) {
        return entries;
    }
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        ReadEntry e;
        char name[512];
        EXPECT_EQ(unzGetCurrentFileInfo64(zip, &e.info, name, sizeof name, nullptr, 0, nullptr, 0),
                  UNZ_OK);
        e.name = name;
        EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
        e.localExtra = unzGetLocalExtrafield(zip, nullptr, 0);
        unsigned char buffer[4096];
        for (int n; (n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0;) {
            e.content.insert(e.content.end(), buffer, buffer + n);
        }
        // Content is read to its end before closing, so minizip can compare the CRC and report a
        // mismatch here.
        EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK) << "CRC of " << e.name;
        entries.push_back(std::move(e));
    }
    unzClose(zip);
    return entries;
}

TEST(PageZip, ArchiveKeepsOrderAttributesTimesAndContent) {
    const std::string page = testsupport::MakeDir("page");
    struct File {
        std::string name;
        std::string content;
    } files[] = {
        {"tavrel.html", "<html>\xE9t\xE9</html>\n"},
        {"css/css.css", "body { margin: 0 }\n"},
        {"css-old.txt", "sorts before css/ since '-' < '/'\n"},
        {"js/png.js", std::string(20000, 'x') + "end"},
        {"js/Qelvor.js", "var q;\n"},
        {"images/bg-1.png", std::string("\x89PNG\r\n\x1A\n\0\0\xFF", 11)},
        {"images/ab/deep.txt", ""},
        {".hidden", "left out"},
        {".git/config", "left out"},
        {"js/.swp", "left out"},
    };
    for (const char* folder : {"css", "js", "images", "images/ab", "empty", ".git"}) {
        ASSERT_EQ(mkdir((page + "/" + folder).c_str(), 0755), 0);
    }
    int minute = 0;
    for (const File& f : files) {
        testsupport::WriteText(page + "/" + f.name, f.content);
        ++minute;
        // The n-th file, counting from 1, gets minute n and second 10 + 2n, always even because
        // DOS times have two-second steps: tavrel.html gets 07:01:12.
        SetTime(page + "/" + f.name, LocalTime(2021, 5, 6, 7, minute, 10 + minute * 2));
    }
    for (const char* folder : {"css", "js", "images", "images/ab", "empty"}) {
        SetTime(page + "/" + folder, LocalTime(2020, 12, 31, 23, 59, 58));
    }

    const std::string archive = testsupport::Root() + "/page.zip";
    ASSERT_EQ(RunPageZip({"--from", page, "--output", archive}), 0);
    const auto entries = ReadArchive(archive);

    // Full paths sort by byte, folders ending in '/': '-' (0x2D) comes before '/' (0x2F), and 'Q'
    // before 'p'. The empty folder is listed, while dot files and .git are left out.
    const std::vector<std::string> order = {
        "css-old.txt", "css/",         "css/css.css",        "empty/",
        "images/",     "images/ab/",   "images/ab/deep.txt", "images/bg-1.png",
        "js/",         "js/Qelvor.js", "js/png.js",          "tavrel.html"};
    std::vector<std::string> names;
    for (const auto& e : entries) {
        names.push_back(e.name);
    }
    ASSERT_EQ(names, order);

    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        const bool folder = e.name.back() == '/';
        // The upper byte of "version made by" is the host system, 0 for DOS.
        EXPECT_EQ(e.info.version >> 8, 0u);  // made by a DOS host
        // DOS attributes: 0x10 marks a directory and 0x20 an archived file.
        EXPECT_EQ(e.info.external_fa, folder ? 0x10u : 0x20u);
        EXPECT_EQ(e.info.compression_method, folder ? 0u : static_cast<uLong>(Z_DEFLATED));
        EXPECT_EQ(e.info.size_file_extra, 0u);
        EXPECT_EQ(e.localExtra, 0);
        EXPECT_EQ(e.info.size_file_comment, 0u);
        if (folder) {
            EXPECT_EQ(e.info.uncompressed_size, 0u);
            EXPECT_EQ(e.info.tmu_date.tm_year, 2020u);
            // tmu_date counts months from 0, so December is 11 and May, below, is 4.
            EXPECT_EQ(e.info.tmu_date.tm_mon, 11u);  // counted from 0
            EXPECT_EQ(e.info.tmu_date.tm_mday, 31u);
            EXPECT_EQ(e.info.tmu_date.tm_hour, 23u);
            EXPECT_EQ(e.info.tmu_date.tm_min, 59u);
            EXPECT_EQ(e.info.tmu_date.tm_sec, 58u);
            continue;
        }
        int index = 0;
        // Every entry that is not a folder has a name in `files`, as the order check above has
        // already made sure.
        while (files[index].name != e.name) {
            ++index;
        }
        const std::string& content = files[index].content;
        EXPECT_EQ(std::string(e.content.begin(), e.content.end()), content);
        EXPECT_EQ(e.info.tmu_date.tm_year, 2021u);
        EXPECT_EQ(e.info.tmu_date.tm_mon, 4u);
        EXPECT_EQ(e.info.tmu_date.tm_mday, 6u);
        EXPECT_EQ(e.info.tmu_date.tm_hour, 7u);
        // index + 1 matches the minute the writing loop gave that file after its increment.
        EXPECT_EQ(e.info.tmu_date.tm_min, static_cast<uLong>(index + 1));
        EXPECT_EQ(e.info.tmu_date.tm_sec, static_cast<uLong>(10 + (index + 1) * 2));
    }
}

TEST(PageZip, UnchangedPageLeavesTheArchiveUntouched) {
    const std::string page = testsupport::MakeDir("page-rerun");
    testsupport::WriteText(page + "/tavrel.html", "one");
    SetTime(page + "/tavrel.html", LocalTime(2022, 1, 2, 3, 4, 6));
    const std::string archive = testsupport::Root() + "/rerun.zip";
    ASSERT_EQ(RunPageZip({"--from", page, "--output", archive}), 0);
    const std::time_t old = LocalTime(2001, 1, 1, 0, 0, 0);
    // An old time on the archive shows whether the next run rewrote it.
    SetTime(archive, old);

    ASSERT_EQ(RunPageZip({"--from", page, "--output", archive}), 0);
    struct stat st {};
    ASSERT_EQ(stat(archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, old);

    // Writing gives the file a new modification time, different from the 2022 one, so the builder
    // has to write the archive again.
    testsupport::WriteText(page + "/tavrel.html", "two");
    ASSERT_EQ(RunPageZip({"--from", page, "--output", archive}), 0);
    ASSERT_EQ(stat(archive.c_str(), &st), 0);
    EXPECT_NE(st.st_mtime, old);
    const auto entries = ReadArchive(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(std::string(entries[0].content.begin(), entries[0].content.end()), "two");
}

TEST(PageZip, MissingFolderAndForeignNames) {
    const std::string root = testsupport::MakeDir("pagezip-errors");
    const std::string archive = root + "/out.zip";
    // A missing source folder fails and leaves no archive behind.
    EXPECT_NE(RunPageZip({"--from", root + "/none", "--output", archive}), 0);
    EXPECT_FALSE(testsupport::Exists(archive));

    const std::string page = testsupport::MakeDir("pagezip-foreign");
    testsupport::WriteText(page + "/页面.html", "x");
    // A page with a name outside ASCII makes the builder fail.
    EXPECT_NE(RunPageZip({"--from", page, "--output", root + "/foreign.zip"}), 0);
}

}  // namespace
