// The pointer handlers, driven by sequences of toolkit events and checked against
// last_button and the field, with the stand-in recording what they ask of GLUT.
#include <gtest/gtest.h>

#include <GL/glut.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "app/pointer_cell.h"
#include "app/pointer_input.h"
#include "app/window.h"
#include "case_name.h"
#include "field/heat_field.h"
#include "field/heat_stamp.h"
#include "recording_toolkit.h"
#include "reference_kernels.h"

namespace {

enum class Kind { Button, Drag, Reshape };

// One toolkit event. The kind decides what a and b mean; a drag leaves both 0, and a reshape
// leaves x and y 0.
struct Event {
    Kind kind;
    int a;  // button, or the new width
    int b;  // state, or the new height
    int x;
    int y;
};

Event press(int button, int x, int y) {
    return {Kind::Button, button, GLUT_DOWN, x, y};
}
Event release(int button, int x, int y) {
    return {Kind::Button, button, GLUT_UP, x, y};
}
// Carries no button, as GLUT's motion callback reports none: whether a drag paints has to follow
// from the events before it.
Event drag(int x, int y) {
    return {Kind::Drag, 0, 0, x, y};
}
Event reshape(int width, int height) {
    return {Kind::Reshape, width, height, 0, 0};
}

constexpr int LEFT = GLUT_LEFT_BUTTON;
constexpr int MIDDLE = GLUT_MIDDLE_BUTTON;
constexpr int RIGHT = GLUT_RIGHT_BUTTON;
constexpr int WHEEL_UP = 3;  // freeglut reports wheel steps as buttons 3 and 4
constexpr int WHEEL_DOWN = 4;

// A sequence of events and what must be left after the last of them.
struct PointerCase {
    const char* name;
    std::vector<Event> events;
    int last_button;
    std::vector<Cell> stamps;  // the stamp centres the events must add, in order
};

// Gives GoogleTest the case's name to print in place of the raw bytes of the struct.
void PrintTo(const PointerCase& c, std::ostream* out) {
    *out << c.name;
}

// Window rows count down from the top and grid rows up from the bottom, so pointer row 150 in a
// window 400 high gives cell row 400 - 150 = 250. A release sets last_button just as a press does,
// which is why letting go of the left button can start a drag that paints. In the last case,
// height INT_MAX less row INT_MIN would wrap to -1 in plain int arithmetic, and a stamp at (0, -1)
// would reach the grid.
const std::vector<PointerCase> pointer_cases = {
    {"left press stamps one row above the pointer", {press(LEFT, 200, 150)}, LEFT, {{200, 250}}},
    {"left release adds nothing", {release(LEFT, 200, 150)}, LEFT, {}},
    {"left press then release", {press(LEFT, 10, 20), release(LEFT, 10, 20)}, LEFT, {{10, 380}}},
    {"left drag paints at every reported position",
     {press(LEFT, 100, 100), drag(110, 100), drag(130, 105), release(LEFT, 130, 105)},
     LEFT,
     {{100, 300}, {110, 300}, {130, 295}}},
    {"right press and drag add nothing",
     {press(RIGHT, 200, 150), drag(210, 150), release(RIGHT, 210, 150)},
     RIGHT,
     {}},
    {"middle press and drag add nothing", {press(MIDDLE, 200, 150), drag(220, 150)}, MIDDLE, {}},
    {"right press while left is held stops the painting",
     {press(LEFT, 200, 150), press(RIGHT, 200, 150), drag(240, 150)},
     RIGHT,
     {{200, 250}}},
    {"left click while right is held starts a drag that paints",
     {press(RIGHT, 50, 50), press(LEFT, 60, 60), release(LEFT, 60, 60), drag(70, 60), drag(80, 60)},
     LEFT,
     {{60, 340}, {70, 340}, {80, 340}}},
    {"releasing the right button after a left press stops the painting",
     {press(RIGHT, 50, 50), press(LEFT, 60, 60), release(RIGHT, 60, 60), drag(70, 60)},
     RIGHT,
     {{60, 340}}},
    {"releasing the left button while the middle is held starts a drag that paints",
     {press(LEFT, 60, 60), press(MIDDLE, 60, 60), release(LEFT, 60, 60), drag(70, 60)},
     LEFT,
     {{60, 340}, {70, 340}}},
    {"motion before any button event paints", {drag(300, 100)}, LEFT, {{300, 300}}},
    {"wheel steps are buttons that add nothing",
     {press(WHEEL_UP, 200, 150), release(WHEEL_UP, 200, 150), press(WHEEL_DOWN, 200, 150),
      drag(200, 160)},
     WHEEL_DOWN,
     {}},
    {"a left press after the wheel paints again",
     {press(WHEEL_UP, 200, 150), press(LEFT, 200, 150)},
     LEFT,
     {{200, 250}}},
    {"press on the top pixel row stamps just above the grid",
     {press(LEFT, 200, 0)},
     LEFT,
     {{200, 400}}},
    {"taller window: the flip follows its height",
     {reshape(400, 500), press(LEFT, 200, 150)},
     LEFT,
     {{200, 350}}},
    {"shorter window: the flip follows its height",
     {reshape(400, 300), press(LEFT, 200, 150), drag(210, 140)},
     LEFT,
     {{200, 150}, {210, 160}}},
    {"wider window: only presses that reach the picture add heat",
     {reshape(600, 400), press(LEFT, 404, 200), press(LEFT, 450, 200), press(LEFT, 403, 100)},
     LEFT,
     {{403, 300}}},
    {"int limits touch nothing outside the grid",
     {press(LEFT, INT_MIN, INT_MIN), press(LEFT, INT_MAX, INT_MAX), drag(INT_MIN, INT_MAX),
      reshape(INT_MAX, INT_MAX), press(LEFT, 0, INT_MIN), reshape(INT_MIN, INT_MIN),
      drag(INT_MAX, INT_MAX), press(7, INT_MIN, 0)},
     7,
     {}},
};

class PointerCases : public testing::TestWithParam<PointerCase> {
  protected:
    // The handlers keep their state in globals, so each case has to start from the same button,
    // height, field and empty call record, whatever the case before it left.
    void SetUp() override {
        reset_toolkit_record();
        std::memset(heat_field, 0, sizeof heat_field);
        last_button = GLUT_LEFT_BUTTON;  // as at start-up
        // Cases with a reshape change this height, and the next case's rows would be flipped by
        // the wrong amount.
        window_height = GRID_SIZE;
    }
};

// Plays the events through the real handlers, then builds the expected field by stamping the
// listed centres directly and compares the two. Only the centres are tested here: both fields get
// their amounts from add_heat_stamp, so a wrong amount would show in neither.
TEST_P(PointerCases, SetTheLastButtonAndStampWhereExpected) {
    const PointerCase& c = GetParam();
    // Counts the drags that add no heat too, since those must also ask for a redisplay.
    int drags = 0;
    for (const Event& e : c.events) {
        switch (e.kind) {
            case Kind::Button:
                on_mouse_button(e.a, e.b, e.x, e.y);
                break;
            case Kind::Drag:
                on_mouse_drag(e.x, e.y);
                ++drags;
                break;
            case Kind::Reshape:
                // Takes effect for the events after it, whose rows are flipped by the new height.
                resize_viewport(e.a, e.b);
                break;
        }
    }
    EXPECT_EQ(last_button, c.last_button);

    // Static because a grid of 400 by 400 doubles takes 1.28 MB, a lot for the stack.
    static Grid expected;
    static Grid actual;
    // The result must be copied out before the field is cleared, because add_heat_stamp writes the
    // expected stamps into the same global.
    std::memcpy(actual, heat_field, sizeof actual);
    std::memset(heat_field, 0, sizeof heat_field);
    for (const Cell& centre : c.stamps) {
        add_heat_stamp(centre.x, centre.y);
    }
    std::memcpy(expected, heat_field, sizeof expected);
    EXPECT_EQ(first_difference(actual, expected), "");

    // Every drag asks for a redisplay, and a button event never does.
    const std::vector<std::string> calls = toolkit_call_texts();
    // The count must match exactly, so a redisplay asked for by a reshape would fail the case as
    // well.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "glutPostRedisplay"), drags);
}

INSTANTIATE_TEST_SUITE_P(Pointer, PointerCases, testing::ValuesIn(pointer_cases), CaseName());

// A pointer position, the window height it is flipped by, and the cell that must come out.
struct CellCase {
    int x;
    int y;
    int height;
    Cell cell;
};

// The row is height - y, held to the int range; x passes through unchanged. 400 - INT_MIN is too
// large and gives INT_MAX, and -10 - INT_MAX is too small and gives INT_MIN. 0 - INT_MAX still
// fits, so it must come out exactly as -INT_MAX.
constexpr CellCase cell_cases[] = {
    {200, 150, 400, {200, 250}},     {0, 0, 400, {0, 400}},
    {0, 399, 400, {0, 1}},           {200, 150, 500, {200, 350}},
    {200, 150, 401, {200, 251}},     {-7, 450, 400, {-7, -50}},
    {5, INT_MIN, 400, {5, INT_MAX}}, {5, INT_MAX, 0, {5, -INT_MAX}},
    {5, INT_MAX, -10, {5, INT_MIN}}, {5, -10, INT_MAX, {5, INT_MAX}},
};

// Calls the conversion directly with the height as an argument, so no window state needs setting
// up.
TEST(PointerToCell, FlipsWithTheWindowHeightAndSaturates) {
    for (const CellCase& c : cell_cases) {
        SCOPED_TRACE(testing::Message()
                     << "pointer (" << c.x << ", " << c.y << "), height " << c.height);
        EXPECT_EQ(pointer_to_cell(c.x, c.y, c.height), c.cell);
    }
}

}  // namespace
