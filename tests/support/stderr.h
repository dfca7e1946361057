// What a call writes to this process's standard error, for tests of the one-line reports.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

// Everything written to stderr (descriptor 2) while `call` runs.
inline std::string StderrOf(const std::function<void()>& call) {
    std::fflush(stderr);
    int p[2];
    if (pipe(p) != 0) return "(no pipe)";
    const int saved = dup(2);
    dup2(p[1], 2);
    close(p[1]);
    call();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(p[0]);
    return got;
}
