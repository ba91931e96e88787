#include "platform/audio/null_audio.h"

#include <optional>

#include "platform/audio/WavFile.h"

namespace platform::audio {
namespace {

// The simulated device advances one frame of 1000/60 ms per Update.
constexpr int64_t kUpdatesPerSecond = 60;

}  // namespace

NullAudioSystem::~NullAudioSystem() {
    Close();
}

bool NullAudioSystem::OpenDevice(int channels) {
    positions_.assign(static_cast<size_t>(channels), Position());
    return true;
}

bool NullAudioSystem::LoadSound(int slot, const std::string& path, SoundMode /*mode*/) {
    if (clips_.size() <= static_cast<size_t>(slot)) {
        clips_.resize(static_cast<size_t>(slot) + 1);
    }
    // Streams are opened and their header checked at creation, as samples are; the data
    // chunk must lie inside the file either way.
    const std::optional<WavInfo> info = ReadWavInfo(path);
    if (!info || info->frames == 0) {
        return false;
    }
    clips_[static_cast<size_t>(slot)] = {info->frames, info->sampleRate};
    return true;
}

void NullAudioSystem::FreeSound(int slot) {
    clips_[static_cast<size_t>(slot)] = Clip();
}

void NullAudioSystem::StartChannel(int index) {
    positions_[static_cast<size_t>(index)] = Position();
}

void NullAudioSystem::HaltChannel(int index) {
    positions_[static_cast<size_t>(index)] = Position();
}

bool NullAudioSystem::ChannelEnded(int index) {
    Position& position = positions_[static_cast<size_t>(index)];
    const Channel& channel = ChannelAt(index);
    const Clip& clip = clips_[static_cast<size_t>(channel.sound)];
    // Time is counted in units of 1 / (60 * rate) s, so one update is `rate` units and the
    // sound lasts frames * 60 units: exact integers, no drift over a long loop.
    position.ticks += clip.sampleRate;
    const int64_t length = clip.frames * kUpdatesPerSecond;
    if (position.ticks < length) {
        return false;
    }
    if (SoundAt(channel.sound).mode == SoundMode::StreamLoop) {
        // A loop starts again, keeping the time that passed its end.
        position.ticks -= length;
        return false;
    }
    return true;
}

double NullAudioSystem::PlayedMs(ChannelHandle handle) const {
    if (!IsPlaying(handle)) {
        return 0.0;
    }
    const Clip& clip = clips_[static_cast<size_t>(ChannelAt(handle.index).sound)];
    return static_cast<double>(positions_[static_cast<size_t>(handle.index)].ticks) * 1000.0 /
           static_cast<double>(kUpdatesPerSecond * clip.sampleRate);
}

}  // namespace platform::audio
