// The screen-saver module: not built yet. It says so and fails, so that no
// one takes it for a working module.
#include <cstdio>

int main(int /*argc*/, char** argv) {
    std::fprintf(stderr, "%s: the screen-saver module is not built yet.\n", argv[0]);
    return 1;
}
