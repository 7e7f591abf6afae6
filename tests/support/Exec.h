#pragma once
// Argument and environment vectors for starting programs (exec, posix_spawn), for the
// test and benchmark programs. Header only: benchmarks use it without the test framework.
#include <unistd.h>  // environ

#include <string>
#include <vector>

namespace testsupport {

// Pointers to the strings of `v`, ended by a null pointer; valid while `v` is unchanged.
inline std::vector<char*> CStrings(std::vector<std::string>& v) {
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (auto& s : v) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// This process's environment with the "NAME=value" entries of `extra` after it.
inline std::vector<std::string> EnvironWith(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        env.emplace_back(*e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

}  // namespace testsupport
