#pragma once

// A property a fuzz target holds for every input: when it fails, the target
// names it and aborts, so the fuzzer keeps the input that broke it.

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace fuzz
