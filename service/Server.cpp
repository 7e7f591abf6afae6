/*
 * Routes each GET or HEAD request by path to an answer. The answers are catalogue lists as JSON or
 * JSONP, sample files under the moban folder (drawn on first request and cached on disk), files of
 * the update folder, usage reports written to the store, a generated url.js, a fixed help page,
 * and otherwise static files of the page folder. Every file path taken from a request goes through
 * Resolve, which keeps it inside its folder. The constructor prepares the data folder, opens the
 * Store and loads its templates into a Catalogue before the HTTP server can call Handle. Quick
 * tells that server which requests are answered from memory.
 */
#include "service/Server.h"

#include "service/Artwork.h"
#include "service/Docx.h"
#include "service/Text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <unordered_map>

namespace fs = std::filesystem;

namespace service {

namespace {

// Page numbers and sizes from the query are clamped into [1, kMaxPageNum] and [1, kMaxPageSize],
// and a missing or non-positive pageSize becomes kDefaultPageSize. Keywords longer than
// kMaxKeyword bytes after trimming are refused, while report fields are cut to kMaxReportField
// bytes.
constexpr std::int64_t kDefaultPageSize = 6;
constexpr std::int64_t kMaxPageSize = 50;
constexpr std::int64_t kMaxPageNum = 1000000;
constexpr std::size_t kMaxKeyword = 256;
constexpr std::size_t kMaxReportField = 256;

// Shared by .js files and JSONP answers so both carry the same type.
const char kJavaScript[] = "application/javascript; charset=utf-8";

// Current time in UTC as ISO 8601 text ending in Z. gmtime_r is the reentrant form, which matters
// because Statistic can run on several workers at once.
std::string UtcNow() {
    const std::time_t secs = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Replaces status and body with a one-line plain-text error. Callers return right after it, so no
// later header is added.
void Fail(Response& res, int status, const char* text) {
    res.status = status;
    res.body = std::string(text) + "\n";
    res.SetHeader("Content-Type", "text/plain; charset=utf-8");
}

// The path below `root` named by a request's relative path, or nothing when the
// path could leave the folder ("..", ".", empty segments, backslashes, NULs, or
// links that point outside).
std::optional<fs::path> Resolve(const fs::path& root, const std::string& relative) {
    // Paths longer than 1024 bytes are refused before splitting.
    if (relative.empty() || relative.size() > 1024) {
        return std::nullopt;
    }
    fs::path out = root;
    std::size_t start = 0;
    // The <= bound makes the text after the last slash a segment too. For example, "img/a.png"
    // appends "img" then "a.png", while "img/" ends in an empty segment and is refused, as is a
    // leading or doubled slash.
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        const std::string segment = relative.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == ".." ||
            segment.find_first_of(std::string("\\\0", 2)) != std::string::npos) {
            return std::nullopt;
        }
        out /= segment;
        start = end + 1;
    }
    // Only a path that exists is canonicalised, which follows links, and the canonical root must
    // then be a leading run of its components. For example, root /srv/data and a link resolving to
    // /srv/other fail because the third component differs. A missing path is returned unchanged
    // for the caller to test or create.
    std::error_code ec;
    if (fs::exists(out, ec)) {
        const fs::path real = fs::canonical(out, ec);
        const fs::path realRoot = fs::canonical(root, ec);
        if (ec) {
            return std::nullopt;
        }
        auto [rootEnd, realIt] =
            std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end());
        if (rootEnd != realRoot.end()) {
            return std::nullopt;
        }
    }
    return out;
}

// The error_code form yields false instead of throwing when the path is missing or cannot be
// inspected.
bool IsRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Reads the whole file as raw bytes; false when it cannot be opened or a read goes bad.
bool ReadFile(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Chooses the type by the lowercased extension, so "A.PNG" and "a.png" both get image/png.
// Anything unlisted, including a name with no extension, gets application/octet-stream.
const char* ContentType(const fs::path& p) {
    static const std::unordered_map<std::string, const char*> kTypes = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", kJavaScript},
        {".json", "application/json; charset=utf-8"},
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
        {".ini", "text/plain; charset=utf-8"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".doc", "application/msword"},
        {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {".ppt", "application/vnd.ms-powerpoint"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".xls", "application/vnd.ms-excel"},
    };
    std::string ext = p.extension().string();
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    auto it = kTypes.find(ext);
    return it == kTypes.end() ? "application/octet-stream" : it->second;
}

bool IsDocument(const fs::path& p) {
    const std::string type = ContentType(p);
    return type.rfind("application/", 0) == 0 && type.find("javascript") == std::string::npos &&
           type.find("json") == std::string::npos;
}

// "attachment" with a plain fallback name and the real name in UTF-8.
std::string Attachment(const std::string& name, const std::string& fallback) {
    // The quoted filename keeps the real name only if it is non-empty printable ASCII without a
    // quote or backslash. A name with a quote or any byte of 0x7F or above falls back, while
    // filename* always carries the real name percent-encoded.
    bool plain = !name.empty();
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') {
            plain = false;
        }
    }
    return "attachment; filename=\"" + (plain ? name : fallback) + "\"; filename*=UTF-8''" +
           PercentEncode(name);
}

