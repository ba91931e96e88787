#pragma once
// The one place the game makes sound. It owns the audio system, loads a fixed table of 24
// sounds at start-up, plays them by index (music on one dedicated channel, effects on free
// channels, effects optionally attenuated by the distance from a listener to a source),
// advances the audio system once a frame and releases everything at shutdown.
//
// Nothing here raises or reports: a missing file or a missing device leaves that sound (or
// every sound) silent and the game runs on.
#include <array>
#include <memory>
#include <vector>

#include "math/Vector3D.h"
#include "platform/audio/Audio.h"

// The sound table, by index. Indices 0 to 2 are music, 3 and above effects.
inline constexpr int kMusicCrappySpaceTechno = 0;  // the match music
inline constexpr int kMusicCrummySpaceTechno = 1;  // the title music
inline constexpr int kMusicHotThreeWay = 2;
inline constexpr int kSoundBallSeparation = 3;
inline constexpr int kSoundSpaceJump = 4;
inline constexpr int kSoundFootstep = 5;
inline constexpr int kSoundGetNewWeapon = 6;
inline constexpr int kSoundLowPowerShot = 7;
inline constexpr int kSoundMediumPowerShot = 8;
inline constexpr int kSoundHighPowerShot = 9;
inline constexpr int kSoundMissedShot = 10;
inline constexpr int kSoundLightDamageImpact = 11;
inline constexpr int kSoundMediumDamageImpact = 12;
inline constexpr int kSoundAIAlert = 13;
inline constexpr int kSoundTaunt1 = 14;
inline constexpr int kSoundTaunt2 = 15;
inline constexpr int kSoundTeamUp = 16;
inline constexpr int kSoundHighlight = 17;
inline constexpr int kSoundMenuBack = 18;
inline constexpr int kSoundSelect = 19;
inline constexpr int kSoundHighGravityHum = 20;
inline constexpr int kSoundDopplerWoosh = 21;
inline constexpr int kSoundStageDeath = 22;
inline constexpr int kSoundVictory = 23;
inline constexpr int kSoundCount = 24;
// The last index that is music.
inline constexpr int kLastMusicIndex = 2;

// One row of the table: the file, opened relative to the working directory.
struct SoundRow {
    const char* file;
    platform::audio::SoundMode mode;
};
extern const std::array<SoundRow, kSoundCount> kSoundTable;

// A shot plays one of these, chosen by the game random number modulo 5: low and medium power
// two times in five each, high power one time in five.
inline constexpr int kShotSoundCount = 5;
inline constexpr int kShotSounds[kShotSoundCount] = {kSoundLowPowerShot, kSoundMediumPowerShot,
                                                     kSoundLowPowerShot, kSoundMediumPowerShot,
                                                     kSoundHighPowerShot};

// Which audio backend Start creates: the real device, or the null system of headless runs
// and tests. The choice holds until changed.
void UseNullAudioBackend(bool useNull);

class SoundManager {
  public:
    // Creates the audio system with 32 channels, takes channel 0 as the first music channel
    // and loads every row of the table in index order (music streamed and looping, effects
    // decoded into memory). A row that fails to load leaves its slot empty.
    void Start();

    // Plays sound `index`. Music (0 to 2) replaces the music playing, from its beginning, at
    // volume 1 on the music channel, which keeps its channel over every effect. An effect gets
    // a free channel: at volume 1 without `listener`; otherwise at 0.3 v, where d is the
    // distance from `listener` to `source` (`source` null: the listener itself), v = 1 up to
    // d = 1 and (30 - d) / 30 beyond; when v < 0.1 (d > 27) it is not heard. An index outside
    // the table, an empty slot, no system or a NaN distance plays nothing.
    void Play(int index, const Vector3D* listener = nullptr, const Vector3D* source = nullptr);

    // Plays indices[GameRand() % count]. The random number is drawn whenever count is at least
    // 1, even when nothing can sound, so every machine of a network game draws alike; a count
    // below 1 or no array draws nothing and plays nothing.
    void PlayRandom(const int* indices, int count, const Vector3D* listener = nullptr,
                    const Vector3D* source = nullptr);

    // The player's volumes, 0 to 1: music plays at `music` instead of 1, and every effect at
    // its loudness times `effects`. The music playing changes at once.
    void SetVolumes(float music, float effects);
    float MusicVolume() const { return musicVolume; }
    float EffectsVolume() const { return effectsVolume; }

    // While false, effects are counted as played but start no channel, so frames run without
    // being shown (a replay's seek) are not heard all at once. Music is not affected.
    void SetEffectsHeard(bool heard) { effectsHeard = heard; }
    bool EffectsHeard() const { return effectsHeard; }

    // Advances the audio system once a frame.
    void Update();

    // Releases every sound in index order, then closes and releases the system.
    void Shutdown();

    // The loudness an effect plays at for these positions; below 0 when it is dropped.
    static float EffectVolume(const Vector3D* listener, const Vector3D* source);

    // The last music index played, or -1.
    int MusicIndex() const { return musicIndex; }
    // How many times each index was played and let through by the volume rule, whether or not
    // a device or a file delivered it, so the count is the same on every machine.
    const std::array<int, kSoundCount>& PlayCounts() const { return playCounts; }
    // The system, for tests (null until Start).
    platform::audio::AudioSystem* System() const { return system.get(); }
    // The loaded sounds by index; a row that failed to load holds an invalid handle.
    const std::vector<platform::audio::SoundHandle>& Sounds() const { return sounds; }
    // The channel that plays music, and the channel of the latest effect.
    platform::audio::ChannelHandle MusicChannel() const { return musicChannel; }
    platform::audio::ChannelHandle EffectChannel() const { return effectChannel; }

  private:
    std::unique_ptr<platform::audio::AudioSystem> system;
    std::vector<platform::audio::SoundHandle> sounds;
    platform::audio::ChannelHandle effectChannel;
    platform::audio::ChannelHandle musicChannel;
    int musicIndex = -1;
    float musicVolume = 1.0f;
    float effectsVolume = 1.0f;
    bool effectsHeard = true;
    std::array<int, kSoundCount> playCounts{};
};

extern SoundManager soundManager;
