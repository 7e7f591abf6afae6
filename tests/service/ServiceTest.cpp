// The catalogue service, run as the real binary on a free loopback port.
#include "tests/service/ServiceHarness.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <set>
#include <thread>

namespace {

using testsupport::Get;
using testsupport::HttpResponse;
using testsupport::Json;

// Subcategory ids, tabs and the counts their labels announce.
struct Sub {
    int id, tab, count;
};
// Nineteen subcategories over four tabs; the counts add up to 1769, the grand total the first test
// checks, and tab 4 holds only subcategory 19.
const Sub kSubs[] = {{1, 1, 35},   {2, 1, 36},   {3, 1, 525}, {4, 1, 20},  {5, 1, 69},
                     {6, 1, 17},   {7, 1, 27},   {8, 1, 91},  {9, 1, 3},   {10, 2, 18},
                     {11, 2, 122}, {12, 2, 290}, {13, 2, 63}, {14, 3, 6},  {15, 3, 16},
                     {16, 3, 6},   {17, 3, 60},  {18, 3, 9},  {19, 4, 356}};

// std::tolower in the default C locale changes only A to Z, so the UTF-8 bytes of Chinese keywords
// pass through unchanged and comparisons stay byte-exact for them.
std::string Lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counts the tests run so far in this process, so that each test gets fresh folders; the
        // third test, for example, uses svc3 and svc3-page.
        static int n = 0;
        const std::string name = "svc" + std::to_string(++n);
        page_ = testsupport::MakeDir(name + "-page");
        testsupport::WriteText(page_ + "/tavrel.html", "<!DOCTYPE html><title>catalogue</title>");
        // The css folder must exist before css.css is written into it on the next line.
        testsupport::MakeDir(name + "-page/css");
        testsupport::WriteText(page_ + "/css/css.css", "body{color:#6ed7db}");
        service_ =
            std::make_unique<testsupport::ServiceProcess>(testsupport::Root() + "/" + name, page_);
        // An ASSERT in SetUp skips the test body, and printing the log shows why the service did
        // not come up.
        ASSERT_TRUE(service_->Start()) << service_->Log();
    }

    HttpResponse Fetch(const std::string& target) { return Get(service_->Port(), target); }

    // The JSONP answer of a list request, unwrapped and parsed.
    Json List(const std::string& target) {
        // Every list request goes out as JSONP with callback cb, so the body must be cb( followed
        // by the JSON and a closing parenthesis.
        const HttpResponse r = Fetch(target + "&jsoncallback=cb");
        EXPECT_EQ(r.status, 200) << target << "\n" << r.body;
        EXPECT_NE(r.Header("content-type").find("javascript"), std::string::npos);
        Json json;
        // The size check keeps the substr below from running on a body shorter than the wrapper
        // plus one character of JSON.
        const bool wrapped =
            r.body.size() > 4 && r.body.compare(0, 3, "cb(") == 0 && r.body.back() == ')';
        EXPECT_TRUE(wrapped) << r.body.substr(0, 200);
        if (wrapped) {
            // Drops the three leading bytes cb( and the final parenthesis; when wrapping or
            // parsing fails, a default Json is returned and the failure is already recorded.
            EXPECT_TRUE(testsupport::ParseJson(r.body.substr(3, r.body.size() - 4), json))
                << r.body.substr(0, 400);
        }
        return json;
    }

    // The ASSERT returns only from this helper, so an entry that is not an object is reported
    // while the caller's loop goes on.
    static void ExpectEntry(const Json& e) {
        ASSERT_EQ(e.type, Json::kObject);
        for (const char* key :
             {"vaName", "vaAuthor", "vaThumbPicPath", "vaDetailPicPath", "vaSrcWpsdlPath"}) {
            EXPECT_EQ(e[key].type, Json::kString) << key;
            EXPECT_FALSE(e[key].string.empty()) << key;
        }
        EXPECT_EQ(e["nDownloadCount"].type, Json::kNumber);
        EXPECT_GE(e["nDownloadCount"].number, 0);
    }

    std::string page_;
    std::unique_ptr<testsupport::ServiceProcess> service_;
};

