// The page's frame loop: off until the first input reaches the program, so that a page
// nobody has touched draws its cold picture once and then does no work at all.
#pragma once

// Starts the animation-frame loop, one step per frame, if it is not running yet.
void start_frame_loop();
