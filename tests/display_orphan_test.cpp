// A real-display test process killed outright leaves nothing behind: the Xvfb and heat2d
// it started, from the C++ harness or from the scripts' shell helpers, end with it.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <csignal>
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
echo "started $XVFB_PID $!"
wait)";

struct Probe {
    const char* name;
    std::vector<std::string> argv;
};

void PrintTo(const Probe& p, std::ostream* out) {
    *out << p.name;
}

// The process ids after "started" in the probe's output; empty until it printed them.
std::vector<pid_t> started_pids(const std::string& output) {
    const std::size_t at = output.find("started ");
    std::vector<pid_t> pids;
    if (at == std::string::npos || output.find('\n', at) == std::string::npos) {
        return pids;
    }
    std::istringstream line(output.substr(at + 8));
    pid_t pid = 0;
    while (pids.size() < 2 && line >> pid) {
        pids.push_back(pid);
    }
    return pids;
}

class KilledTestProcess : public testing::TestWithParam<Probe> {};

TEST_P(KilledTestProcess, LeavesNoXvfbOrHeat2dBehind) {
    // Orphans come to this process instead of to init, so it can reap them and see how
    // they ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ChildProcess probe(GetParam().argv, {});
    std::vector<pid_t> started;
    ASSERT_TRUE(poll_until(
        [&] {
            started = started_pids(probe.output());
            return started.size() == 2 || !probe.running();
        },
        STARTUP_TIMEOUT));
    ASSERT_EQ(started.size(), 2U) << "the probe did not start: " << probe.output();

    kill(probe.pid(), SIGKILL);
    ASSERT_TRUE(probe.wait_for_exit(END_TIMEOUT));
    for (const pid_t pid : started) {
        SCOPED_TRACE(pid == started[0] ? "Xvfb" : "heat2d");
        int status = 0;
        const bool ended =
            poll_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, END_TIMEOUT);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(ended) << "process " << pid << " outlived the killed test process";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Orphans, KilledTestProcess,
    testing::Values(Probe{"Harness", {ORPHAN_PROBE}},
                    Probe{"ShellHelpers",
                          {"bash", "-c", SHELL_PROBE, SCRIPTS_LIB, HEAT2D_PROGRAM}}),
    [](const testing::TestParamInfo<Probe>& param) { return std::string(param.param.name); });

}  // namespace