TEST_F(ServiceTest, SubcategoryTotalsMatchTheLabelsAndPagesHaveSixEntries) {
    int all = 0;
    for (const Sub& sub : kSubs) {
        const Json j = List("/getfw.php?funType=" + std::to_string(sub.id) +
                            "&searchType=1&pageNum=1&pageSize=6&date=1702901234");
        EXPECT_EQ(j["total"].number, sub.count) << "subcategory " << sub.id;
        ASSERT_EQ(j["Results"].type, Json::kArray);
        // A subcategory with fewer than six templates fills a short page; subcategory 9, with 3
        // templates, must return 3 entries.
        EXPECT_EQ(j["Results"].array.size(), static_cast<std::size_t>(std::min(6, sub.count)));
        for (const Json& e : j["Results"].array) {
            ExpectEntry(e);
        }
        // Summing the reported totals ties all nineteen of them to the 1769 expected below.
        all += static_cast<int>(j["total"].number);
    }
    EXPECT_EQ(all, 1769);
}

TEST_F(ServiceTest, PagesOfASubcategoryCoverEachTemplateOnce) {
    std::set<std::string> seen;
    // Ceiling division gives (525 + 5) / 6 = 88 pages, the last of which holds 525 − 6 × 87 = 3
    // entries.
    const int pages = (525 + 5) / 6;
    for (int p = 1; p <= pages; ++p) {
        const Json j = List("/getfw.php?funType=3&searchType=1&pageNum=" + std::to_string(p) +
                            "&pageSize=6&date=");
        ASSERT_EQ(j["total"].number, 525);
        EXPECT_EQ(j["Results"].array.size(), p < pages ? 6u : 525u - 6u * (pages - 1));
        for (const Json& e : j["Results"].array) {
            // The download path identifies a template; set insertion fails on a repeat, so no path
            // may appear on two pages.
            EXPECT_TRUE(seen.insert(e["vaSrcWpsdlPath"].string).second)
                << "twice: " << e["vaSrcWpsdlPath"].string;
        }
    }
    EXPECT_EQ(seen.size(), 525u);
    // Page 89 is one past the last page: the total stays 525, but the list is empty rather than a
    // repeat or an error.
    const Json after = List("/getfw.php?funType=3&searchType=1&pageNum=89&pageSize=6&date=");
    EXPECT_EQ(after["total"].number, 525);
    EXPECT_TRUE(after["Results"].array.empty());
}

TEST_F(ServiceTest, SortOneIsByDownloadsAndSortTwoByFreshness) {
    // Six pages of 50 hold up to 300 entries, enough for all 290 of subcategory 12, with the sixth
    // page holding 40.
    auto whole = [&](int sort) {
        std::vector<Json> out;
        for (int p = 1; p <= 6; ++p) {
            Json j = List("/getfw.php?funType=12&searchType=" + std::to_string(sort) +
                          "&pageNum=" + std::to_string(p) + "&pageSize=50&date=");
            for (const Json& e : j["Results"].array) {
                out.push_back(e);
            }
        }
        return out;
    };
    const auto popular = whole(1);
    const auto fresh = whole(2);
    ASSERT_EQ(popular.size(), 290u);
    ASSERT_EQ(fresh.size(), 290u);
    for (std::size_t i = 1; i < popular.size(); ++i) {
        EXPECT_GE(popular[i - 1]["nDownloadCount"].number, popular[i]["nDownloadCount"].number)
            << "position " << i;
        // vaDate is compared as a string, so the freshness order checked is lexicographic.
        EXPECT_GE(fresh[i - 1]["vaDate"].string, fresh[i]["vaDate"].string) << "position " << i;
    }
    std::set<std::string> a, b;
    for (std::size_t i = 0; i < 290; ++i) {
        a.insert(popular[i]["vaSrcWpsdlPath"].string);
        b.insert(fresh[i]["vaSrcWpsdlPath"].string);
    }
    // Both orders must hold the same 290 templates while starting with different ones, so the two
    // sorts cannot be the same order.
    EXPECT_EQ(a, b);
    EXPECT_NE(popular[0]["vaSrcWpsdlPath"].string, fresh[0]["vaSrcWpsdlPath"].string);
}

