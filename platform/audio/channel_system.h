#pragma once
// The channel bookkeeping both audio backends share: sound slots and channels with their
// generations, the choice of a channel (free, reused, or taken from the least important and
// oldest sound), paused starts, volume and priority. A backend supplies only the device work.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/Audio.h"

namespace platform::audio {

class ChannelSystem : public AudioSystem {
  public:
    bool Init(int channels) final;
    ChannelHandle GetChannel(int index) final;
    SoundHandle CreateSound(const std::string& path, SoundMode mode) final;
    bool ReleaseSound(SoundHandle sound) final;
    ChannelHandle PlaySound(ChannelChoice choice, SoundHandle sound, bool paused,
                            ChannelHandle reuse = {}) final;
    bool SetVolume(ChannelHandle channel, float volume) final;
    bool SetPriority(ChannelHandle channel, int priority) final;
    bool SetPaused(ChannelHandle channel, bool paused) final;
    bool Stop(ChannelHandle channel) final;
    bool IsPlaying(ChannelHandle channel) const final;
    void Update() final;
    void Close() final;
    const std::vector<PlayRecord>& Plays() const override { return plays_; }
    // The volume a channel plays at now; 0 for a stale handle.
    float ChannelVolume(ChannelHandle handle) const {
        const Channel* c = Current(handle);
        return c != nullptr ? c->volume : 0.0f;
    }

  protected:
    struct Sound {
        bool live = false;
        uint32_t generation = 0;
        std::string path;
        SoundMode mode = SoundMode::Sample;
    };
    struct Channel {
        uint32_t generation = 0;
        int sound = -1;        // slot of the sound it holds; -1 when free
        bool started = false;  // has been unpaused once, so the device plays it
        bool paused = true;
        float volume = 1.0f;
        int priority = kDefaultPriority;
        uint64_t order = 0;  // when it was reserved, for taking the oldest
    };

    // Device work of a backend.
    virtual bool OpenDevice(int channels) = 0;
    virtual bool LoadSound(int slot, const std::string& path, SoundMode mode) = 0;
    virtual void FreeSound(int slot) = 0;
    // Starts the channel's sound from its beginning at the channel's volume.
    virtual void StartChannel(int index) = 0;
    virtual void PauseChannel(int index, bool paused) = 0;
    virtual void ApplyVolume(int index) = 0;
    virtual void HaltChannel(int index) = 0;
    // Called once per Update for each started channel that is not paused: true when its sound
    // has ended.
    virtual bool ChannelEnded(int index) = 0;
    virtual void CloseDevice() = 0;

    const Sound& SoundAt(int slot) const { return sounds_[static_cast<size_t>(slot)]; }
    const Channel& ChannelAt(int index) const { return channels_[static_cast<size_t>(index)]; }
    int ChannelCount() const { return static_cast<int>(channels_.size()); }
    // Frees a channel (halting its sound when it had started) and makes its handle stale.
    void FreeChannel(int index);

    // Whether SetPaused keeps a PlayRecord of every start (the test backend).
    bool recordPlays_ = false;
    std::vector<PlayRecord> plays_;

  private:
    Channel* Current(ChannelHandle handle);
    const Channel* Current(ChannelHandle handle) const;
    int ChooseFreeChannel() const;

    bool open_ = false;
    std::vector<Sound> sounds_;
    std::vector<Channel> channels_;
    uint64_t nextOrder_ = 1;
};

}  // namespace platform::audio