// Leaves res untouched when the file cannot be read, so the caller can still answer with Fail.
bool SendFile(Response& res, const fs::path& p) {
    std::string body;
    if (!ReadFile(p, body)) {
        return false;
    }
    res.body = std::move(body);
    res.SetHeader("Content-Type", ContentType(p));
    return true;
}

// A value of the query, cut to a sane length.
std::string Field(const Request& req, const char* key) {
    // Truncation counts bytes; for example, a 300-byte uid is kept as its first 256 bytes.
    std::string value = req.Param(key);
    if (value.size() > kMaxReportField) {
        value.resize(kMaxReportField);
    }
    return value;
}

// Accepts only characters found in host names, ports and bracketed IPv6 literals, up to 255 bytes,
// because the value is written into a script. Anything else makes UrlJs build the host from the
// listen address instead.
bool IsHostText(const std::string& host) {
    if (host.empty() || host.size() > 255) {
        return false;
    }
    for (char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' &&
            c != '[' && c != ']' && c != '_') {
            return false;
        }
    }
    return true;
}

// Fixed help page served from memory for /forum.php.
const char kForumPage[] = R"html(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>Tavrel 帮助</title>
<style>body{font-family:"WenQuanYi Micro Hei",sans-serif;max-width:640px;margin:40px auto;
color:#333;line-height:1.6}h1{color:#2a9aa0}code{background:#eef;padding:0 4px}</style></head>
<body><h1>Tavrel 论坛求助</h1>
<p>欢迎使用 Tavrel 模板中心。常见问题：</p>
<ul>
<li><b>模板列表为空？</b> 请确认模板服务正在运行，并检查网络连接。</li>
<li><b>下载的模板如何打开？</b> 模板为 Word 文档（.docx），可用 LibreOffice 或其他办公软件打开。</li>
<li><b>如何升级？</b> 在主菜单中选择“检查更新”。</li>
</ul>
<p><a href="/">返回模板中心</a></p>
</body></html>
)html";

}  // namespace

// Returns at once when the file exists, so an operator's edits survive restarts. The text is
// written to a ".new" file and renamed into place, so a client never reads half a description.
// Errors are collected in ec and not reported.
void CreateUpdateDescription(const fs::path& file) {
    std::error_code ec;
    if (fs::exists(file, ec)) {
        return;
    }
    fs::create_directories(file.parent_path(), ec);
    const fs::path temp = file.string() + ".new";
    {
        // The inner scope closes and flushes the stream before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << "; Update description that Tavrel clients fetch as /update/update.ini.\n"
               "; Edit it to offer a new version; clients read it at their next update check.\n"
               ";\n"
               "; ver          version offered, compared as text with the client's own "
               "(e.g. 1.0.0.2)\n"
               "; url          address of the updater for that version; put the file next to\n"
               ";              this one and give http://<this host>/update/<file name>\n"
               "; forceUpdate  1: install without asking at the client's next start\n"
               "; UpdateInfo   description shown to the user, lines separated by |\n"
               "; CloudVerUrl, MoreUrl, S: addresses written into the page's url.js;\n"
               ";              empty or missing means the client's own defaults\n"
               "\n"
               "[upd]\n"
               "ver=" TAVREL_SERVICE_VERSION
               "\n"
               "url=\n"
               "forceUpdate=0\n"
               "UpdateInfo=\n"
               ";CloudVerUrl=\n"
               ";MoreUrl=\n"
               ";S=\n";
    }
    fs::rename(temp, file, ec);
}

