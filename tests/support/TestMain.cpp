// Entry point of every test program: before any test runs, HOME, the XDG
// folders and TMPDIR point into a private folder, so that no test touches the
// machine's own folders (/etc/xdg above all: tests run as root).
#include "tests/support/TestEnv.h"
#include "tests/support/Exec.h"
#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {
namespace {
// Set once by main before any test runs; Root and MakeDir read it.
std::string g_root;

void MakeFolder(const std::string& path) {
    // Missing parent folders are created, and an existing folder is accepted as it is.
    if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot create " + path);
    }
}

void RemoveTree(const std::string& path) {
    // Runs rm -rf found through PATH and waits for it; its result is ignored.
    gchar* argv[] = {const_cast<gchar*>("rm"), const_cast<gchar*>("-rf"),
                     const_cast<gchar*>(path.c_str()), nullptr};
    g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr);
}
}  // namespace

const std::string& Root() {
    return g_root;
}

std::string MakeDir(const std::string& name) {
    std::string path = g_root + "/" + name;
    MakeFolder(path);
    return path;
}

// A missing or unreadable file yields an empty result.
std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symlink still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

int StartHelperProcess(const std::string& name, const std::vector<std::string>& env) {
    std::vector<std::string> entries = EnvironWith(env);
    std::vector<char*> envp = CStrings(entries);
    // Re-runs this same binary, whose main makes a fresh private root of its own; only the
    // filtered test runs there.
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + name;
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, so any non-zero result maps to
    // -1.
    return posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) == 0 ? pid : -1;
}

int WaitForProcess(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A process ended by signal 9 gives 137; -1 when waitpid fails for any reason other than
    // EINTR.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<unsigned char> Utf16Bytes(const std::string& utf8, bool bom) {
    std::vector<unsigned char> out;
    if (bom) {
        out = {0xFF, 0xFE};
    }
    glong n = 0;
    gunichar2* units =
        g_utf8_to_utf16(utf8.c_str(), static_cast<glong>(utf8.size()), nullptr, &n, nullptr);
    // Each UTF-16 unit is written low byte first, so "é" (U+00E9) gives E9 00; characters outside
    // the BMP come as two surrogate units.
    for (glong i = 0; i < n; ++i) {
        out.push_back(static_cast<unsigned char>(units[i] & 0xFF));
        out.push_back(static_cast<unsigned char>(units[i] >> 8));
    }
    g_free(units);
    return out;
}

}  // namespace testsupport

// Exit status 2 marks a failed setup, before any test runs; otherwise the exit status is the test
// result.
int main(int argc, char** argv) {
    char tmpl[] = "/tmp/tavrel-test-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    testsupport::g_root = tmpl;
    const std::string& r = testsupport::g_root;
    // Every unit test runs on the in-memory display.
    if (!testsupport::UsePrivateFolders(r)) {
        std::perror(r.c_str());
        return 2;
    }

    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    // The folder is removed unless TAVREL_KEEP_TEST_DIR is set.
    if (getenv("TAVREL_KEEP_TEST_DIR") == nullptr) {
        testsupport::RemoveTree(r);
    } else {
        std::fprintf(stderr, "test folders kept in %s\n", r.c_str());
    }
    return rc;
}
