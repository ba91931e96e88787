// The audio layer's contract, on the null backend: paused starts, channel choice and reuse,
// priorities, stale handles, simulated time and the checks on WAV files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/audio/Audio.h"
#include "platform/audio/WavFile.h"
#include "platform/audio/null_audio.h"

namespace audio = platform::audio;

namespace {

// Checks the audio interface on a backend that plays nothing aloud, records each start and moves
// time on by a sixtieth of a second per Update. PutLe and MakeWav build WAV files in memory; the
// fixture writes them to a temporary directory, loads them as sounds and starts them on a system
// with four channels. Sounds and channels are known by handles that go stale once the sound is
// released or the channel ends, is stopped or is reused. The WavFile tests skip the system and
// give the same bytes, whole or altered, straight to ParseWav.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        // The low byte goes first, so 44100 (0xAC44) in four bytes becomes 44 AC 00 00. At most
        // four bytes may be asked for, since a 32-bit value cannot be shifted by 32.
        out.push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
    }
}

// A 16-bit PCM WAV of `frames` frames of a quiet square wave.
std::vector<uint8_t> MakeWav(int frames, int channels = 1, int rate = 44100) {
    std::vector<uint8_t> out;
    // Two bytes per sample: 100 stereo frames make 400 bytes, and 444 with the header.
    const uint32_t dataBytes = static_cast<uint32_t>(frames * channels * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36.
    PutLe(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);
    PutLe(out, static_cast<uint32_t>(channels), 2);
    PutLe(out, static_cast<uint32_t>(rate), 4);
    PutLe(out, static_cast<uint32_t>(rate * channels * 2), 4);
    PutLe(out, static_cast<uint32_t>(channels * 2), 2);
    PutLe(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe(out, dataBytes, 4);
    for (int i = 0; i < frames * channels; ++i) {
        // The sign changes every 50 samples, counted across channels, so every 25 frames in
        // stereo. The cast turns -1000 into 64536 (0xFC18), whose low two bytes are the 16-bit
        // two's complement form.
        PutLe(out, (i / 50) % 2 == 0 ? 1000u : static_cast<uint16_t>(-1000), 2);
    }
    return out;
}

class NullAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tamo_audio_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        // Four channels is the number the tests on channel choice count on. A failure here is
        // fatal, so the test body does not run on a system that was not set up.
        ASSERT_TRUE(system_.Init(4));
    }
    void TearDown() override {
        // The system is closed before the files its sounds were created from are deleted.
        system_.Close();
        std::filesystem::remove_all(dir_);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir_ / name).string();
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // An effect of `ms` milliseconds at 44.1 kHz.
    audio::SoundHandle Effect(const std::string& name, int ms) {
        // Multiplies before dividing, so 10 ms gives 441 frames and no fraction is lost early. The
        // product must fit an int, which holds up to 48695 ms.
        return system_.CreateSound(Write(name, MakeWav(44100 * ms / 1000)),
                                   audio::SoundMode::Sample);
    }
    // Starts a sound in two steps, reserving a channel paused and then releasing it. Tests that
    // care about the volume do the steps themselves and set it in between.
    audio::ChannelHandle Start(audio::SoundHandle sound) {
        const audio::ChannelHandle channel =
            system_.PlaySound(audio::ChannelChoice::Free, sound, true);
        system_.SetPaused(channel, false);
        return channel;
    }

    std::filesystem::path dir_;
    audio::NullAudioSystem system_;
};