TEST_F(ServiceTest, HotPicksAreTheMostDownloadedOfTheTab) {
    // Only tabs 2 and 3 are compared against their subcategories; tab 4 is checked at the end for
    // a full page only.
    for (int tab : {2, 3}) {
        std::vector<double> counts;
        for (const Sub& sub : kSubs) {
            if (sub.tab != tab) {
                continue;
            }
            // Three pages of 50, sorted by downloads, give each subcategory's 150 most downloaded
            // entries. Given the order the previous test checks, the six highest of the tab are
            // among them even where a subcategory is cut, such as subcategory 12 with 290.
            for (int p = 1; p <= 3; ++p) {
                const Json j =
                    List("/getfw.php?funType=" + std::to_string(sub.id) +
                         "&searchType=1&pageNum=" + std::to_string(p) + "&pageSize=50&date=");
                for (const Json& e : j["Results"].array) {
                    counts.push_back(e["nDownloadCount"].number);
                }
            }
        }
        // Reverse iterators sort descending, so counts[0] is the highest download count in the
        // tab.
        std::sort(counts.rbegin(), counts.rend());
        const Json hot =
            List("/getfwhot.php?searchType=" + std::to_string(tab) + "&pageNum=1&pageSize=6&date=");
        ASSERT_EQ(hot["Results"].array.size(), 6u) << "tab " << tab;
        EXPECT_GE(hot["total"].number, 6);
        for (std::size_t i = 0; i < 6; ++i) {
            ExpectEntry(hot["Results"].array[i]);
            // Only counts are compared, not paths, so equally downloaded templates may come in
            // either order.
            EXPECT_EQ(hot["Results"].array[i]["nDownloadCount"].number, counts[i])
                << "tab " << tab << " position " << i;
        }
    }
    EXPECT_EQ(List("/getfwhot.php?searchType=4&pageNum=1&pageSize=6&date=")["Results"].array.size(),
              6u);
}

TEST_F(ServiceTest, SearchTreatsTheKeywordAsPlainText) {
    struct Case {
        std::string keyword;
        int expected;  // -1: at least one
    } cases[] = {
        {"Q&A", 1}, {"\"标准版\"", 1},  {"%", 1},        {"100%", 1},
        {"_", 0},   {"'", -1},          {"o'brien", -1}, {"会议纪要", -1},
        {"\\", 1},  {"' OR 1=1 --", 0}, {"%' --", 0},    {"不存在的模板", 0},
    };
    // The keywords include LIKE wildcards, quotes, a backslash and injection-shaped text. Each
    // must match only as literal text: _ finds nothing, while % and 100% find exactly one
    // template.
    for (const Case& c : cases) {
        const Json j = List("/getfw.php?funType=0&searchType=1&pageNum=1&pageSize=50&keyword=" +
                            testsupport::UrlEncode(c.keyword) + "&date=");
        if (c.expected >= 0) {
            EXPECT_EQ(j["total"].number, c.expected) << c.keyword;
        } else {
            EXPECT_GE(j["total"].number, 1) << c.keyword;
        }
        // At most 50 entries come back, so a total of 1 must give exactly one entry.
        EXPECT_EQ(j["Results"].array.size(),
                  static_cast<std::size_t>(std::min(50.0, j["total"].number)));
        for (const Json& e : j["Results"].array) {
            // The newline between the fields keeps a match from spanning the end of the name and
            // the start of the author.
            const std::string text = Lower(e["vaName"].string + "\n" + e["vaAuthor"].string);
            EXPECT_NE(text.find(Lower(c.keyword)), std::string::npos)
                << c.keyword << " in " << text;
        }
    }
    // The page used to send the keyword unencoded: raw UTF-8 finds the same.
    const Json raw =
        List("/getfw.php?funType=0&searchType=2&pageNum=1&pageSize=6&keyword=会议纪要");
    const Json encoded = List("/getfw.php?funType=0&searchType=2&pageNum=1&pageSize=6&keyword=" +
                              testsupport::UrlEncode("会议纪要"));
    // Raw UTF-8 bytes in the target must give the same total as the percent-encoded keyword.
    EXPECT_EQ(raw["total"].number, encoded["total"].number);
    EXPECT_GE(raw["total"].number, 1);
}

