// Real-display support: processes are started with fork and exec, tied to the test
// process so that they die with it, the virtual server reports its display number
// through -displayfd, and pixels are read with XGetImage.
#include "x_session.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr const char* X_FILES_FOLDER = "/tmp";  // where X servers keep their sockets and locks

// Xlib hands errors to a callback rather than to the caller, so the callback leaves a mark here.
// Code that cares clears it before its requests and looks at it afterwards. It is shared by all
// connections of the process.
bool x_error_seen = false;

// Replaces Xlib's default handler, which prints the error and ends the process. A window that
// vanishes between two requests would otherwise take the whole test run with it.
int note_x_error(Display* /*display*/, XErrorEvent* /*event*/) {
    x_error_seen = true;
    return 0;
}

// The inherited environment with the given NAME=VALUE entries replacing it; "NAME=" removes.
std::vector<std::string> merged_environment(const std::vector<std::string>& changes) {
    // Inherited entries that a change names are dropped first, then the changes are added, so no
    // name appears twice through inheritance. With DISPLAY=:0 inherited, the change "DISPLAY=:5"
    // leaves only :5, and "DISPLAY=" leaves none. A change must not be an empty string, because
    // its last character is read.
    std::vector<std::string> result;
    auto key_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const std::string& change : changes) {
            replaced = replaced || key_of(change) == key_of(text);
        }
        if (!replaced) {
            result.push_back(text);
        }
    }
    for (const std::string& change : changes) {
        if (change.back() != '=') {
            result.push_back(change);
        }
    }
    return result;
}

// The pointers lead into the given strings, which must outlive the result and stay unchanged while
// it is used. The null at the end is how exec finds the end of the list.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// An empty rectangle has no differing pixel and so passes.
bool Screenshot::all(int x0, int y0, int x1, int y1, Rgb colour) const {
    return count_not(x0, y0, x1, y1, colour) == 0;
}

// The rectangle includes x0 and y0 but not x1 and y1. It isn't clipped here, so callers must keep
// it inside the picture.
int Screenshot::count_not(int x0, int y0, int x1, int y1, Rgb colour) const {
    int differing = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            differing += at(x, y) == colour ? 0 : 1;
        }
    }
    return differing;
}

// Returns once the program has really been started, and throws if it could not be: the parent
// waits on a pipe that either delivers the error of exec or closes without a word.
ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, int death_signal) {
    // A file in memory with no name anywhere: it goes away with its last descriptor,
    // however the processes holding it end.
    output_fd_ = memfd_create("heat2d-test-output", MFD_CLOEXEC);
    if (output_fd_ < 0) {
        throw std::runtime_error("cannot create an output file");
    }
    int exec_report[2];  // carries errno from a failed exec; closed unread by a good one
    if (pipe2(exec_report, O_CLOEXEC) != 0) {
        close(output_fd_);
        throw std::runtime_error("cannot create a pipe");
    }
    // Everything that allocates memory is prepared before the fork, because the child may not
    // allocate.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = merged_environment(environment);
    std::vector<char*> arg_pointers = c_strings(args);
    std::vector<char*> env_pointers = c_strings(env);
    const pid_t parent = getpid();
    pid_ = fork();
    // Saved at once, since the calls that follow can change errno.
    const int fork_error = errno;
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec. The child gets death_signal when
        // this process ends, however it ends; if it has already ended, stop at once.
        prctl(PR_SET_PDEATHSIG, death_signal);
        // The death signal covers only a parent that ends after the prctl call. One that ended
        // before it shows as a changed parent process number.
        if (getppid() != parent) {
            _exit(127);
        }
        const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // The copies made by dup2 don't carry the close-on-exec flag, so the program keeps
        // descriptors 0, 1 and 2 while the originals close. Its input is at end of file from the
        // start, and both output streams land in the one file.
        dup2(null_fd, 0);
        dup2(output_fd_, 1);
        dup2(output_fd_, 2);
        execvpe(arg_pointers[0], arg_pointers.data(), env_pointers.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t reported = write(exec_report[1], &error, sizeof error);
        _exit(127);
    }
    // The parent's own writing end has to go first; while it stayed open, the read below would
    // never see the end of the pipe after a good exec.
    close(exec_report[1]);
    int error = 0;
    // A read of 0 bytes means exec closed the pipe and succeeded; a full int is the errno it
    // failed with.
    const bool exec_failed = pid_ > 0 && read(exec_report[0], &error, sizeof error) == sizeof error;
    close(exec_report[0]);
    if (pid_ < 0 || exec_failed) {
        const int failure = pid_ < 0 ? fork_error : error;
        if (pid_ > 0) {
            // The child has failed and is about to exit; collecting it leaves no zombie.
            waitpid(pid_, &status_, 0);
            reaped_ = true;
        }
        // A constructor that throws gets no destructor call, so the descriptor is closed here.
        close(output_fd_);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failure));
    }
}

