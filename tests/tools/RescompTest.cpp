// The resource compiler, run as the build runs it. Its output is compiled into an
// object file, whose resource section is then read as any executable's would be.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/api/win.h"
#include "platform/resource/ExecutableFile.h"
#include "platform/user/MenuTemplate.h"
#include "tests/support/TestEnv.h"

namespace {

using platform::resource::ResourceId;

// Stderr is discarded. The shell's exit code is returned when the process exited normally;
// otherwise, for example when it was killed by a signal, -1 is returned, which no caller's
// comparison treats as success.
int RunShell(const std::string& command) {
    const int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `list` and `output` are wrapped in single quotes, so they must hold no single quote themselves.
// `extra` is appended as it stands, so callers quote any paths inside it, as the `--depfile` case
// does.
int RunRescomp(const std::string& list, const std::string& output, const std::string& extra = "") {
    return RunShell("'" TAVREL_BINARY_DIR "/tools/rescomp/rescomp' --list '" + list +
                    "' --output '" + output + "' " + extra);
}

// Looks the resource up in the compiled object with the same reader used for executables, with a 1
// << 20 (1,048,576) byte limit. `*error` receives the reader's status, 0 on success, and is
// overwritten on every call.
std::vector<std::uint8_t> Read(const std::string& object, LPCWSTR name, LPCWSTR type,
                               DWORD* error) {
    std::vector<std::uint8_t> bytes;
    *error = platform::resource::ReadResourceFromFile(
        object, ResourceId::FromPointer(name), ResourceId::FromPointer(type), 1 << 20, &bytes);
    return bytes;
}

// Turns text into bytes so expected contents compare directly with what `Read` returns.
std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// The list mixes a comment, a blank line, a CRLF ending, padded fields, numeric type 10 and a
// `${ARCHIVE}` variable. The lookups then show that types and string names match regardless of
// case: PNG is found as "png" and Logo.Big as "logo.big". The same file may back two different
// resources.
TEST(Rescomp, CompiledListAnswersEveryKindOfLookup) {
    // The table is C++ source, so without a compiler nothing can be read back and the test is
    // skipped rather than failed.
    if (RunShell("c++ --version >/dev/null") != 0) {
        GTEST_SKIP() << "no C++ compiler to assemble the table";
    }
    const std::string dir = testsupport::MakeDir("rescomp");
    testsupport::MakeDir("rescomp/images");
    testsupport::WriteText(dir + "/images/logo.png", "logo-bytes");
    testsupport::WriteText(dir + "/main.dlg", "dialog");
    // An empty file must still become a resource: found with zero bytes and status 0.
    testsupport::WriteText(dir + "/empty.bin", "");
    testsupport::WriteText(dir + "/built.zip", "PK-archive");
    testsupport::WriteText(dir + "/resources.list",
                           "# comment line\n"
                           "\n"
                           "PNG 107 images/logo.png\n"
                           "RT_DIALOG 101 main.dlg\r\n"
                           "  Skin   Logo.Big   images/logo.png  \n"
                           "10 Empty empty.bin\n"
                           "CONFIG 108 ${ARCHIVE}\n");
    const std::string source = dir + "/table.cpp";
    // `--define` supplies the value that `${ARCHIVE}` expands to. `--file-version` makes rescomp
    // add the version block that is read back below.
    ASSERT_EQ(RunRescomp(dir + "/resources.list", source,
                         "--define ARCHIVE=" + dir + "/built.zip --file-version 2.3.4.5"),
              0);
    const std::string object = dir + "/table.o";
    ASSERT_EQ(RunShell("c++ -c '" + source + "' -o '" + object + "'"), 0);

    DWORD error = 0;
    EXPECT_EQ(Read(object, MAKEINTRESOURCEW(107), u"png", &error), Bytes("logo-bytes"));
    EXPECT_EQ(Read(object, MAKEINTRESOURCEW(101), RT_DIALOG, &error), Bytes("dialog"));
    EXPECT_EQ(Read(object, u"logo.big", u"SKIN", &error), Bytes("logo-bytes"));
    // Numeric type 10 in the list is RT_RCDATA, which is MAKEINTRESOURCE(10).
    EXPECT_EQ(Read(object, u"EMPTY", RT_RCDATA, &error), Bytes(""));
    // Each `Read` overwrites `error`, so this checks only the last read, of EMPTY. The reads
    // before it are judged by their bytes alone.
    EXPECT_EQ(error, 0u);
    // "#108" is the string spelling of numeric name 108, and "Config" matches the list's CONFIG.
    EXPECT_EQ(Read(object, u"#108", u"Config", &error), Bytes("PK-archive"));
    // Dialog 101 exists but 102 does not, so the type is found and only the name misses.
    Read(object, MAKEINTRESOURCEW(102), RT_DIALOG, &error);
    EXPECT_EQ(error, ERROR_RESOURCE_NAME_NOT_FOUND);
    // Name 101 exists, but not under RT_MENU, so the miss is reported at the type level instead.
    Read(object, MAKEINTRESOURCEW(101), RT_MENU, &error);
    EXPECT_EQ(error, ERROR_RESOURCE_TYPE_NOT_FOUND);

    // The version block of the object reads as any executable's.
    const std::u16string wide = platform::FromUtf8(object);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<std::uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(wide.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&info), &length));
    EXPECT_EQ(info->dwFileVersionMS, 0x00020003u);
    EXPECT_EQ(info->dwFileVersionLS, 0x00040005u);
    // Only `--file-version` was given, yet the product version carries the same major and minor
    // parts.
    EXPECT_EQ(info->dwProductVersionMS, 0x00020003u);
}

