#pragma once
// Private folders for a test process and small file helpers for tests.
#include <string>
#include <vector>

namespace testsupport {

// The private root of this test process; HOME, the XDG folders, TMPDIR and
// XDG_RUNTIME_DIR all lie below it.
const std::string& Root();

// A new empty folder below the root.
std::string MakeDir(const std::string& name);

std::vector<unsigned char> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
void WriteText(const std::string& path, const std::string& text);
bool Exists(const std::string& path);

// Starts this test program again as a fresh process (an exec, not a fork: a forked
// copy of a process that has threads may only call async-signal-safe functions),
// running only the test `name`, with `env` ("NAME=value") added to this process's
// environment. The started process gets private folders of its own, so what it
// must share comes through `env`. Returns its process id, or -1.
int StartHelperProcess(const std::string& name, const std::vector<std::string>& env);
// The exit status of a started process (128 + the signal that ended it).
int WaitForProcess(int pid);

// UTF-16LE bytes of a UTF-8 text, optionally with the FF FE mark.
std::vector<unsigned char> Utf16Bytes(const std::string& utf8, bool bom = true);

}  // namespace testsupport
