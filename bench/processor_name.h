// The processor a benchmark ran on, as the kernel names it: model name, family and
// model from /proc/cpuinfo, for the figures' headings.
#pragma once

#include <fstream>
#include <string>

// "AMD EPYC (family 25, model 1)", or "unknown processor" where /proc/cpuinfo says nothing.
inline std::string processor_name() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::string name;
    std::string family;
    std::string model;
    auto value = [](const std::string& text) { return text.substr(text.find(':') + 2); };
    while (std::getline(cpuinfo, line) && (name.empty() || family.empty() || model.empty())) {
        if (line.rfind("model name", 0) == 0) {
            name = value(line);
        } else if (line.rfind("cpu family", 0) == 0) {
            family = value(line);
        } else if (line.rfind("model", 0) == 0 && line.rfind("model name", 0) != 0) {
            model = value(line);
        }
    }
    if (name.empty()) {
        return "unknown processor";
    }
    return name + " (family " + family + ", model " + model + ")";
}