TEST_F(ServiceTest, CallbackMustBeAPlainIdentifier) {
    // The refused names contain dots, parentheses, spaces, angle brackets or a newline, start with
    // a digit, are empty, or run to 200 characters.
    for (const std::string& bad :
         std::vector<std::string>{"alert(1)", "a.b", "1abc", "", "a%20b", "%3Cscript%3E",
                                  "x;alert(1)", "cb%0A", std::string(200, 'a')}) {
        const HttpResponse r =
            Fetch("/getfw.php?funType=3&searchType=1&pageNum=1&pageSize=6&jsoncallback=" + bad);
        EXPECT_EQ(r.status, 400) << bad;
        // With vaName absent, no catalogue data reached the refusal body.
        EXPECT_EQ(r.body.find("vaName"), std::string::npos) << bad;
    }
    for (const std::string good : {"jsonp1702901234567", "$cb", "_x1", "jQuery1420_99"}) {
        const HttpResponse r =
            Fetch("/getfwhot.php?searchType=1&pageNum=1&pageSize=6&jsoncallback=" + good);
        EXPECT_EQ(r.status, 200) << good;
        // rfind at position 0 is a prefix test: the body must open with the name, a parenthesis
        // and the JSON object's total.
        EXPECT_EQ(r.body.rfind(good + "({\"total\":", 0), 0u) << r.body.substr(0, 60);
    }
}

