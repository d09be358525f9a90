// Kernel benchmarks: the step, the colour mapping and one frame's compute, each beside
// the plain transcription and a memcpy of the field, on every SIMD target this
// processor runs. Ends with the ratios that matter, taken from the same run.
#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "display/colour_map.h"
#include "field/heat_field.h"
#include "reference_kernels.h"
#include "workload.h"

namespace {

constexpr int WARM_UP_FRAMES = 3000;  // strokes and steps before measuring

alignas(64) Grid workload;  // the field every benchmark starts from
alignas(64) Grid copy_target;
alignas(64) std::uint8_t plain_image[IMAGE_BYTES];

void start_from_workload() {
    std::memcpy(heat_field, workload, sizeof workload);
}

void count_field_bytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeof(Grid)));
}

// The loop variable of "for (auto _ : state)" is never read, by design.
// NOLINTBEGIN(clang-analyzer-deadcode.DeadStores)

void field_memcpy(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(workload);
        std::memcpy(copy_target, workload, sizeof workload);
        benchmark::DoNotOptimize(copy_target);
        benchmark::ClobberMemory();
    }
    count_field_bytes(state);
}

// The work of one iteration, on the field that starts as the workload.
void plain_step() {
    reference_step(heat_field);
}
void plain_colour() {
    reference_image(heat_field, plain_image);
}
void plain_frame() {
    reference_image(heat_field, plain_image);
    reference_step(heat_field);
}
void frame_compute() {
    fill_frame_image();
    diffuse_step();
}

template <void (*Work)()>
void plain(benchmark::State& state) {
    start_from_workload();
    for (auto _ : state) {
        Work();
        benchmark::ClobberMemory();
    }
    count_field_bytes(state);
}

// The program's kernels with dispatch limited to one target.
template <void (*Work)()>
void kernel(benchmark::State& state, std::int64_t target) {
    hwy::SetSupportedTargetsForTest(target);
    start_from_workload();
    for (auto _ : state) {
        Work();
        benchmark::ClobberMemory();
    }
    count_field_bytes(state);
    hwy::SetSupportedTargetsForTest(0);
}

// NOLINTEND(clang-analyzer-deadcode.DeadStores)

// Prints the usual table, keeps each benchmark's time (the median when repeated), and
// ends with the ratios between them.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool repeated = run.repetitions > 1;
            if ((!repeated && run.run_type == Run::RT_Iteration) ||
                (repeated && run.aggregate_name == "median")) {
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const std::string best = std::string("/") + hwy::TargetName(best_target());
        std::printf("\nRatios (%s kernels; below 1 means faster than the reference):\n",
                    best.c_str() + 1);
        ratio("step / memcpy of the field", "step" + best, "memcpy_field");
        ratio("step / plain three-pass step", "step" + best, "step_plain");
        ratio("colour / memcpy of the field", "colour" + best, "memcpy_field");
        ratio("colour / plain per-cell colour", "colour" + best, "colour_plain");
        ratio("frame compute / memcpy of the field", "frame" + best, "memcpy_field");
        ratio("frame compute / plain frame compute", "frame" + best, "frame_plain");
    }

    static std::int64_t best_target() { return hwy::SupportedAndGeneratedTargets().front(); }

  private:
    void ratio(const char* label, const std::string& kernel, const std::string& reference) {
        if (times_.contains(kernel) && times_.contains(reference)) {
            std::printf("  %-38s %6.2f  (speed-up %.2fx)\n", label,
                        times_[kernel] / times_[reference], times_[reference] / times_[kernel]);
        }
    }

    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    start_from_workload();
    std::memset(heat_field, 0, sizeof heat_field);
    warm_up_field(WARM_UP_FRAMES, [] { diffuse_step(); });
    std::memcpy(workload, heat_field, sizeof workload);

    benchmark::RegisterBenchmark("memcpy_field", field_memcpy);
    benchmark::RegisterBenchmark("step_plain", plain<plain_step>);
    benchmark::RegisterBenchmark("colour_plain", plain<plain_colour>);
    benchmark::RegisterBenchmark("frame_plain", plain<plain_frame>);
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        const std::string name = hwy::TargetName(target);
        benchmark::RegisterBenchmark(("step/" + name).c_str(), kernel<diffuse_step>, target);
        benchmark::RegisterBenchmark(("colour/" + name).c_str(), kernel<fill_frame_image>, target);
        benchmark::RegisterBenchmark(("frame/" + name).c_str(), kernel<frame_compute>, target);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
