// The sound manager on the null backend with the staged sound table: the volume rule, the
// music channel, channel reuse, bad input, the random shot choice and the dump.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "core/Random.h"
#include "platform/audio/null_audio.h"
#include "sound/SoundDump.h"
#include "sound/SoundManager.h"

namespace audio = platform::audio;

namespace {

// Runs in the staged data directory, where "Assets/..." resolves, on the null backend.
class SoundManagerTest : public ::testing::Test {
  protected:
    // The order matters: the old directory is saved before it is changed, and the null backend is
    // chosen before Start() creates the audio system, or the cast below would give null. A failed
    // ASSERT here makes GoogleTest skip the test body, so Plays() is not reached with a null
    // system_.
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(TAMO_STAGED_DATA);
        UseNullAudioBackend(true);
        manager_.Start();
        system_ = dynamic_cast<audio::NullAudioSystem*>(manager_.System());
        ASSERT_NE(system_, nullptr);
    }
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow. Shutdown() has to bear a second call, because ShutdownReleasesEverything has already
    // made the first.
    void TearDown() override {
        manager_.Shutdown();
        std::filesystem::current_path(previous_);
    }
    // Reads the null system's log of started plays. The log grows over the whole test, so tests
    // look at back() or at the size to find the latest play.
    const std::vector<audio::PlayRecord>& Plays() const { return system_->Plays(); }

    std::filesystem::path previous_;
    SoundManager manager_;
    // Borrowed from manager_ in SetUp() and not refreshed. After Shutdown(), when System() is
    // null, it must not be used.
    audio::NullAudioSystem* system_ = nullptr;
};

TEST_F(SoundManagerTest, StartLoadsEveryRowOfTheTableInIndexOrder) {
    ASSERT_EQ(manager_.Sounds().size(), 24u);
    // Slot i must belong to row i, because callers name a sound by its row number: a row that is
    // moved or skipped would make the index constants play other sounds.
    for (int i = 0; i < kSoundCount; ++i) {
        EXPECT_TRUE(manager_.Sounds()[static_cast<size_t>(i)].Valid()) << kSoundTable[i].file;
        EXPECT_EQ(manager_.Sounds()[static_cast<size_t>(i)].slot, i);
    }
    // The files by index, as the game's data names them.
    const char* const files[kSoundCount] = {
        "Assets/Crappy Space Techno.wav",
        "Assets/Crummy Space Techno.wav",
        "Assets/Hot Three Way.wav",
        "Assets/Ball Separation.wav",
        "Assets/space jump.wav",
        "Assets/Footstep.wav",
        "Assets/Get New Weapon.wav",
        "Assets/Low Power Shot.wav",
        "Assets/Medium Power Shot.wav",
        "Assets/High Power Shot.wav",
        "Assets/Missed Shot.wav",
        "Assets/Light Damage Impact.wav",
        "Assets/Medium Damage Impact.wav",
        "Assets/AI Alert.wav",
        "Assets/taunt 1.wav",
        "Assets/taunt 2.wav",
        "Assets/team up.wav",
        "Assets/Highlight.wav",
        "Assets/Menu_Back.wav",
        "Assets/Select.wav",
        "Assets/High Gravity Hum.wav",
        "Assets/Doppler Woosh.wav",
        "Assets/Stage Death.wav",
        "Assets/Victory.wav",
    };
    // If kSoundCount grows, the new tail of the list holds null pointers and the comparison fails;
    // if it shrinks, the list has too many initializers and does not compile. Either way the list
    // must be updated with the table.
    for (int i = 0; i < kSoundCount; ++i) {
        EXPECT_STREQ(kSoundTable[static_cast<size_t>(i)].file, files[i]) << i;
    }
    // Music streams and loops; effects are samples.
    for (int i = 0; i < kSoundCount; ++i) {
        EXPECT_EQ(kSoundTable[i].mode,
                  i <= 2 ? audio::SoundMode::StreamLoop : audio::SoundMode::Sample)
            << i;
    }
    // The first music channel is channel 0.
    EXPECT_EQ(manager_.MusicChannel().index, 0);
}

