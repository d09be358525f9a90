// A real-display test process killed outright leaves nothing behind: the Xvfb and heat2d
// it started, from the C++ harness or from the scripts' shell helpers, end with it, and
// neither its display's socket and lock nor any file it had open stays in /tmp. A script
// that ends normally waits for its Xvfb to end first.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "x_session.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds STARTUP_TIMEOUT{30000};  // the probe's Xvfb, heat2d and window
constexpr milliseconds END_TIMEOUT{5000};       // for an orphan to be gone

// The shell helpers' way: Xvfb and heat2d started in the background, tied to the shell.
constexpr const char* SHELL_PROBE = R"(source "$0"
start_private_xvfb
"${TIED_TO_THIS_SHELL[@]}" "$1" &
wait_for_heat2d_window >/dev/null
echo "started $DISPLAY $XVFB_PID $!"
wait)";

// The scripts' way of ending (scripts/run): an EXIT trap that stops heat2d and Xvfb.
constexpr const char* SHELL_SCRIPT = R"(source "$0"
start_private_xvfb
"${TIED_TO_THIS_SHELL[@]}" "$1" &
HEAT2D_PID=$!
trap 'stop_processes "$HEAT2D_PID" "$XVFB_PID"' EXIT
wait_for_heat2d_window >/dev/null
echo "started $DISPLAY $XVFB_PID $HEAT2D_PID")";

struct Probe {
    const char* name;
    std::vector<std::string> argv;
};

void PrintTo(const Probe& p, std::ostream* out) {
    *out << p.name;
}

// What the probe reports once its window is up: "started <display> <Xvfb pid> <heat2d pid>".
struct Started {
    std::string display;
    std::vector<pid_t> pids;  // Xvfb, heat2d
};

// The report in the probe's output; no pids until it printed the whole line.
Started started_report(const std::string& output) {
    const std::size_t at = output.find("started ");
    Started started;
    if (at == std::string::npos || output.find('\n', at) == std::string::npos) {
        return started;
    }
    std::istringstream line(output.substr(at + 8));
    line >> started.display;
    pid_t pid = 0;
    while (started.pids.size() < 2 && line >> pid) {
        started.pids.push_back(pid);
    }
    return started;
}

// The named files under /tmp that the process holds open. Files already unlinked show
// as "... (deleted)" and are not listed.
std::vector<std::string> named_temporary_files(pid_t pid) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code error;
    for (const fs::directory_entry& fd :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(fd.path(), error);
        if (!error && target.string().rfind("/tmp/", 0) == 0 &&
            !target.string().ends_with(" (deleted)")) {
            files.push_back(target.string());
        }
    }
    return files;
}

// Fails for each file that a dead server of display left (its socket and lock are gone,
// or already another live server's), and removes it, so that a failure leaves nothing
// either.
void expect_no_dead_server_files(const std::string& display) {
    std::vector<std::string> left;
    poll_until([&] { return (left = dead_server_files(display)).empty(); }, END_TIMEOUT);
    for (const std::string& file : left) {
        ADD_FAILURE() << display << " left " << file;
        std::remove(file.c_str());
    }
}

class KilledTestProcess : public testing::TestWithParam<Probe> {};

TEST_P(KilledTestProcess, LeavesNothingBehind) {
    // Orphans come to this process instead of to init, so it can reap them and see how
    // they ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ChildProcess probe(GetParam().argv, {});
    Started started;
    ASSERT_TRUE(poll_until(
        [&] {
            started = started_report(probe.output());
            return started.pids.size() == 2 || !probe.running();
        },
        STARTUP_TIMEOUT));
    ASSERT_EQ(started.pids.size(), 2U) << "the probe did not start: " << probe.output();
    // The files of the probe and its children that would outlive them: named files under
    // /tmp they hold open, except those this process holds too (as the probe's output).
    const std::vector<std::string> own_files = named_temporary_files(getpid());
    std::vector<std::string> open_files;
    for (const pid_t pid : {probe.pid(), started.pids[0], started.pids[1]}) {
        for (const std::string& file : named_temporary_files(pid)) {
            if (std::find(own_files.begin(), own_files.end(), file) == own_files.end()) {
                open_files.push_back(file);
            }
        }
    }

    kill(probe.pid(), SIGKILL);
    ASSERT_TRUE(probe.wait_for_exit(END_TIMEOUT));
    for (const pid_t pid : started.pids) {
        const bool is_server = pid == started.pids[0];
        SCOPED_TRACE(is_server ? "Xvfb" : "heat2d");
        int status = 0;
        const bool ended =
            poll_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, END_TIMEOUT);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(ended) << "process " << pid << " outlived the killed test process";
        if (is_server) {
            // Sent SIGTERM, it shuts down by itself and removes its files.
            EXPECT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        }
    }

    expect_no_dead_server_files(started.display);
    for (const std::string& file : open_files) {
        EXPECT_NE(access(file.c_str(), F_OK), 0) << "left " << file;
        std::remove(file.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Orphans, KilledTestProcess,
    testing::Values(Probe{"Harness", {ORPHAN_PROBE}},
                    Probe{"ShellHelpers",
                          {"bash", "-c", SHELL_PROBE, SCRIPTS_LIB, HEAT2D_PROGRAM}}),
    [](const testing::TestParamInfo<Probe>& param) { return std::string(param.param.name); });

// A script that ends by itself ends after its Xvfb and heat2d: the server has removed its
// socket by then and left nothing for a later test run to find.
TEST(ShellHelpers, EndTheServerBeforeTheScriptEnds) {
    ChildProcess script({"bash", "-c", SHELL_SCRIPT, SCRIPTS_LIB, HEAT2D_PROGRAM}, {});
    ASSERT_TRUE(script.wait_for_exit(STARTUP_TIMEOUT));
    EXPECT_EQ(script.exit_status(), 0);
    const Started started = started_report(script.output());
    ASSERT_EQ(started.pids.size(), 2U) << "the script did not start: " << script.output();
    for (const pid_t pid : started.pids) {
        EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH)
            << "process " << pid << " was still there when the script ended";
    }
    expect_no_dead_server_files(started.display);
}

}  // namespace
