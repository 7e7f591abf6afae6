/*
 * Tests the private-profile (INI) functions against real files. It covers the encodings used for
 * new, UTF-8 and UTF-16 files, case-free and trimmed name matching, quoting, and name lists. It
 * also covers cutting results to the caller's buffer, integer parsing, and exact byte preservation
 * of untouched lines. The last group covers deletion, refused input, permissions, symlinks, full
 * disks, and concurrent writers in threads and processes. The Profile fixture gives each test its
 * own folder and a settings.ini path in both UTF-8 and UTF-16, and compares file contents byte for
 * byte.
 */
#include "platform/api/errors.h"
#include "platform/api/profile.h"
#include "platform/api/text.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestEnv.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copies each char to one byte so expected file contents can be compared byte for byte.
Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Lists names other than "." and ".."; used to prove that no temporary file remains beside
// settings.ini.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        closedir(d);
    }
    return names;
}

// Each test, including each parameterized instance, gets a folder named after its suite and test,
// so no two tests share a settings file.
class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = testsupport::MakeDir(std::string("profile-") + info->test_suite_name() + "-" +
                                       info->name());
        path_ = folder_ + "/settings.ini";
        // The API takes UTF-16 paths, so file_ is the form passed to it, while path_ is used for
        // direct byte access.
        file_ = platform::FromUtf8(path_);
    }

    // The default "<def>" makes it visible when a lookup fell back to the default.
    std::u16string Get(const char16_t* section, const char16_t* key, const char16_t* def = u"<def>",
                       DWORD size = 1000) {
        // One unit larger than size and filled with '#', so the call writes only into space it was
        // told about.
        std::vector<WCHAR> buf(size + 1, u'#');
        DWORD n = GetPrivateProfileStringW(section, key, def, buf.data(), size, file_.c_str());
        // The returned count excludes the terminating zero, so it must stay below size.
        EXPECT_LT(n, size);
        return std::u16string(buf.data(), n);
    }

    BOOL Write(const char16_t* section, const char16_t* key, const char16_t* value) {
        return WritePrivateProfileStringW(section, key, value, file_.c_str());
    }

    Bytes Read() const { return testsupport::ReadBytes(path_); }

    std::string folder_;
    std::string path_;
    std::u16string file_;
};

TEST_F(Profile, FileOfOnlyTheUtf16MarkGetsUtf16Text) {
    // A file holding only the UTF-16LE mark FF FE stays UTF-16: new lines are written as UTF-16
    // with CR LF.
    testsupport::WriteBytes(path_, {0xFF, 0xFE});
    ASSERT_TRUE(Write(u"BaseSet", u"DecodeResource", u"1.0.0.1"));
    EXPECT_EQ(Read(), testsupport::Utf16Bytes("[BaseSet]\r\nDecodeResource=1.0.0.1\r\n"));
    EXPECT_EQ(Get(u"BaseSet", u"DecodeResource"), u"1.0.0.1");

    // Section and key match without case, so this replaces the value in place and keeps the first
    // spelling of both names.
    ASSERT_TRUE(Write(u"baseset", u"decoderesource", u"解码 2"));
    ASSERT_TRUE(Write(u"Local", u"Mid", u"m"));
    EXPECT_EQ(Read(), testsupport::Utf16Bytes(
                          "[BaseSet]\r\nDecodeResource=解码 2\r\n[Local]\r\nMid=m\r\n"));
}

TEST_F(Profile, NewAndEightBitFilesAreWrittenAsUtf8) {
    // With no file, the new one is written as UTF-8 without a mark, with CR LF endings.
    ASSERT_TRUE(Write(u"Update", u"Name", u"升级"));
    EXPECT_EQ(Read(), B("[Update]\r\nName=升级\r\n"));

    // Existing lines keep their own endings; new lines end with CR LF.
    testsupport::WriteText(path_, "[A]\nx=1\n\n[B]\ny=2");
    // "a" matches [A], so z goes right after A's last key x=1 and before the blank line.
    ASSERT_TRUE(Write(u"a", u"z", u"3"));
    ASSERT_TRUE(Write(u"B", u"w", u"4"));
    ASSERT_TRUE(Write(u"C", u"v", u"5"));
    // B's last line had no ending, so y=2 gains CR LF before w=4 is added; the new section C goes
    // at the end.
    EXPECT_EQ(Read(), B("[A]\nx=1\nz=3\r\n\n[B]\ny=2\r\nw=4\r\n[C]\r\nv=5\r\n"));
}

// The same content read as UTF-8 and as UTF-16LE with its mark.
class ProfileRead : public Profile, public ::testing::WithParamInterface<bool> {};