// Members are built in declaration order, so options_ is ready when http_ reads options_.http, and
// the lambdas capture this to send every request to Handle and Quick. The create_directories calls
// without an error_code throw on failure, and Store throws when the database cannot be opened.
Server::Server(Options options)
    : options_(std::move(options)),
      http_(
          options_.http, [this](const Request& req, Response& res) { Handle(req, res); },
          [this](const Request& req) { return Quick(req); }) {
    fs::create_directories(options_.data);
    moban_ = options_.data / "moban";
    update_ = options_.data / "update";
    fs::create_directories(moban_);
    CreateUpdateDescription(update_ / "update.ini");
    store_ = std::make_unique<Store>((options_.data / "catalogue.db").string());
    // The catalogue is a snapshot of the template table taken once here; Search results are ids
    // matched back against it.
    catalogue_ = std::make_unique<Catalogue>(store_->LoadTemplates());
}

void Server::Handle(const Request& req, Response& res) {
    const std::string& path = req.path;
    // Exact paths are tested before the /moban/ and /update/ prefixes, and anything unmatched
    // falls through to a static page file.
    auto startsWith = [&](const char* prefix) { return path.rfind(prefix, 0) == 0; };
    // Any method other than GET or HEAD is answered 404 before routing.
    if (req.method != "GET" && req.method != "HEAD") {
        Fail(res, 404, "not found");
    } else if (path == "/getfw.php") {
        CatalogueList(req, res, false);
    } else if (path == "/getfwhot.php") {
        CatalogueList(req, res, true);
    } else if (startsWith("/moban/")) {
        Moban(req, res);
    } else if (startsWith("/update/")) {
        Update(req, res);
    } else if (path == "/statistic/statics.html") {
        Statistic(req, res);
    } else if (path == "/forum.php") {
        res.SetContent(kForumPage, "text/html; charset=utf-8");
    } else if (path == "/js/url.js") {
        UrlJs(req, res);
    } else {
        PageFile(req, res);
    }
}

bool Server::Quick(const Request& req) const {
    if (req.method != "GET" && req.method != "HEAD") {
        return true;
    }
    // ParseInteger gives an optional, so a missing or non-numeric funType compares unequal to 0
    // and counts as quick, since it ends in a 400 without touching the database. Only funType=0,
    // the keyword search, goes to a worker.
    const std::string& path = req.path;
    // A search asks the database.
    return (path == "/getfw.php" && ParseInteger(req.Param("funType")) != 0) ||
           path == "/getfwhot.php" || path == "/js/url.js" || path == "/forum.php";
}

