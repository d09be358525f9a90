// Names for the cases of a parameterised test, so that ctest lists each case by what it
// is ("Step/StepCases.GivesTheWorkedValuesAndZeroElsewhere/corners_touch_nothing")
// rather than by its index in the table.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// A case's description (its member name) as a test name: each run of characters other
// than letters and digits becomes one '_', as GoogleTest allows only those.
struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        std::string name;
        for (const char ch : std::string(info.param.name)) {
            if (std::isalnum(static_cast<unsigned char>(ch)) != 0) {
                name += ch;
            } else if (!name.empty() && name.back() != '_') {
                name += '_';
            }
        }
        if (!name.empty() && name.back() == '_') {
            name.pop_back();
        }
        return name;
    }
};
