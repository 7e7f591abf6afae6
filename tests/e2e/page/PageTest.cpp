// The catalogue page in WebKitGTK against the real catalogue service: the requests each user
// action sends, the page bar, the detail panel, the token, failures. Answers the real service
// never gives (hostile texts, malformed answers) come from a small server of the test's own.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/page/AnswerServer.h"
#include "tests/e2e/page/PageView.h"
#include "tests/support/e2e/ServiceProcess.h"
#include "tests/support/TestEnv.h"

using namespace testsupport;

namespace {

// The staged page directory from the build; it is served by the service, holds the picture file
// and is walked by the stage test, whose cut of kStage.size() + 1 characters assumes the path has
// no trailing separator.
const std::string kStage = TAVREL_PAGE_STAGE_DIR;
// The token text PageView hands the page in TokenMode::Value; every expected address carries it as
// date=. The same literal appears in TokenTest's cases and in EmptyAnswerReplacesOnlyTheList, so a
// change here must be made there too.
const std::string kToken = "1765492800";

// jQuery names the callback itself; the rest of the address is the page's.
std::string Plain(const std::string& uri) {
    // Built once and reused. [^&]* runs to the next parameter or the end, so
    // "jsoncallback=jQuery1_2" becomes "jsoncallback=?", which is how Hot, Sub and Search end
    // their expected addresses.
    static const std::regex callback("jsoncallback=[^&]*");
    return std::regex_replace(uri, callback, "jsoncallback=?");
}

// Keeps the order of the addresses, so comparing two results checks the exact sequence of
// requests, not just the set.
std::vector<std::string> Plain(const std::vector<std::string>& uris) {
    std::vector<std::string> out;
    for (const auto& u : uris) {
        out.push_back(Plain(u));
    }
    return out;
}

// A function body for Run. The throw turns a missing element into an error result instead of a
// click that silently does nothing. On success the body returns nothing, which Act requires as
// "undefined". JsString quotes the selector so the quotes inside selectors like [data-sort='2']
// stay inside the literal.
std::string Click(const std::string& selector) {
    return "var e = document.querySelector(" + JsString(selector) +
           "); if (!e) throw new Error('no ' + " + JsString(selector) + "); e.click();";
}

// Clicks the element of `selector` whose text is `text`.
std::string ClickText(const std::string& selector, const std::string& text) {
    // Uses the page's own jQuery and an exact === match on the text, so "3" picks the link
    // labelled 3 and not one labelled 13; the first match is clicked.
    return "var e = $(" + JsString(selector) +
           ").filter(function () { return $(this).text() === " + JsString(text) +
           "; })[0]; if (!e) throw new Error('no ' + " + JsString(text) + "); e.click();";
}

// The page bar as "label>page", "label#" (disabled), "*" after the marked number.
const char* const kBar =
    "$('.pages a').map(function () { var a = $(this); return a.text() + (a.hasClass('disabled') "
    "? '#' : '>' + a.attr('data-page')) + (a.hasClass('on') ? '*' : ''); }).get().join(' ')";

// Eval returns a JSON value, so a string result must be compared with the JsString form of the
// expected text, while numbers and booleans are compared bare, as in "6" or "true".
std::string Quoted(const std::string& s) {
    return JsString(s);
}

// One service process is shared by every test of the suite; each test builds its own PageView
// through Open.
class ServicePage : public ::testing::Test {
protected:
    // Stops the suite at once if the build gave no service binary. The service is started with a
    // fresh data directory and the staged page.
    static void SetUpTestSuite() {
        ASSERT_NE(std::string(TAVREL_SERVICE_BIN), "") << "the service is not part of the build";
        service_ = std::make_unique<ServiceProcess>(TAVREL_SERVICE_BIN,
                                                    testsupport::MakeDir("service-data"), kStage);
        ASSERT_TRUE(service_->Running());
    }
    // Releases the shared service after the last test of the suite.
    static void TearDownTestSuite() { service_.reset(); }

    // Must be called first in each test. The order matters: load the page, see its first catalogue
    // request, then wait until rendered items (those with data-index) exist. Only after that do
    // request counts and markup hold a known state.
    void Open(TokenMode mode = TokenMode::Value) {
        PageOptions o;
        o.stageDir = kStage;
        o.serviceBase = service_->Base();
        o.token = mode;
        o.tokenValue = kToken;
        page_ = std::make_unique<PageView>(o);
        ASSERT_TRUE(page_->Load());
        ASSERT_TRUE(page_->WaitForCatalogue(1));
        ASSERT_TRUE(page_->WaitFor("$('.list li[data-index]').length > 0"));
    }

