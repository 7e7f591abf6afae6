/*
 * Checks the program's resource lookup: FindResourceW, LoadResource, LockResource and
 * SizeofResource on the program's own table, and TableDirectory::Parse and Find on tables that
 * TableBuilder writes by hand. The tests cover a found resource and its bytes, case-insensitive
 * string ids and the "#number" form, the error each failed lookup leaves, handles that
 * FindResourceW did not return, and tables with single damaged fields. Find answers with the index
 * of the matching entry in the order the table was built.
 */
#include "platform/api/win.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TestEnv.h"
#include "platform/resource/ResourceTable.h"
#include "tests/platform/resource/TableBuilder.h"

namespace {

using platform::resource::ResourceId;
using platform::resource::TableDirectory;

// Copies as many locked bytes as SizeofResource reports, so a test can compare the resource with a
// file as a whole.
std::vector<unsigned char> ResourceBytes(HRSRC found) {
    HGLOBAL loaded = LoadResource(nullptr, found);
    const auto* p = static_cast<const unsigned char*>(LockResource(loaded));
    return std::vector<unsigned char>(p, p + SizeofResource(nullptr, found));
}

TEST(Resource, PageArchiveIsTheBuiltArchive) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(108), u"CONFIG");
    ASSERT_NE(found, nullptr);
    ASSERT_NE(LoadResource(nullptr, found), nullptr);
    const auto built = testsupport::ReadBytes(TAVREL_BINARY_DIR "/res/page.zip");
    ASSERT_GE(built.size(), 22u);  // at least the end record of an empty archive
    // Size and content must both match the archive the build wrote, byte for byte.
    EXPECT_EQ(SizeofResource(nullptr, found), built.size());
    EXPECT_EQ(ResourceBytes(found), built);
    // The program's module handle names the same resources as null.
    HMODULE program = GetModuleHandleW(nullptr);
    EXPECT_EQ(FindResourceW(program, MAKEINTRESOURCEW(108), u"CONFIG"), found);
    EXPECT_EQ(LoadResource(program, found), LoadResource(nullptr, found));
    EXPECT_EQ(SizeofResource(program, found), built.size());
    // FreeResource is expected to answer FALSE for a resource of the program even after it was
    // loaded.
    EXPECT_EQ(FreeResource(LoadResource(nullptr, found)), FALSE);
}

