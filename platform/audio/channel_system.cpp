/*
 * Keeps the state of sounds and channels and calls the backend's virtual functions for the device
 * work. A sound is created in a slot, PlaySound reserves a channel for it in a paused state, and
 * SetPaused starts it on the first unpause. FreeChannel is the common way out, reached from Stop,
 * Update, ReleaseSound, Close and a channel being taken over. Handles pair an index with a
 * generation, and freeing raises the generation, so a handle to an earlier use no longer matches.
 * Init has to succeed before sounds can be created or played.
 */
#include "platform/audio/channel_system.h"

#include <algorithm>
#include <cmath>

namespace platform::audio {

bool ChannelSystem::Init(int channels) {
    // A second Init on an open system returns true and keeps the existing channel count; a count
    // of zero or less fails.
    if (open_ || channels <= 0) {
        return open_;
    }
    if (!OpenDevice(channels)) {
        return false;
    }
    channels_.assign(static_cast<size_t>(channels), Channel());
    open_ = true;
    return true;
}

ChannelHandle ChannelSystem::GetChannel(int index) {
    if (index < 0 || index >= ChannelCount()) {
        return {};
    }
    return {index, channels_[static_cast<size_t>(index)].generation};
}

SoundHandle ChannelSystem::CreateSound(const std::string& path, SoundMode mode) {
    if (!open_) {
        return {};
    }
    const int slot = static_cast<int>(sounds_.size());
    Sound sound;
    sound.path = path;
    sound.mode = mode;
    sounds_.push_back(sound);
    if (!LoadSound(slot, path, mode)) {
        // The slot stays taken so that slots keep the order of creation.
        return {};
    }
    sounds_.back().live = true;
    return {slot, sounds_.back().generation};
}

bool ChannelSystem::ReleaseSound(SoundHandle handle) {
    if (handle.slot < 0 || handle.slot >= static_cast<int>(sounds_.size())) {
        return false;
    }
    Sound& sound = sounds_[static_cast<size_t>(handle.slot)];
    if (!sound.live || sound.generation != handle.generation) {
        return false;
    }
    // Channels go before the sound: halting one may still look up the sound's mode, and the device
    // must not be playing data that FreeSound releases.
    for (int i = 0; i < ChannelCount(); ++i) {
        if (channels_[static_cast<size_t>(i)].sound == handle.slot) {
            FreeChannel(i);
        }
    }
    FreeSound(handle.slot);
    sound.live = false;
    ++sound.generation;
    return true;
}

int ChannelSystem::ChooseFreeChannel() const {
    int chosen = -1;
    for (int i = 0; i < ChannelCount(); ++i) {
        const Channel& c = channels_[static_cast<size_t>(i)];
        if (c.sound < 0) {
            return i;
        }
        // All taken: the least important (largest priority number), then the oldest.
        if (chosen < 0) {
            chosen = i;
            continue;
        }
        const Channel& best = channels_[static_cast<size_t>(chosen)];
        // With priorities 1, 2, 2 and orders 1, 5, 3 the third channel is chosen: it ties with the
        // second on priority and is older.
        if (c.priority > best.priority || (c.priority == best.priority && c.order < best.order)) {
            chosen = i;
        }
    }
    return chosen;
}

ChannelHandle ChannelSystem::PlaySound(ChannelChoice choice, SoundHandle handle, bool paused,
                                       ChannelHandle reuse) {
    if (!open_ || handle.slot < 0 || handle.slot >= static_cast<int>(sounds_.size())) {
        return {};
    }
    const Sound& sound = sounds_[static_cast<size_t>(handle.slot)];
    if (!sound.live || sound.generation != handle.generation) {
        return {};
    }
    int index = -1;
    // Only the generation is compared, so a GetChannel handle to a free channel can be reused too.
    // A stale handle falls back to the normal choice.
    if (choice == ChannelChoice::Reuse && reuse.index >= 0 && reuse.index < ChannelCount() &&
        channels_[static_cast<size_t>(reuse.index)].generation == reuse.generation) {
        index = reuse.index;
    } else {
        index = ChooseFreeChannel();
    }
    if (index < 0) {
        return {};
    }
    if (channels_[static_cast<size_t>(index)].sound >= 0) {
        FreeChannel(index);
    }
    Channel& c = channels_[static_cast<size_t>(index)];
    c.sound = handle.slot;
    c.started = false;
    // Set even when the caller wants sound at once: SetPaused returns early if the state is
    // unchanged, and the sound would never start.
    c.paused = true;
    c.volume = 1.0f;
    c.priority = kDefaultPriority;
    c.order = nextOrder_++;
    // Taken after any FreeChannel above, so it carries the new generation while handles to the
    // replaced sound go stale.
    const ChannelHandle result{index, c.generation};
    if (!paused) {
        SetPaused(result, false);
    }
    return result;
}

ChannelSystem::Channel* ChannelSystem::Current(ChannelHandle handle) {
    if (handle.index < 0 || handle.index >= ChannelCount()) {
        return nullptr;
    }
    Channel& c = channels_[static_cast<size_t>(handle.index)];
    // The generation alone is not enough: GetChannel can hand out a matching handle to a channel
    // that holds no sound.
    return c.generation == handle.generation && c.sound >= 0 ? &c : nullptr;
}

const ChannelSystem::Channel* ChannelSystem::Current(ChannelHandle handle) const {
    return const_cast<ChannelSystem*>(this)->Current(handle);
}

bool ChannelSystem::SetVolume(ChannelHandle handle, float volume) {
    Channel* c = Current(handle);
    if (c == nullptr) {
        return false;
    }
    // NaN becomes silence rather than reaching the device.
    c->volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    // Before the start the volume is only stored; StartChannel then picks it up.
    if (c->started) {
        ApplyVolume(handle.index);
    }
    return true;
}

bool ChannelSystem::SetPriority(ChannelHandle handle, int priority) {
    Channel* c = Current(handle);
    if (c == nullptr) {
        return false;
    }
    c->priority = std::clamp(priority, kHighestPriority, kLowestPriority);
    return true;
}

bool ChannelSystem::SetPaused(ChannelHandle handle, bool paused) {
    Channel* c = Current(handle);
    if (c == nullptr) {
        return false;
    }
    if (c->paused == paused) {
        return true;
    }
    c->paused = paused;
    // The first unpause starts the sound; later changes pause or resume it on the device.
    if (!paused && !c->started) {
        c->started = true;
        const Sound& sound = sounds_[static_cast<size_t>(c->sound)];
        if (recordPlays_) {
            plays_.push_back({c->sound, sound.path, handle.index, c->volume});
        }
        StartChannel(handle.index);
    } else if (c->started) {
        PauseChannel(handle.index, paused);
    }
    return true;
}

bool ChannelSystem::Stop(ChannelHandle handle) {
    if (Current(handle) == nullptr) {
        return false;
    }
    FreeChannel(handle.index);
    return true;
}

bool ChannelSystem::IsPlaying(ChannelHandle handle) const {
    return Current(handle) != nullptr;
}

void ChannelSystem::FreeChannel(int index) {
    Channel& c = channels_[static_cast<size_t>(index)];
    // Halting comes before the reset because the backend may look up the sound through this
    // channel, and after the reset its slot would be -1.
    if (c.started) {
        HaltChannel(index);
    }
    // Carried across the reset; falling back to 0 could make old handles match again.
    const uint32_t generation = c.generation + 1;
    c = Channel();
    c.generation = generation;
}

void ChannelSystem::Update() {
    for (int i = 0; i < ChannelCount(); ++i) {
        const Channel& c = channels_[static_cast<size_t>(i)];
        // ChannelEnded is tested last because the null backend advances its simulated time on each
        // call, so a paused channel must not reach it.
        if (c.sound >= 0 && c.started && !c.paused && ChannelEnded(i)) {
            FreeChannel(i);
        }
    }
}

// Backend destructors call this while their overrides can still be reached; after an explicit
// Close it does nothing. Channels are freed first, then sounds, and the device closes last.
void ChannelSystem::Close() {
    if (!open_) {
        return;
    }
    for (int i = 0; i < ChannelCount(); ++i) {
        if (channels_[static_cast<size_t>(i)].sound >= 0) {
            FreeChannel(i);
        }
    }
    for (size_t slot = 0; slot < sounds_.size(); ++slot) {
        if (sounds_[slot].live) {
            ReleaseSound({static_cast<int>(slot), sounds_[slot].generation});
        }
    }
    CloseDevice();
    channels_.clear();
    open_ = false;
}

}  // namespace platform::audio
