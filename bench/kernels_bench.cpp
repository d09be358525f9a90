// Kernel benchmarks: the step, the colour mapping and one frame's compute, beside the
// plain transcriptions and a memcpy of the field, on every SIMD target this processor
// runs; warm (the field in the cache) and cold (the caches evicted before each call).
// Ends with the table of ratios that matter, all taken from the same run.
#include <benchmark/benchmark.h>
#include <hwy/targets.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "display/colour_map.h"
#include "display/frame_sweep.h"
#include "field/heat_field.h"
#include "memory_sweep.h"
#include "processor_name.h"
#include "reference_kernels.h"
#include "workload.h"

namespace {

constexpr int WARM_UP_FRAMES = 3000;  // strokes and steps before measuring
constexpr std::size_t EVICT_BYTES = std::size_t{96}
                                    << 20;  // swept between cold calls: 3 x a 32 MiB L3
constexpr int COLD_CALLS = 60;              // calls per cold benchmark: each needs a whole eviction

alignas(64) Grid workload;  // the field every benchmark starts from
alignas(64) Grid copy_target;
alignas(64) std::uint8_t plain_image[IMAGE_BYTES];
std::vector<unsigned char> evict_buffer(EVICT_BYTES);

using Clock = std::chrono::steady_clock;

// Reads and writes a buffer several times larger than the last-level cache, so that
// neither the field nor the picture is cached at any level when the next call starts.
void evict_caches() {
    for (std::size_t i = 0; i < evict_buffer.size(); i += 64) {
        evict_buffer[i] = static_cast<unsigned char>(evict_buffer[i] + 1);
    }
    benchmark::ClobberMemory();
}

void start_from_workload() {
    std::memcpy(heat_field, workload, sizeof workload);
}

// The work of one iteration.
void field_memcpy() {
    benchmark::DoNotOptimize(workload);
    std::memcpy(copy_target, workload, sizeof workload);
    benchmark::DoNotOptimize(copy_target);
}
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
    fill_frame_image_and_step();
}
// One benchmark: Work on the workload field, warm or with the caches evicted before
// every call, dispatch limited to target (0: all). Each call is timed on its own, so
// that neither the eviction nor the library's own loop enters the figure.
template <void (*Work)()>
void run(benchmark::State& state, std::int64_t target, bool cold) {
    hwy::SetSupportedTargetsForTest(target);
    start_from_workload();
    Work();  // picks the target and touches the code once
    for (auto _ : state) {
        if (cold) {
            evict_caches();
        }
        const Clock::time_point start = Clock::now();
        Work();
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeof(Grid)));
    hwy::SetSupportedTargetsForTest(0);
}

// Registers Work warm and, if asked, cold.
template <void (*Work)()>
void add(const std::string& name, std::int64_t target, bool also_cold) {
    benchmark::RegisterBenchmark((name + "/warm").c_str(), run<Work>, target, false)
        ->UseManualTime();
    if (also_cold) {
        benchmark::RegisterBenchmark((name + "/cold").c_str(), run<Work>, target, true)
            ->UseManualTime()
            ->Iterations(COLD_CALLS);
    }
}

// Prints the library's table, keeps each benchmark's time (the median when repeated),
// and ends with the ratios between them, labelled as the README labels them.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(bool colour) : ConsoleReporter(colour ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool repeated = run.repetitions > 1;
            if ((!repeated && run.run_type == Run::RT_Iteration) ||
                (repeated && run.aggregate_name == "median")) {
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
                cpu_times_[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const std::string best = std::string("/") + frame_sweep_target();
        std::printf("\nKernels on %s, %s target, medians of one run:\n", processor_name().c_str(),
                    frame_sweep_target());
        std::printf("| measure | target | ratio |\n|---|---|---|\n");
        ratio("step time / one `memcpy` of the field (warm)", "≤ 1.5", "step" + best + "/warm",
              "memcpy/warm");
        speed_up("step speed-up over the plain step", "step" + best + "/warm", "step_plain/warm");
        ratio("colour mapping time / `memcpy` (warm)", "≤ 2.0", "colour" + best + "/warm",
              "memcpy/warm");
        speed_up("colour mapping speed-up over the plain loop", "colour" + best + "/warm",
                 "colour_plain/warm");
        ratio("frame compute (picture + step, as the frame does it) / `memcpy`, warm", "≤ 2.5",
              "frame" + best + "/warm", "memcpy/warm");
        speed_up("frame compute speed-up over the plain transcription", "frame" + best + "/warm",
                 "frame_plain/warm");
        ratio("frame compute, cold / the same sweep's loads and stores alone, cold", "≤ 1.5",
              "frame" + best + "/cold", "loads_and_stores/cold");
        ratio("frame compute, cold / `memcpy`, cold", "—", "frame" + best + "/cold", "memcpy/cold");
        if (best != "/AVX2") {  // where AVX-512 is picked, what it gains over AVX2
            speed_up("frame compute speed-up over the AVX2 target, warm", "frame" + best + "/warm",
                     "frame/AVX2/warm");
        }
        library_overhead("memcpy/warm");
    }

  private:
    bool have(const std::string& a, const std::string& b) const {
        return times_.contains(a) && times_.contains(b);
    }
    // A row of the table: what is measured, the goal it is held to ("—" for none), the figure.
    void ratio(const char* label, const char* target, const std::string& kernel,
               const std::string& reference) {
        if (have(kernel, reference)) {
            std::printf("| %s | %s | %.2f |\n", label, target, times_[kernel] / times_[reference]);
        }
    }
    void speed_up(const char* label, const std::string& kernel, const std::string& reference) {
        if (have(kernel, reference)) {
            std::printf("| %s | — | %.2f × |\n", label, times_[reference] / times_[kernel]);
        }
    }

    // The library's own time around each timed call: its CPU time per iteration less the
    // call's own time, for a warm benchmark where nothing else runs between calls.
    void library_overhead(const std::string& name) {
        if (times_.contains(name) && cpu_times_.contains(name)) {
            const double extra = cpu_times_[name] - times_[name];
            std::printf("library loop around each call: %.0f ns (%.2f %% of one %s call)\n", extra,
                        100.0 * extra / times_[name], name.c_str());
        }
    }

    std::map<std::string, double> times_;      // ns a call, each call timed on its own
    std::map<std::string, double> cpu_times_;  // ns of CPU an iteration, timed by the library
};

}  // namespace

int main(int argc, char** argv) {
    std::memset(heat_field, 0, sizeof heat_field);
    warm_up_field(WARM_UP_FRAMES, [] { diffuse_step(); });
    std::memcpy(workload, heat_field, sizeof workload);

    // Cold runs take an eviction per call, so only the frame on the target that the
    // dispatch picks, the program's own, and its references get them.
    add<field_memcpy>("memcpy", 0, true);
    add<loads_and_stores_only>("loads_and_stores", 0, true);
    add<plain_step>("step_plain", 0, false);
    add<plain_colour>("colour_plain", 0, false);
    add<plain_frame>("frame_plain", 0, true);
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        const std::string name = hwy::TargetName(target);
        const bool best = name == frame_sweep_target();
        add<diffuse_step>("step/" + name, target, false);
        add<fill_frame_image>("colour/" + name, target, false);
        add<frame_compute>("frame/" + name, target, best);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(isatty(STDOUT_FILENO) != 0);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
