// The program's contract with the toolkit, checked against the recording stand-in:
// the start-up calls in order, what one frame does, and what a reshape does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/pointer_input.h"
#include "app/window.h"
#include "display/draw_frame.h"
#include "field/heat_field.h"
#include "recording_toolkit.h"

namespace {

class Toolkit : public testing::Test {
  protected:
    void SetUp() override {
        reset_toolkit_record();
        std::memset(heat_field, 0, sizeof heat_field);
    }
};

TEST_F(Toolkit, StartUpCallsInOrderAndReturnsZero) {
    char program[] = "heat2d";
    char option[] = "-display";
    char value[] = ":7";
    char* argv[] = {program, option, value, nullptr};
    EXPECT_EQ(run_heat2d(3, argv), 0);
    const std::vector<std::string> expected = {
        "glutInit(3)",
        "glutInitWindowSize(400, 400)",
        "glutInitWindowPosition(30, 30)",
        "glutInitDisplayMode(2)",
        "glutCreateWindow(\"partielle Differentialgleichungen\")",
        "glutDisplayFunc",
        "glutReshapeFunc",
        "glutMouseFunc",
        "glutMotionFunc",
        "glutMainLoop",
    };
    EXPECT_EQ(toolkit_call_texts(), expected);
    EXPECT_EQ(init_arguments(), (std::vector<std::string>{"heat2d", "-display", ":7"}));
    EXPECT_EQ(registered_callbacks().display, &draw_frame);
    EXPECT_EQ(registered_callbacks().reshape, &resize_viewport);
    EXPECT_EQ(registered_callbacks().mouse, &on_mouse_button);
    EXPECT_EQ(registered_callbacks().motion, &on_mouse_drag);
}

// One frame: clear, draw the picture of the field, swap, ask for the next frame. The
// field is stepped once within the frame, and the picture drawn is that of the field
// before the step.
TEST_F(Toolkit, FrameDrawsTheFieldStepsItAndAsksForTheNext) {
    heat_field[PROBE_X][PROBE_Y] = 1.0;
    draw_frame();
    const std::vector<std::string> expected = {
        "glClear(GL_COLOR_BUFFER_BIT)",
        "glDrawPixels(400, 400, GL_RGB, GL_UNSIGNED_BYTE, frame_image)",
        "glutSwapBuffers",
        "glutPostRedisplay",
    };
    ASSERT_EQ(toolkit_call_texts(), expected);
    EXPECT_EQ(toolkit_calls()[0].probe, 1.0) << "cleared before the step";
    EXPECT_NEAR(toolkit_calls()[3].probe, 0.6, 1e-15) << "stepped before the next is asked for";
    EXPECT_NEAR(heat_field[PROBE_X][PROBE_Y], 0.6, 1e-15);
    const std::size_t probe_pixel = (PROBE_Y * GRID_SIZE + PROBE_X) * 3;
    EXPECT_EQ(drawn_pixels()[probe_pixel], 255) << "the picture shows the field before the step";
    EXPECT_EQ(drawn_pixels()[probe_pixel + 1], 0);
    EXPECT_EQ(drawn_pixels()[probe_pixel + 2], 0);
}

TEST_F(Toolkit, EachFrameTakesExactlyOneStep) {
    heat_field[PROBE_X][PROBE_Y] = 1.0;
    for (int frame = 0; frame < 2; ++frame) {
        draw_frame();
    }
    EXPECT_NEAR(heat_field[PROBE_X][PROBE_Y], 0.40, 1e-15);
    EXPECT_NEAR(heat_field[PROBE_X + 2][PROBE_Y], 0.01, 1e-15);
}

// Besides the viewport, a reshape only tells the pointer input the new height.
TEST_F(Toolkit, ReshapeSetsTheWholeWindowViewportAndTheHeight) {
    struct Size {
        int width;
        int height;
    };
    for (const Size size : {Size{640, 480}, Size{400, 400}, Size{1, 1}, Size{0, 0}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        reset_toolkit_record();
        resize_viewport(size.width, size.height);
        EXPECT_EQ(toolkit_call_texts(),
                  (std::vector<std::string>{"glViewport(0, 0, " + std::to_string(size.width) +
                                            ", " + std::to_string(size.height) + ")"}));
        EXPECT_EQ(window_height, size.height);
    }
}

}  // namespace