TEST_F(NullAudioTest, PausedPlayOnlyReservesAndUnpauseStartsAtTheVolumeSet) {
    const audio::SoundHandle sound = Effect("a.wav", 100);
    const audio::ChannelHandle channel = system_.PlaySound(audio::ChannelChoice::Free, sound, true);
    ASSERT_TRUE(channel.Valid());
    EXPECT_TRUE(system_.IsPlaying(channel));
    EXPECT_TRUE(system_.Plays().empty()) << "nothing is heard before the unpause";
    // Paused channels do not advance.
    for (int i = 0; i < 20; ++i) {
        // Twenty updates are 333 ms, over three times the sample's length, so a paused channel
        // that did advance would have ended by now.
        system_.Update();
    }
    EXPECT_TRUE(system_.IsPlaying(channel));
    // Must come before the unpause, because the play is recorded at that moment with the volume
    // then in force.
    EXPECT_TRUE(system_.SetVolume(channel, 0.25f));
    EXPECT_TRUE(system_.SetPaused(channel, false));
    ASSERT_EQ(system_.Plays().size(), 1u);
    EXPECT_EQ(system_.Plays()[0].sound, sound.slot);
    EXPECT_EQ(system_.Plays()[0].channel, channel.index);
    EXPECT_FLOAT_EQ(system_.Plays()[0].volume, 0.25f);
}

TEST_F(NullAudioTest, SampleEndsAfterItsLengthInFramesOfSixtiethSeconds) {
    // 100 ms lasts 6 updates of 16.67 ms: still playing after 5, free after 6.
    const audio::ChannelHandle channel = Start(Effect("a.wav", 100));
    for (int i = 0; i < 5; ++i) {
        system_.Update();
    }
    EXPECT_TRUE(system_.IsPlaying(channel));
    // The position grows by 1000 / 60 ms per update, so five updates give 83.33 ms.
    EXPECT_NEAR(system_.PlayedMs(channel), 5000.0 / 60.0, 1e-9);
    system_.Update();
    // The sixth update brings the position to 100 ms, the full length. Reaching the length ends
    // the sample; it need not be passed.
    EXPECT_FALSE(system_.IsPlaying(channel));
    // The handle went stale: operations on it do nothing.
    EXPECT_FALSE(system_.SetVolume(channel, 1.0f));
    EXPECT_FALSE(system_.SetPaused(channel, true));
    EXPECT_FALSE(system_.Stop(channel));
}

TEST_F(NullAudioTest, StreamLoopsForever) {
    // The length counts frames, not samples, so 4410 stereo frames still last 100 ms.
    const audio::SoundHandle music =
        system_.CreateSound(Write("m.wav", MakeWav(4410, 2)), audio::SoundMode::StreamLoop);
    const audio::ChannelHandle channel = Start(music);
    for (int i = 0; i < 100; ++i) {
        system_.Update();
    }
    EXPECT_TRUE(system_.IsPlaying(channel));
    // 100 updates = 1666.67 ms, 16 whole loops of 100 ms: 66.67 ms into the 17th.
    EXPECT_NEAR(system_.PlayedMs(channel), 100000.0 / 60.0 - 1600.0, 1e-6);
}

TEST_F(NullAudioTest, FreeTakesTheLowestFreeChannelThenTheOldestWhenAllAreTaken) {
    // No Update is called in this test, so none of the sounds ends by itself and channels change
    // hands only through Start and Stop.
    const audio::SoundHandle sound = Effect("a.wav", 1000);
    std::vector<audio::ChannelHandle> channels;
    for (int i = 0; i < 4; ++i) {
        channels.push_back(Start(sound));
        EXPECT_EQ(channels.back().index, i);
    }
    // All four are taken: the oldest (channel 0) is reused and its sound stops.
    const audio::ChannelHandle fifth = Start(sound);
    EXPECT_EQ(fifth.index, 0);
    EXPECT_FALSE(system_.IsPlaying(channels[0]));
    EXPECT_TRUE(system_.IsPlaying(channels[1]));
    // Channel 0 was just restarted, which makes it the newest; the oldest is now channel 1.
    const audio::ChannelHandle sixth = Start(sound);
    EXPECT_EQ(sixth.index, 1);
    // A stopped channel is free again and is taken before any busy one.
    EXPECT_TRUE(system_.Stop(channels[3]));
    // Channel 2 is the oldest busy one here, so getting 3 shows that a free channel wins over age.
    EXPECT_EQ(Start(sound).index, 3);
}