// Binds first so an unusable address is reported before serving. The port is then read back from
// http_ because UrlJs falls back to options_.port when a request's Host header is unusable.
bool Server::Run() {
    std::string error;
    if (!http_.Bind(options_.host, options_.port, error)) {
        std::fprintf(stderr, "tavrel-service: %s\n", error.c_str());
        return false;
    }
    options_.port = http_.Port();
    std::fprintf(stderr, "tavrel-service: listening on %s:%d, data in %s\n", options_.host.c_str(),
                 options_.port, options_.data.c_str());
    if (!http_.Run(error)) {
        std::fprintf(stderr, "tavrel-service: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Builds one page of the catalogue as {"total":N,"Results":[...]}, wrapped as callback(...) when
// jsoncallback is given. The callback must pass IsScriptIdentifier because it becomes code in the
// answer.
void Server::CatalogueList(const Request& req, Response& res, bool hot) {
    std::string callback;
    if (req.HasParam("jsoncallback")) {
        callback = req.Param("jsoncallback");
        if (!IsScriptIdentifier(callback)) {
            return Fail(res, 400, "jsoncallback must be a script identifier");
        }
    }
    // Example: pageNum=-3 becomes 1 and pageNum=5000000 becomes 1000000. A missing pageSize or
    // pageSize=0 becomes 6, and pageSize=80 becomes 50.
    std::int64_t pageNum = ParseInteger(req.Param("pageNum")).value_or(1);
    if (pageNum < 1) {
        pageNum = 1;
    }
    pageNum = std::min(pageNum, kMaxPageNum);
    std::int64_t pageSize = ParseInteger(req.Param("pageSize")).value_or(0);
    if (pageSize < 1) {
        pageSize = kDefaultPageSize;
    }
    pageSize = std::min(pageSize, kMaxPageSize);
    const auto type = ParseInteger(req.Param("searchType"));

    Page page;
    // The hot list takes searchType as a tab number; values above 1000 are sent as tab 0.
    if (hot) {
        if (!type || *type < 0) {
            return Fail(res, 400, "searchType must be a tab number");
        }
        page = catalogue_->Hot(*type > 1000 ? 0 : static_cast<int>(*type), pageNum, pageSize);
    } else {
        const auto fun = ParseInteger(req.Param("funType"));
        if (!fun || *fun < 0) {
            return Fail(res, 400, "funType must be a subcategory number");
        }
        // sort is 2 only when searchType is exactly 2; a missing or any other value gives 1.
        const int sort = type == 2 ? 2 : 1;
        // funType 0 is a keyword search through the database. A keyword that is blank after Trim
        // skips the query and leaves page default-constructed.
        if (*fun == 0) {
            if (!req.HasParam("keyword")) {
                return Fail(res, 400, "keyword missing");
            }
            const std::string keyword(Trim(req.Param("keyword")));
            if (keyword.size() > kMaxKeyword) {
                return Fail(res, 400, "keyword too long");
            }
            if (!keyword.empty()) {
                page = catalogue_->FromIds(store_->Search(keyword, sort), pageNum, pageSize);
            }
        } else {
            // Subcategory numbers above 1000000 are passed as -1, so the cast to int stays in
            // range.
            page = catalogue_->Subcategory(*fun > 1000000 ? -1 : static_cast<int>(*fun), sort,
                                           pageNum, pageSize);
        }
    }

    std::string body;
    // Reserves about 320 bytes per entry as an estimate; the string still grows if entries are
    // longer.
    body.reserve(128 + page.entries.size() * 320);
    if (!callback.empty()) {
        body += callback;
        body += '(';
    }
    body += "{\"total\":";
    body += std::to_string(page.total);
    body += ",\"Results\":[";
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
        if (i) {
            body += ',';
        }
        body += catalogue_->EntryJson(*page.entries[i]);
    }
    body += "]}";
    if (!callback.empty()) {
        body += ')';
    }
    res.body = std::move(body);
    // A JSONP answer is script, so it gets the JavaScript type, while a plain answer is JSON.
    // no-cache makes clients revalidate each list.
    res.SetHeader("Content-Type",
                  callback.empty() ? "application/json; charset=utf-8" : kJavaScript);
    res.SetHeader("Cache-Control", "no-cache");
}

// Looks up the subcategory name and tab for the entry's cid in Subcategories(). With no match the
// name stays empty and the tab stays 1.
bool Server::Generate(const MobanItem& item, const fs::path& target) {
    const char* subName = "";
    int tab = 1;
    for (const auto& s : Subcategories()) {
        if (s.id == item.entry->cid) {
            subName = s.name;
            tab = s.tab;
        }
    }
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // Built under a private name and renamed, so a reader never sees half a file.
    char suffix[64];
    // The suffix combines the process id and a hash of the thread id. Two workers generating the
    // same file at once therefore write different temporaries, and the later rename simply
    // replaces the earlier file.
    std::snprintf(suffix, sizeof suffix, ".%d.%zu.tmp", static_cast<int>(getpid()),
                  std::hash<std::thread::id>{}(std::this_thread::get_id()));
    const fs::path temp = target.string() + suffix;
    bool ok = false;
    // kFile items become a .docx written by WriteTemplateDocx; the other kinds are PNG bytes drawn
    // in memory and written here.
    if (item.kind == MobanItem::kFile) {
        ok = WriteTemplateDocx(temp.string(), *item.entry, subName, tab);
    } else {
        std::string png;
        {
            // Text layout is kept on one thread at a time.
            std::lock_guard<std::mutex> lock(drawing_);
            png = item.kind == MobanItem::kThumb ? DrawThumbnail(*item.entry, subName)
                                                 : DrawDetail(*item.entry, subName);
        }
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(png.data(), static_cast<std::streamsize>(png.size()));
        // ok is true only if every byte reached the stream; after a failed write the temporary is
        // removed below.
        ok = static_cast<bool>(out.flush());
    }
    // A failed rename also counts as failure, so the temporary is removed whenever the target was
    // not put in place.
    if (ok) {
        fs::rename(temp, target, ec);
        ok = !ec;
    }
    if (!ok) {
        fs::remove(temp, ec);
    }
    return ok;
}

void Server::Moban(const Request& req, Response& res) {
    // The part after /moban/ serves both as the file path under moban_ and as the key for
    // FindMoban.
    const std::string relative = req.path.substr(std::string("/moban/").size());
    const auto path = Resolve(moban_, relative);
    if (!path) {
        return Fail(res, 400, "bad path");
    }
    const auto item = catalogue_->FindMoban(relative);
    // An existing file is served as it is. A missing one is generated only when the catalogue
    // knows the path, and the generated file is then served from disk on later requests.
    if (!IsRegularFile(*path)) {
        if (!item || !Generate(*item, *path)) {
            return Fail(res, 404, "not found");
        }
    }
    if (!SendFile(res, *path)) {
        return Fail(res, 404, "not found");
    }
    // Clients may cache moban files for a day (86400 s).
    res.SetHeader("Cache-Control", "public, max-age=86400");
    // Catalogue documents are offered under the template name plus the file's extension; for entry
    // 12, the ASCII fallback becomes template-12.docx. Other document files in the folder keep
    // their own file name.
    if (item && item->kind == MobanItem::kFile) {
        const std::string ext = path->extension().string();
        res.SetHeader("Content-Disposition",
                      Attachment(item->entry->name + ext,
                                 "template-" + std::to_string(item->entry->id) + ext));
    } else if (IsDocument(*path)) {
        const std::string name = path->filename().string();
        res.SetHeader("Content-Disposition",
                      Attachment(name, "template" + path->extension().string()));
    }
}

// Serves any file in the update folder, including update.ini. no-cache lets clients see an edited
// description at their next check.
void Server::Update(const Request& req, Response& res) {
    const auto path = Resolve(update_, req.path.substr(std::string("/update/").size()));
    if (!path) {
        return Fail(res, 400, "bad path");
    }
    if (!IsRegularFile(*path) || !SendFile(res, *path)) {
        return Fail(res, 404, "not found");
    }
    res.SetHeader("Cache-Control", "no-cache");
}

void Server::Statistic(const Request& req, Response& res) {
    // Each request appends one row through Store::AddReport, which throws if the insert fails.
    // Query fields are cut by Field, and the User-Agent is cut to 512 bytes, twice
    // kMaxReportField.
    Report r;
    r.time = UtcNow();
    r.action = Field(req, "action");
    r.uid = Field(req, "uid");
    r.cid = Field(req, "cid");
    r.channel = Field(req, "channel");
    r.ver = Field(req, "ver");
    r.userAgent = req.Header("User-Agent").substr(0, 2 * kMaxReportField);
    r.remote = req.remote;
    store_->AddReport(r);
    // no-store keeps caches from answering a repeated report without reaching the server.
    res.SetContent("<!DOCTYPE html><html><body>ok</body></html>\n", "text/html; charset=utf-8");
    res.SetHeader("Cache-Control", "no-store");
}

// Writes a url.js that points cloud, more and S at this server, using the Host header the client
// sent when it looks like a host name.
void Server::UrlJs(const Request& req, Response& res) {
    std::string host = req.Header("Host");
    if (!IsHostText(host)) {
        const std::string listen =
            options_.host == "0.0.0.0" || options_.host == "::" ? "127.0.0.1" : options_.host;
        host = (listen.find(':') != std::string::npos ? "[" + listen + "]" : listen) + ":" +
               std::to_string(options_.port);
    }
    const std::string base = "http://" + host + "/";
    // The body is a single assignment, var url={"cloud":...,"more":...,"S":...}, with the same
    // base for all three keys.
    std::string body = "var url={\"cloud\":";
    AppendJsonString(body, base);
    body += ",\"more\":";
    AppendJsonString(body, base);
    body += ",\"S\":";
    AppendJsonString(body, base);
    body += "}";
    res.body = std::move(body);
    res.SetHeader("Content-Type", kJavaScript);
    res.SetHeader("Cache-Control", "no-cache");
}

void Server::PageFile(const Request& req, Response& res) {
    // Only an origin-form target ("/...") names a file.
    if (req.path.empty() || req.path[0] != '/') {
        return Fail(res, 400, "bad path");
    }
    // The leading slash is dropped, and "/" alone serves the default page tavrel.html.
    std::string relative = req.path.substr(1);
    if (relative.empty()) {
        relative = "tavrel.html";
    }
    // Static files come from options_.page and are kept inside it by Resolve. SendFile picks their
    // type by extension.
    const auto path = Resolve(options_.page, relative);
    if (!path) {
        return Fail(res, 400, "bad path");
    }
    if (!IsRegularFile(*path) || !SendFile(res, *path)) {
        return Fail(res, 404, "not found");
    }
}

}  // namespace service
