// Real-display support for the tests: a private virtual X server, the real program
// started on it, input through xdotool, and what the window shows read back with Xlib.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr const char* HEAT2D_TITLE = "partielle Differentialgleichungen";

struct Rgb {
    int r;
    int g;
    int b;
    bool operator==(const Rgb&) const = default;
};

constexpr Rgb COLD = {0, 76, 255};  // the colour of a cell holding 0
constexpr Rgb BLACK = {0, 0, 0};    // the window outside the picture

// What a window showed, in window coordinates: origin top-left, rows top-down.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // True if every pixel of the rectangle [x0, x1) x [y0, y1) is colour.
    bool all(int x0, int y0, int x1, int y1, Rgb colour) const;
    // How many pixels of the rectangle differ from colour.
    int count_not(int x0, int y0, int x1, int y1, Rgb colour) const;
};

struct Geometry {
    int x;
    int y;
    int width;
    int height;
    bool operator==(const Geometry&) const = default;
};

// A program started with its standard output and error captured to a file in memory
// with no name, so nothing of it stays in the temporary folder. It is sent death_signal
// when the thread that started it ends, so no test leaves it behind, not even one killed
// outright.
class ChildProcess {
  public:
    // environment holds NAME=VALUE entries that replace or (with an empty value part
    // "NAME=") remove the inherited ones.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 int death_signal = SIGKILL);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits up to timeout for the process to end; true if it did.
    bool wait_for_exit(std::chrono::milliseconds timeout);
    // Ends the process with SIGTERM (then SIGKILL) and reaps it.
    void stop();
    // Everything the process wrote to its standard output and error so far.
    std::string output() const;
    int exit_status() const { return status_; }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    bool reaped_ = false;
    int output_fd_ = -1;
};

// A private Xvfb on a display number of its own, with one Xlib connection to it.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(int width = 1280, int height = 1024);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }
    Display* connection() const { return connection_; }
    pid_t server_pid() const { return server_->pid(); }

    // Starts the real heat2d on this display with extra arguments.
    ChildProcess start_heat2d(const std::vector<std::string>& arguments = {}) const;
    // Runs xdotool (or another tool) against this display and waits for it; its exit code.
    int run(const std::vector<std::string>& argv) const;
    // The top-level window with this title, waiting up to timeout; 0 if none appeared.
    Window find_window(const std::string& title, std::chrono::milliseconds timeout) const;
    Geometry geometry(Window window) const;
    // The window's pixels; empty if it could not be read (for instance mid-resize).
    Screenshot capture(Window window) const;
    // Asks the window to close, as a window manager's close button does.
    void close_window(Window window) const;
    // Ends the server under its clients; this connection is not used again.
    void kill_server();

  private:
    std::string name_;
    Display* connection_ = nullptr;
    std::unique_ptr<ChildProcess> server_;
};

// What an X server that died without ending cleanly left of display_name (":7") in the
// temporary folder: its socket if no process listens on it any more, and its lock file
// if the process named in it is gone. Files that a live server owns are never listed.
std::vector<std::string> dead_server_files(const std::string& display_name);

// Calls condition until it holds or timeout passes; whether it held.
bool poll_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// The resident memory of a process in KiB, from /proc; -1 if it cannot be read.
long resident_kib(pid_t pid);

// Saves a screenshot as a PNG (through a PPM and ImageMagick's convert).
void save_png(const Screenshot& shot, const std::string& path);