// Pins the volume for each combination of positions. Up to distance 1 it stays at 0.3; the values
// beyond fit (30 - distance) / 100, so 15 gives 0.15 and 27 gives 0.03. At 28 that would be 0.02,
// and the effect is dropped instead. A source without a listener plays at full volume.
TEST_F(SoundManagerTest, EffectVolumeFollowsTheDistanceRule) {
    const Vector3D listener(1.0f, 2.0f, 3.0f);
    struct Case {
        const char* what;
        bool withListener;
        bool withSource;
        float distance;  // along x from the listener
        float volume;    // < 0: dropped
    };
    const Case cases[] = {
        {"no positions", false, false, 0.0f, 1.0f},
        {"source without listener", false, true, 50.0f, 1.0f},
        {"listener only", true, false, 0.0f, 0.3f},
        {"inside distance 1", true, true, 0.5f, 0.3f},
        {"distance 1", true, true, 1.0f, 0.3f},
        {"distance 15", true, true, 15.0f, 0.15f},
        {"distance 27", true, true, 27.0f, 0.03f},
        {"distance 28", true, true, 28.0f, -1.0f},
        {"distance 40", true, true, 40.0f, -1.0f},
    };
    // Counts the cases that should be heard so far, because the log is not cleared between cases.
    // Two of the nine are dropped, so it ends at 7.
    int expectedPlays = 0;
    for (const Case& c : cases) {
        const Vector3D source(listener.x + c.distance, listener.y, listener.z);
        manager_.Play(kSoundGetNewWeapon, c.withListener ? &listener : nullptr,
                      c.withSource ? &source : nullptr);
        // A dropped effect must leave the log as it was. No record exists for it, so the volume
        // check below is passed over.
        if (c.volume < 0.0f) {
            EXPECT_EQ(static_cast<int>(Plays().size()), expectedPlays) << c.what << " is heard";
            continue;
        }
        ++expectedPlays;
        // Fatal on a mismatch: otherwise back() could read an empty log or the record of an
        // earlier case.
        ASSERT_EQ(static_cast<int>(Plays().size()), expectedPlays) << c.what;
        EXPECT_EQ(Plays().back().sound, kSoundGetNewWeapon) << c.what;
        EXPECT_NEAR(Plays().back().volume, c.volume, 1e-5f) << c.what;
    }
}

TEST_F(SoundManagerTest, DistanceIsTheLengthOfTheDifferenceInThreeAxes) {
    const Vector3D listener(0.0f, 0.0f, 0.0f);
    // The length is sqrt(81 + 144) = 15, hence 0.15. Taking only the longest axis (12) would give
    // 0.18, and adding the axes (21) would give 0.09, so the check tells these apart.
    const Vector3D source(9.0f, 12.0f, 0.0f);  // 15 away
    manager_.Play(kSoundSpaceJump, &listener, &source);
    ASSERT_EQ(Plays().size(), 1u);
    EXPECT_NEAR(Plays()[0].volume, 0.15f, 1e-5f);
}

TEST_F(SoundManagerTest, NewMusicReplacesTheOldOnTheMusicChannel) {
    manager_.Play(kMusicCrummySpaceTechno);
    // Kept as a copy, since MusicChannel() changes with the next music. Both plays share one
    // channel, so the handle must tell more than the index: the old one has to stop counting as
    // playing while the new one does.
    const audio::ChannelHandle title = manager_.MusicChannel();
    // Lets half a second pass, so that the position of 0 expected further down shows a fresh start
    // and not a clock that had not moved.
    for (int i = 0; i < 30; ++i) {
        manager_.Update();
    }
    manager_.Play(kMusicCrappySpaceTechno);
    ASSERT_EQ(Plays().size(), 2u);
    EXPECT_EQ(Plays()[0].sound, kMusicCrummySpaceTechno);
    EXPECT_EQ(Plays()[1].sound, kMusicCrappySpaceTechno);
    EXPECT_EQ(Plays()[1].channel, Plays()[0].channel);
    EXPECT_FLOAT_EQ(Plays()[1].volume, 1.0f);
    EXPECT_FALSE(system_->IsPlaying(title)) << "the title music stops";
    EXPECT_TRUE(system_->IsPlaying(manager_.MusicChannel()));
    EXPECT_EQ(system_->PlayedMs(manager_.MusicChannel()), 0.0) << "from its beginning";
    EXPECT_EQ(manager_.MusicIndex(), kMusicCrappySpaceTechno);
}

// Asking for the music already playing is not ignored: it counts as a second play and rewinds.
TEST_F(SoundManagerTest, SameMusicAgainRestartsFromTheBeginning) {
    manager_.Play(kMusicCrappySpaceTechno);
    for (int i = 0; i < 90; ++i) {
        manager_.Update();
    }
    // Each Update() advances the null system by 1/60 s, so 90 of them make 1500 ms. The small
    // tolerance allows for rounding in the sum.
    EXPECT_NEAR(system_->PlayedMs(manager_.MusicChannel()), 1500.0, 1e-6);
    manager_.Play(kMusicCrappySpaceTechno);
    EXPECT_EQ(system_->PlayedMs(manager_.MusicChannel()), 0.0);
    EXPECT_EQ(Plays().size(), 2u);
    // It loops: still playing long past its own length (about 36 s).
    for (int i = 0; i < 60 * 80; ++i) {
        // 60 * 80 updates are 80 s, more than two passes through the file.
        manager_.Update();
    }
    EXPECT_TRUE(system_->IsPlaying(manager_.MusicChannel()));
}

