// The real backend through SDL's "disk" driver, which writes the mix to a file instead of a
// sound card: music and effects reach the output, and without a device nothing breaks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "platform/audio/Audio.h"

namespace audio = platform::audio;

namespace {

std::string Staged(const std::string& file) {
    return std::string(TAMO_STAGED_DATA) + "/" + file;
}

// The mix goes to the device as interleaved 32-bit float stereo.
constexpr uintmax_t kBytesPerFrame = 2 * sizeof(float);

// The float samples of a raw recording of the disk driver.
std::vector<float> RawFloats(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// RMS of the samples of a raw recording (full scale 1).
double RawRms(const std::string& path, size_t& samples) {
    const std::vector<float> floats = RawFloats(path);
    samples = floats.size();
    double sum = 0.0;
    for (float v : floats) {
        sum += static_cast<double>(v) * v;
    }
    return samples == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(samples));
}

TEST(SdlAudio, DiskDriverRecordsMusicAndEffects) {
    const std::string out = (std::filesystem::temp_directory_path() /
                             ("tamo_sdl_disk_audio_" + std::to_string(getpid()) + ".raw"))
                                .string();
    std::filesystem::remove(out);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    std::unique_ptr<audio::AudioSystem> system = audio::CreateAudioSystem(audio::Backend::Sdl);
    ASSERT_TRUE(system->Init(32));
    const audio::SoundHandle music =
        system->CreateSound(Staged("Assets/Crummy Space Techno.wav"), audio::SoundMode::StreamLoop);
    const audio::SoundHandle effect =
        system->CreateSound(Staged("Assets/Victory.wav"), audio::SoundMode::Sample);
    ASSERT_TRUE(music.Valid());
    ASSERT_TRUE(effect.Valid());
    EXPECT_FALSE(
        system->CreateSound(Staged("Assets/no such file.wav"), audio::SoundMode::Sample).Valid());

    const audio::ChannelHandle musicChannel =
        system->PlaySound(audio::ChannelChoice::Reuse, music, true, system->GetChannel(0));
    ASSERT_TRUE(musicChannel.Valid());
    system->SetVolume(musicChannel, 1.0f);
    system->SetPriority(musicChannel, audio::kHighestPriority);
    system->SetPaused(musicChannel, false);
    const audio::ChannelHandle effectChannel =
        system->PlaySound(audio::ChannelChoice::Free, effect, false);
    EXPECT_NE(effectChannel.index, musicChannel.index);

    // The disk driver writes in real time; wait (bounded) for half a second of output.
    const uintmax_t wanted = 44100 * kBytesPerFrame / 2;
    for (int i = 0; i < 300; ++i) {
        system->Update();
        std::error_code ignored;
        if (std::filesystem::exists(out) && std::filesystem::file_size(out, ignored) >= wanted) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(system->IsPlaying(musicChannel));
    EXPECT_TRUE(system->IsPlaying(effectChannel)) << "Victory lasts 1.8 s";
    system->Close();
    size_t samples = 0;
    const double rms = RawRms(out, samples);
    EXPECT_GE(samples * sizeof(float), wanted);
    EXPECT_GT(rms, 0.02) << "the recorded mix is silent";
    std::filesystem::remove(out);
}

// Records through the disk driver into `out` until it holds `bytes` (bounded wait).
void RecordUntil(audio::AudioSystem& system, const std::string& out, uintmax_t bytes) {
    for (int i = 0; i < 300; ++i) {
        system.Update();
        std::error_code ignored;
        if (std::filesystem::exists(out) && std::filesystem::file_size(out, ignored) >= bytes) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A raw recording on the 16-bit scale of the files played (full scale 32768).
std::vector<int> RawSamples(const std::string& path) {
    std::vector<int> samples;
    for (float v : RawFloats(path)) {
        samples.push_back(static_cast<int>(std::lround(v * 32768.0)));
    }
    return samples;
}

TEST(SdlAudio, StreamedMusicLoopsWithoutAGap) {
    const std::string base =
        (std::filesystem::temp_directory_path() / ("tamo_sdl_loop_" + std::to_string(getpid())))
            .string();
    const std::string out = base + ".raw";
    const std::string loop = base + ".wav";
    // A tenth of a second of a 400 Hz tone: exactly 40 periods, so looped it is one
    // unbroken tone.
    constexpr int kFrames = 4410;
    constexpr double kAmplitude = 8000.0;
    auto tone = [&](size_t frame) {
        return static_cast<int16_t>(
            std::lround(kAmplitude * std::sin(2.0 * 3.14159265358979323846 * 400.0 *
                                              static_cast<double>(frame % kFrames) / 44100.0)));
    };
    {
        std::ofstream wav(loop, std::ios::binary);
        auto put = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) {
                wav.put(static_cast<char>((v >> (8 * i)) & 0xFF));
            }
        };
        wav << "RIFF";
        put(36 + kFrames * 4, 4);
        wav << "WAVEfmt ";
        put(16, 4);
        put(1, 2);
        put(2, 2);
        put(44100, 4);
        put(44100 * 4, 4);
        put(4, 2);
        put(16, 2);
        wav << "data";
        put(kFrames * 4, 4);
        for (size_t f = 0; f < kFrames; ++f) {
            put(static_cast<uint16_t>(tone(f)), 2);
            put(static_cast<uint16_t>(tone(f)), 2);
        }
    }
    std::filesystem::remove(out);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    std::unique_ptr<audio::AudioSystem> system = audio::CreateAudioSystem(audio::Backend::Sdl);
    ASSERT_TRUE(system->Init(32));
    const audio::SoundHandle music = system->CreateSound(loop, audio::SoundMode::StreamLoop);
    ASSERT_TRUE(music.Valid());
    system->PlaySound(audio::ChannelChoice::Reuse, music, false, system->GetChannel(0));
    // Half a second: five passes through the loop.
    RecordUntil(*system, out, 44100 * kBytesPerFrame / 2 + 44100);
    system->Close();

    const std::vector<int> mix = RawSamples(out);
    size_t first = 0;
    while (first < mix.size() && mix[first] == 0) {
        ++first;
    }
    // The tone's first frame is 0 itself: its first sound is frame 1.
    ASSERT_GE(first, 2u);
    const size_t start = first - first % 2 - 2;
    // From there on, the recording is the tone, unbroken, across four seams.
    const size_t frames = 4 * kFrames + 100;
    ASSERT_GE(mix.size(), start + 2 * frames);
    int worst = 0;
    size_t worstFrame = 0;
    for (size_t f = 0; f < frames; ++f) {
        const int error = std::max(std::abs(mix[start + 2 * f] - tone(f)),
                                   std::abs(mix[start + 2 * f + 1] - tone(f)));
        if (error > worst) {
            worst = error;
            worstFrame = f;
        }
    }
    EXPECT_LE(worst, 2) << "at frame " << worstFrame
                        << ": the loop is broken or the music is not passed at volume 1";
    std::filesystem::remove(out);
    std::filesystem::remove(loop);
}

TEST(SdlAudio, NoDeviceMeansSilenceAndNoErrors) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::unique_ptr<audio::AudioSystem> system = audio::CreateAudioSystem(audio::Backend::Sdl);
    EXPECT_FALSE(system->Init(32));
    const audio::SoundHandle music =
        system->CreateSound(Staged("Assets/Crummy Space Techno.wav"), audio::SoundMode::StreamLoop);
    EXPECT_FALSE(music.Valid());
    const audio::ChannelHandle channel =
        system->PlaySound(audio::ChannelChoice::Reuse, music, false, system->GetChannel(0));
    EXPECT_FALSE(channel.Valid());
    EXPECT_FALSE(system->SetVolume(channel, 1.0f));
    system->Update();
    system->Close();
}

// A device that does not open leaves SDL's audio up while the system lives (another open may
// follow), and the system's end takes it down however many opens failed.
TEST(SdlAudio, TheAudioSubsystemIsHeldUntilTheSystemGoes) {
    ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/nonexistent/folder/out.raw", 1);
    {
        std::unique_ptr<audio::AudioSystem> system = audio::CreateAudioSystem(audio::Backend::Sdl);
        EXPECT_FALSE(system->Init(32));
        EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
        EXPECT_FALSE(system->Init(32));
        system->Close();
        EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    unsetenv("SDL_DISKAUDIOFILE");
}

}  // namespace
