// Painting heat into the real program on a virtual X server with real pointer events
// from xdotool, read back from the window: where a click lands, a dragged trail, the
// buttons that add nothing, clicks after a resize, and heat that spreads and fades.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "x_session.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds STARTUP_TIMEOUT{20000};  // generous: the machines are shared and slow
constexpr milliseconds EVENT_TIMEOUT{10000};
constexpr milliseconds FADE_TIMEOUT{120000};
constexpr int SIDE = 400;

struct Box {
    int x0;
    int y0;
    int x1;
    int y1;
};

bool warm(const Screenshot& shot, int x, int y) {
    return shot.width > x && shot.at(x, y).r > 0;
}

int max_red(const Screenshot& shot) {
    int best = 0;
    for (const Rgb& p : shot.pixels) {
        best = std::max(best, p.r);
    }
    return best;
}

int count_warm(const Screenshot& shot, Box box) {
    int count = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            count += shot.at(x, y).r > 0 ? 1 : 0;
        }
    }
    return count;
}

// The red-weighted centre of the box, in window pixels.
std::pair<double, double> red_centre(const Screenshot& shot, Box box) {
    double weight = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            const double r = shot.at(x, y).r;
            weight += r;
            sx += r * x;
            sy += r * y;
        }
    }
    return weight > 0.0 ? std::pair{sx / weight, sy / weight} : std::pair{-1.0, -1.0};
}

Box around(int x, int y, int reach) {
    return {x - reach, y - reach, x + reach + 1, y + reach + 1};
}

class Painting : public testing::Test {
  protected:
    void SetUp() override {
        window_ = display_.find_window(HEAT2D_TITLE, STARTUP_TIMEOUT);
        ASSERT_NE(window_, 0U);
        ASSERT_TRUE(wait_for([](const Screenshot& s) { return s.all(0, 0, SIDE, SIDE, COLD); }));
    }

    void TearDown() override {
        EXPECT_TRUE(program_.running());
        EXPECT_EQ(program_.output(), "");
    }

    // Runs one xdotool command whose mousemove steps are relative to the window.
    void xdotool(const std::vector<std::string>& steps) {
        std::vector<std::string> argv = {"xdotool"};
        for (const std::string& step : steps) {
            argv.push_back(step);
            if (step == "mousemove") {
                argv.insert(argv.end(), {"--window", std::to_string(window_)});
            }
        }
        ASSERT_EQ(display_.run(argv), 0);
    }

