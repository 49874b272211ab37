#pragma once
// Runs a shell command for a test: its exit status, and its standard output when asked.
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace korvan::test {

inline int run(const std::string& cmd, std::string* out = nullptr)
{
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return -1;
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    const int rc = pclose(f);
    if (out) *out = s;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

} // namespace korvan::test