TEST_F(NullAudioTest, PriorityZeroKeepsItsChannelWhileOthersAreTaken) {
    const audio::SoundHandle sound = Effect("a.wav", 1000);
    const audio::ChannelHandle music = Start(sound);
    ASSERT_TRUE(system_.SetPriority(music, audio::kHighestPriority));
    // Music holds channel 0 and three effects fill 1 to 3. From the fourth effect on, music is the
    // oldest and would be taken by age alone; its priority makes the effects reuse the other three
    // among themselves.
    for (int i = 0; i < 20; ++i) {
        const audio::ChannelHandle effect = Start(sound);
        EXPECT_NE(effect.index, music.index);
    }
    EXPECT_TRUE(system_.IsPlaying(music));
}

TEST_F(NullAudioTest, ReuseTakesTheHandlesChannelOnlyWhileTheHandleIsCurrent) {
    const audio::SoundHandle first = Effect("a.wav", 1000);
    const audio::SoundHandle second = Effect("b.wav", 1000);
    Start(first);                                   // channel 0
    const audio::ChannelHandle own = Start(first);  // channel 1
    // The index stays the same but the handle does not: the old one goes stale as the new sound
    // takes the channel.
    const audio::ChannelHandle reused =
        system_.PlaySound(audio::ChannelChoice::Reuse, second, false, own);
    EXPECT_EQ(reused.index, own.index);
    EXPECT_FALSE(system_.IsPlaying(own)) << "the old sound on the channel stops";
    EXPECT_TRUE(system_.IsPlaying(reused));
    // A stale handle gives no claim on its channel: a free one is chosen.
    const audio::ChannelHandle fresh =
        system_.PlaySound(audio::ChannelChoice::Reuse, second, false, own);
    EXPECT_EQ(fresh.index, 2);
    EXPECT_TRUE(system_.IsPlaying(reused));
}

TEST_F(NullAudioTest, ReleasedSoundStopsItsChannelsAndItsHandleGoesStale) {
    const audio::SoundHandle sound = Effect("a.wav", 1000);
    const audio::ChannelHandle channel = Start(sound);
    // Releasing also stops what is playing, so no channel goes on with a sound that is gone. A
    // second release and a new play with the old handle are then refused.
    EXPECT_TRUE(system_.ReleaseSound(sound));
    EXPECT_FALSE(system_.IsPlaying(channel));
    EXPECT_FALSE(system_.ReleaseSound(sound));
    EXPECT_FALSE(system_.PlaySound(audio::ChannelChoice::Free, sound, false).Valid());
    // No sound was created with these numbers, so the call must be refused without reaching beyond
    // the sounds that exist.
    EXPECT_FALSE(system_.ReleaseSound({57, 0}));
}