    // Runs a user action that sends one request and waits until its list is on show.
    void Act(const std::string& script) {
        // Click and ClickText bodies return nothing, so any other result, such as an error from
        // their throw, fails here before anything is waited for.
        Act([&] { ASSERT_EQ(page_->Run(script), "undefined"); }, script);
    }
    // The request count is taken before the action, so the wait below looks for exactly one new
    // catalogue request.
    void Act(const std::function<void()>& action, const std::string& what) {
        const size_t before = page_->CatalogueRequests().size();
        // Marks every current item as stale. Without the mark, the wait on the list would pass at
        // once on the old items, before the new answer is drawn.
        ASSERT_EQ(page_->Run("$('.list li').attr('data-stale', '1');"), "undefined");
        action();
        ASSERT_TRUE(page_->WaitForCatalogue(before + 1)) << what;
        // Passes only once the stale items are gone and new ones are in, i.e. the answer to the
        // new request has replaced the list.
        ASSERT_TRUE(page_->WaitFor("$('.list li').length > 0 && !$('.list li[data-stale]').length"))
            << what;
    }
    // Runs a user action that sends nothing (the final sequence of requests proves it).
    void Quiet(const std::string& script) { ASSERT_EQ(page_->Run(script), "undefined"); }

    // The hot-picks address the page must send, built from the type (tab) and page number.
    // Parameter order matters because comparisons are exact string equality. For example, Hot(2,
    // 1) gives base + "getfwhot.php?searchType=2&pageNum=1&pageSize=6&date=" + kToken +
    // "&jsoncallback=?".
    std::string Hot(int type, int page) const {
        return service_->Base() + "getfwhot.php?searchType=" + std::to_string(type) +
               "&pageNum=" + std::to_string(page) + "&pageSize=6&date=" + kToken +
               "&jsoncallback=?";
    }
    // A subcategory list address: funType is the subcategory id and searchType the sort tab, e.g.
    // Sub(12, 2, 3) for page 3 of subcategory 12 sorted by the second tab.
    std::string Sub(int id, int sort, int page) const {
        return service_->Base() + "getfw.php?funType=" + std::to_string(id) +
               "&searchType=" + std::to_string(sort) + "&pageNum=" + std::to_string(page) +
               "&pageSize=6&date=" + kToken + "&jsoncallback=?";
    }
    // Search addresses always carry funType=0. The caller passes the keyword already
    // percent-encoded, and it sits between pageSize and date.
    std::string Search(const std::string& encoded, int sort, int page) const {
        return service_->Base() + "getfw.php?funType=0&searchType=" + std::to_string(sort) +
               "&pageNum=" + std::to_string(page) + "&pageSize=6&keyword=" + encoded +
               "&date=" + kToken + "&jsoncallback=?";
    }

