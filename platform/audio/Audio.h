#pragma once
// The audio library the sound manager plays through: one system with a fixed number of
// channels, sounds loaded from WAV files, and channels that play one sound each.
//
// A frame uses it in this order:
//   CreateAudioSystem, Init                 once at start-up
//   CreateSound for every sound             once at start-up (all loading happens here)
//   PlaySound (paused), SetVolume, SetPriority, SetPaused(false)
//                                           whenever a sound starts; nothing is heard before
//                                           the unpause, so nothing sounds at the wrong volume
//   Update                                  once a frame; finished channels become free
//   ReleaseSound for every sound, Close     once at shutdown
//
// Sounds and channels are addressed by handles that carry a generation. A channel's
// generation changes whenever the channel is given to another sound, stops or finishes; a
// sound's when it is released. An operation on a stale handle does nothing and returns false,
// so a caller may keep the handle of a sound long gone.
//
// Failures raise nothing: without a device, or with a file that cannot be read, the calls
// return an invalid handle or false, and the game runs on without that sound.
//
// Real backend (sdl_audio): SDL2_mixer at 44.1 kHz, 16-bit stereo; streamed sounds go through
// the mixer's music stream (one at a time), samples are chunks on mixer channels of the same
// index. Test backend (null_audio): no device; parses the same files, simulates the channels
// at 1000/60 ms per update and records every sound that became audible.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::audio {

// How a sound is created: streamed from its file and looping forever (music), or decoded into
// memory at load and played once (effects).
enum class SoundMode { StreamLoop, Sample };

struct SoundHandle {
    int slot = -1;
    uint32_t generation = 0;
    bool Valid() const { return slot >= 0; }
};

struct ChannelHandle {
    int index = -1;
    uint32_t generation = 0;
    bool Valid() const { return index >= 0; }
};

// Which channel PlaySound uses.
enum class ChannelChoice {
    Free,   // a free channel; when every channel is taken, the least important, oldest one
    Reuse,  // the channel of the handle passed in, when that handle is still current
};

// Channel priorities: 0 is the most important; a channel with a smaller number is the last
// to be taken for a new sound.
inline constexpr int kHighestPriority = 0;
inline constexpr int kDefaultPriority = 128;
inline constexpr int kLowestPriority = 256;

// One sound that became audible (the test backend's record).
struct PlayRecord {
    int sound = -1;       // the sound's slot: the order of CreateSound calls, from 0
    std::string path;     // the file it was created from
    int channel = -1;     // the channel it plays on
    float volume = 0.0f;  // its volume when it started
};

class AudioSystem {
  public:
    virtual ~AudioSystem() = default;

    // Opens the device with `channels` channels (at most that many sounds play at once).
    // False when there is no device; every later call is then harmless.
    virtual bool Init(int channels) = 0;
    // The handle of channel `index` as it is now (the master group's channel): playing
    // nothing, but usable for ChannelChoice::Reuse.
    virtual ChannelHandle GetChannel(int index) = 0;

    // Loads a WAV file (16-bit or 8-bit PCM, mono or stereo). Invalid handle on failure.
    virtual SoundHandle CreateSound(const std::string& path, SoundMode mode) = 0;
    // Frees a sound; channels playing it stop. False for a stale handle.
    virtual bool ReleaseSound(SoundHandle sound) = 0;

    // Reserves a channel for `sound` and returns its handle (invalid when the sound is stale or
    // there is no device). With Reuse and a current `reuse` handle that channel is taken, and
    // what it played stops; otherwise a free channel is chosen as with Free. A channel taken
    // from another sound stops that sound. The new channel has volume 1, the default
    // priority, and starts from the sound's beginning when unpaused; when `paused` is false it
    // starts at once.
    virtual ChannelHandle PlaySound(ChannelChoice choice, SoundHandle sound, bool paused,
                                    ChannelHandle reuse = {}) = 0;
    // Volume 0 to 1 (clamped) of this channel only.
    virtual bool SetVolume(ChannelHandle channel, float volume) = 0;
    // 0 (most important) to 256.
    virtual bool SetPriority(ChannelHandle channel, int priority) = 0;
    // Unpausing a reserved channel starts its sound at the volume already set; pausing holds
    // it where it is.
    virtual bool SetPaused(ChannelHandle channel, bool paused) = 0;
    // Drops the sound; the channel becomes free and the handle stale.
    virtual bool Stop(ChannelHandle channel) = 0;
    // True while the handle is current: the channel is reserved or playing its sound.
    virtual bool IsPlaying(ChannelHandle channel) const = 0;

    // Advances the library once a frame: channels whose sound has ended become free.
    virtual void Update() = 0;
    // Stops everything, frees every sound and closes the device.
    virtual void Close() = 0;

    // What became audible so far, in order (only the test backend records; the real one keeps
    // nothing, so a long game does not grow a list).
    virtual const std::vector<PlayRecord>& Plays() const = 0;
};

enum class Backend { Sdl, Null };

// A system of the given backend, not yet initialised.
std::unique_ptr<AudioSystem> CreateAudioSystem(Backend backend);

}  // namespace platform::audio
