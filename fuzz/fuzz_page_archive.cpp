// The page archive, which sits in the user's folders where anything may replace
// it: whatever the archive holds (absolute names, drives, parent steps,
// backslashes, damaged data and checksums, huge declared sizes, many entries),
// extraction writes nothing outside its folder.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "app/PageArchive.h"
#include "fuzz/FuzzSupport.h"
#include "platform/api/text.h"

namespace {

std::string g_work;     // holds the archive and the target folder, nothing else
std::string g_archive;  // g_work/page.zip
std::string g_target;   // g_work/page
std::string g_start;    // the folder the process started in
bool g_outside = false;

int Visit(const char* path, const struct stat* st, int, struct FTW*) {
    const std::string p = path;
    if (p == g_work || p == g_archive) {
        return 0;
    }
    // Below the target folder, and never a link that could point elsewhere.
    if (p.compare(0, g_target.size(), g_target) != 0 ||
        (p.size() > g_target.size() && p[g_target.size()] != '/') || S_ISLNK(st->st_mode)) {
        std::fprintf(stderr, "fuzz: extraction wrote %s\n", path);
        g_outside = true;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_work = fuzzsupport::Setup() + "/home/work";
    g_archive = g_work + "/page.zip";
    g_target = g_work + "/page";
    char here[PATH_MAX];
    g_start = getcwd(here, sizeof here) ? here : "/";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::RemoveTree(g_work);
    mkdir(g_work.c_str(), 0700);
    mkdir(g_target.c_str(), 0700);
    fuzzsupport::WriteFile(g_archive, std::string_view(reinterpret_cast<const char*>(data), size));

    const std::u16string archive = platform::FromUtf8(g_archive);
    const std::u16string target = platform::FromUtf8(g_target);
    UnzipToFolder(archive.c_str(), target.c_str());
    // Extraction works in the target folder; the next input starts afresh.
    FUZZ_CHECK(chdir(g_start.c_str()) == 0);

    g_outside = false;
    nftw(g_work.c_str(), Visit, 16, FTW_PHYS);
    FUZZ_CHECK(!g_outside);
    return 0;
}