TEST_F(SoundManagerTest, EffectsTakeTheOldestEffectChannelNeverTheMusic) {
    manager_.Play(kMusicCrummySpaceTechno);
    const audio::ChannelHandle music = manager_.MusicChannel();
    // Channel 0 holds the music; 31 effects fill channels 1 to 31.
    for (int i = 0; i < 31; ++i) {
        // No Update() runs in this loop, so no effect ends by itself and each one has to take a
        // new channel.
        manager_.Play(kSoundVictory);
        EXPECT_EQ(manager_.EffectChannel().index, i + 1);
    }
    // The handle is fetched while the first effect still holds channel 1. Once that channel is
    // taken over, the handle goes stale, which is what IsPlaying() shows below.
    const audio::ChannelHandle oldest = system_->GetChannel(1);
    EXPECT_TRUE(system_->IsPlaying(oldest));
    manager_.Play(kSoundStageDeath);
    EXPECT_EQ(manager_.EffectChannel().index, 1) << "the oldest effect's channel";
    EXPECT_FALSE(system_->IsPlaying(oldest));
    manager_.Play(kSoundStageDeath);
    EXPECT_EQ(manager_.EffectChannel().index, 2);
    EXPECT_TRUE(system_->IsPlaying(music));
}

TEST_F(SoundManagerTest, TwoEffectsInOneFrameBothPlayAndTheSecondIsTheEffectChannel) {
    manager_.Play(kSoundLowPowerShot);
    // Copied before the second play, because EffectChannel() follows the latest effect.
    const audio::ChannelHandle first = manager_.EffectChannel();
    manager_.Play(kSoundHighPowerShot);
    EXPECT_NE(manager_.EffectChannel().index, first.index);
    EXPECT_TRUE(system_->IsPlaying(first));
    EXPECT_TRUE(system_->IsPlaying(manager_.EffectChannel()));
    EXPECT_EQ(Plays().back().sound, kSoundHighPowerShot);
}

TEST_F(SoundManagerTest, EffectsEndAndFreeTheirChannels) {
    // "Footstep.wav" lasts 0.12 s: 8 frames of 1/60 s.
    manager_.Play(kSoundFootstep);
    const audio::ChannelHandle step = manager_.EffectChannel();
    // Seven updates are about 116.7 ms, just short of the 120 ms of the file; the eighth brings
    // the time to 133.3 ms, past its end.
    for (int i = 0; i < 7; ++i) {
        manager_.Update();
    }
    EXPECT_TRUE(system_->IsPlaying(step));
    manager_.Update();
    EXPECT_FALSE(system_->IsPlaying(step));
}

TEST_F(SoundManagerTest, DroppedEffectTakesNoChannelFromAPlayingOne) {
    // With no music playing, effects may use channel 0 as well: the 32 plays must fill all 32
    // channels, or the final loop would find an idle one.
    for (int i = 0; i < 32; ++i) {
        manager_.Play(kSoundVictory);
    }
    // Taken after the channels are full, so each handle stands for the effect now on its channel
    // and would turn stale if that channel were reused.
    std::vector<audio::ChannelHandle> busy;
    for (int i = 0; i < 32; ++i) {
        busy.push_back(system_->GetChannel(i));
    }
    const Vector3D listener;
    const Vector3D far(0.0f, 0.0f, 29.0f);
    // At 29 the effect is beyond the range of the volume rule. The drop has to be decided before a
    // channel is picked, or the oldest effect would be cut off for a sound nobody hears.
    manager_.Play(kSoundLowPowerShot, &listener, &far);
    for (const audio::ChannelHandle& channel : busy) {
        EXPECT_TRUE(system_->IsPlaying(channel)) << channel.index;
    }
}

