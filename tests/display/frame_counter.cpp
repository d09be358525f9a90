// Preloaded into the real program by the soak test: counts the frames it swaps and
// writes the count to the file named by HEAT2D_FRAME_COUNT_FILE, every thousand
// frames and when the program exits. It prints nothing.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

long frames = 0;

void write_count() {
    const char* path = std::getenv("HEAT2D_FRAME_COUNT_FILE");
    if (path == nullptr) {
        return;
    }
    if (std::FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "%ld\n", frames);
        std::fclose(file);
    }
}

struct CountAtExit {
    CountAtExit() = default;
    CountAtExit(const CountAtExit&) = delete;
    CountAtExit& operator=(const CountAtExit&) = delete;
    ~CountAtExit() { write_count(); }
} count_at_exit;

}  // namespace

extern "C" void glutSwapBuffers() {
    using Swap = void (*)();
    static const auto real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glutSwapBuffers"));
    real();
    if (++frames % 1000 == 0) {
        write_count();
    }
}