TEST(Resource, StringTypesAndNamesIgnoreCase) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(108), u"CONFIG");
    ASSERT_NE(found, nullptr);
    // Type strings match in any case, and "#108" names the same integer id as
    // MAKEINTRESOURCEW(108).
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(108), u"config"), found);
    EXPECT_EQ(FindResourceW(nullptr, u"#108", u"Config"), found);

    const auto table = testsupport::BuildTable({
        {u"PNG", u"Logo", {1, 2, 3}},
        {u"PNG", std::uint16_t{105}, {4}},
        {std::uint16_t{5}, u"MAIN", {}},
        {u"PNG", u"Übersicht", {6}},
    });
    auto dir = TableDirectory::Parse(table);
    ASSERT_TRUE(dir.has_value());
    DWORD error = 0;
    // Indexes follow the list given to BuildTable: "Logo" is entry 0, the numeric 105 entry 1, and
    // so on.
    EXPECT_EQ(dir->Find(ResourceId::FromPointer(u"logo"), ResourceId::FromPointer(u"png"), &error),
              0u);
    EXPECT_EQ(dir->Find(ResourceId::FromPointer(u"#105"), ResourceId::FromPointer(u"PNG"), &error),
              1u);
    // RT_DIALOG is the integer type 5 that the third entry uses, matched together with a string
    // name.
    EXPECT_EQ(
        dir->Find(ResourceId::FromPointer(u"Main"), ResourceId::FromPointer(RT_DIALOG), &error),
        2u);
    // Case folding reaches beyond ASCII: "üBERSICHT" finds the entry built as "Übersicht".
    EXPECT_EQ(
        dir->Find(ResourceId::FromPointer(u"üBERSICHT"), ResourceId::FromPointer(u"png"), &error),
        3u);
    // An integer never matches a string that spells it, nor the other way round.
    EXPECT_FALSE(
        dir->Find(ResourceId::FromPointer(u"105"), ResourceId::FromPointer(u"PNG"), &error));
    // The type PNG exists but no name spells "105", so the error names the name, not the type.
    EXPECT_EQ(error, ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_FALSE(
        dir->Find(ResourceId::FromPointer(u"Logo"), ResourceId::FromPointer(u"PNGX"), &error));
    // A type that only starts like an existing one is no match, and the error then names the type.
    EXPECT_EQ(error, ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(Resource, NotFoundCasesSetTheirErrors) {
    struct Case {
        HMODULE module;
        LPCWSTR name;
        LPCWSTR type;
        DWORD error;
    } cases[] = {
        {nullptr, MAKEINTRESOURCEW(999), u"CONFIG", ERROR_RESOURCE_NAME_NOT_FOUND},
        {nullptr, u"PAGE", u"CONFIG", ERROR_RESOURCE_NAME_NOT_FOUND},
        {nullptr, MAKEINTRESOURCEW(108), u"NOSUCHTYPE", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {nullptr, MAKEINTRESOURCEW(108), RT_RCDATA, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {nullptr, MAKEINTRESOURCEW(108), u"CONFIGX", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {nullptr, MAKEINTRESOURCEW(108), nullptr, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {reinterpret_cast<HMODULE>(0x5A5A0000), MAKEINTRESOURCEW(108), u"CONFIG",
         ERROR_RESOURCE_DATA_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Clearing the error first keeps an error left by the previous case from passing the
        // check.
        SetLastError(0);
        EXPECT_EQ(FindResourceW(c.module, c.name, c.type), nullptr) << c.error;
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(Resource, ForeignHandlesAreRefused) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(108), u"CONFIG");
    ASSERT_NE(found, nullptr);
    auto* inside = reinterpret_cast<HRSRC>(reinterpret_cast<char*>(found) + 4);
    int local = 0;
    // Null, a pointer four bytes into a valid handle and a stack address must each give a null
    // block and size zero.
    for (HRSRC bad : {HRSRC{}, inside, reinterpret_cast<HRSRC>(&local)}) {
        EXPECT_EQ(LoadResource(nullptr, bad), nullptr);
        EXPECT_EQ(SizeofResource(nullptr, bad), 0u);
    }
    // A valid handle paired with a module handle other than null or the program's own is refused
    // too.
    EXPECT_EQ(LoadResource(reinterpret_cast<HMODULE>(0x5A5A0000), found), nullptr);
}

TEST(Resource, DamagedTablesAreRejected) {
    auto table = testsupport::BuildTable(
        {{u"PNG", u"Logo", {1, 2, 3}}, {std::uint16_t{10}, std::uint16_t{1}, {9}}});
    ASSERT_TRUE(TableDirectory::Parse(table).has_value());
    // The offsets assume a 24-byte header (magic at 0, count at 8, directory size at 12) and
    // 16-byte entries holding type, name, data offset and size, so 24 is the first entry's type
    // and 24 + 16 the second entry; with the string flag as the top bit, 0x80000000u | 57 points
    // at an odd byte.
    struct Damage {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    } damages[] = {
        {"bad magic", 0, 0x12345678},
        {"huge count", 8, 0xFFFFFFFF},
        {"directory past the table", 12, 0xFFFFFF00},
        {"string outside the directory", 24, 0x80000000u | 0xFFFF},
        {"string inside the entries", 24, 0x80000000u | 24},
        {"odd string offset", 24, 0x80000000u | 57},
        {"data past the end", 24 + 16 + 8, 0xFFFFFFF0},
        {"size past the end", 24 + 16 + 12, 0xFFFFFFF0},
        {"name zero", 24 + 16 + 4, 0},
    };
    for (const Damage& d : damages) {
        // Each damage goes into a fresh copy, so only one field differs from the valid table.
        auto damaged = table;
        testsupport::Put32(damaged, d.at, d.value);
        EXPECT_FALSE(TableDirectory::Parse(damaged).has_value()) << d.what;
    }
    // A string length that runs past the directory.
    auto damaged = table;
    // The first string, the "PNG" type, starts right after the header and two entries; its length
    // is a little-endian 16-bit count, so raising the low byte from 3 to 255 makes it run past the
    // directory.
    const std::size_t stringAt = 24 + 2 * 16;
    damaged[stringAt] = 0xFF;
    EXPECT_FALSE(TableDirectory::Parse(damaged).has_value());
    // A directory cut short.
    EXPECT_FALSE(TableDirectory::Parse(std::span(table).first(30)).has_value());
}

}  // namespace