// Effects not heard (frames run unseen) are counted as played, and the draw of a random one
// still happens, but no channel starts; music still changes; heard again, effects play.
TEST_F(SoundManagerTest, UnheardEffectsCountButStartNoChannel) {
    manager_.SetEffectsHeard(false);
    // A known state makes the draw visible: it must no longer be 7 after PlayRandom(). The draw
    // has to happen even when unheard, so that the random sequence does not depend on whether
    // effects are heard.
    SetRandomState(7);
    manager_.Play(kSoundLowPowerShot);
    manager_.PlayRandom(kShotSounds, kShotSoundCount);
    EXPECT_TRUE(Plays().empty());
    EXPECT_NE(GetRandomState(), 7u);
    int counted = 0;
    // The counts are added up over all rows because the row that PlayRandom() chose is not known
    // here.
    for (const int count : manager_.PlayCounts()) {
        counted += count;
    }
    EXPECT_EQ(counted, 2);
    // Row 0 is music, which SetEffectsHeard(false) does not hold back.
    manager_.Play(0);
    ASSERT_EQ(Plays().size(), 1u);
    EXPECT_EQ(Plays()[0].sound, 0);
    manager_.SetEffectsHeard(true);
    manager_.Play(kSoundLowPowerShot);
    ASSERT_EQ(Plays().size(), 2u);
    EXPECT_EQ(Plays()[1].sound, kSoundLowPowerShot);
}

// Covers indices on both sides of the table (24 is the first past its end) and positions that are
// not finite. Comparisons with NaN are false, so a plain "too far" test would let a NaN distance
// through.
TEST_F(SoundManagerTest, BadInputPlaysNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Vector3D listener;
    const Vector3D nanSource(nan, 0.0f, 0.0f);
    const Vector3D infSource(inf, 0.0f, 0.0f);
    const Vector3D nanListener(0.0f, nan, 0.0f);
    for (int index : {-1, 24, 1000, std::numeric_limits<int>::min()}) {
        manager_.Play(index);
    }
    manager_.Play(kSoundSelect, &listener, &nanSource);
    manager_.Play(kSoundSelect, &listener, &infSource);
    // The listener is checked even without a source; otherwise this would play at the
    // listener-only volume of 0.3.
    manager_.Play(kSoundSelect, &nanListener, nullptr);
    EXPECT_TRUE(Plays().empty());
    const std::array<int, kSoundCount> zero{};
    // Rejected calls are not counted either, unlike effects that are merely unheard.
    EXPECT_EQ(manager_.PlayCounts(), zero);
}

TEST_F(SoundManagerTest, PlayRandomDrawsOnceAndPlaysThatEntry) {
    SetRandomState(12345);
    // Looks ahead at the number PlayRandom() will draw; the state is then set back so that it
    // draws the same one. The entry played is that number modulo the count.
    const int draw = GameRand();
    SetRandomState(12345);
    manager_.PlayRandom(kShotSounds, kShotSoundCount);
    EXPECT_EQ(GetRandomState(), [] {
        SetRandomState(12345);
        GameRand();
        return GetRandomState();
    }());
    ASSERT_EQ(Plays().size(), 1u);
    EXPECT_EQ(Plays()[0].sound, kShotSounds[draw % kShotSoundCount]);
}

TEST_F(SoundManagerTest, ShotArrayPlaysHighPowerOneTimeInFive) {
    // The fixed state makes the run repeatable, so the tolerances below cannot fail by chance from
    // one run to the next.
    SetRandomState(99);
    const int draws = 5000;
    for (int i = 0; i < draws; ++i) {
        manager_.PlayRandom(kShotSounds, kShotSoundCount);
    }
    const auto& counts = manager_.PlayCounts();
    // The plays far outnumber the channels and no time passes, yet each is counted: the counts do
    // not depend on a channel staying in use.
    EXPECT_EQ(
        counts[kSoundLowPowerShot] + counts[kSoundMediumPowerShot] + counts[kSoundHighPowerShot],
        draws);
    // The shares are 1000, 2000 and 2000 of 5000 draws, as from five entries with high power in
    // one of them. The spread of a fair draw is about 28 for the first and 35 for the others, so
    // the tolerances leave over five times that.
    EXPECT_NEAR(counts[kSoundHighPowerShot], draws / 5, 150);
    EXPECT_NEAR(counts[kSoundLowPowerShot], 2 * draws / 5, 200);
    EXPECT_NEAR(counts[kSoundMediumPowerShot], 2 * draws / 5, 200);
}

TEST(SoundManagerWithoutSystem, PlaysNothingButStillDrawsForPlayRandom) {
    SoundManager manager;  // never started
    manager.Play(kMusicCrummySpaceTechno);
    manager.Play(kSoundSelect);
    manager.Update();
    SetRandomState(7);
    manager.PlayRandom(kShotSounds, kShotSoundCount);
    SetRandomState(7);
    GameRand();
    // The reference state after exactly one draw. PlayRandom() must arrive at it without an audio
    // system, so that the game's random sequence is the same with and without sound.
    const uint32_t afterOneDraw = GetRandomState();
    SetRandomState(7);
    manager.PlayRandom(kShotSounds, kShotSoundCount);
    EXPECT_EQ(GetRandomState(), afterOneDraw);
    // A count of 0 draws nothing (and divides by nothing).
    manager.PlayRandom(kShotSounds, 0);
    manager.PlayRandom(nullptr, 0);
    EXPECT_EQ(GetRandomState(), afterOneDraw);
    manager.Shutdown();
    EXPECT_EQ(manager.System(), nullptr);
}