TEST_F(ServiceTest, BadNumbersGiveTheFirstPageOrARefusal) {
    // The table fixes the fallbacks. An unreadable, negative, missing or overflowing pageNum means
    // page 1, while 2000000000 is past the end. A bad pageSize gives 6 entries and a huge one is
    // capped at 50. An unknown numeric funType gives an empty list. A non-numeric, negative or
    // missing funType is refused, as is funType 0 with no keyword or a 300-character one.
    struct Case {
        std::string query;
        int status;
        std::size_t entries;  // expected entries of a 200 answer
    } cases[] = {
        {"funType=3&searchType=1&pageNum=-1&pageSize=6", 200, 6},
        {"funType=3&searchType=1&pageNum=abc&pageSize=6", 200, 6},
        {"funType=3&searchType=1&pageNum=99999999999999999999999&pageSize=6", 200, 6},
        {"funType=3&searchType=1&pageNum=1e3&pageSize=6", 200, 6},
        {"funType=3&searchType=1&pageSize=6", 200, 6},
        {"funType=3&searchType=1&pageNum=2000000000&pageSize=6", 200, 0},
        {"funType=3&searchType=1&pageNum=9223372036854775807&pageSize=9223372036854775807", 200, 0},
        {"funType=3&searchType=1&pageNum=1&pageSize=0", 200, 6},
        {"funType=3&searchType=1&pageNum=1&pageSize=-5", 200, 6},
        {"funType=3&searchType=1&pageNum=1&pageSize=abc", 200, 6},
        {"funType=3&searchType=1&pageNum=1&pageSize=1000000", 200, 50},
        {"funType=3&searchType=xyz&pageNum=1&pageSize=6", 200, 6},
        {"funType=3&searchType=-7&pageNum=1&pageSize=6", 200, 6},
        {"funType=99999999999&searchType=1&pageNum=1&pageSize=6", 200, 0},
        {"funType=77&searchType=1&pageNum=1&pageSize=6", 200, 0},
        {"funType=abc&searchType=1&pageNum=1&pageSize=6", 400, 0},
        {"funType=-3&searchType=1&pageNum=1&pageSize=6", 400, 0},
        {"searchType=1&pageNum=1&pageSize=6", 400, 0},
        {"funType=0&searchType=1&pageNum=1&pageSize=6", 400, 0},
        {"funType=0&keyword=&searchType=1&pageNum=1&pageSize=6", 200, 0},
        {"funType=0&keyword=" + std::string(300, 'x') + "&searchType=1", 400, 0},
    };
    for (const Case& c : cases) {
        const HttpResponse r = Fetch("/getfw.php?" + c.query + "&jsoncallback=cb");
        EXPECT_EQ(r.status, c.status) << c.query << "\n" << r.body;
        // Lowercasing the body catches SQL, sql or Sql in any error text.
        EXPECT_EQ(Lower(r.body).find("sql"), std::string::npos) << c.query;
        // A 200 answer is wrapped as cb(...), so the same three- and one-byte trim used in List
        // applies here.
        if (r.status == 200 && r.body.size() > 4) {
            Json j;
            ASSERT_TRUE(testsupport::ParseJson(r.body.substr(3, r.body.size() - 4), j)) << c.query;
            EXPECT_EQ(j["Results"].array.size(), c.entries) << c.query;
        }
    }
    // The hot list refuses a searchType that is non-numeric, negative or missing.
    for (const std::string q : {"searchType=abc", "searchType=-1", "pageNum=1"}) {
        EXPECT_EQ(Fetch("/getfwhot.php?" + q + "&jsoncallback=cb").status, 400) << q;
    }
    // A garbage pageNum must fall back to page 1 itself, not to some other six entries, so the
    // first templates must match.
    const Json first = List("/getfw.php?funType=3&searchType=1&pageNum=1&pageSize=6");
    const Json garbage = List("/getfw.php?funType=3&searchType=1&pageNum=zz&pageSize=6");
    EXPECT_EQ(first["Results"].array[0]["vaSrcWpsdlPath"].string,
              garbage["Results"].array[0]["vaSrcWpsdlPath"].string);
}

TEST_F(ServiceTest, MobanPathsStayInsideTheirFolder) {
    // A link inside the folder that points outside it.
    ASSERT_EQ(symlink(service_->Data().c_str(), (service_->Data() + "/moban/out").c_str()), 0);
    for (const std::string target :
         {"/moban/../catalogue.db", "/moban/%2e%2e/catalogue.db", "/moban/%2E%2E%2Fcatalogue.db",
          "/moban/thumb/../../catalogue.db", "/moban/..%2fcatalogue.db",
          "/moban/%2e%2e%5ccatalogue.db", "/moban//catalogue.db", "/moban/./thumb/1.png",
          "/moban/thumb/%00.png", "/moban/out/catalogue.db", "/moban/out/update/update.ini",
          "/update/../catalogue.db", "/update/%2e%2e/catalogue.db", "/../catalogue.db",
          "/%2e%2e/catalogue.db"}) {
        const HttpResponse r = Fetch(target);
        // Any non-200 answer passes, and a status above 0 shows the service answered rather than
        // dropping the connection.
        EXPECT_NE(r.status, 200) << target;
        EXPECT_GT(r.status, 0) << target;
        // The SQLite file header or the [upd] section marker in a body would mean the database or
        // the update description was served.
        EXPECT_EQ(r.body.find("SQLite format"), std::string::npos) << target;
        EXPECT_EQ(r.body.find("[upd]"), std::string::npos) << target;
    }
    // An existing picture still serves, so the refusals above did not simply block all of moban.
    EXPECT_EQ(Fetch("/moban/thumb/999999.png").status, 404);
    EXPECT_EQ(Fetch("/moban/thumb/1.png").status, 200);
}