// The menu text, with UTF-8 captions, comments and a nested POPUP, becomes an RT_MENU resource
// that `platform::menu::Decode` must read back item for item. The depfile must name the menu
// source as an input of the table.
TEST(Rescomp, MenusAreCompiledFromTheirText) {
    if (RunShell("c++ --version >/dev/null") != 0) {
        GTEST_SKIP() << "no C++ compiler to assemble the table";
    }
    const std::string dir = testsupport::MakeDir("rescomp-menu");
    testsupport::WriteText(dir + "/m.menu",
                           "# a comment\n"
                           "POPUP \"文件\"\n"
                           "    MENUITEM \"打开\" 40001   # trailing comment\n"
                           "    MENUITEM SEPARATOR\n"
                           "    POPUP \"More\"\n"
                           "        MENUITEM \"x\" 65535\n"
                           "    END\n"
                           "END\n");
    testsupport::WriteText(dir + "/resources.list", "RT_MENU 113 m.menu\n");
    const std::string source = dir + "/table.cpp";
    ASSERT_EQ(RunRescomp(dir + "/resources.list", source, "--depfile '" + dir + "/table.d'"), 0);
    EXPECT_NE(testsupport::ReadText(dir + "/table.d").find(dir + "/m.menu"), std::string::npos);
    const std::string object = dir + "/table.o";
    ASSERT_EQ(RunShell("c++ -c '" + source + "' -o '" + object + "'"), 0);

    DWORD error = 0;
    const auto bytes = Read(object, MAKEINTRESOURCEW(113), RT_MENU, &error);
    ASSERT_EQ(error, 0u);
    const auto menu = platform::menu::Decode(bytes.data(), bytes.size());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->size(), 1u);
    const auto& popup = (*menu)[0];
    EXPECT_EQ(popup.flags, MF_POPUP);
    EXPECT_EQ(popup.text, u"文件");
    ASSERT_EQ(popup.items.size(), 3u);
    EXPECT_EQ(popup.items[0].text, u"打开");
    EXPECT_EQ(popup.items[0].id, 40001u);
    EXPECT_EQ(popup.items[1].flags, MF_SEPARATOR);
    EXPECT_EQ(popup.items[2].flags, MF_POPUP);
    ASSERT_EQ(popup.items[2].items.size(), 1u);
    EXPECT_EQ(popup.items[2].items[0].id, 65535u);

    // Each text must fail the run and leave no output file.
    const std::string faulty[] = {
        "",                                     // nothing
        "POPUP \"a\"\n    MENUITEM \"b\" 1\n",  // no END
        "END\n",                                // END alone
        "POPUP \"a\"\n    MENUITEM \"b\" 0\nEND\n",
        "POPUP \"a\"\n    MENUITEM \"b\" 70000\nEND\n",
        "POPUP \"a\"\n    MENUITEM b 1\nEND\n",  // text not quoted
        "POPUP \"a\n",                           // unterminated text
        "POPUP \"a\"\n    ITEM \"b\" 1\nEND\n",
        "POPUP \"\xff\"\nEND\n",  // not UTF-8
    };
    for (const std::string& text : faulty) {
        testsupport::WriteText(dir + "/m.menu", text);
        // The good run above wrote table.cpp, never out.cpp, so if out.cpp exists it came from
        // this failing run.
        EXPECT_NE(RunRescomp(dir + "/resources.list", dir + "/out.cpp"), 0) << text;
        EXPECT_FALSE(testsupport::Exists(dir + "/out.cpp")) << text;
    }
}

// Needs no compiler, since every case must fail before any output is written.
TEST(Rescomp, FaultyListsFailTheBuild) {
    const std::string dir = testsupport::MakeDir("rescomp-faulty");
    testsupport::WriteText(dir + "/a.bin", "a");
    // Duplicates are detected regardless of case, for types and string names alike, and numeric
    // names must lie in 1..65535.
    const std::string cases[] = {
        "PNG 107 missing.png\n",             // no such file
        "PNG 107 a.bin\npng 107 a.bin\n",    // the same resource twice, by case
        "PNG Logo a.bin\nPNG LOGO a.bin\n",  // string names differing in case only
        "PNG 0 a.bin\n",                     // names start at 1
        "PNG 70000 a.bin\n",                 // beyond 16 bits
        "PNG 107\n",                         // no file
        "PNG 107 ${UNDEFINED}\n",            // an undefined variable
        "PNG 107 ${UNTERMINATED\n",          // a broken variable
        "P\"NG 107 a.bin\n",                 // a type the table cannot spell
        "RT_VERSION 1 a.bin\n",              // clashes with the generated version
    };
    for (const std::string& list : cases) {
        testsupport::WriteText(dir + "/resources.list", list);
        // `--file-version` is passed to every case, so the list's own RT_VERSION entry clashes
        // with the generated one.
        EXPECT_NE(RunRescomp(dir + "/resources.list", dir + "/out.cpp", "--file-version 1.0.0.1"),
                  0)
            << list;
        EXPECT_FALSE(testsupport::Exists(dir + "/out.cpp")) << list;
    }
    // The list is valid here, so the failure comes from the version alone: it has three parts, one
    // of them above 16 bits.
    testsupport::WriteText(dir + "/resources.list", "PNG 107 a.bin\n");
    EXPECT_NE(RunRescomp(dir + "/resources.list", dir + "/out.cpp", "--file-version 1.0.99999"), 0);
}

}  // namespace
