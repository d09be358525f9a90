// heat2d: a live demonstration of the two-dimensional heat equation.
// The command line goes to the toolkit unread.
#include "app/window.h"

int main(int argc, char** argv) {
    return run_heat2d(argc, argv);
}