TEST_F(ServiceTest, PicturesArePngsOfTheirSizes) {
    const Json j = List("/getfw.php?funType=19&searchType=1&pageNum=1&pageSize=1");
    ASSERT_EQ(j["Results"].array.size(), 1u);
    const Json& e = j["Results"].array[0];
    // A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type.
    // That puts the big-endian width at byte 16 and the height at byte 20, so at least 24 bytes
    // are needed.
    auto size = [](const std::string& png, unsigned& w, unsigned& h) {
        ASSERT_GE(png.size(), 24u);
        ASSERT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
        // Builds the value from four bytes, most significant first; the bytes 00 00 00 BA give
        // 186.
        auto be = [&](std::size_t at) {
            return (static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24) |
                   (static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16) |
                   (static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8) |
                   static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
        };
        w = be(16);
        h = be(20);
    };
    const HttpResponse thumb = Fetch("/moban/" + e["vaThumbPicPath"].string);
    ASSERT_EQ(thumb.status, 200);
    EXPECT_EQ(thumb.Header("content-type"), "image/png");
    unsigned w = 0, h = 0;
    size(thumb.body, w, h);
    EXPECT_EQ(w, 186u);
    EXPECT_EQ(h, 120u);
    const HttpResponse detail = Fetch("/moban/" + e["vaDetailPicPath"].string);
    ASSERT_EQ(detail.status, 200);
    size(detail.body, w, h);
    EXPECT_GT(w, 186u);
    EXPECT_GT(h, 120u);
    // Cached: the second answer is the same picture.
    EXPECT_EQ(Fetch("/moban/" + e["vaThumbPicPath"].string).body, thumb.body);
}

