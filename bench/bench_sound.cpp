// The sound table: starting the sound manager on the null backend loads (parses) all 24 files;
// this is the whole cost of sound at start-up. Playing and updating cost no file access.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "sound/SoundManager.h"

namespace {

// The table names files relative to the working directory, as the game runs.
struct InStagedData {
    InStagedData() : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(TAMO_BENCH_STAGED_DATA);
        UseNullAudioBackend(true);
    }
    ~InStagedData() { std::filesystem::current_path(previous); }
    std::filesystem::path previous;
};

void BM_LoadSoundTable(benchmark::State& state) {
    InStagedData here;
    for (auto _ : state) {
        SoundManager manager;
        manager.Start();
        benchmark::DoNotOptimize(manager.Sounds().data());
        manager.Shutdown();
    }
}
BENCHMARK(BM_LoadSoundTable)->Unit(benchmark::kMillisecond);

// One frame's worth of sound work during a busy match: a few positioned shots and an update.
void BM_PlayAndUpdate(benchmark::State& state) {
    InStagedData here;
    SoundManager manager;
    manager.Start();
    manager.Play(kMusicCrappySpaceTechno);
    const Vector3D listener(0.0f, 0.0f, 0.0f);
    const Vector3D source(3.0f, 4.0f, 5.0f);
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i) {
            manager.PlayRandom(kShotSounds, kShotSoundCount, &listener, &source);
        }
        manager.Update();
    }
    manager.Shutdown();
}
BENCHMARK(BM_PlayAndUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