TEST_F(NullAudioTest, VolumeIsClampedAndNanIsSilence) {
    const audio::SoundHandle sound = Effect("a.wav", 1000);
    // NaN needs a case of its own: comparisons with it are false, so a plain clamp to 0 and 1
    // would let it through.
    const float volumes[] = {2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
    const float expected[] = {1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        const audio::ChannelHandle channel =
            system_.PlaySound(audio::ChannelChoice::Free, sound, true);
        system_.SetVolume(channel, volumes[i]);
        system_.SetPaused(channel, false);
        // The unpause adds one play per round, so the last entry belongs to this volume. Three
        // rounds fit in the four channels.
        EXPECT_EQ(system_.Plays().back().volume, expected[i]) << i;
    }
}

TEST_F(NullAudioTest, FilesThatAreNotPcmWavLoadNothing) {
    EXPECT_FALSE(
        system_.CreateSound((dir_ / "missing.wav").string(), audio::SoundMode::Sample).Valid());
    // Two bytes are too short for any header. A stream is checked when it is created, just like a
    // sample.
    EXPECT_FALSE(
        system_.CreateSound(Write("text.wav", {'h', 'i'}), audio::SoundMode::StreamLoop).Valid());
    // A failed load still takes its slot, so slots keep the order of creation.
    EXPECT_EQ(Effect("good.wav", 10).slot, 2);
}

TEST(NoDevice, SystemThatIsNotInitialisedDoesNothing) {
    // Init is not called, so there are no channels or sounds. Creating and playing must give
    // invalid handles, and Update and Close must simply return.
    audio::NullAudioSystem system;
    EXPECT_FALSE(system.CreateSound("whatever.wav", audio::SoundMode::Sample).Valid());
    EXPECT_FALSE(system.PlaySound(audio::ChannelChoice::Free, {0, 0}, false).Valid());
    EXPECT_FALSE(system.GetChannel(0).Valid());
    system.Update();
    system.Close();
}

// Malformed headers, each a change of one field of a good file.
TEST(WavFile, HeaderChecksRejectEachMalformedField) {
    // Stereo, so a frame is 4 bytes and the data 400; the cases below change this file.
    const std::vector<uint8_t> good = MakeWav(100, 2);
    const std::optional<audio::WavInfo> info = audio::ParseWav(good);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->channels, 2);
    EXPECT_EQ(info->sampleRate, 44100);
    EXPECT_EQ(info->bitsPerSample, 16);
    EXPECT_EQ(info->frames, 100);
    EXPECT_EQ(info->dataOffset, 44);

    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    // The offsets follow the layout MakeWav writes. Block align must be channels times bytes per
    // sample, here 4, so 2 is refused. 0xFFFF claims 65535 bytes where 400 follow. 0x018F is 399
    // bytes, or 99 frames and 3 bytes over. The chunk renamed "list" is passed over as unknown, so
    // no data is found.
    const std::vector<Case> cases = {
        {"not RIFF", 0, {'R', 'I', 'F', 'X'}},
        {"not WAVE", 8, {'A', 'V', 'I', ' '}},
        {"float format", 20, {3, 0}},
        {"three channels", 22, {3, 0}},
        {"24 bits", 34, {24, 0}},
        {"block align wrong", 32, {2, 0}},
        {"zero rate", 24, {0, 0, 0, 0}},
        {"data longer than the file", 40, {0xFF, 0xFF, 0, 0}},
        {"half a frame of data", 40, {0x8F, 0x01, 0, 0}},
        {"no data chunk", 36, {'l', 'i', 's', 't'}},
    };
    for (const Case& c : cases) {
        // Starts again from the good file, so a refusal can come only from this case's field.
        std::vector<uint8_t> bad = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<long>(c.offset));
        EXPECT_FALSE(audio::ParseWav(bad).has_value()) << c.what;
    }
    // The header still promises 400 bytes, but 390 are left.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 10);
    EXPECT_FALSE(audio::ParseWav(truncated).has_value()) << "truncated data";
    EXPECT_FALSE(audio::ParseWav({}).has_value()) << "empty";
}

TEST(WavFile, ChunksBeforeTheDataAreSkippedWithTheirPadding) {
    std::vector<uint8_t> wav = MakeWav(10);
    // An odd-sized "LIST" chunk between "fmt " and "data", padded to even size.
    std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    // Offset 36 is where "fmt " ends: 12 bytes of RIFF header, 8 of chunk header and 16 of
    // content.
    wav.insert(wav.begin() + 36, list.begin(), list.end());
    const std::optional<audio::WavInfo> info = audio::ParseWav(wav);
    ASSERT_TRUE(info.has_value());
    // The chunk states 3 bytes but takes 12: 8 of header, 3 of content and 1 of padding. Without
    // the padding the next chunk would be read one byte early and "data" would be missed.
    EXPECT_EQ(info->dataOffset, 44 + 12);
    EXPECT_EQ(info->frames, 10);
}

}  // namespace
