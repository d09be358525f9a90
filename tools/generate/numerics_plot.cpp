// Draws docs/numerics.svg from the real diffusion step: a bump's variance against the
// predicted growth of 0.2 cells^2 per step, and the heat left in the field against the
// predicted decay of the slowest mode. Also prints the figures it plots.
// Usage: numerics_plot OUTPUT.svg
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "field/heat_field.h"
#include "field/heat_stamp.h"

namespace {

// Runs one heat stamp through the diffusion, samples the field on the way and sets the samples
// beside theory. The field is shared state: diffuse_step advances it and measure only reads it, so
// each sample has to be taken during the run, at its own step. Afterwards main turns the samples
// into lists of points, which two Panel objects map to picture coordinates and append to one SVG
// string. What is appended later is drawn on top.
constexpr int SPREAD_STEPS = 30000;  // steps shown in the variance panel
constexpr int DECAY_STEPS = 300000;  // steps shown in the decay panel
// Both step counts are multiples of this, so the curves end exactly at the right edge of their
// panel: 61 points for the variance, 601 for the decay.
constexpr int SAMPLE_EVERY = 500;    // steps between two plotted samples
constexpr double PI = std::numbers::pi;
constexpr double LAST = GRID_SIZE - 1;  // the modes vanish at 0 and at 399

struct Sample {
    int step;
    double variance;  // along x, cells^2
    double heat;      // the sum over the field
    double slowest;   // the amplitude of the slowest mode
};

double slowest_shape(int x, int y) {
    return std::sin(PI * x / LAST) * std::sin(PI * y / LAST);
}

// Gathers the sums for all figures in one pass. The field must hold some heat, since the mean and
// the variance divide by its sum.
Sample measure(int step) {
    double sum = 0.0;
    double sx = 0.0;
    double sxx = 0.0;
    double projection = 0.0;
    double norm = 0.0;
    for (int x = 0; x < GRID_SIZE; ++x) {
        for (int y = 0; y < GRID_SIZE; ++y) {
            const double u = heat_field[x][y];
            const double phi = slowest_shape(x, y);
            sum += u;
            sx += u * x;
            sxx += u * x * x;
            // Divided by norm below, this becomes an amplitude: a field of exactly a * phi gives a
            // * norm / norm = a.
            projection += u * phi;
            norm += phi * phi;
        }
    }
    const double mean = sx / sum;
    // The variance is the mean square minus the squared mean. Heat of 1 at x = 199 and at x = 201
    // gives sum 2, mean 200 and 80002 / 2 - 40000 = 1.
    return {step, sxx / sum - mean * mean, sum, projection / norm};
}

// One panel of the figure: a box with axes, and curves mapped into it.
class Panel {
  public:
    // Keeps a reference to svg, which must outlive the panel, and draws the box at once so that
    // curves and labels lie over it.
    Panel(std::string& svg, double left, double top, double x_max, double y_min, double y_max,
          bool log_y)
        : svg_(svg),
          left_(left),
          top_(top),
          x_max_(x_max),
          y_min_(y_min),
          y_max_(y_max),
          log_y_(log_y) {
        svg_ += rect();
    }

    void curve(const std::vector<std::pair<double, double>>& points, const char* colour,
               const char* dash) {
        std::string path;
        for (const auto& [x, y] : points) {
            path += std::to_string(px(x)) + "," + std::to_string(py(y)) + " ";
        }
        svg_ += "<polyline fill='none' stroke='" + std::string(colour) +
                "' stroke-width='2' stroke-dasharray='" + dash + "' points='" + path + "'/>\n";
    }

    // Takes picture coordinates, not data values. The string goes in as it is, so it must hold no
    // markup characters such as & or <.
    void text(double x, double y, const std::string& s, const char* anchor = "start",
              const char* colour = "#222") {
        svg_ += "<text x='" + std::to_string(x) + "' y='" + std::to_string(y) +
                "' font-family='sans-serif' font-size='13' text-anchor='" + anchor + "' fill='" +
                colour + "'>" + s + "</text>\n";
    }

    void x_ticks(double every, const std::string& unit) {
        // Rounded, so that a quotient just under a whole number does not lose the last tick. 30000
        // / 10000 gives 3, and the loop labels 0, 10k, 20k and 30k.
        const int ticks = static_cast<int>(std::lround(x_max_ / every));
        for (int i = 0; i <= ticks; ++i) {
            const double x = i * every;
            const std::string label = i == 0 ? "0" : format(x / unit_scale(unit)) + unit;
            text(px(x), top_ + HEIGHT + 18, label, "middle");
        }
    }

    void y_ticks(const std::vector<double>& values) {
        for (const double v : values) {
            text(left_ - 6, py(v) + 4, format(v), "end");
        }
    }

    double left() const { return left_; }
    double top() const { return top_; }
    static constexpr double WIDTH = 380;
    static constexpr double HEIGHT = 260;

  private:
    static double unit_scale(const std::string& unit) { return unit == "k" ? 1000.0 : 1.0; }

    static std::string format(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }

    std::string rect() const {
        return "<rect x='" + std::to_string(left_) + "' y='" + std::to_string(top_) + "' width='" +
               std::to_string(WIDTH) + "' height='" + std::to_string(HEIGHT) +
               "' fill='white' stroke='#888'/>\n";
    }

    double px(double x) const { return left_ + WIDTH * x / x_max_; }