    // Static so the process lives across tests; page_ is replaced by every Open.
    static std::unique_ptr<ServiceProcess> service_;
    std::unique_ptr<PageView> page_;
};

// The one definition of the static member, empty until SetUpTestSuite runs.
std::unique_ptr<ServiceProcess> ServicePage::service_;

// The start state: one hot-picks request for the first tab, a full page of six items with the
// first marked, and the first tab's subcategory row visible.
TEST_F(ServicePage, StartShowsHotPicksOfTheFirstTab) {
    Open();
    EXPECT_EQ(Plain(page_->CatalogueRequests()), std::vector<std::string>{Hot(1, 1)});
    EXPECT_EQ(page_->Eval("$('.list li').length"), "6");
    EXPECT_EQ(page_->Eval("$('.list li').index($('.list li.on'))"), "0");
    EXPECT_EQ(page_->Eval("$('.tabs li.on a').text()"), Quoted("办公范文"));
    EXPECT_EQ(page_->Eval("$('.sub:visible').attr('data-type')"), Quoted("1"));
    // The cloud link points at the service base itself; the more link's address is fixed by the
    // page.
    EXPECT_EQ(page_->Eval("$('a.cloud').attr('href') + ' ' + $('a.more').attr('href')"),
              Quoted(service_->Base() + " http://127.0.0.1:9/more/"));
    // The search field starts empty.
    EXPECT_EQ(page_->Eval("$('#keyword').val()"), Quoted(""));
    // Placeholder and maxlength are concatenated, so the expected text is the placeholder label
    // followed by "14", the field's maximum length.
    EXPECT_EQ(page_->Eval("$('#keyword').attr('placeholder') + $('#keyword').attr('maxlength')"),
              Quoted("搜索14"));
    // One token per request.
    EXPECT_EQ(page_->Eval("window.external.calls"), "1");
    // Each item: thumbnail and download link below the picture base, icon, count.
    EXPECT_EQ(page_->Eval("$('.list li').first().find('.thumb img').attr('src').indexOf(url.S + "
                          "'moban/')"),
              "0");
    // indexOf(...) === 0 means the address begins with the picture base url.S plus "moban/".
    EXPECT_EQ(page_->Eval("$('.list li').first().find('a.dl').attr('href').indexOf(url.S + "
                          "'moban/')"),
              "0");
    // The download link's text is the download count and must be all digits.
    EXPECT_EQ(page_->Eval("/^\\d+$/.test($('.list li').first().find('a.dl').text())"), "true");
    // The icon inside the download link comes from the staged images.
    EXPECT_EQ(page_->Eval("$('.list li').first().find('a.dl img').attr('src')"),
              Quoted("images/ico-1.png"));

    // A screenshot for people, once the thumbnails are in.
    const std::string shots = TAVREL_E2E_OUT;
    // Creates the output directory and its parents; an existing directory is fine. Its result is
    // not checked, but Snapshot's is.
    g_mkdir_with_parents(shots.c_str(), 0755);
    // Waits until every image reports complete, so the screenshot shows loaded thumbnails rather
    // than empty frames.
    EXPECT_TRUE(
        page_->WaitFor("$('.list img').filter(function () { return !this.complete; "
                       "}).length === 0"));
    EXPECT_TRUE(page_->Snapshot(shots + "/page-list.png"));
}

// Every user action in one session, and the exact sequence of requests it sent.
TEST_F(ServicePage, EachActionSendsItsRequest) {
    // Every test starts from Open.
    Open();
    // Open has already sent Hot(1, 1), so the expected sequence starts with it.
    std::vector<std::string> expected{Hot(1, 1)};

    // Sort tabs before a subcategory list: marking only.
    Quiet(Click(".sort a[data-sort='2']"));
    // Only the mark moves; Quiet waits for nothing, and the comparison of the whole sequence at
    // the end would catch a stray request.
    EXPECT_EQ(page_->Eval("$('.sort a.on').text()"), Quoted("按鲜度"));

    // A tab sends its hot picks at page 1 and shows only that tab's subcategory row ("1:2" is one
    // visible row of type 2).
    Act(Click(".tabs a[data-type='2']"));
    expected.push_back(Hot(2, 1));
    EXPECT_EQ(page_->Eval("$('.tabs li.on a').text()"), Quoted("报告总结"));
    EXPECT_EQ(page_->Eval("$('.sub:visible').length + ':' + $('.sub:visible').attr('data-type')"),
              Quoted("1:2"));

    // The hot button repeats the current tab's hot picks, so the same address is expected again.
    Act(Click(".nav .hot"));
    expected.push_back(Hot(2, 1));

    // A subcategory starts at sort 1 even though the second sort tab was marked before, as the
    // check of the marked tab below confirms.
    Act(Click(".sub a[data-id='12']"));
    expected.push_back(Sub(12, 1, 1));
    EXPECT_EQ(page_->Eval("$('.sub a.on').attr('data-id') + $('.sort a.on').text()"),
              Quoted("12按热度"));

    // On a subcategory list, a sort tab resends it at page 1 with the new sort; clicking the
    // already marked tab sends nothing.
    Act(Click(".sort a[data-sort='2']"));
    expected.push_back(Sub(12, 2, 1));
    Quiet(Click(".sort a[data-sort='2']"));  // already marked

    // Page links repeat the list's request (its sort included) with their page.
    Act(ClickText(".pages a", "3"));
    // Page links keep the list's subcategory and sort and change only pageNum.
    expected.push_back(Sub(12, 2, 3));
    Act(ClickText(".pages a", "下一页"));
    expected.push_back(Sub(12, 2, 4));
    Act(ClickText(".pages a", "尾页"));
    // 290 matches at 6 per page need 49 pages: 48 full pages hold 288, and the 49th holds the last
    // 2.
    expected.push_back(Sub(12, 2, 49));      // 290 matches
    // On the last page the next and last links are disabled, so neither may add a request.
    Quiet(ClickText(".pages a", "下一页"));  // disabled on the last page
    Quiet(ClickText(".pages a", "尾页"));
    Act(ClickText(".pages a", "上一页"));
    // From page 49 the previous link asks for 48.
    expected.push_back(Sub(12, 2, 48));
    Act(ClickText(".pages a", "首页"));
    // The first link asks for page 1 and keeps sort 2.
    expected.push_back(Sub(12, 2, 1));
    // On page 1 the first and previous links are disabled.
    Quiet(ClickText(".pages a", "首页"));  // disabled on the first page
    Quiet(ClickText(".pages a", "上一页"));

    // Search button with an empty field: focus, no request.
    Quiet(Click(".search .go"));
    // The search button with an empty field only moves the focus there.
    EXPECT_EQ(page_->Eval("document.activeElement.id"), Quoted("keyword"));
    // Enter in the still empty field must not send a request either.
    page_->PressEnter();  // Enter in the empty field: nothing

    // Typing goes to the focused field. The wait is needed because the keystrokes arrive
    // asynchronously.
    page_->Type("信纸");
    ASSERT_TRUE(page_->WaitFor("$('#keyword').val() === '信纸'"));
    Act(Click(".search .go"));
    // The keyword arrives as UTF-8 percent escapes, three per character, and a new search starts
    // at sort 1 and page 1.
    expected.push_back(Search("%E4%BF%A1%E7%BA%B8", 1, 1));
    // On a search list, a sort tab repeats the search with the new sort.
    Act(Click(".sort a[data-sort='2']"));
    expected.push_back(Search("%E4%BF%A1%E7%BA%B8", 2, 1));

    // Enter searches; the keyword is encoded, so "R&D" is not cut at the "&".
    page_->Run("$('#keyword').val('').focus();");
    page_->Type("R&D x");
    ASSERT_TRUE(page_->WaitFor("$('#keyword').val() === 'R&D x'"));
    Act([this] { page_->PressEnter(); }, "Enter");
    // "&" is sent as %26 and the space as %20, so the service receives the whole keyword. A new
    // search also resets the sort mark to the first tab, as checked next.
    expected.push_back(Search("R%26D%20x", 1, 1));
    EXPECT_EQ(page_->Eval("$('.sort a.on').text()"), Quoted("按热度"));

    // After a hot-picks list the sort tabs send nothing again.
    Act(Click(".tabs a[data-type='1']"));
    // Back on a hot-picks list, the sort tab that follows is quiet again.
    expected.push_back(Hot(1, 1));
    Quiet(Click(".sort a[data-sort='2']"));
    Act(Click(".tabs a[data-type='4']"));
    // Another tab still sends its hot picks.
    expected.push_back(Hot(4, 1));

    // The whole session's requests, in order; any extra request from a Quiet step shows up here.
    EXPECT_EQ(Plain(page_->CatalogueRequests()), expected);
    // The page asks for the token once per catalogue request, so the call count equals the number
    // of requests.
    EXPECT_EQ(page_->Eval("window.external.calls"), std::to_string(expected.size()));
}

// Seventeen characters are typed (ten CJK and seven Latin); only the first fourteen stay, i.e. the
// ten CJK characters plus "abcd".
TEST_F(ServicePage, SearchFieldTakesFourteenCharacters) {
    Open();
    page_->Run("$('#keyword').focus();");
    page_->Type("一二三四五六七八九十abcdefg");
    ASSERT_TRUE(page_->WaitFor("$('#keyword').val().length === 14"));
    EXPECT_EQ(page_->Eval("$('#keyword').val()"), Quoted("一二三四五六七八九十abcd"));
}

// The page bar's rules, for totals the real service has and for given totals.
TEST_F(ServicePage, PageBar) {
    // First the bar is checked as drawn from real answers, then for totals given directly.
    Open();
    // 传真 has 20 templates: page 4 of 4.
    Act(Click(".sub a[data-id='4']"));
    Act(ClickText(".pages a", "尾页"));
    EXPECT_EQ(page_->Eval(kBar), Quoted("首页>1 上一页>3 2>2 3>3 4>4* 下一页# 尾页#"));
    EXPECT_EQ(page_->Eval("$('.list li').length"), "2");

    // The bar expected for a marked page out of a page count. In these cases the numbers run from
    // two below the marked page (at least 1) to five past that start, cut at the last page. For
    // example, 7 of 9 shows 5..9 and 2 of 34 shows 1..6.
    struct Case {
        int page, pages;
        const char* bar;
    } cases[] = {
        {1, 2, "首页# 上一页# 1>1* 2>2 下一页>2 尾页>2"},                      // 10 matches
        {2, 34, "首页>1 上一页>1 1>1 2>2* 3>3 4>4 5>5 6>6 下一页>3 尾页>34"},  // 200 matches
        {4, 5, "首页>1 上一页>3 2>2 3>3 4>4* 5>5 下一页>5 尾页>5"},            // 30 matches
        {4, 4, "首页>1 上一页>3 2>2 3>3 4>4* 下一页# 尾页#"},                  // 20 matches
        {1, 1, "首页# 上一页# 1>1* 下一页# 尾页#"},
        {3, 9, "首页>1 上一页>2 1>1 2>2 3>3* 4>4 5>5 6>6 下一页>4 尾页>9"},
        {7, 9, "首页>1 上一页>6 5>5 6>6 7>7* 8>8 9>9 下一页>8 尾页>9"},
    };
    for (const Case& c : cases) {
        // Calls the page's showPages directly, so the bar is redrawn without any request.
        page_->Run("appQelvor.showPages(" + std::to_string(c.page) + ", " +
                   std::to_string(c.pages) + ");");
        EXPECT_EQ(page_->Eval(kBar), Quoted(c.bar)) << c.page << " of " << c.pages;
    }
}

// Opens an entry's detail panel and walks it with the arrows, checking that none of this sends a
// request.
TEST_F(ServicePage, DetailPanelWithArrows) {
    Open();
    // 传真, last page: two entries.
    Act(Click(".sub a[data-id='4']"));
    Act(ClickText(".pages a", "尾页"));
    // Opening the panel sends no request, hence Quiet.
    Quiet(Click(".list li[data-index='1'] .thumb"));
    ASSERT_TRUE(page_->WaitFor("$('.detail:visible h2').length"));
    // Both helpers return JSON texts from Eval, so the heading and a list member compare in the
    // same quoted form.
    auto shown = [this] { return page_->Eval("$('.detail h2').text()"); };
    auto entry = [this](int i, const std::string& member) {
        return page_->Eval("appQelvor.list[" + std::to_string(i) + "]." + member);
    };
    // The panel shows the entry that was clicked, and the list marks it.
    EXPECT_EQ(shown(), entry(1, "vaName"));
    EXPECT_EQ(page_->Eval("$('.list li.on').attr('data-index')"), Quoted("1"));
    EXPECT_EQ(page_->Eval("$('.detail h2').css('font-size')"), Quoted("18px"));
    // The big picture and the download link are the entry's paths below url.S plus "moban/".
    EXPECT_EQ(page_->Eval("$('.detail img.big').attr('src') === url.S + 'moban/' + "
                          "appQelvor.list[1].vaDetailPicPath"),
              "true");
    EXPECT_EQ(page_->Eval("$('.detail .foot a.down').attr('href') === url.S + 'moban/' + "
                          "appQelvor.list[1].vaSrcWpsdlPath"),
              "true");
    // innerText renders the line break, so the expected text is built in the page with a "\n"
    // between the author line and the format line.
    EXPECT_EQ(page_->Eval("$('.detail .foot p').prop('innerText')"),
              page_->Eval("'作者：' + appQelvor.list[1].vaAuthor + '    下载：' + "
                          "appQelvor.list[1].nDownloadCount + '次\\n支持格式：WPP, Power Point'"));

    // The next arrow on the last entry does nothing; the previous one moves back, and stops
    // at the first.
    Quiet(Click(".detail .next"));
    // The next arrow on the last entry leaves the panel on it.
    EXPECT_EQ(shown(), entry(1, "vaName"));
    // The previous arrow moves back to entry 0; the marked list item follows.
    Quiet(Click(".detail .prev"));
    ASSERT_TRUE(page_->WaitFor("$('.detail h2').text() === appQelvor.list[0].vaName"));
    EXPECT_EQ(page_->Eval("$('.list li.on').attr('data-index')"), Quoted("0"));
    // At the first entry the previous arrow leaves the panel open and on entry 0.
    Quiet(Click(".detail .prev"));
    EXPECT_EQ(page_->Eval("$('.detail:visible').length + ':' + $('.detail h2').text()"),
              page_->Eval("'1:' + appQelvor.list[0].vaName"));
    // Moving forward again works from entry 0.
    Quiet(Click(".detail .next"));
    ASSERT_TRUE(page_->WaitFor("$('.detail h2').text() === appQelvor.list[1].vaName"));

    const std::string shots = TAVREL_E2E_OUT;
    g_mkdir_with_parents(shots.c_str(), 0755);
    EXPECT_TRUE(page_->Snapshot(shots + "/page-detail.png"));

    // Closing hides the panel.
    Quiet(Click(".detail .close"));
    EXPECT_EQ(page_->Eval("$('.detail:visible').length"), "0");
    // Only Open's request and the two list requests were sent; the panel and its arrows added
    // none.
    EXPECT_EQ(Plain(page_->CatalogueRequests()),
              (std::vector<std::string>{Hot(1, 1), Sub(4, 1, 1), Sub(4, 1, 4)}));
}

// A search with no matches shows a message in place of the list.
TEST_F(ServicePage, SearchWithoutMatchesShowsTheMessage) {
    Open();
    // The bar is saved before searching so it can be shown unchanged afterwards.
    const std::string bar = page_->Eval(kBar);
    page_->Run("$('#keyword').focus();");
    page_->Type("qqzzxxnothing");
    ASSERT_TRUE(page_->WaitFor("$('#keyword').val() === 'qqzzxxnothing'"));
    page_->PressEnter();
    // Request 2 is the search, after Open's first.
    ASSERT_TRUE(page_->WaitForCatalogue(2));
    ASSERT_TRUE(page_->WaitFor("$('.list .empty').length"));
    EXPECT_EQ(page_->Eval("$('.list').text()"), Quoted("没有找到相应的模板 :("));
    // The message is red and centred.
    EXPECT_EQ(
        page_->Eval("$('.list .empty').css('color') + ' ' + $('.list .empty').css('text-align')"),
        Quoted("rgb(224, 47, 47) center"));
    // The page bar is still the hot picks' one.
    EXPECT_EQ(page_->Eval(kBar), bar);
}

// A token mode and the exact date text it must produce in the address.
struct TokenCase {
    TokenMode mode;
    const char* date;
};

// Reuses the shared service and Open, with the mode taken from the parameter.
class TokenTest : public ServicePage, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(TokenTest, DateIsTheProgramsAnswerOrEmpty) {
    Open(GetParam().mode);
    const auto sent = page_->CatalogueRequests();
    ASSERT_EQ(sent.size(), 1u);
    // The date is checked together with its neighbours, so an empty expected date matches only
    // "&date=&jsoncallback=" with nothing in between.
    EXPECT_NE(sent[0].find(std::string("&date=") + GetParam().date + "&jsoncallback="),
              std::string::npos)
        << sent[0];
    // Whatever the token mode, the list still arrives.
    EXPECT_EQ(page_->Eval("$('.list li').length"), "6");
}

// Only Value yields the token; a throwing or absent token source yields an empty date.
INSTANTIATE_TEST_SUITE_P(Modes, TokenTest,
                         ::testing::Values(TokenCase{TokenMode::Value, "1765492800"},
                                           TokenCase{TokenMode::Throws, ""},
                                           TokenCase{TokenMode::Absent, ""}));

// A request that fails at the network level leaves the list on show.
TEST(ServiceGone, FailedRequestLeavesTheList) {
    // This test starts its own service because it stops it, which would break the shared one.
    ASSERT_NE(std::string(TAVREL_SERVICE_BIN), "");
    ServiceProcess service(TAVREL_SERVICE_BIN, testsupport::MakeDir("gone-data"), kStage);
    ASSERT_TRUE(service.Running());
    PageOptions o;
    o.stageDir = kStage;
    o.serviceBase = service.Base();
    PageView page(o);
    ASSERT_TRUE(page.Load());
    ASSERT_TRUE(page.WaitFor("$('.list li[data-index]').length === 6"));
    // Markup of the list and the bar, to compare after the failed request.
    const std::string before = page.Eval("$('.list').html() + $('.pages').html()");
    service.Stop();
    page.Run(Click(".tabs a[data-type='3']"));
    // The failed request still counts as the second catalogue request.
    ASSERT_TRUE(page.WaitForCatalogue(2));
    // Starts as Pending, so if no matching request was recorded the check below fails.
    Request::State last = Request::Pending;
    for (const Request& r : page.Requests()) {
        if (r.uri.find("getfwhot.php?searchType=3") != std::string::npos) {
            last = r.state;
        }
    }
    // The last request for the third tab must have failed at the network level.
    EXPECT_EQ(last, Request::Failed);
    page.Eval("0");
    // The list and the bar are untouched by the failure.
    EXPECT_EQ(page.Eval("$('.list').html() + $('.pages').html()"), before);
    // The page bar still repeats the shown list.
    EXPECT_EQ(page.Eval("$('.pages a.on').text()"), Quoted("1"));
}

// Answers the real service never gives.
class CraftedAnswers : public ::testing::Test {
protected:
    // Every request gets 36 matches with entries 1..6. The default options still put
    // date=1765492800 in the addresses, as EmptyAnswerReplacesOnlyTheList expects.
    void SetUp() override {
        server_ = std::make_unique<AnswerServer>(
            [](const std::string&, const std::map<std::string, std::string>&) {
                return MakeAnswer(36, SampleEntries(1, 6));
            },
            kStage + "/images/temp_1.png");
        PageOptions o;
        o.stageDir = kStage;
        o.serviceBase = server_->Base();
        page_ = std::make_unique<PageView>(o);
        ASSERT_TRUE(page_->Load());
        ASSERT_TRUE(page_->WaitFor("$('.list li[data-index]').length === 6"));
    }

