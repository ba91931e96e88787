// The renderer in a whole match: a deathmatch of the local player and seven bots on the first
// stage, 800x600 in a window (run under Xvfb for Mesa's software GL), presents unpaced. Each
// run plays the same seeded match; the report gives the median of the runs: frames per second,
// draw calls and triangles per frame, the processor time per frame of the whole process (the
// rasteriser's threads included; a shared machine disturbs it less than the frame rate), and (in
// separate runs that wait for the device at the end of each phase, so the phase holds its own
// drawing) the wall and processor milliseconds of each phase. Pin the cores with taskset and
// give Mesa's llvmpipe as many threads (LP_NUM_THREADS) for a figure per core count.
//
//   xvfb-run -a -s "-screen 0 1024x768x24" bench_render [frames] [runs]   (from the data dir)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/GameFlow.h"
#include "core/Globals.h"
#include "core/Random.h"
#include "game/Game.h"
#include "graphics/Renderer.h"
#include "match/MatchControl.h"
#include "platform/window/Window.h"

namespace {

constexpr uint32_t kSeed = 12345;
const char* const kPhaseNames[RenderStats::kPhases] = {"sky",        "opaque",      "outlines",
                                                       "billboards", "translucent", "screen+texts"};

struct Run {
    double framesPerSecond = 0;
    double cpuMsPerFrame = 0;
    double drawCalls = 0;
    double triangles = 0;
    double phaseMs[RenderStats::kPhases] = {};
    double phaseCpuMs[RenderStats::kPhases] = {};
};

Run PlayMatch(int64_t frames, bool timePhases) {
    ResetGlobals();
    GameOptions options;
    options.windowed = true;
    options.uncapped = true;
    // Asked for before start-up, as the command line asks, so the logo screen is skipped: a
    // match requested over the logos would be drawn under the logo picture's full-screen quad.
    options.match = "dm";
    options.bots = 7;
    std::unique_ptr<platform::Window> window = platform::CreateSdlWindow();
    StartUp(options, *window);
    // Every run plays the same match: the generator starts from the same state.
    SetRandomState(kSeed);
    RequestMatch(options.match, options.stage, options.bots);
    // The first frame starts the match; it is not measured.
    RunFrameLoop(2);
    gameFlow = GameFlow();
    renderStats = RenderStats();
    renderStats.timePhases = timePhases;
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    const int64_t ran = RunFrameLoop(frames);
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Run run;
    run.framesPerSecond = static_cast<double>(ran) / seconds;
    run.cpuMsPerFrame = cpuSeconds * 1000.0 / static_cast<double>(std::max<int64_t>(ran, 1));
    const double drawn = static_cast<double>(std::max<uint64_t>(renderStats.frames, 1));
    run.drawCalls = static_cast<double>(renderStats.drawCalls) / drawn;
    run.triangles = static_cast<double>(renderStats.triangles) / drawn;
    for (int p = 0; p < RenderStats::kPhases; ++p) {
        run.phaseMs[p] = renderStats.phaseSeconds[p] * 1000.0 / drawn;
        run.phaseCpuMs[p] = renderStats.phaseCpuSeconds[p] * 1000.0 / drawn;
    }
    ShutDown();
    mainWindow = nullptr;
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A positive number given as the argument, else the fallback (other benchmarks' flags are
// passed to every program alike and are not ours).
long long Count(int argc, char** argv, int index, long long fallback) {
    if (argc <= index) {
        return fallback;
    }
    const long long value = std::atoll(argv[index]);
    return value > 0 ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) {
        std::printf("bench_render needs a display: run it under xvfb-run\n");
        return 0;
    }
    const int64_t frames = Count(argc, argv, 1, 600);
    const int runs = static_cast<int>(Count(argc, argv, 2, 3));
    std::vector<double> fps, cpu, draws, triangles;
    std::vector<std::vector<double>> phases(RenderStats::kPhases);
    std::vector<std::vector<double>> phaseCpu(RenderStats::kPhases);
    for (int i = 0; i < runs; ++i) {
        const Run plain = PlayMatch(frames, false);
        fps.push_back(plain.framesPerSecond);
        cpu.push_back(plain.cpuMsPerFrame);
        draws.push_back(plain.drawCalls);
        triangles.push_back(plain.triangles);
        const Run timed = PlayMatch(frames, true);
        for (int p = 0; p < RenderStats::kPhases; ++p) {
            phases[static_cast<size_t>(p)].push_back(timed.phaseMs[p]);
            phaseCpu[static_cast<size_t>(p)].push_back(timed.phaseCpuMs[p]);
        }
        std::printf(
            "run %d: %.1f fps, %.2f processor ms, %.0f draw calls, %.0f triangles per frame\n",
            i + 1, plain.framesPerSecond, plain.cpuMsPerFrame, plain.drawCalls, plain.triangles);
    }
    std::printf(
        "median of %d runs of %lld frames: %.1f fps, %.2f processor ms, %.0f draw calls, %.0f "
        "triangles per frame\n",
        runs, static_cast<long long>(frames), Median(fps), Median(cpu), Median(draws),
        Median(triangles));
    for (int p = 0; p < RenderStats::kPhases; ++p) {
        std::printf("  %-13s %7.2f ms, %7.2f processor ms per frame\n", kPhaseNames[p],
                    Median(phases[static_cast<size_t>(p)]),
                    Median(phaseCpu[static_cast<size_t>(p)]));
    }
    return 0;
}
