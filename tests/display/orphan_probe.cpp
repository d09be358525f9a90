// A stand-in for a real-display test process, for the orphan test: it starts a private
// Xvfb and heat2d on it, prints "started <display> <Xvfb pid> <heat2d pid>" once the
// window is up, and then waits to be killed.
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "x_session.h"

constexpr std::chrono::milliseconds STARTUP_TIMEOUT{20000};  // for the window to appear

int main() {
    VirtualDisplay display;
    ChildProcess program = display.start_heat2d();
    if (display.find_window(HEAT2D_TITLE, STARTUP_TIMEOUT) == 0) {
        std::puts("no window");
        return 1;
    }
    std::printf("started %s %d %d\n", display.name().c_str(),
                static_cast<int>(display.server_pid()), static_cast<int>(program.pid()));
    std::fflush(stdout);
    while (true) {
        pause();
    }
}