    void click(int x, int y, int button = 1) {
        xdotool(
            {"mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
    }

    // Polls screenshots until condition holds of one; the last one is kept in shot_.
    template <typename Condition>
    bool wait_for(Condition condition, milliseconds timeout = EVENT_TIMEOUT) {
        return poll_until(
            [&] {
                shot_ = display_.capture(window_);
                return shot_.width > 0 && condition(shot_);
            },
            timeout);
    }

    VirtualDisplay display_;
    ChildProcess program_ = display_.start_heat2d();
    Window window_ = 0;
    Screenshot shot_;
};

// A press stamps the cell one row above the pointer; the rest of the picture stays cold.
TEST_F(Painting, ClickWarmsThePixelsUnderThePointer) {
    click(200, 150);
    ASSERT_TRUE(wait_for([](const Screenshot& s) { return warm(s, 200, 149); }));
    const auto [cx, cy] = red_centre(shot_, {0, 0, SIDE, SIDE});
    EXPECT_NEAR(cx, 200.0, 0.5);
    EXPECT_NEAR(cy, 149.0, 0.5);
    EXPECT_EQ(count_warm(shot_, {0, 0, SIDE, SIDE}), count_warm(shot_, around(200, 149, 40)))
        << "warm pixels far from the pointer";
    for (const Box far : {Box{0, 0, SIDE, 40}, Box{0, 260, SIDE, SIDE}, Box{0, 0, 90, SIDE},
                          Box{310, 0, SIDE, SIDE}}) {
        EXPECT_TRUE(shot_.all(far.x0, far.y0, far.x1, far.y1, COLD))
            << "pixels not cold in [" << far.x0 << ", " << far.x1 << ") x [" << far.y0 << ", "
            << far.y1 << ")";
    }
}

TEST_F(Painting, LeftDragPaintsATrail) {
    xdotool({"mousemove", "100", "200", "mousedown", "1", "mousemove", "160", "200", "mousemove",
             "220", "200", "mousemove", "280", "200", "mouseup", "1"});
    ASSERT_TRUE(wait_for([](const Screenshot& s) {
        return warm(s, 100, 199) && warm(s, 160, 199) && warm(s, 220, 199) && warm(s, 280, 199);
    })) << "trail incomplete";
    save_png(shot_, std::string(SCREENSHOT_DIR) + "/trail.png");
    const auto [cx, cy] = red_centre(shot_, {0, 0, SIDE, SIDE});
    EXPECT_NEAR(cx, 190.0, 1.0);
    EXPECT_NEAR(cy, 199.0, 0.5);
    EXPECT_TRUE(shot_.all(0, 0, SIDE, 120, COLD));
    EXPECT_TRUE(shot_.all(0, 280, SIDE, SIDE, COLD));
}

class OtherButtons : public Painting, public testing::WithParamInterface<int> {};

// Middle, right and the wheel "buttons" add nothing, pressed or dragged. A left click
// afterwards shows when the events before it have been handled.
TEST_P(OtherButtons, PressAndDragAddNothing) {
    const std::string button = std::to_string(GetParam());
    xdotool({"mousemove", "100", "100", "mousedown", button, "mousemove", "150", "100", "mousemove",
             "200", "120", "mouseup", button});
    click(300, 300);
    ASSERT_TRUE(wait_for([](const Screenshot& s) { return warm(s, 300, 299); }));
    EXPECT_EQ(count_warm(shot_, {0, 0, SIDE, SIDE}), count_warm(shot_, around(300, 299, 40)));
    EXPECT_TRUE(shot_.all(50, 50, 250, 170, COLD));
}

INSTANTIATE_TEST_SUITE_P(Pointer, OtherButtons, testing::Values(2, 3, 4, 5),
                         [](const testing::TestParamInfo<int>& param) {
                             return "Button" + std::to_string(param.param);
                         });

struct Size {
    int width;
    int height;
};

void PrintTo(const Size& s, std::ostream* out) {
    *out << s.width << " x " << s.height;
}

class ResizedPainting : public Painting, public testing::WithParamInterface<Size> {};

// After a resize the picture stays at the lower-left corner and a press still lands one
// row above the pointer. A mark near the bottom edge shows when the resize has been handled.
TEST_P(ResizedPainting, ClickStillWarmsThePixelsUnderThePointer) {
    const auto size = GetParam();
    click(200, 390);  // the mark: cell (200, 10)
    ASSERT_TRUE(wait_for([](const Screenshot& s) { return warm(s, 200, 389); }));
    xdotool({"windowsize", std::to_string(window_), std::to_string(size.width),
             std::to_string(size.height)});
    const int mark_y = size.height - 1 - 10;
    ASSERT_TRUE(wait_for([&](const Screenshot& s) {
        return s.width == size.width && s.height == size.height && warm(s, 200, mark_y);
    })) << "the mark did not move to the new bottom edge";

    click(200, 150);
    ASSERT_TRUE(wait_for([](const Screenshot& s) { return warm(s, 200, 149); }));
    const auto [cx, cy] = red_centre(shot_, around(200, 149, 25));
    EXPECT_NEAR(cx, 200.0, 0.5);
    EXPECT_NEAR(cy, 149.0, 0.5);
    if (size.height > SIDE) {
        EXPECT_TRUE(shot_.all(0, 0, size.width, size.height - SIDE, BLACK));
    }
}

INSTANTIATE_TEST_SUITE_P(Pointer, ResizedPainting,
                         testing::Values(Size{400, 500}, Size{400, 300}, Size{520, 440}),
                         [](const testing::TestParamInfo<Size>& param) {
                             return std::to_string(param.param.width) + "x" +
                                    std::to_string(param.param.height);
                         });

// The bump widens and its peak falls, and in the end no red is left at all.
TEST_F(Painting, HeatSpreadsAndFades) {
    click(200, 150);
    ASSERT_TRUE(wait_for([](const Screenshot& s) { return max_red(s) > 0; }));
    const Screenshot first = shot_;
    const int first_peak = max_red(first);
    const int first_area = first.count_not(0, 0, SIDE, SIDE, COLD);
    EXPECT_TRUE(wait_for([&](const Screenshot& s) {
        return max_red(s) < first_peak && s.count_not(0, 0, SIDE, SIDE, COLD) > first_area;
    })) << "peak "
        << first_peak << " -> " << max_red(shot_) << ", area " << first_area << " -> "
        << shot_.count_not(0, 0, SIDE, SIDE, COLD);
    EXPECT_TRUE(wait_for([](const Screenshot& s) { return max_red(s) == 0; }, FADE_TIMEOUT))
        << "red left: " << max_red(shot_);
}

}  // namespace
