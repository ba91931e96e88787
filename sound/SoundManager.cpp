#include "sound/SoundManager.h"

#include <algorithm>

#include <cmath>

#include "core/Globals.h"
#include "core/Random.h"

// The global instance (core/Globals.h).
SoundManager soundManager TAMO_GLOBAL(kSoundManager);

namespace {
const GlobalReset soundManagerReset(ResetStep::kSoundManager,
                                    [] { soundManager = SoundManager(); });
}  // namespace

namespace {

using platform::audio::ChannelChoice;
using platform::audio::ChannelHandle;
using platform::audio::SoundMode;

// At most this many sounds play at once.
constexpr int kChannelCount = 32;
// Effects heard with positions are never louder than this.
constexpr float kPositionedVolume = 0.3f;
// Full level up to this distance, none from kSilentDistance on, linear between.
constexpr float kFullLevelDistance = 1.0f;
constexpr float kSilentDistance = 30.0f;
// A level below this is not worth a channel: the effect is dropped (beyond distance 27).
constexpr float kLowestLevel = 0.1f;

platform::audio::Backend selectedBackend = platform::audio::Backend::Sdl;

}  // namespace

const std::array<SoundRow, kSoundCount> kSoundTable = {{
    {"Assets/Crappy Space Techno.wav", SoundMode::StreamLoop},
    {"Assets/Crummy Space Techno.wav", SoundMode::StreamLoop},
    {"Assets/Hot Three Way.wav", SoundMode::StreamLoop},
    {"Assets/Ball Separation.wav", SoundMode::Sample},
    {"Assets/space jump.wav", SoundMode::Sample},
    {"Assets/Footstep.wav", SoundMode::Sample},
    {"Assets/Get New Weapon.wav", SoundMode::Sample},
    {"Assets/Low Power Shot.wav", SoundMode::Sample},
    {"Assets/Medium Power Shot.wav", SoundMode::Sample},
    {"Assets/High Power Shot.wav", SoundMode::Sample},
    {"Assets/Missed Shot.wav", SoundMode::Sample},
    {"Assets/Light Damage Impact.wav", SoundMode::Sample},
    {"Assets/Medium Damage Impact.wav", SoundMode::Sample},
    {"Assets/AI Alert.wav", SoundMode::Sample},
    {"Assets/taunt 1.wav", SoundMode::Sample},
    {"Assets/taunt 2.wav", SoundMode::Sample},
    {"Assets/team up.wav", SoundMode::Sample},
    {"Assets/Highlight.wav", SoundMode::Sample},
    {"Assets/Menu_Back.wav", SoundMode::Sample},
    {"Assets/Select.wav", SoundMode::Sample},
    {"Assets/High Gravity Hum.wav", SoundMode::Sample},
    {"Assets/Doppler Woosh.wav", SoundMode::Sample},
    {"Assets/Stage Death.wav", SoundMode::Sample},
    {"Assets/Victory.wav", SoundMode::Sample},
}};

void UseNullAudioBackend(bool useNull) {
    selectedBackend = useNull ? platform::audio::Backend::Null : platform::audio::Backend::Sdl;
}

void SoundManager::Start() {
    if (system) {
        Shutdown();
    }
    system = platform::audio::CreateAudioSystem(selectedBackend);
    // Without a device the system stays, and every call on it does nothing.
    system->Init(kChannelCount);
    musicChannel = system->GetChannel(0);
    effectChannel = {};
    sounds.clear();
    for (const SoundRow& row : kSoundTable) {
        sounds.push_back(system->CreateSound(row.file, row.mode));
    }
}

float SoundManager::EffectVolume(const Vector3D* listener, const Vector3D* source) {
    if (listener == nullptr) {
        return 1.0f;
    }
    const Vector3D& from = source != nullptr ? *source : *listener;
    const Vector3D gap = *listener - from;
    const float d = std::sqrt(gap.x * gap.x + gap.y * gap.y + gap.z * gap.z);
    float level = 0.0f;
    if (d <= kFullLevelDistance) {
        level = 1.0f;
    } else if (d < kSilentDistance) {
        level = (kSilentDistance - d) / kSilentDistance;
    }
    // A NaN distance fails every comparison above and lands here too.
    if (!(level >= kLowestLevel)) {
        return -1.0f;
    }
    return level * kPositionedVolume;
}

void SoundManager::SetVolumes(float music, float effects) {
    musicVolume = std::clamp(music, 0.0f, 1.0f);
    effectsVolume = std::clamp(effects, 0.0f, 1.0f);
    if (system && musicChannel.Valid()) {
        system->SetVolume(musicChannel, musicVolume);
    }
}

void SoundManager::Play(int index, const Vector3D* listener, const Vector3D* source) {
    if (index < 0 || index >= kSoundCount) {
        return;
    }
    if (index <= kLastMusicIndex) {
        musicIndex = index;
        ++playCounts[static_cast<size_t>(index)];
        if (!system || static_cast<size_t>(index) >= sounds.size()) {
            return;
        }
        // Reusing the music channel stops the music on it; the new one starts from its
        // beginning and, at priority 0, is the last sound to lose its channel.
        const ChannelHandle channel = system->PlaySound(
            ChannelChoice::Reuse, sounds[static_cast<size_t>(index)], true, musicChannel);
        if (!channel.Valid()) {
            return;
        }
        musicChannel = channel;
        system->SetVolume(channel, musicVolume);
        system->SetPriority(channel, platform::audio::kHighestPriority);
        system->SetPaused(channel, false);
        return;
    }
    // The volume is decided before a channel is taken, so an effect too far away to be heard
    // never takes the channel of one that plays.
    const float volume = EffectVolume(listener, source);
    if (volume < 0.0f) {
        return;
    }
    ++playCounts[static_cast<size_t>(index)];
    if (!system || !effectsHeard || static_cast<size_t>(index) >= sounds.size()) {
        return;
    }
    const ChannelHandle channel =
        system->PlaySound(ChannelChoice::Free, sounds[static_cast<size_t>(index)], true);
    if (!channel.Valid()) {
        return;
    }
    effectChannel = channel;
    system->SetVolume(channel, volume * effectsVolume);
    system->SetPaused(channel, false);
}

void SoundManager::PlayRandom(const int* indices, int count, const Vector3D* listener,
                              const Vector3D* source) {
    if (count < 1) {
        return;
    }
    const int choice = GameRand() % count;
    if (indices == nullptr) {
        return;
    }
    Play(indices[choice], listener, source);
}

void SoundManager::Update() {
    if (system) {
        system->Update();
    }
}

void SoundManager::Shutdown() {
    if (system) {
        for (const platform::audio::SoundHandle& sound : sounds) {
            system->ReleaseSound(sound);
        }
    }
    sounds.clear();
    if (system) {
        system->Close();
        system.reset();
    }
    musicChannel = {};
    effectChannel = {};
}