ChildProcess::~ChildProcess() {
    stop();
    close(output_fd_);
}

// Collects the exit status the first time the process is found ended. After that the system may
// give the number to another process, so reaped_ keeps it from being waited for or signalled
// again.
bool ChildProcess::running() {
    if (reaped_) {
        return false;
    }
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        reaped_ = true;
    }
    return !reaped_;
}

bool ChildProcess::wait_for_exit(milliseconds timeout) {
    return poll_until([this] { return !running(); }, timeout);
}

// Does nothing for a process that has already ended, so it can be called repeatedly. The test for
// 0 and below matters because kill would take such a number as a group of processes. A process
// that ignores SIGTERM for 3 seconds is killed outright.
void ChildProcess::stop() {
    if (pid_ <= 0 || !running()) {
        return;
    }
    kill(pid_, SIGTERM);
    if (!wait_for_exit(milliseconds(3000))) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        reaped_ = true;
    }
}

std::string ChildProcess::output() const {
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    // The child writes through the same open file and shares its position. Reading at explicit
    // offsets leaves that position alone, so output can be fetched while the program is still
    // writing, and fetched again in full.
    while ((got = pread(output_fd_, chunk, sizeof chunk, static_cast<off_t>(text.size()))) > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

// The server picks a free display number itself and reports it, so that tests running side by side
// don't collide.
VirtualDisplay::VirtualDisplay(int width, int height) {
    int report[2];
    if (pipe(report) != 0) {
        throw std::runtime_error("cannot create a pipe");
    }
    // Only the reading end is closed on exec. The server must inherit the writing end, whose
    // number it gets as an argument.
    fcntl(report[0], F_SETFD, FD_CLOEXEC);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // SIGTERM rather than SIGKILL when the test process dies: the server then removes its
    // socket and lock file as it ends.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(report[1]), "-screen", "0",
                                 screen, "-nolisten", "tcp", "-noreset"},
        std::vector<std::string>{}, SIGTERM);
    // With this copy closed, a server that dies before reporting ends the loop below instead of
    // leaving it waiting.
    close(report[1]);
    std::string number;
    char ch = 0;
    while (read(report[0], &ch, 1) == 1 && ch != '\n') {
        number += ch;
    }
    close(report[0]);
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not start: " + server_->output());
    }
    name_ = ":" + number;
    connection_ = XOpenDisplay(name_.c_str());
    if (connection_ == nullptr) {
        throw std::runtime_error("cannot connect to " + name_);
    }
    XSetErrorHandler(note_x_error);
}

VirtualDisplay::~VirtualDisplay() {
    // Closing a connection talks to the server, and Xlib answers a lost one by ending the process,
    // so this is done only while the server still runs.
    if (connection_ != nullptr && server_->running()) {
        XCloseDisplay(connection_);
    }
    server_->stop();
}

ChildProcess VirtualDisplay::start_heat2d(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {HEAT2D_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return ChildProcess(argv, {"DISPLAY=" + name_});
}

// Gives the tool's exit code, or -1 if it ran longer than 20 seconds or was ended by a signal. A
// tool that is still running is stopped when the local object goes.
int VirtualDisplay::run(const std::vector<std::string>& argv) const {
    ChildProcess tool(argv, {"DISPLAY=" + name_});
    if (!tool.wait_for_exit(milliseconds(20000))) {
        return -1;
    }
    return WIFEXITED(tool.exit_status()) ? WEXITSTATUS(tool.exit_status()) : -1;
}

// Looks only at direct children of the root window and compares the whole title. Returns 0 if none
// turns up in time.
Window VirtualDisplay::find_window(const std::string& title, milliseconds timeout) const {
    Window found = 0;
    poll_until(
        [&] {
            Window root_return = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            XQueryTree(connection_, DefaultRootWindow(connection_), &root_return, &parent,
                       &children, &count);
            for (unsigned int i = 0; i < count && found == 0; ++i) {
                char* name = nullptr;
                if (XFetchName(connection_, children[i], &name) != 0 && name != nullptr) {
                    if (title == name) {
                        found = children[i];
                    }
                    XFree(name);
                }
            }
            if (children != nullptr) {
                XFree(children);
            }
            return found != 0;
        },
        timeout);
    return found;
}

Geometry VirtualDisplay::geometry(Window window) const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(connection_, window, &attributes);
    int root_x = 0;
    int root_y = 0;
    Window child = 0;
    // The position in the attributes is relative to the parent window, so the window's own corner
    // is translated to the root to get its place on the screen.
    XTranslateCoordinates(connection_, window, DefaultRootWindow(connection_), 0, 0, &root_x,
                          &root_y, &child);
    return {root_x, root_y, attributes.width, attributes.height};
}

