// Robustness of the real program on a virtual X server: a long storm of random pointer
// input and window resizes, after which it must still run, draw, hold its memory and
// say nothing, and then close cleanly; and a server that dies under it, which must
// end it within seconds.
//
// HEAT2D_SOAK_SECONDS sets the storm's length (default 120, at least 9) and
// HEAT2D_SOAK_SEED its random sequence.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "x_session.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds STARTUP_TIMEOUT{20000};
constexpr milliseconds EVENT_TIMEOUT{20000};
constexpr seconds CHECK_EVERY{8};  // storm time between two health checks
// The shortest storm with a check before the one at its end: two checks, whose resident
// memory is compared.
constexpr long LEAST_SOAK_SECONDS = CHECK_EVERY.count() + 1;
constexpr int STEPS_PER_BURST = 40;  // xdotool steps in one command
constexpr int SCREEN_WIDTH = 1280;   // the virtual screen
constexpr int SCREEN_HEIGHT = 1024;
constexpr long MEMORY_SLACK_KIB = 8192;  // growth allowed after warm-up, besides 5 %

long environment_number(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::strtol(text, nullptr, 10) : fallback;
}

// Builds and sends random xdotool commands, counting what it sent.
class Storm {
  public:
    Storm(const VirtualDisplay& display, Window window, unsigned seed)
        : display_(display), window_(window), rng_(seed) {}

    // Moves only: the pointer reaches the program before any button has been used.
    void moves(int count) {
        std::vector<std::string> argv = {"xdotool"};
        for (int i = 0; i < count; ++i) {
            add_move(argv);
        }
        send(argv);
    }

    void burst() {
        std::vector<std::string> argv = {"xdotool"};
        for (int i = 0; i < STEPS_PER_BURST; ++i) {
            const int pick = uniform(0, 99);
            if (pick < 40) {
                add_move(argv);
            } else if (pick < 60) {
                argv.insert(argv.end(), {"mousedown", std::to_string(uniform(1, 5))});
                ++events;
            } else if (pick < 80) {
                argv.insert(argv.end(), {"mouseup", std::to_string(uniform(1, 5))});
                ++events;
            } else if (pick < 90) {
                argv.insert(argv.end(), {"click", std::to_string(uniform(1, 5))});
                events += 2;
            } else {
                add_resize(argv);
            }
        }
        send(argv);
    }

    long events = 0;   // pointer events sent: moves, presses and releases
    long resizes = 0;  // window resizes sent

  private:
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

    void add_move(std::vector<std::string>& argv) {
        // Mostly inside the window as it is now, sometimes far outside it.
        const bool far = uniform(0, 2) == 0;
        const int x = far ? uniform(-3000, 4000) : uniform(0, width_ - 1);
        const int y = far ? uniform(-3000, 4000) : uniform(0, height_ - 1);
        argv.insert(argv.end(), {"mousemove", "--window", std::to_string(window_), "--",
                                 std::to_string(x), std::to_string(y)});
        ++events;
    }

    void add_resize(std::vector<std::string>& argv) {
        const int pick = uniform(0, 3);
        width_ = pick == 0 ? 1 : pick == 1 ? 2 * SCREEN_WIDTH : uniform(1, 2 * SCREEN_WIDTH);
        height_ = pick == 0 ? 1 : pick == 1 ? 2 * SCREEN_HEIGHT : uniform(1, 2 * SCREEN_HEIGHT);
        argv.insert(argv.end(), {"windowsize", std::to_string(window_), std::to_string(width_),
                                 std::to_string(height_)});
        ++resizes;
    }

    void send(const std::vector<std::string>& argv) { EXPECT_EQ(display_.run(argv), 0); }

    const VirtualDisplay& display_;
    Window window_;
    std::mt19937 rng_;
    int width_ = 400;
    int height_ = 400;
};

// Back to the initial size with every button up, a click, and then the picture must
// show the heat and keep changing as it spreads.
::testing::AssertionResult draws_and_changes(const VirtualDisplay& display, Window window) {
    std::vector<std::string> reset = {"xdotool", "mouseup",    "1",
                                      "mouseup", "2",          "mouseup",
                                      "3",       "windowsize", std::to_string(window),
                                      "400",     "400"};
    display.run(reset);
    Screenshot shot;
    if (!poll_until(
            [&] {
                shot = display.capture(window);
                return shot.width == 400 && shot.height == 400;
            },
            EVENT_TIMEOUT)) {
        return ::testing::AssertionFailure() << "window did not return to 400 x 400";
    }
    display.run(
        {"xdotool", "mousemove", "--window", std::to_string(window), "200", "150", "click", "1"});
    if (!poll_until(
            [&] {
                shot = display.capture(window);
                return shot.width == 400 && shot.at(200, 149).r > 0;
            },
            EVENT_TIMEOUT)) {
        return ::testing::AssertionFailure() << "a click showed no heat";
    }
    const Screenshot first = shot;
    if (!poll_until(
            [&] {
                shot = display.capture(window);
                return shot.width == 400 && shot.pixels != first.pixels;
            },
            EVENT_TIMEOUT)) {
        return ::testing::AssertionFailure() << "the picture stopped changing";
    }
    return ::testing::AssertionSuccess();
}