TEST(SoundManagerWithoutFiles, MissingFilesAreSilentAndTheGameGoesOn) {
    const std::filesystem::path previous = std::filesystem::current_path();
    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::filesystem::path empty = std::filesystem::temp_directory_path() /
                                        ("tamo_sound_no_files_" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    std::filesystem::current_path(empty);
    UseNullAudioBackend(true);
    SoundManager manager;
    manager.Start();
    // The list keeps one entry per row even when no file loads; the entries are invalid handles,
    // so the row numbers still fit.
    ASSERT_EQ(manager.Sounds().size(), 24u);
    for (const audio::SoundHandle& sound : manager.Sounds()) {
        EXPECT_FALSE(sound.Valid());
    }
    manager.Play(kMusicCrummySpaceTechno);
    manager.Play(kSoundStageDeath);
    manager.PlayRandom(kShotSounds, kShotSoundCount);
    manager.Update();
    EXPECT_TRUE(manager.System()->Plays().empty());
    manager.Shutdown();
    // Leaves the folder before it is deleted, so the process does not stay in a directory that is
    // gone.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(empty);
}

TEST_F(SoundManagerTest, ShutdownReleasesEverything) {
    manager_.Play(kMusicCrummySpaceTechno);
    manager_.Shutdown();
    EXPECT_TRUE(manager_.Sounds().empty());
    EXPECT_EQ(manager_.System(), nullptr);
    manager_.Play(kSoundSelect);  // after shutdown: nothing, no crash
}

TEST(SoundDump, CarriesTheMusicIndexAndPlaysPerIndex) {
    // DumpSound() reads the global soundManager, so it is replaced by a fresh one here and again
    // at the end to keep tests apart. It is not started: plays are counted without an audio system
    // too.
    soundManager = SoundManager();
    EXPECT_TRUE(DumpSound()["music"].is_null());
    soundManager.Play(kMusicCrummySpaceTechno);
    soundManager.Play(kSoundSelect);
    soundManager.Play(kSoundSelect);
    const Vector3D listener;
    const Vector3D far(0.0f, 40.0f, 0.0f);
    soundManager.Play(kSoundStageDeath, &listener, &far);  // dropped: not counted
    soundManager.Play(kMusicCrappySpaceTechno);
    const nlohmann::json dump = DumpSound();
    // The dump names the latest music only, while the counts keep both tracks.
    EXPECT_EQ(dump["music"], kMusicCrappySpaceTechno);
    ASSERT_EQ(dump["plays"].size(), 24u);
    std::vector<int> expected(24, 0);
    expected[kMusicCrappySpaceTechno] = 1;
    expected[kMusicCrummySpaceTechno] = 1;
    expected[kSoundSelect] = 2;
    EXPECT_EQ(dump["plays"].get<std::vector<int>>(), expected);
    soundManager = SoundManager();
}

}  // namespace

TEST_F(SoundManagerTest, ThePlayersVolumesReachTheMixer) {
    manager_.Play(kMusicCrummySpaceTechno);
    // The music playing follows at once; effects play at their loudness times the setting.
    manager_.SetVolumes(0.4f, 0.5f);
    EXPECT_FLOAT_EQ(system_->ChannelVolume(manager_.MusicChannel()), 0.4f);
    const Vector3D here(0, 0, 0);
    const Vector3D away(0, 0, 15);
    manager_.Play(kSoundLowPowerShot, &here, &away);
    // EffectVolume() gives the distance rule without the setting: 0.15 at distance 15, so 0.075 is
    // expected in the log.
    EXPECT_NEAR(Plays().back().volume, SoundManager::EffectVolume(&here, &away) * 0.5f, 1e-6f);
    manager_.Play(kMusicCrappySpaceTechno);
    EXPECT_FLOAT_EQ(Plays().back().volume, 0.4f);
    // Settings are limited to full volume, so 2.0 is kept as 1.0; a music volume of 0 reaches the
    // playing channel at once.
    manager_.SetVolumes(0.0f, 2.0f);
    EXPECT_FLOAT_EQ(system_->ChannelVolume(manager_.MusicChannel()), 0.0f);
    EXPECT_FLOAT_EQ(manager_.EffectsVolume(), 1.0f);
}