// Returns an empty picture, with no pixels, if the window is gone, not viewable or can't be read.
// Callers poll until they get the size they expect.
Screenshot VirtualDisplay::capture(Window window) const {
    x_error_seen = false;
    XWindowAttributes attributes{};
    XGetWindowAttributes(connection_, window, &attributes);
    Screenshot shot;
    if (x_error_seen || attributes.map_state != IsViewable) {
        return shot;
    }
    XImage* image = XGetImage(connection_, window, 0, 0, attributes.width, attributes.height,
                              AllPlanes, ZPixmap);
    // Waits until the server has dealt with all requests, so that any error has reached the
    // handler before the mark is read.
    XSync(connection_, False);
    if (image == nullptr || x_error_seen) {
        if (image != nullptr) {
            XDestroyImage(image);
        }
        return shot;
    }
    shot.width = image->width;
    shot.height = image->height;
    shot.pixels.reserve(static_cast<std::size_t>(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            // The screen has 24 bits a pixel, with red in the highest byte: 0x004CFF becomes 0,
            // 76, 255.
            const unsigned long pixel = XGetPixel(image, x, y);
            shot.pixels.push_back({static_cast<int>((pixel >> 16) & 0xFF),
                                   static_cast<int>((pixel >> 8) & 0xFF),
                                   static_cast<int>(pixel & 0xFF)});
        }
    }
    XDestroyImage(image);
    return shot;
}

// Sends the message a window manager sends when its close button is used. The program itself
// decides to end, so the caller has to wait for it.
void VirtualDisplay::close_window(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(XInternAtom(connection_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(connection_, window, False, NoEventMask, &event);
    // No reply is awaited, so without this the message could stay in Xlib's buffer.
    XFlush(connection_);
}

// Afterwards the methods that use the connection must not be called; the destructor sees the null
// and skips closing it.
void VirtualDisplay::kill_server() {
    server_->stop();
    connection_ = nullptr;  // dead now: closing it would only raise an I/O error
}

// Lists the socket and lock file that exist without a living server behind them. For ":99" these
// are /tmp/.X11-unix/X99 and /tmp/.X99-lock.
std::vector<std::string> dead_server_files(const std::string& display_name) {
    const std::string number = display_name.substr(1);
    const std::string socket_path = std::string(X_FILES_FOLDER) + "/.X11-unix/X" + number;
    const std::string lock_path = std::string(X_FILES_FOLDER) + "/.X" + number + "-lock";
    std::vector<std::string> files;
    if (access(socket_path.c_str(), F_OK) == 0) {
        // Every bound Unix socket is a line of /proc/net/unix that ends with its path.
        std::ifstream sockets("/proc/net/unix");
        std::string line;
        bool listened_on = false;
        while (!listened_on && std::getline(sockets, line)) {
            // The blank before the path rules out a longer path that merely ends the same way, and
            // the abstract socket, which is listed with an @ in front. The length test keeps the
            // subtraction from going below zero.
            listened_on = line.size() > socket_path.size() &&
                          line.compare(line.size() - socket_path.size() - 1, std::string::npos,
                                       " " + socket_path) == 0;
        }
        if (!listened_on) {
            files.push_back(socket_path);
        }
    }
    std::ifstream lock(lock_path);
    pid_t owner = 0;
    // The lock file holds the server's process number. Signal 0 only asks whether that process
    // exists, and EPERM means it does but belongs to another user. A file without a readable
    // number counts as left behind.
    if (lock && !(lock >> owner && (kill(owner, 0) == 0 || errno == EPERM))) {
        files.push_back(lock_path);
    }
    return files;
}

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // The number is followed by its unit, where stol stops.
            return std::stol(line.substr(6));
        }
    }
    // Also reached when the process has ended, since its status file is then gone or has no such
    // line.
    return -1;
}

// The condition is tried at least once, even with a timeout of zero, and once more after the last
// sleep. A slow condition isn't interrupted, so the wait can exceed the timeout.
bool poll_until(const std::function<bool()>& condition, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        if (condition()) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
}

void save_png(const Screenshot& shot, const std::string& path) {
    const std::string ppm = path + ".ppm";
    {
        // The inner block closes the stream, so the whole file is written before convert reads it.
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
        for (const Rgb& p : shot.pixels) {
            out.put(static_cast<char>(p.r)).put(static_cast<char>(p.g)).put(static_cast<char>(p.b));
        }
    }
    ChildProcess convert({"convert", ppm, path}, {});
    convert.wait_for_exit(milliseconds(20000));
    std::remove(ppm.c_str());
}
