#pragma once
// The real backend: SDL2_mixer at 44.1 kHz, stereo, mixed in 32-bit float and limited below full
// scale before it reaches the device (see Limiter). Samples are mixer chunks played on
// the mixer channel of the same index; a streamed sound goes through the mixer's one music
// stream, looping, so starting a second stream stops the first. SDL picks the output driver
// (SDL_AUDIODRIVER=disk writes the mix to SDL_DISKAUDIOFILE).
#include <cstdint>
#include <vector>

#include "platform/audio/Limiter.h"
#include "platform/audio/channel_system.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace platform::audio {

class SdlAudioSystem final : public ChannelSystem {
  public:
    ~SdlAudioSystem() override;

  private:
    struct Loaded {
        Mix_Chunk* chunk = nullptr;
        Mix_Music* music = nullptr;
    };

    bool OpenDevice(int channels) override;
    bool LoadSound(int slot, const std::string& path, SoundMode mode) override;
    void FreeSound(int slot) override;
    void StartChannel(int index) override;
    void PauseChannel(int index, bool paused) override;
    void ApplyVolume(int index) override;
    void HaltChannel(int index) override;
    bool ChannelEnded(int index) override;
    void CloseDevice() override;

    bool IsStream(int index) const;
    // The mixer's post-mix hook: limits the float mix in place (on the audio thread).
    static void LimitMix(void* self, uint8_t* stream, int bytes);

    std::vector<Loaded> loaded_;
    int musicChannel_ = -1;     // the channel whose sound holds the music stream
    int mixChannels_ = 2;       // interleaved samples per frame of the mix
    bool subsystemUp_ = false;  // SDL's audio subsystem, held from the first open on
    Limiter limiter_{44100};
};

}  // namespace platform::audio