TEST_P(ProfileRead, MatchesNamesWithoutCaseAndTrimsAndUnquotes) {
    const std::string text =
        "; comment=not a key\r\n"
        "orphan=before any section\r\n"
        "[Update]\r\n"
        "  Version =  2.1  \r\n"
        "Quoted=\"  spaced  \"\r"  // CR-only ending
        "Half=\"open\n"
        "Empty=\n"
        "Same=first\r\n"
        "SAME=second\r\n"
        "名字=值\r\n"
        "[ Other ]\r\n"
        "k=other\r\n"
        "Οδός=street\r\n"
        "[UPDATE]\r\n"
        "Same=third\r\n"
        "Later=from duplicate section\r\n";
    // true writes the text as UTF-16 with its mark, false as plain UTF-8 bytes.
    if (GetParam()) {
        testsupport::WriteBytes(path_, testsupport::Utf16Bytes(text));
    } else {
        testsupport::WriteText(path_, text);
    }
    // Expected reads: key and value spaces are trimmed, one surrounding pair of quotes is removed,
    // and a lone opening quote stays. The first of two case-variant keys wins, and the section
    // header is trimmed. The duplicate [UPDATE] adds only keys its earlier twin lacks. Comment
    // lines and lines before any section are never keys.
    struct Case {
        const char16_t* section;
        const char16_t* key;
        std::u16string expected;
    } cases[] = {
        {u"Update", u"Version", u"2.1"},
        {u"UPdate", u"VERSION", u"2.1"},
        {u"update", u"quoted", u"  spaced  "},
        {u"Update", u"Half", u"\"open"},
        {u"Update", u"Empty", u""},
        {u"Update", u"same", u"first"},
        {u"Update", u"名字", u"值"},
        {u"Other", u"K", u"other"},
        {u"OTHER", u"ΟΔΌΣ", u"street"},
        {u"Update", u"Later", u"from duplicate section"},
        {u"Update", u"Missing", u"<def>"},
        {u"Nowhere", u"k", u"<def>"},
        {u"Update", u"; comment", u"<def>"},
        {u"", u"orphan", u"<def>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Get(c.section, c.key), c.expected)
            << platform::ToUtf8(c.section) << "/" << platform::ToUtf8(c.key);
    }
    // A null default gives an empty string.
    EXPECT_EQ(Get(u"Update", u"Missing", nullptr), u"");

    // Lists: section names and key names, each once, as first written.
    WCHAR list[200];
    // With a null section, the result is the section names, each ended by a zero, and [UPDATE] is
    // not listed twice. "Update\0Other\0" is 13 units, so n is 13 and list[13] is the extra zero
    // that ends the list.
    DWORD n = GetPrivateProfileStringW(nullptr, nullptr, nullptr, list, 200, file_.c_str());
    EXPECT_EQ(std::u16string(list, n + 1), std::u16string(u"Update\0Other\0", 14));
    EXPECT_EQ(list[n], 0);
    // With a null key, a section's key names are listed and the default is ignored. Same appears
    // once, and Later from the duplicate section is added after the first section's keys.
    n = GetPrivateProfileStringW(u"update", nullptr, u"ignored", list, 200, file_.c_str());
    EXPECT_EQ(std::u16string(list, n + 1),
              std::u16string(u"Version\0Quoted\0Half\0Empty\0Same\0名字\0Later\0", 41));
    // A missing section gives an empty list: a return of 0 and two zeros, with the default unused.
    n = GetPrivateProfileStringW(u"Nowhere", nullptr, u"ignored", list, 200, file_.c_str());
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[1], 0);
}

