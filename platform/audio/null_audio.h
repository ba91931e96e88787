#pragma once
// The test backend: no device. Sounds are parsed from their files like the real backend loads
// them (a file that is no valid WAV fails the same way), channels play in simulated time that
// advances 1000/60 ms per Update, and every sound that becomes audible is recorded.
#include <cstdint>
#include <vector>

#include "platform/audio/channel_system.h"

namespace platform::audio {

class NullAudioSystem final : public ChannelSystem {
  public:
    NullAudioSystem() { recordPlays_ = true; }
    ~NullAudioSystem() override;

    // Milliseconds the channel has played since its start or its last loop, in simulated time;
    // 0 for a stale handle.
    double PlayedMs(ChannelHandle channel) const;

  private:
    struct Clip {
        int64_t frames = 0;
        int sampleRate = 0;
    };
    struct Position {
        int64_t ticks = 0;  // time played since the start (or the last loop), 1 / (60 rate) s
    };

    bool OpenDevice(int channels) override;
    bool LoadSound(int slot, const std::string& path, SoundMode mode) override;
    void FreeSound(int slot) override;
    void StartChannel(int index) override;
    void PauseChannel(int, bool) override {}
    void ApplyVolume(int) override {}
    void HaltChannel(int index) override;
    bool ChannelEnded(int index) override;
    void CloseDevice() override {}

    std::vector<Clip> clips_;
    std::vector<Position> positions_;
};

}  // namespace platform::audio
