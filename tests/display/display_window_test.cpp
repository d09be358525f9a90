// The real program on a virtual X server: its window, its cold first picture, how the
// picture sits in a resized window, and a silent console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "x_session.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds STARTUP_TIMEOUT{20000};  // generous: the machines are shared and slow
constexpr milliseconds SETTLE_TIMEOUT{10000};
constexpr int IMAGE_SIDE = 400;

// One way to start the program. The name doubles as the suffix of the test's name, so it must be
// unique and made of letters and digits.
struct CommandLine {
    const char* name;
    std::vector<std::string> arguments;
    bool display_by_option;  // pass the display as -display instead of DISPLAY
};

// GoogleTest finds this by argument type and uses it for the parameter in failure messages,
// instead of dumping the raw bytes.
void PrintTo(const CommandLine& c, std::ostream* out) {
    *out << c.name;
}

class StartUp : public testing::TestWithParam<CommandLine> {};

TEST_P(StartUp, ShowsOneColdWindowAtItsPlaceAndPrintsNothing) {
    const CommandLine& command = GetParam();
    VirtualDisplay display;
    std::vector<std::string> arguments = command.arguments;
    std::vector<std::string> environment = {"DISPLAY=" + display.name()};
    if (command.display_by_option) {
        // The option goes ahead of the case's own arguments.
        arguments.insert(arguments.begin(), {"-display", display.name()});
        // An entry with nothing after the equals sign removes the variable, so the program can
        // learn the server only from the option.
        environment = {"DISPLAY="};
    }
    std::vector<std::string> argv = {HEAT2D_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess program(argv, environment);

    const Window window = display.find_window(HEAT2D_TITLE, STARTUP_TIMEOUT);
    ASSERT_NE(window, 0U) << "no window titled \"" << HEAT2D_TITLE << "\"";
    // The same place and size hold for every case, including the one that asks for 200x100+5+5:
    // that request must have no effect.
    EXPECT_EQ(display.geometry(window), (Geometry{30, 30, 400, 400}));
    Screenshot shot;
    // The window can be found by its title before it is mapped and drawn. Until then capture
    // returns an empty picture, whose width of 0 fails the first test and keeps all() from reading
    // pixels that aren't there.
    EXPECT_TRUE(poll_until(
        [&] {
            shot = display.capture(window);
            return shot.width == IMAGE_SIDE && shot.all(0, 0, IMAGE_SIDE, IMAGE_SIDE, COLD);
        },
        SETTLE_TIMEOUT))
        << "pixels not (0, 76, 255): " << shot.count_not(0, 0, shot.width, shot.height, COLD);
    // Just the plain start saves its picture, so the other cases don't overwrite it.
    if (command.arguments.empty() && !command.display_by_option) {
        save_png(shot, std::string(SCREENSHOT_DIR) + "/cold.png");
    }
    EXPECT_TRUE(program.running());
    EXPECT_EQ(program.output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Window, StartUp,
    testing::Values(CommandLine{"NoArguments", {}, false},
                    CommandLine{"ToolkitDisplayOption", {}, true},
                    CommandLine{"UnknownArgumentsIgnored", {"--speed", "9", "notes.txt"}, false},
                    CommandLine{"ToolkitGeometryOverridden", {"-geometry", "200x100+5+5"}, false}),
    [](const testing::TestParamInfo<CommandLine>& param) { return std::string(param.param.name); });

struct Resize {
    int width;
    int height;
};

// Shows the size as "640 x 420" in failure messages.
void PrintTo(const Resize& r, std::ostream* out) {
    *out << r.width << " x " << r.height;
}

class Resized : public testing::TestWithParam<Resize> {};

// After a resize the picture stays unscaled at the lower-left corner and the rest is black.
TEST_P(Resized, KeepsThePictureAtTheLowerLeftCorner) {
    const int width = GetParam().width;
    const int height = GetParam().height;
    VirtualDisplay display;
    ChildProcess program = display.start_heat2d();
    const Window window = display.find_window(HEAT2D_TITLE, STARTUP_TIMEOUT);
    ASSERT_NE(window, 0U);
    ASSERT_EQ(display.run({"xdotool", "windowsize", std::to_string(window), std::to_string(width),
                           std::to_string(height)}),
              0);
    // The part of the picture that fits. At 500 x 500 it is 400 wide and starts at row 100, as
    // rows count from the top; at 300 x 200 it is 300 wide and starts at row 0.
    const int image_width = std::min(width, IMAGE_SIDE);
    const int image_top = std::max(height - IMAGE_SIDE, 0);
    Screenshot shot;
    const bool settled = poll_until(
        [&] {
            shot = display.capture(window);
            // The size is compared first, so the areas below are read only from a picture that
            // holds them. At 640 x 420 they are the picture in rows 20 to 419, the black columns
            // 400 to 639 and the black rows 0 to 19. At 300 x 200 both black areas are empty and
            // pass.
            return shot.width == width && shot.height == height &&
                   shot.all(0, image_top, image_width, height, COLD) &&
                   shot.all(image_width, 0, width, height, BLACK) &&
                   shot.all(0, 0, width, image_top, BLACK);
        },
        SETTLE_TIMEOUT);
    EXPECT_TRUE(settled) << "window " << shot.width << " x " << shot.height
                         << ", picture pixels off: "
                         << shot.count_not(0, image_top, image_width, height, COLD);
    // A resize must leave the upper-left corner of the window where it was.
    EXPECT_EQ(display.geometry(window), (Geometry{30, 30, width, height}));
    EXPECT_TRUE(program.running());
    EXPECT_EQ(program.output(), "");
}

INSTANTIATE_TEST_SUITE_P(Window, Resized,
                         testing::Values(Resize{500, 500}, Resize{640, 420}, Resize{300, 200}),
                         [](const testing::TestParamInfo<Resize>& param) {
                             // Gives names such as "640x420", without the blanks that PrintTo
                             // writes, since a test name can't hold them.
                             return std::to_string(param.param.width) + "x" +
                                    std::to_string(param.param.height);
                         });

}  // namespace
