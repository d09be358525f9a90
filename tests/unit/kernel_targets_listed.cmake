# Lists the unit tests as the program RUN (the emulator with its "-cpu" option, then the
# test program) finds them, and fails unless the kernel tests cover exactly the Highway
# targets in EXPECTED (space-separated, in any order).
# Usage: cmake "-DRUN=emulator;-cpu;max;unit_tests" "-DEXPECTED=SVE2 SVE NEON SCALAR" -P kernel_targets_listed.cmake
execute_process(COMMAND ${RUN} --gtest_list_tests --gtest_filter=Kernels/KernelTargets.*
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "Listing the tests failed (${status}):\n${listing}")
endif()

# Each test of the suite is listed as "  TestName/TARGET" under "Kernels/KernelTargets.".
string(REGEX MATCHALL "\n  [A-Za-z0-9_]+/[A-Za-z0-9_]+" cases "${listing}")
list(TRANSFORM cases REPLACE ".*/" "")
list(REMOVE_DUPLICATES cases)
list(SORT cases)
separate_arguments(expected UNIX_COMMAND "${EXPECTED}")
list(SORT expected)
if(NOT cases STREQUAL expected)
    string(REPLACE ";" " " cases "${cases}")
    string(REPLACE ";" " " expected "${expected}")
    message(FATAL_ERROR "The kernel tests cover \"${cases}\", not \"${expected}\"")
endif()
string(REPLACE ";" " " cases "${cases}")
message(STATUS "The kernel tests cover ${cases}")