    // Answers the next request with `answer` and clicks a tab.
    void Next(const std::string& answer) {
        // The answer is captured by value because the server calls the function after Next
        // returns. The tab click that follows makes the next request.
        server_->SetAnswer([answer](const std::string&, const std::map<std::string, std::string>&) {
            return answer;
        });
        const size_t before = page_->CatalogueRequests().size();
        page_->Run(Click(".tabs a[data-type='2']"));
        // Waits only for the request; callers wait for whatever they expect to be drawn.
        ASSERT_TRUE(page_->WaitForCatalogue(before + 1));
    }

    std::unique_ptr<AnswerServer> server_;
    std::unique_ptr<PageView> page_;
};

TEST_F(CraftedAnswers, ServiceTextsAreShownAsText) {
    // Texts holding markup and quotes: if any of them were parsed as HTML, an element would appear
    // or a handler would set window.pwned.
    const std::string name = "<img src=x onerror=\"window.pwned=1\">";
    const std::string author = "<b>A</b>&amp;";
    const std::string path = "x.png\" onerror=\"window.pwned=2";
    // Fields in order: name, author, count, thumbnail, detail picture, download file. MakeAnswer
    // writes the count as it stands, so the escaped quotes make it a JSON string holding <i>7</i>.
    Entry e{name, author, "\"<i>7</i>\"", path, path, "f.wpt\" onclick=\"window.pwned=3"};
    Next(MakeAnswer(1, {e}));
    ASSERT_TRUE(page_->WaitFor("$('.list li[data-index]').length === 1"));
    EXPECT_EQ(page_->Eval("$('.list .name').text()"), Quoted(name));
    EXPECT_EQ(page_->Eval("$('.list .dl').text()"), Quoted("<i>7</i>"));
    // A numeric sum: two images plus zero i or b elements. Parsed markup would raise it.
    EXPECT_EQ(page_->Eval("$('.list img').length + $('.list i, .list b').length"),
              "2");  // the thumbnail and the download icon, nothing else
    // The hostile path is used as the address unchanged, quote included, without opening a new
    // attribute.
    EXPECT_EQ(
        page_->Eval("$('.list .thumb img').attr('src') === url.S + 'moban/' + " + Quoted(path)),
        "true");
    // Three attributes means the download file's quote added no onclick.
    EXPECT_EQ(page_->Eval("$('.list .dl')[0].attributes.length"), "3");  // class, href, title

    page_->Run(Click(".list li .thumb"));
    ASSERT_TRUE(page_->WaitFor("$('.detail h2').length"));
    EXPECT_EQ(page_->Eval("$('.detail h2').text()"), Quoted(name));
    // The meta line shows the author and count as literal text.
    EXPECT_EQ(page_->Eval("$('.detail .meta').text()"),
              Quoted("作者：" + author + "    下载：<i>7</i>次"));
    EXPECT_EQ(page_->Eval("$('.detail b, .detail i').length"), "0");
    // No handler ran.
    EXPECT_EQ(page_->Eval("typeof window.pwned"), Quoted("undefined"));
}

TEST_F(CraftedAnswers, MalformedAnswersChangeNothing) {
    const std::string before = page_->Eval("$('.list').html() + $('.pages').html()");
    // In order: a script with a syntax error, an array, a string, no Results, Results that is not
    // an array, and a total that is not a number.
    for (const std::string& answer :
         {std::string("raw:this is not a script ("), std::string("[]"), std::string("\"text\""),
          std::string("{\"total\":6}"), std::string("{\"total\":6,\"Results\":\"x\"}"),
          std::string("{\"total\":\"many\",\"Results\":[{\"vaName\":\"a\"}]}")}) {
        Next(answer);
        page_->Eval("0");
        // Each malformed answer leaves the list and the bar exactly as they were.
        EXPECT_EQ(page_->Eval("$('.list').html() + $('.pages').html()"), before) << answer;
    }
    // An answer after those is shown as usual.
    Next(MakeAnswer(8, SampleEntries(20, 6)));
    // SampleEntries names end with their number, so " 20" in the first name shows that the new
    // list is drawn; 8 matches give the two-page bar.
    ASSERT_TRUE(page_->WaitFor("$('.list .name').first().text().indexOf(' 20') > 0"));
    EXPECT_EQ(page_->Eval(kBar), Quoted("首页# 上一页# 1>1* 2>2 下一页>2 尾页>2"));
}

// An empty answer replaces the list area only: the page bar, and the request that its links
// and the sort tabs repeat, stay those of the list before.
TEST_F(CraftedAnswers, EmptyAnswerReplacesOnlyTheList) {
    // The subcategory click goes to the crafted server, which still answers with 36 matches.
    const size_t before = page_->CatalogueRequests().size();
    page_->Run(Click(".sub a[data-id='12']"));
    ASSERT_TRUE(page_->WaitForCatalogue(before + 1));
    ASSERT_TRUE(page_->WaitFor("$('.sub a.on').attr('data-id') === '12'"));
    // An empty answer follows the subcategory list.
    Next(MakeAnswer(0, {}));
    ASSERT_TRUE(page_->WaitFor("$('.list .empty').length"));
    EXPECT_EQ(page_->Eval("$('.list').text()"), Quoted("没有找到相应的模板 :("));
    EXPECT_EQ(page_->Eval("$('.list li[data-index]').length"), "0");
    // The bar stays the subcategory list's: 36 matches give 6 pages.
    EXPECT_EQ(page_->Eval(kBar), Quoted("首页# 上一页# 1>1* 2>2 3>3 4>4 5>5 6>6 下一页>2 尾页>6"));

    // The page links and the sort tabs repeat the subcategory's request, not the empty one.
    server_->SetAnswer([](const std::string&, const std::map<std::string, std::string>&) {
        return MakeAnswer(36, SampleEntries(40, 6));
    });
    const size_t sent = page_->CatalogueRequests().size();
    // Page 3 repeats the subcategory request, not the empty tab request.
    page_->Run(ClickText(".pages a", "3"));
    ASSERT_TRUE(page_->WaitForCatalogue(sent + 1));
    // The sort tab also repeats the subcategory, at page 1.
    page_->Run(Click(".sort a[data-sort='2']"));
    ASSERT_TRUE(page_->WaitForCatalogue(sent + 2));
    const auto requests = page_->CatalogueRequests();
    const std::string date = "&date=1765492800&jsoncallback=?";
    EXPECT_EQ(Plain(requests[sent]),
              server_->Base() + "getfw.php?funType=12&searchType=1&pageNum=3&pageSize=6" + date);
    EXPECT_EQ(Plain(requests[sent + 1]),
              server_->Base() + "getfw.php?funType=12&searchType=2&pageNum=1&pageSize=6" + date);
}

// A list that arrives while the detail panel is open, empty or not, leaves the panel open.
TEST_F(CraftedAnswers, AnAnswerLeavesTheDetailPanelOpen) {
    // The third entry's panel, index 2.
    page_->Run(Click(".list li[data-index='2'] .thumb"));
    ASSERT_TRUE(page_->WaitFor("$('.detail:visible h2').length === 1"));
    const std::string shown = page_->Eval("$('.detail h2').text()");
    // A new list with entries 20..25 arrives while the panel is open.
    Next(MakeAnswer(8, SampleEntries(20, 6)));
    ASSERT_TRUE(page_->WaitFor("$('.list .name').first().text().indexOf(' 20') > 0"));
    EXPECT_EQ(page_->Eval("$('.detail:visible').length"), "1");
    EXPECT_EQ(page_->Eval("$('.detail h2').text()"), shown);
    // An empty answer arrives while the panel is open.
    Next(MakeAnswer(0, {}));
    ASSERT_TRUE(page_->WaitFor("$('.list .empty').length"));
    EXPECT_EQ(page_->Eval("$('.detail:visible').length"), "1");
    EXPECT_EQ(page_->Eval("$('.detail h2').text()"), shown);
    // Its arrows walk the entries of the last list shown.
    page_->Run(Click(".detail .next"));
    // The arrows still walk the 20..25 list: from index 2 the next one goes to index 3, whose name
    // ends with " 23".
    ASSERT_TRUE(page_->WaitFor("$('.detail h2').text() === appQelvor.list[3].vaName"));
    EXPECT_NE(page_->Eval("appQelvor.list[3].vaName").find(" 23"), std::string::npos);
}

TEST_F(CraftedAnswers, OnlyTheNewestRequestIsShown) {
    // Hot picks of the second tab answer late; the third tab's answer, asked for later,
    // stays on show when the late one arrives.
    server_->SetAnswer([](const std::string&, const std::map<std::string, std::string>& q) {
        // Only the second tab's request is delayed, by 1.5 s; its entries start at 200 and all
        // others at 300.
        const bool late = q.at("searchType") == "2";
        if (late) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        return MakeAnswer(6, SampleEntries(late ? 200 : 300, 6));
    });
    // Both clicks are sent back to back, so the second tab's answer arrives after the third tab's.
    page_->Run(Click(".tabs a[data-type='2']"));
    page_->Run(Click(".tabs a[data-type='3']"));
    ASSERT_TRUE(page_->WaitForCatalogue(3));
    // The third tab's list is drawn first.
    ASSERT_TRUE(page_->WaitFor("$('.list .name').first().text().indexOf(' 300') > 0"));
    // The late answer has run once jQuery has taken its script element away again.
    ASSERT_TRUE(page_->WaitForCatalogue(2));
    // The script element for the second tab's request is gone only after that answer has run.
    ASSERT_TRUE(page_->WaitFor("$('script[src*=\"searchType=2&\"]').length === 0"));
    // The late answer did not replace the newer list.
    EXPECT_NE(page_->Eval("$('.list .name').first().text()").find(" 300"), std::string::npos);
}

// The staged page holds exactly the archive's entries, with jQuery 3 under the page's name.
TEST(Stage, HoldsTheArchiveEntries) {
    // Relative paths, with a "/" appended to directories, sorted so that walk order does not
    // matter.
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(kStage)) {
        // Cuts kStage and its separator from the front of each path.
        std::string rel = e.path().string().substr(kStage.size() + 1);
        found.push_back(e.is_directory() ? rel + "/" : rel);
    }
    std::sort(found.begin(), found.end());
    const std::vector<std::string> expected{"css/",
                                            "css/css.css",
                                            "images/",
                                            "images/bg-1.png",
                                            "images/bg-2.png",
                                            "images/bg-3.png",
                                            "images/bg-6.png",
                                            "images/bg-7.png",
                                            "images/ico-1.png",
                                            "images/ico-2.png",
                                            "images/ico-3.png",
                                            "images/ico-4.png",
                                            "images/loading.gif",
                                            "images/logo.png",
                                            "images/temp_1.png",
                                            "images/temp_2.png",
                                            "js/",
                                            "js/Qelvor.js",
                                            "js/Qelvor.min.js",
                                            "js/jquery-1.4.2.min.js",
                                            "js/png.js",
                                            "tavrel.html"};
    EXPECT_EQ(found, expected);

    // The file named after 1.4.2 must carry a version 3 banner within its first 200 bytes; min
    // keeps the cut inside shorter files.
    const auto jquery = testsupport::ReadBytes(kStage + "/js/jquery-1.4.2.min.js");
    const std::string head(jquery.begin(), jquery.begin() + std::min<size_t>(200, jquery.size()));
    EXPECT_NE(head.find("jQuery v3."), std::string::npos) << head;
    const auto min = testsupport::ReadBytes(kStage + "/js/Qelvor.min.js");
    const auto full = testsupport::ReadBytes(kStage + "/js/Qelvor.js");
    // The minified script must be under three quarters of the full one. The division is integer,
    // e.g. a full size of 1000 bytes gives a limit of 750.
    EXPECT_LT(min.size(), full.size() * 3 / 4);
    // The minified script still defines the page's object.
    EXPECT_NE(std::string(min.begin(), min.end()).find("appQelvor"), std::string::npos);
}

}  // namespace