INSTANTIATE_TEST_SUITE_P(Encodings, ProfileRead, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Utf16" : "Utf8"; });

TEST_F(Profile, MissingFileGivesDefault) {
    EXPECT_EQ(Get(u"S", u"k", u"fallback"), u"fallback");
    EXPECT_EQ(Get(u"S", u"k", nullptr), u"");
    EXPECT_EQ(GetPrivateProfileIntW(u"S", u"k", 7, file_.c_str()), 7u);
    // Reads never create the file.
    EXPECT_FALSE(testsupport::Exists(path_));
}

TEST_F(Profile, CutsToTheCallersBuffer) {
    testsupport::WriteText(path_, "[S]\r\nk=abcdef\r\nkey2=x\r\n");
    WCHAR buf[8];
    std::fill(std::begin(buf), std::end(buf), u'#');
    // Size 4 for "abcdef" copies "abc" plus a zero and returns 3, which is size - 1; buf[4] keeps
    // its '#'.
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"", buf, 4, file_.c_str()), 3u);
    EXPECT_EQ(std::u16string(buf, 4), std::u16string(u"abc\0", 4));
    EXPECT_EQ(buf[4], u'#');
    // The default is cut the same way: size 5 gives "defa" and returns 4.
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"nokey", u"defaultvalue", buf, 5, file_.c_str()), 4u);
    EXPECT_EQ(std::u16string(buf), u"defa");
    // Size 1 leaves room only for the zero, so 0 is returned.
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"", buf, 1, file_.c_str()), 0u);
    EXPECT_EQ(buf[0], 0);

    // A cut list still ends with two zeros and returns size - 2.
    std::fill(std::begin(buf), std::end(buf), u'#');
    // The full list "k\0key2\0\0" cut to 6 units becomes "k\0ke\0\0", and the return is 6 - 2 = 4.
    EXPECT_EQ(GetPrivateProfileStringW(u"S", nullptr, u"", buf, 6, file_.c_str()), 4u);
    EXPECT_EQ(std::u16string(buf, 6), std::u16string(u"k\0ke\0\0", 6));
    EXPECT_EQ(buf[6], u'#');
}

