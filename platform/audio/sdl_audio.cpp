#include "platform/audio/sdl_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <alsa/asoundlib.h>

#include <cmath>

namespace platform::audio {
namespace {

constexpr int kSampleRate = 44100;
constexpr int kOutputChannels = 2;  // stereo
// Frames per mixing buffer: about 23 ms at 44.1 kHz.
constexpr int kBufferFrames = 1024;
// Mix_PlayMusic's loop count for "forever".
constexpr int kLoopForever = -1;

// ALSA's library writes its complaints (eight lines on a machine without a sound card, as SDL
// probes the default device) straight to standard error; SDL reports the failure itself.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

int MixerVolume(float volume) {
    return static_cast<int>(std::lround(volume * MIX_MAX_VOLUME));
}

}  // namespace

SdlAudioSystem::~SdlAudioSystem() {
    Close();
    if (subsystemUp_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SdlAudioSystem::LimitMix(void* self, uint8_t* stream, int bytes) {
    SdlAudioSystem& system = *static_cast<SdlAudioSystem*>(self);
    const size_t frames =
        static_cast<size_t>(bytes) / (sizeof(float) * static_cast<size_t>(system.mixChannels_));
    system.limiter_.Process(reinterpret_cast<float*>(stream), frames, system.mixChannels_);
}

bool SdlAudioSystem::OpenDevice(int channels) {
    // SDL opens the same libasound.so.2, so the handler holds for its probing too.
    snd_lib_error_set_handler(&QuietAlsa);
    // The subsystem stays up until this system goes, also when no device opens: quitting it
    // joins SDL's device-watching thread, which with ALSA sleeps a tenth of a second at a time,
    // so a start-up without a sound card would wait for it.
    if (!subsystemUp_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return false;
        }
        subsystemUp_ = true;
    }
    // The mixer sums in 32-bit float, which SDL does not clamp, so the limiter sees the true
    // sum; the mixer's format is kept as asked, whatever the device takes.
    if (Mix_OpenAudio(kSampleRate, AUDIO_F32SYS, kOutputChannels, kBufferFrames) != 0) {
        return false;
    }
    int frequency = kSampleRate;
    Uint16 format = AUDIO_F32SYS;
    int outputChannels = kOutputChannels;
    Mix_QuerySpec(&frequency, &format, &outputChannels);
    if (format != AUDIO_F32SYS) {
        Mix_CloseAudio();
        return false;
    }
    mixChannels_ = outputChannels;
    limiter_ = Limiter(frequency);
    Mix_SetPostMix(&SdlAudioSystem::LimitMix, this);
    Mix_AllocateChannels(channels);
    Mix_VolumeMusic(MIX_MAX_VOLUME);
    return true;
}

bool SdlAudioSystem::LoadSound(int slot, const std::string& path, SoundMode mode) {
    if (loaded_.size() <= static_cast<size_t>(slot)) {
        loaded_.resize(static_cast<size_t>(slot) + 1);
    }
    Loaded& loaded = loaded_[static_cast<size_t>(slot)];
    if (mode == SoundMode::StreamLoop) {
        loaded.music = Mix_LoadMUS(path.c_str());
        return loaded.music != nullptr;
    }
    loaded.chunk = Mix_LoadWAV(path.c_str());
    return loaded.chunk != nullptr;
}

void SdlAudioSystem::FreeSound(int slot) {
    Loaded& loaded = loaded_[static_cast<size_t>(slot)];
    if (loaded.music != nullptr) {
        Mix_FreeMusic(loaded.music);
    }
    if (loaded.chunk != nullptr) {
        Mix_FreeChunk(loaded.chunk);
    }
    loaded = Loaded();
}

bool SdlAudioSystem::IsStream(int index) const {
    return SoundAt(ChannelAt(index).sound).mode == SoundMode::StreamLoop;
}

void SdlAudioSystem::StartChannel(int index) {
    const Channel& channel = ChannelAt(index);
    const Loaded& loaded = loaded_[static_cast<size_t>(channel.sound)];
    if (IsStream(index)) {
        // One music stream: the channel that held it loses it.
        if (musicChannel_ >= 0 && musicChannel_ != index) {
            FreeChannel(musicChannel_);
        }
        musicChannel_ = index;
        Mix_VolumeMusic(MixerVolume(channel.volume));
        Mix_PlayMusic(loaded.music, kLoopForever);
        return;
    }
    Mix_Volume(index, MixerVolume(channel.volume));
    Mix_PlayChannel(index, loaded.chunk, 0);
}

void SdlAudioSystem::PauseChannel(int index, bool paused) {
    if (IsStream(index)) {
        paused ? Mix_PauseMusic() : Mix_ResumeMusic();
    } else {
        paused ? Mix_Pause(index) : Mix_Resume(index);
    }
}

void SdlAudioSystem::ApplyVolume(int index) {
    if (IsStream(index)) {
        Mix_VolumeMusic(MixerVolume(ChannelAt(index).volume));
    } else {
        Mix_Volume(index, MixerVolume(ChannelAt(index).volume));
    }
}

void SdlAudioSystem::HaltChannel(int index) {
    if (IsStream(index)) {
        if (musicChannel_ == index) {
            Mix_HaltMusic();
            musicChannel_ = -1;
        }
    } else {
        Mix_HaltChannel(index);
    }
}

bool SdlAudioSystem::ChannelEnded(int index) {
    if (IsStream(index)) {
        return musicChannel_ != index || Mix_PlayingMusic() == 0;
    }
    return Mix_Playing(index) == 0;
}

void SdlAudioSystem::CloseDevice() {
    Mix_SetPostMix(nullptr, nullptr);
    Mix_CloseAudio();
}

}  // namespace platform::audio
