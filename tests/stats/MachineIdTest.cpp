/*
 * Tests how a machine identifier is built: a processor part and a network adapter part are
 * formatted and joined into capped text, and the text is hashed to hex. The hardware parts are
 * compared with what Linux exposes under /proc and /sys, and a Netbios emulation is probed with
 * bad requests. A fixture with a fresh settings file per test checks that a stored value wins,
 * that a missing or empty one is computed and written, and that the identifier is kept in memory
 * after its first read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/AppPaths.h"
#include "stats/MachineId.h"
#include "tests/support/TestEnv.h"

namespace {

// Registers as the identification instruction leaves them for "GenuineIntel".
int Reg(const char* four) {
    // The four bytes are copied as they lie in memory, so the int holds them in the host's byte
    // order.
    int v = 0;
    std::memcpy(&v, four, 4);
    return v;
}

TEST(MachineIdInput, PartsAndFallbackFormats) {
    // The text comes out "GenuineIntel", so the formatter reads the registers at index 1, then 3,
    // then 2. It appends leaf1's fourth register as eight lowercase hex digits.
    const int leaf0[4] = {0x16, Reg("Genu"), Reg("ntel"), Reg("ineI")};
    const int leaf1[4] = {0, 0, 0, static_cast<int>(0xbfebfbffu)};
    char processor[4096] = {};
    FormatProcessorText(processor, leaf0, leaf1);
    EXPECT_STREQ(processor, "GenuineIntel:bfebfbff");

    // Six bytes become twelve uppercase hex digits with no separators.
    const BYTE address[6] = {0x00, 0x15, 0x5D, 0x0A, 0x1B, 0x2C};
    EXPECT_EQ(FormatAdapterAddress(address), "00155D0A1B2C");

    // The input is the processor text followed by the adapter text. With both empty, or with a
    // null processor and no adapter, it falls back to the fixed text "Mid2Failed".
    struct {
        const char* processor;
        std::string adapter;
        std::string input;
        const char16_t* id;
    } cases[] = {
        {"GenuineIntel:bfebfbff", "00155D0A1B2C", "GenuineIntel:bfebfbff00155D0A1B2C",
         u"fd48decfdf1c819aa5d22471093583c1"},
        {"GenuineIntel:bfebfbff", "", "GenuineIntel:bfebfbff", u"6f7bdc27ae41c162ba8f818bdafad4d2"},
        {"", "", "Mid2Failed", u"be7530a35014ffb57e6deda3ba31832b"},
        {nullptr, "", "Mid2Failed", u"be7530a35014ffb57e6deda3ba31832b"},
    };
    for (const auto& c : cases) {
        const std::string input = BuildMachineIdInput(c.processor, c.adapter);
        EXPECT_EQ(input, c.input);
        EXPECT_EQ(MachineIdFromInput(input), c.id);
    }
    // Input longer than 259 characters is cut there before hashing.
    const std::string longPart(300, 'p');
    // 300 + 3 characters are cut to 259, so the adapter part "ABC" is lost entirely.
    EXPECT_EQ(BuildMachineIdInput(longPart.c_str(), "ABC"), std::string(259, 'p'));
}

TEST(MachineIdInput, Md5OfKnownTexts) {
    char hex[1024];
    // The buffer is filled with 'x' first, so the check on its last byte shows Md5Hex clears all
    // of it, not only the 33 bytes it writes.
    std::memset(hex, 'x', sizeof hex);
    Md5Hex("", hex);
    EXPECT_STREQ(hex, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hex[1023], 0);  // cleared first
    Md5Hex("abc", hex);
    EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");
}

// The first interface other than loopback, by index, with a hardware address, as the
// kernel lists them.
std::string FirstAdapterFromSysfs() {
    // Reads each interface's type, ifindex and address. Interfaces with malformed or all-zero
    // addresses are skipped, and the lowest index is kept. Colons are then removed and the letters
    // uppercased to match FormatAdapterAddress.
    int best = -1;
    std::string address;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
        std::ifstream type(entry.path() / "type"), index(entry.path() / "ifindex"),
            mac(entry.path() / "address");
        int t = 0, i = 0;
        std::string m;
        type >> t;
        index >> i;
        mac >> m;
        if (t == 772 || m.size() != 17 || m == "00:00:00:00:00:00") {  // 772: loopback
            continue;
        }
        if (best < 0 || i < best) {
            best = i;
            address = m;
        }
    }
    std::string text;
    for (char c : address) {
        if (c != ':') {
            text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return text;
}

TEST(MachineIdHardware, AdapterPartIsTheFirstAdapterByIndex) {
    EXPECT_EQ(GetAdapterAddressText(), FirstAdapterFromSysfs());

    // Adapter numbers beyond the enumeration, a short buffer, an unknown command.
    LANA_ENUM lanas = {};
    NCB ncb = {};
    ncb.ncb_command = NCBENUM;
    ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
    ncb.ncb_length = sizeof lanas;
    ASSERT_EQ(Netbios(&ncb), NRC_GOODRET);
    EXPECT_EQ(ncb.ncb_retcode, NRC_GOODRET);
    BYTE status[600] = {};
    ncb = {};
    ncb.ncb_command = NCBASTAT;
    // A lana number equal to the enumerated count is one past the last valid number, and it yields
    // NRC_BRIDGE.
    ncb.ncb_lana_num = lanas.length;
    ncb.ncb_callname[0] = '*';
    ncb.ncb_buffer = status;
    ncb.ncb_length = sizeof status;
    EXPECT_EQ(Netbios(&ncb), NRC_BRIDGE);
    if (lanas.length > 0) {
        ncb.ncb_lana_num = lanas.lana[0];
        // A 2-byte buffer is too short for the status, which gives NRC_BUFLEN.
        ncb.ncb_length = 2;
        EXPECT_EQ(Netbios(&ncb), NRC_BUFLEN);
    }
    ncb = {};
    ncb.ncb_command = 0x7F;
    EXPECT_EQ(Netbios(&ncb), NRC_ILLCMD);
}

TEST(MachineIdHardware, ProcessorPartNamesTheVendor) {
    // The vendor is the text after "vendor_id" and its ": ". On x86 the processor text must be
    // that vendor, a colon and eight lowercase hex digits, hence the length vendor + 9.
    char processor[4096] = {};
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, vendor;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("vendor_id", 0) == 0) {
            vendor = line.substr(line.find(':') + 2);
            break;
        }
    }
#if defined(__x86_64__) || defined(__i386__)
    ASSERT_TRUE(GetProcessorText(processor));
    const std::string text = processor;
    ASSERT_EQ(text.size(), vendor.size() + 9) << text;
    EXPECT_EQ(text.substr(0, vendor.size() + 1), vendor + ":");
    EXPECT_TRUE(std::all_of(text.end() - 8, text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    })) << text;
#else
    // Elsewhere the call fails and must leave the buffer untouched.
    std::strcpy(processor, "unchanged");
    EXPECT_FALSE(GetProcessorText(processor));
    EXPECT_STREQ(processor, "unchanged");
#endif
    // The identifier of this machine is the hash of exactly these parts.
    EXPECT_EQ(ComputeMachineId(),
              MachineIdFromInput(BuildMachineIdInput(processor, GetAdapterAddressText())));
}

class StoredMachineId : public ::testing::Test {
protected:
    void SetUp() override {
        static int n = 0;
        // A static counter gives each test its own directory, so no stored value leaks between
        // tests.
        file = testsupport::MakeDir("mid" + std::to_string(++n)) + "/App.dat";
        fileW = platform::FromUtf8(file);
    }
    std::u16string Stored() {
        WCHAR value[MAX_PATH] = {};
        // Stored reads the raw value of Mid in section Local, or "" when it is absent.
        GetPrivateProfileStringW(u"Local", u"Mid", u"", value, MAX_PATH, fileW.c_str());
        return value;
    }
    std::string file;
    std::u16string fileW;
};

TEST_F(StoredMachineId, StoredValueIsReturnedUnchanged) {
    // Any text counts, in either file encoding, with names in any case.
    testsupport::WriteText(file, "[local]\r\nMID=not-a-hash value\r\n");
    EXPECT_EQ(LoadMachineId(fileW.c_str()), u"not-a-hash value");
    testsupport::WriteBytes(file, testsupport::Utf16Bytes("[Local]\r\nMid=0123456789abcdef\r\n"));
    EXPECT_EQ(LoadMachineId(fileW.c_str()), u"0123456789abcdef");
    // Reading a UTF-16 file leaves its bytes exactly as they were.
    EXPECT_EQ(testsupport::ReadBytes(file),
              testsupport::Utf16Bytes("[Local]\r\nMid=0123456789abcdef\r\n"));
}

TEST_F(StoredMachineId, MissingOrEmptyValueIsComputedAndWritten) {
    const std::u16string computed = ComputeMachineId();
    // A computed identifier is 32 characters.
    ASSERT_EQ(computed.size(), 32u);

    // No file at all: created, in 8-bit text.
    EXPECT_EQ(LoadMachineId(fileW.c_str()), computed);
    EXPECT_EQ(Stored(), computed);

    // An empty value counts as missing and is written over, keeping the other section.
    testsupport::WriteBytes(file, testsupport::Utf16Bytes("[BaseSet]\r\nDecodeResource=1.0.0.1\r\n"
                                                          "[Local]\r\nMid=\r\n"));
    // The empty Mid is overwritten with the computed value, and the BaseSet section beside it
    // survives.
    EXPECT_EQ(LoadMachineId(fileW.c_str()), computed);
    EXPECT_EQ(Stored(), computed);
    WCHAR version[MAX_PATH] = {};
    GetPrivateProfileStringW(u"BaseSet", u"DecodeResource", u"", version, MAX_PATH, fileW.c_str());
    EXPECT_EQ(std::u16string(version), u"1.0.0.1");
}

TEST_F(StoredMachineId, KeptInMemoryAfterTheFirstUse) {
    // GetMachineId reads the settings file named in AppPaths, then keeps the first value it got,
    // so later edits to the file are not seen.
    platform::CopyToBuffer(AppPaths.szSettingsFile, MAX_PATH, fileW);
    testsupport::WriteText(file, "[Local]\r\nMid=first\r\n");
    EXPECT_EQ(GetMachineId(), u"first");
    testsupport::WriteText(file, "[Local]\r\nMid=second\r\n");
    EXPECT_EQ(GetMachineId(), u"first");
}

}  // namespace