TEST_F(Profile, IntegerValues) {
    testsupport::WriteText(
        path_,
        "[N]\r\ntwo=2\r\nabc=abc\r\nlead= 12x\r\nneg=-3\r\nplus=+8\r\nhex=0x1F\r\nempty=\r\n"
        "big=4294967295\r\n");
    // Values parse as a leading number. "abc" gives 0 rather than the default, " 12x" gives 12,
    // "+8" gives 8, the 0x prefix reads hex, and -3 is returned as its unsigned bits. Only an
    // empty or missing value yields the default. The lookup uses section "n" for [N], so it also
    // matches without case.
    struct Case {
        const char16_t* key;
        INT def;
        UINT expected;
    } cases[] = {
        {u"two", 9, 2},
        {u"abc", 9, 0},
        {u"missing", 9, 9},
        {u"lead", 9, 12},
        {u"neg", 9, static_cast<UINT>(-3)},
        {u"plus", 9, 8},
        {u"hex", 9, 31},
        {u"empty", 9, 9},
        {u"big", 9, 4294967295u},
        {u"missing", -1, static_cast<UINT>(-1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetPrivateProfileIntW(u"n", c.key, c.def, file_.c_str()), c.expected)
            << platform::ToUtf8(c.key);
    }
}

// Files of every shape read without harm, and a write changes only its own
// lines: the result is the old bytes with exactly the expected edit.
TEST_F(Profile, HostileFilesLoseNothingOnWrite) {
    // All 256 byte values, so the file is valid text in no encoding.
    std::string binary;
    for (int i = 0; i < 256; ++i) {
        binary.push_back(static_cast<char>(i));
    }
    // A one-mebibyte line, to check that long lines pass through whole.
    const std::string overlong(1 << 20, 'x');
    const std::string section = "[S]\r\nk=1\r\n";
    struct Case {
        const char* name;
        std::string before;
        std::string after;  // what follows the section
    } cases[] = {
        {"binary", binary + "\r\n", "[Junk]\r\n" + binary},
        {"mixed", "latin1=\xE9t\xE9\r\nutf8=été\r\nbroken=\xF0\x9F\xFF\r\n", "[T]\r\nz=\xC3\r\n"},
        {"overlong", "long=" + overlong + "\n", "[T]\r\nlong=" + overlong},
        {"duplicates", "[S]\r\nfirst=a\r\n", "[s]\r\nk=shadowed\r\n[S]\r\nj=2\r\n"},
        {"bare", "", ""},
        {"utf8mark", "\xEF\xBB\xBF", ""},
        {"noterminator", "", "[T]\r\nlast=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case wraps the same [S] block in different surroundings. The expected file is the
        // original with k changed, n added after k, and [New] appended.
        const std::string original = c.before + section + c.after;
        testsupport::WriteText(path_, original);
        EXPECT_EQ(Get(u"S", u"k"), u"1");
        ASSERT_TRUE(Write(u"S", u"k", u"2"));
        ASSERT_TRUE(Write(u"S", u"n", u"3"));
        ASSERT_TRUE(Write(u"New", u"x", u"1"));
        std::string expected = original;
        if (std::string(c.name) == "duplicates") {
            // "k" lives in the second [S]; the new key goes after the first one's last key.
            expected =
                "[S]\r\nfirst=a\r\nn=3\r\n" + section + "[s]\r\nk=shadowed\r\n[S]\r\nj=2\r\n";
            // Only k's value changes inside the second block.
            expected.replace(expected.find("k=1"), 3, "k=2");
        } else {
            // Otherwise the single [S] block is edited in place and everything around it stays
            // byte for byte.
            expected.replace(expected.find(section), section.size(), "[S]\r\nk=2\r\nn=3\r\n");
        }
        // When the original ends without a line ending, CR LF is added so that [New] starts its
        // own line.
        if (!expected.empty() && expected.back() != '\n') {
            expected += "\r\n";
        }
        expected += "[New]\r\nx=1\r\n";
        // Compared with == so that a mismatch does not print the megabyte-long contents.
        EXPECT_TRUE(Read() == B(expected));
        EXPECT_EQ(Get(u"S", u"k"), u"2");
    }

    // Duplicate sections read as one.
    testsupport::WriteText(path_, "[S]\r\na=1\r\n[S]\r\nk=second\r\n");
    EXPECT_EQ(Get(u"s", u"K"), u"second");
}

TEST_F(Profile, Utf16FileKeepsUnrelatedUnitsExactly) {
    Bytes original = testsupport::Utf16Bytes("[S]\r\nk=1\r\n");
    // Inserted after the two-byte mark, this line holds an unpaired surrogate that must come back
    // byte for byte although the write touches only k.
    const Bytes odd = {u'o', 0, u'=', 0, 0x00, 0xD8, u'\r', 0, u'\n', 0};  // a lone surrogate
    original.insert(original.begin() + 2, odd.begin(), odd.end());
    testsupport::WriteBytes(path_, original);
    ASSERT_TRUE(Write(u"S", u"k", u"2"));
    Bytes expected = testsupport::Utf16Bytes("[S]\r\nk=2\r\n");
    expected.insert(expected.begin() + 2, odd.begin(), odd.end());
    EXPECT_EQ(Read(), expected);
}

TEST_F(Profile, DeletesKeysAndSections) {
    testsupport::WriteText(path_, "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n[a]\r\nx=dup\r\n");
    // The key is removed from every section matching "a" without case: x=1 from [A] and x=dup from
    // [a]. The emptied [a] header stays.
    ASSERT_TRUE(Write(u"a", u"X", nullptr));
    EXPECT_EQ(Read(), B("[A]\r\ny=2\r\n[B]\r\nz=3\r\n[a]\r\n"));
    EXPECT_EQ(Get(u"A", u"x"), u"<def>");
    // A null key removes the whole [B] section with its lines.
    ASSERT_TRUE(Write(u"b", nullptr, nullptr));
    EXPECT_EQ(Read(), B("[A]\r\ny=2\r\n[a]\r\n"));
    // Deleting what is not there changes nothing and succeeds.
    ASSERT_TRUE(Write(u"Q", u"q", nullptr));
    ASSERT_TRUE(Write(u"Q", nullptr, nullptr));
    EXPECT_EQ(Read(), B("[A]\r\ny=2\r\n[a]\r\n"));
}

TEST_F(Profile, RefusesTextThatWouldBecomeOtherLines) {
    testsupport::WriteText(path_, "[S]\r\nk=1\r\n");
    // A value containing CR LF would start new lines and is refused with ERROR_INVALID_PARAMETER.
    // A key containing '=' and a section containing ']' are refused too, and the file is left
    // unchanged.
    EXPECT_FALSE(Write(u"S", u"k", u"2\r\n[Evil]"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(Write(u"S", u"a=b", u"1"));
    EXPECT_FALSE(Write(u"S]x", u"a", u"1"));
    EXPECT_EQ(Read(), B("[S]\r\nk=1\r\n"));
}

TEST_F(Profile, ReadOnlyFileIsRefusedEvenForRoot) {
    testsupport::WriteText(path_, "[S]\r\nk=1\r\n");
    // With a read-only file, both writes and deletes are refused with ERROR_ACCESS_DENIED even
    // when the test runs as root, and no temporary file is left.
    chmod(path_.c_str(), 0444);
    SetLastError(0);
    EXPECT_FALSE(Write(u"S", u"k", u"2"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Write(u"S", u"k", nullptr));
    EXPECT_EQ(Read(), B("[S]\r\nk=1\r\n"));
    EXPECT_EQ(Get(u"S", u"k"), u"1");
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"settings.ini"});
}

TEST_F(Profile, WriteKeepsModeAndFollowsLinks) {
    testsupport::WriteText(path_, "[S]\r\nk=1\r\n");
    chmod(path_.c_str(), 0640);
    const std::string link = folder_ + "/link.ini";
    ASSERT_EQ(symlink("settings.ini", link.c_str()), 0);
    // Writing through a symlink updates its target: the link stays a link, and the target keeps
    // mode 0640.
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"2", platform::FromUtf8(link).c_str()));
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Read(), B("[S]\r\nk=2\r\n"));
}

