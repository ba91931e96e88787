/*
 * Picks the concrete audio backend: Null gives the simulated one, and any other value falls
 * through to SDL.
 */
#include "platform/audio/Audio.h"

#include "platform/audio/null_audio.h"
#include "platform/audio/sdl_audio.h"

namespace platform::audio {

std::unique_ptr<AudioSystem> CreateAudioSystem(Backend backend) {
    if (backend == Backend::Null) {
        return std::make_unique<NullAudioSystem>();
    }
    return std::make_unique<SdlAudioSystem>();
}

}  // namespace platform::audio