    double py(double y) const {
        const double t = log_y_ ? (std::log10(y) - std::log10(y_min_)) /
                                      (std::log10(y_max_) - std::log10(y_min_))
                                : (y - y_min_) / (y_max_ - y_min_);
        // SVG's y grows downwards, hence 1 - t. On the log axis from 0.01 to 1, a value of 0.1
        // gives t = 0.5 and so 40 + 260 * 0.5 = 170. Values beyond the range are held at the edge
        // of the box.
        return top_ + HEIGHT * (1.0 - std::clamp(t, 0.0, 1.0));
    }

    std::string& svg_;
    double left_;
    double top_;
    double x_max_;
    double y_min_;
    double y_max_;
    bool log_y_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.svg\n", argv[0]);
        return 2;
    }
    // A bump in the middle of a cold field, as one press of the left button makes it.
    add_heat_stamp(200, 200);
    // Taken before any diffusion: its heat is the unit for the plotted shares, and its variance
    // and amplitude are where the predictions start.
    std::vector<Sample> samples = {measure(0)};
    for (int step = 1; step <= DECAY_STEPS; ++step) {
        diffuse_step();
        if (step % SAMPLE_EVERY == 0) {
            samples.push_back(measure(step));
        }
    }

    const Sample& first = samples.front();
    // The mode's factor per step when a cell passes 0.1 of its heat to each of four neighbours:
    // 0.4 * sin² for each axis, and both axes are alike. With LAST = 399 it is about 0.9999876.
    const double lambda = 1.0 - 0.8 * std::pow(std::sin(PI / (2 * LAST)), 2);
    double shape_sum = 0.0;
    for (int x = 0; x < GRID_SIZE; ++x) {
        for (int y = 0; y < GRID_SIZE; ++y) {
            shape_sum += slowest_shape(x, y);
        }
    }
    std::vector<std::pair<double, double>> variance;
    std::vector<std::pair<double, double>> variance_predicted;
    std::vector<std::pair<double, double>> heat;
    std::vector<std::pair<double, double>> slowest;
    std::vector<std::pair<double, double>> slowest_predicted;
    for (const Sample& s : samples) {
        if (s.step <= SPREAD_STEPS) {
            variance.emplace_back(s.step, s.variance);
            // 0.2 is twice the 0.1 passed to each neighbour along x. 30000 steps add 6000, the top
            // of the panel, so the last point, which also carries the start variance, is held at
            // the top edge.
            variance_predicted.emplace_back(s.step, first.variance + 0.2 * s.step);
        }
        heat.emplace_back(s.step, s.heat / first.heat);
        // Amplitude times shape_sum is the heat held by the mode. For a small stamp near the
        // middle this share starts at about 1.62: it can exceed 1 because the other modes together
        // count as negative heat. The clamp in py draws such points at the top edge.
        slowest.emplace_back(s.step, s.slowest * shape_sum / first.heat);
        slowest_predicted.emplace_back(
            s.step, first.slowest * std::pow(lambda, s.step) * shape_sum / first.heat);
    }

    std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='900' height='360' "
        "viewBox='0 0 900 360'>\n<rect width='900' height='360' fill='#fafafa'/>\n";
    Panel spread(svg, 60, 40, SPREAD_STEPS, 0, 6000, false);
    spread.curve(variance_predicted, "#999", "6 4");
    spread.curve(variance, "#d62728", "none");
    spread.x_ticks(10000, "k");
    spread.y_ticks({0, 2000, 4000, 6000});
    spread.text(spread.left(), 28, "Variance of one stamp along x (cells²) against steps");
    spread.text(spread.left() + 10, spread.top() + 20, "measured", "start", "#d62728");
    char predicted_label[64];
    std::snprintf(predicted_label, sizeof predicted_label, "%.2f + 0.2 × steps", first.variance);
    spread.text(spread.left() + 10, spread.top() + 38, predicted_label, "start", "#777");

    // The log axis turns exponential decay into a straight line. The box starts 60 units past the
    // first panel's right edge at 440 and ends at 880, inside the 900 wide picture.
    Panel decay(svg, 500, 40, DECAY_STEPS, 0.01, 1.0, true);
    decay.curve(slowest_predicted, "#999", "6 4");
    decay.curve(heat, "#d62728", "none");
    decay.curve(slowest, "#1f77b4", "2 3");
    decay.x_ticks(100000, "k");
    decay.y_ticks({0.01, 0.1, 1.0});
    decay.text(decay.left(), 28, "Heat left, as a share of one stamp, against steps");
    decay.text(decay.left() + 10, decay.top() + 240, "heat in the field", "start", "#d62728");
    decay.text(decay.left() + 10, decay.top() + 222, "its slowest mode, measured", "start",
               "#1f77b4");
    decay.text(decay.left() + 10, decay.top() + 204, "slowest mode, predicted", "start", "#777");
    svg += "</svg>\n";
    std::ofstream(argv[1]) << svg;

    const Sample& last = samples.back();
    std::printf("stamp variance along x at the start: %.6f cells^2\n", first.variance);
    // The sample at step 1000, early enough for the heat to be still far from the border, where
    // growth by 0.2 per step no longer holds.
    const Sample& early = samples[2];
    std::printf("variance growth per step over the first %d steps: %.6f cells^2\n", early.step,
                (early.variance - first.variance) / early.step);
    std::printf("slowest mode factor per step: %.9f (e-folding %.0f steps)\n", lambda,
                1.0 / (1.0 - lambda));
    std::printf("heat left after %d steps: %.4f measured, %.4f from the slowest mode\n", last.step,
                last.heat / first.heat, slowest_predicted.back().second);
    return 0;
}