TEST_F(Profile, FailedWriteLeavesOldFileAndNoTemporaryFile) {
    testsupport::WriteText(path_, "[S]\r\nk=1\r\n");
    // A full disk, simulated by a file size limit below the new file's size.
    struct sigaction ignore {
    }, old{};
    // SIGXFSZ is ignored, so exceeding the size limit makes the write fail instead of ending the
    // process.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // A 4096-byte limit is far below the roughly 100000-byte file that the new value needs.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::u16string big(100000, u'v');
    SetLastError(0);
    BOOL ok = Write(u"S", u"k", big.c_str());
    // The error is read right after the write, before the restoring calls run.
    DWORD error = GetLastError();
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(ok);
    // Exceeding the size limit is reported as ERROR_DISK_FULL; the old file stays whole and no
    // temporary remains.
    EXPECT_EQ(error, ERROR_DISK_FULL);
    EXPECT_EQ(Read(), B("[S]\r\nk=1\r\n"));
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"settings.ini"});

    // A folder that does not exist.
    const std::u16string lost = platform::FromUtf8(folder_ + "/missing/x.ini");
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"1", lost.c_str()));
    // A missing folder gives ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Profile, ConcurrentWritersInThreadsLoseNoKey) {
    // Starts as a UTF-16 file with only its mark, so every thread writes UTF-16.
    testsupport::WriteBytes(path_, {0xFF, 0xFE});
    constexpr int kThreads = 6;
    constexpr int kKeys = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k) {
                std::u16string key =
                    platform::FromUtf8("t" + std::to_string(t) + "k" + std::to_string(k));
                EXPECT_TRUE(Write(u"Race", key.c_str(), u"v"));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            std::u16string key =
                platform::FromUtf8("t" + std::to_string(t) + "k" + std::to_string(k));
            EXPECT_EQ(Get(u"Race", key.c_str()), u"v") << platform::ToUtf8(key);
        }
    }
    // An even size means the file holds only whole UTF-16 units.
    EXPECT_EQ(Read().size() % 2, 0u);
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"settings.ini"});
}

// Shared by the parent test and the helper so both agree on how many keys each process writes.
constexpr int kProcessKeys = 15;

// Runs only in the processes that ConcurrentWritersInProcessesLoseNoKey starts.
TEST(ProfileHelper, WritesItsKeys) {
    const char* file = std::getenv("TAVREL_PROFILE_HELPER_FILE");
    const char* index = std::getenv("TAVREL_PROFILE_HELPER_INDEX");
    // Without both variables, which only the parent sets, the test is skipped in a normal run.
    if (file == nullptr || index == nullptr) {
        GTEST_SKIP() << "helper mode only";
    }
    const std::u16string path = platform::FromUtf8(file);
    for (int k = 0; k < kProcessKeys; ++k) {
        std::u16string key = platform::FromUtf8(std::string("p") + index + "k" + std::to_string(k));
        EXPECT_TRUE(WritePrivateProfileStringW(u"Race", key.c_str(), u"v", path.c_str()));
    }
}

// Four helper processes each write 15 distinct keys to one file; every key must survive.
TEST_F(Profile, ConcurrentWritersInProcessesLoseNoKey) {
    constexpr int kProcesses = 4;
    constexpr int kKeys = kProcessKeys;
    std::vector<int> children;
    for (int p = 0; p < kProcesses; ++p) {
        const int pid = testsupport::StartHelperProcess(
            "ProfileHelper.WritesItsKeys", {"TAVREL_PROFILE_HELPER_FILE=" + path_,
                                            "TAVREL_PROFILE_HELPER_INDEX=" + std::to_string(p)});
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    for (int pid : children) {
        EXPECT_EQ(testsupport::WaitForProcess(pid), 0);
    }
    WCHAR list[4096];
    // 60 keys of at most 5 units each, plus zeros, fit easily in 4096 units.
    DWORD n = GetPrivateProfileStringW(u"Race", nullptr, u"", list, 4096, file_.c_str());
    int keys = 0;
    // Each key name in the list ends with one zero, and n excludes the final zero, so the zeros in
    // the first n units count the keys.
    for (DWORD i = 0; i < n; ++i) {
        keys += list[i] == 0 ? 1 : 0;
    }
    EXPECT_EQ(keys, kProcesses * kKeys);
}

}  // namespace