long read_frame_count(const std::string& path) {
    std::ifstream in(path);
    long frames = -1;
    in >> frames;
    return frames;
}

TEST(Soak, StormOfInputAndResizesLeavesItRunningSteadyAndSilent) {
    const long soak_seconds = environment_number("HEAT2D_SOAK_SECONDS", 120);
    ASSERT_GE(soak_seconds, LEAST_SOAK_SECONDS)
        << "HEAT2D_SOAK_SECONDS=" << std::getenv("HEAT2D_SOAK_SECONDS")
        << " is too short: it is the soak's length in whole seconds, and the least that "
           "works is "
        << LEAST_SOAK_SECONDS << " (a check every " << CHECK_EVERY.count()
        << " s and one at the end, and two checks to compare)";
    const auto seed = static_cast<unsigned>(environment_number("HEAT2D_SOAK_SEED", 2026));
    const std::string counter_path = std::string(SCREENSHOT_DIR) + "/soak-frames.txt";
    std::remove(counter_path.c_str());
    VirtualDisplay display(SCREEN_WIDTH, SCREEN_HEIGHT);
    ChildProcess program({HEAT2D_PROGRAM},
                         {"DISPLAY=" + display.name(), std::string("LD_PRELOAD=") + FRAME_COUNTER,
                          "HEAT2D_FRAME_COUNT_FILE=" + counter_path});
    const Window window = display.find_window(HEAT2D_TITLE, STARTUP_TIMEOUT);
    ASSERT_NE(window, 0U);

    Storm storm(display, window, seed);
    storm.moves(30);
    const auto start = Clock::now();
    const auto end = start + seconds(soak_seconds);
    const auto warm_up_end = start + seconds(soak_seconds) / 4;
    long warm_up_peak = 0;
    long later_peak = 0;
    long first_rss = -1;
    long last_rss = -1;
    std::string rss_trace;  // resident MiB at each check, for the report
    int checks = 0;
    auto next_check = start + CHECK_EVERY;
    while (Clock::now() < end) {
        storm.burst();
        ASSERT_TRUE(program.running())
            << "ended during the storm, status " << program.exit_status();
        if (Clock::now() >= next_check || Clock::now() >= end) {
            ASSERT_TRUE(draws_and_changes(display, window));
            last_rss = resident_kib(program.pid());
            rss_trace += ' ';
            rss_trace += std::to_string(last_rss / 1024);
            first_rss = first_rss < 0 ? last_rss : first_rss;
            const bool warming_up = Clock::now() < warm_up_end || checks == 0;
            long& peak = warming_up ? warm_up_peak : later_peak;
            peak = std::max(peak, last_rss);
            ++checks;
            next_check = Clock::now() + CHECK_EVERY;
        }
    }
    ASSERT_TRUE(draws_and_changes(display, window));
    EXPECT_GE(checks, 2);
    EXPECT_LE(later_peak, warm_up_peak + warm_up_peak / 20 + MEMORY_SLACK_KIB)
        << "resident memory grew after warm-up";

    display.close_window(window);
    ASSERT_TRUE(program.wait_for_exit(milliseconds(10000))) << "did not close";
    EXPECT_TRUE(WIFEXITED(program.exit_status()) && WEXITSTATUS(program.exit_status()) == 0)
        << "status " << program.exit_status();
    EXPECT_EQ(program.output(), "");

    const long frames = read_frame_count(counter_path);
    std::printf(
        "soak: %ld s, seed %u, %ld pointer events, %ld resizes, %ld frames, %d checks, "
        "resident %ld KiB at the first check and %ld KiB at the last "
        "(peak %ld KiB in warm-up, %ld KiB after); MiB at each check:%s\n",
        soak_seconds, seed, storm.events, storm.resizes, frames, checks, first_rss, last_rss,
        warm_up_peak, later_peak, rss_trace.c_str());
    EXPECT_GT(frames, 0);
}

TEST(DisplayGone, TheProgramEndsWithinSecondsWhenTheServerDies) {
    VirtualDisplay display;
    ChildProcess program = display.start_heat2d();
    const Window window = display.find_window(HEAT2D_TITLE, STARTUP_TIMEOUT);
    ASSERT_NE(window, 0U);
    ASSERT_TRUE(poll_until([&] { return display.capture(window).width == 400; }, EVENT_TIMEOUT));
    display.kill_server();
    EXPECT_TRUE(program.wait_for_exit(milliseconds(5000))) << "still running without a display";
    EXPECT_FALSE(program.running());
}

}  // namespace