TEST_F(ServiceTest, ConcurrentFirstRequestsOfAPictureAllGetTheWholeFile) {
    std::vector<std::string> bodies(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // i is captured by value, so each thread writes only its own element of the shared vector.
        threads.emplace_back([&, i] {
            const HttpResponse r = Get(service_->Port(), "/moban/detail/1500.png");
            // A failed request stores an empty string, which cannot equal a good body, so it fails
            // the comparison below.
            bodies[i] = r.status == 200 ? r.body : "";
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Without this guard, eight failed requests would leave eight empty strings that compare
    // equal.
    ASSERT_FALSE(bodies[0].empty());
    for (const auto& b : bodies) {
        EXPECT_EQ(b, bodies[0]);
    }
}

TEST_F(ServiceTest, TemplateDownloadIsANamedWordDocument) {
    const Json j = List("/getfw.php?funType=3&searchType=2&pageNum=1&pageSize=1");
    ASSERT_EQ(j["Results"].array.size(), 1u);
    const Json& e = j["Results"].array[0];
    const HttpResponse r = Fetch("/moban/" + e["vaSrcWpsdlPath"].string);
    ASSERT_EQ(r.status, 200);
    const std::string disposition = r.Header("content-disposition");
    EXPECT_EQ(disposition.rfind("attachment;", 0), 0u) << disposition;
    // The name is sent in the filename*=UTF-8'' form, percent-encoded with .docx appended, which
    // can carry non-ASCII names.
    EXPECT_NE(disposition.find("filename*=UTF-8''" +
                               testsupport::UrlEncode(e["vaName"].string + ".docx")),
              std::string::npos)
        << disposition;
    EXPECT_NE(r.Header("content-type").find("wordprocessingml"), std::string::npos);
    // PK 03 04 opens a zip local file header, which is how every .docx begins.
    ASSERT_EQ(r.body.compare(0, 4, "PK\x03\x04"), 0);

    const std::string file = testsupport::Root() + "/download.docx";
    testsupport::WriteText(file, r.body);
    int status = -1;
    testsupport::Run("unzip -tq '" + file + "' >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0) << "not a valid zip";
    // unzip reads [ as a wildcard, so [[] stands for a literal bracket and selects the
    // [Content_Types].xml member.
    const std::string types = testsupport::Run("unzip -p '" + file + "' '[[]Content_Types].xml'");
    EXPECT_NE(types.find("wordprocessingml.document.main+xml"), std::string::npos) << types;
    const std::string document = testsupport::Run("unzip -p '" + file + "' word/document.xml");
    EXPECT_NE(document.find("<w:document"), std::string::npos);
    EXPECT_NE(document.find(e["vaName"].string), std::string::npos);
}

TEST_F(ServiceTest, UpdateDescriptionAndTheFilesNextToIt) {
    const HttpResponse r = Fetch("/update/update.ini");
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("[upd]"), std::string::npos);
    EXPECT_NE(r.body.find("\nver=1.0.0.1\n"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("\nurl=\n"), std::string::npos) << r.body;

    // What the operator puts there is what clients get.
    const std::string folder = service_->Data() + "/update";
    // The files are rewritten while the service runs, and the next fetches must see the new
    // contents.
    testsupport::WriteText(folder + "/update.ini",
                           "[upd]\nver=1.0.0.2\nurl=http://127.0.0.1/update/XvoUpdate.bin\n");
    std::string updater = "updater\x00\x01\x02 bytes";
    updater += std::string(100000, '\x7f');
    testsupport::WriteText(folder + "/XvoUpdate.bin", updater);
    EXPECT_NE(Fetch("/update/update.ini").body.find("ver=1.0.0.2"), std::string::npos);
    const HttpResponse bin = Fetch("/update/XvoUpdate.bin");
    EXPECT_EQ(bin.status, 200);
    // The served body must match the written bytes exactly, including the 100000 bytes of 0x7f.
    EXPECT_EQ(bin.body, updater);
    EXPECT_EQ(Fetch("/update/missing.exe").status, 404);
}

TEST_F(ServiceTest, StatisticsReportsAreStoredAndListed) {
    const std::string cid = "0123456789abcdef0123456789abcdef";
    const HttpResponse r =
        Get(service_->Port(),
            "/statistic/statics.html?action=5&uid=0&cid=" + cid + "&channel=0&ver=1.0.0.1",
            {"User-Agent: TavrelTest/1.0"});
    EXPECT_EQ(r.status, 200);
    // Quotes and tabs are data, not syntax.
    EXPECT_EQ(Fetch("/statistic/statics.html?action=2&uid=0&cid=x'%22%09y&channel=0&ver=").status,
              200);
    int status = -1;
    // The report subcommand of the same binary reads the data folder and prints the stored reports
    // as tab-separated lines.
    const std::string listed = testsupport::Run(
        "'" + testsupport::ServiceBinary() + "' report --data '" + service_->Data() + "'", &status);
    EXPECT_EQ(status, 0);
    // The fields run action, uid, cid, channel, ver and user agent, each preceded by a tab.
    EXPECT_NE(listed.find("\t5\t0\t" + cid + "\t0\t1.0.0.1\tTavrelTest/1.0\t"), std::string::npos)
        << listed;
    // The decoded tab in cid appears as a space, which keeps the columns intact, and the quotes
    // stay literal; the empty ver leaves two tabs in a row.
    EXPECT_NE(listed.find("\t2\t0\tx'\" y\t0\t\t"), std::string::npos) << listed;
    // Reports are listed in the order they arrived, and action 5 was sent first.
    EXPECT_LT(listed.find("\t5\t0\t"), listed.find("\t2\t0\t"));
}

TEST_F(ServiceTest, RestartKeepsDataAndSigtermEndsCleanly) {
    // A report, a rewritten description and a fetched thumbnail must all survive the restart
    // below.
    EXPECT_EQ(Fetch("/statistic/statics.html?action=7&uid=0&cid=keep&channel=0&ver=1").status, 200);
    testsupport::WriteText(service_->Data() + "/update/update.ini", "[upd]\nver=9.9.9.9\n");
    const std::string thumb = Fetch("/moban/thumb/5.png").body;
    // An idle kept-alive connection does not hold the shutdown.
    const int idle = testsupport::Connect(service_->Port());
    ASSERT_GE(idle, 0);
    // The idle connection is still open here, yet SIGTERM must end the service with status 0.
    EXPECT_EQ(service_->Stop(SIGTERM), 0);
    close(idle);
    EXPECT_NE(service_->Log().find("GET /moban/thumb/5.png 200"), std::string::npos)
        << service_->Log();

    // The restart reuses the same data folder, so the earlier state is read back below.
    ASSERT_TRUE(service_->Start()) << service_->Log();
    EXPECT_NE(Fetch("/update/update.ini").body.find("ver=9.9.9.9"), std::string::npos);
    EXPECT_EQ(Fetch("/moban/thumb/5.png").body, thumb);
    EXPECT_EQ(List("/getfw.php?funType=3&searchType=1&pageNum=1&pageSize=6")["total"].number, 525);
    const std::string listed = testsupport::Run("'" + testsupport::ServiceBinary() +
                                                "' report --data '" + service_->Data() + "'");
    EXPECT_NE(listed.find("\tkeep\t"), std::string::npos) << listed;
    EXPECT_EQ(service_->Stop(SIGINT), 0);
}

TEST_F(ServiceTest, SlowClientsDoNotBlockOthers) {
    // Connections that send half a request and then nothing.
    std::vector<int> slow;
    for (int i = 0; i < 12; ++i) {
        const int fd = testsupport::Connect(service_->Port());
        ASSERT_GE(fd, 0);
        const std::string part = "GET /getfw.php?funType=3&sear";
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE in the test
        // process.
        ASSERT_EQ(send(fd, part.data(), part.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(part.size()));
        slow.push_back(fd);
    }
    const Json j = List("/getfw.php?funType=1&searchType=1&pageNum=1&pageSize=6");
    EXPECT_EQ(j["total"].number, 35);
    // The slow connections were still waiting meanwhile: nobody was made to wait for them.
    char c;
    for (int fd : slow) {
        // A non-blocking recv returning -1 means nothing has arrived and the peer is still open; 0
        // would mean the service closed the connection.
        EXPECT_EQ(recv(fd, &c, 1, MSG_DONTWAIT), -1);
        close(fd);
    }
}

TEST_F(ServiceTest, WebVersionServesThePageWithItsOwnAddresses) {
    const HttpResponse page = Fetch("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<title>catalogue</title>"), std::string::npos);
    EXPECT_NE(page.Header("content-type").find("text/html"), std::string::npos);
    EXPECT_EQ(Fetch("/css/css.css").body, "body{color:#6ed7db}");

    // url.js is built per request from the Host header, so all three entries point at that host
    // and port.
    const HttpResponse js = Get(service_->Port(), "/js/url.js", {"Host: tavrel.example:8470"});
    EXPECT_EQ(js.status, 200);
    EXPECT_NE(js.Header("content-type").find("javascript"), std::string::npos);
    EXPECT_EQ(js.body,
              "var url={\"cloud\":\"http://tavrel.example:8470/\",\"more\":\"http://"
              "tavrel.example:8470/\",\"S\":\"http://tavrel.example:8470/\"}");
    // A host header that is not a host name does not reach the script.
    const HttpResponse forged = Get(service_->Port(), "/js/url.js", {"Host: x\"};alert(1);//"});
    EXPECT_EQ(forged.body.find("alert"), std::string::npos) << forged.body;
    // A Host value that is not a host name is replaced by the loopback address and the service's
    // own port.
    EXPECT_NE(forged.body.find("http://127.0.0.1:" + std::to_string(service_->Port()) + "/"),
              std::string::npos)
        << forged.body;

    const HttpResponse forum = Fetch("/forum.php?mod=forumdisplay&fid=56");
    EXPECT_EQ(forum.status, 200);
    EXPECT_NE(forum.Header("content-type").find("text/html"), std::string::npos);
    for (const std::string missing : {"/nothing", "/getfw.phpx", "/js/none.js", "/moban/"}) {
        // Unknown paths, a near miss of getfw.php and a missing script are 404, while /moban/ with
        // no file name is 400.
        EXPECT_EQ(Fetch(missing).status, missing == "/moban/" ? 400 : 404) << missing;
    }
}

}  // namespace
