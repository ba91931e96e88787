// The real backend through SDL's "disk" driver, which writes the mix to a file instead of a
// sound card: music and effects reach the output, and without a device nothing breaks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/Audio.h"

namespace audio = platform::audio;

namespace {

std::string Staged(const std::string& file) {
    return std::string(TAMO_STAGED_DATA) + "/" + file;
}

// RMS of the signed 16-bit samples of a raw file.
double RawRms(const std::string& path, size_t& samples) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    samples = bytes.size() / 2;
    double sum = 0.0;
    for (size_t i = 0; i < samples; ++i) {
        const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                               (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
        sum += (v / 32768.0) * (v / 32768.0);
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
    const uintmax_t wanted = 44100 * 4 / 2;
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
    EXPECT_GE(samples * 2, wanted);
    EXPECT_GT(rms, 0.02) << "the recorded mix is silent";
    std::filesystem::remove(out);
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

}  // namespace
