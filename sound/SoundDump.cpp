// This subsystem's part of the world dump: the music playing and how often each sound started.
#include "sound/SoundDump.h"
#include "sound/SoundManager.h"

nlohmann::json DumpSound() {
    nlohmann::json sound;
    sound["music"] = soundManager.MusicIndex() >= 0 ? nlohmann::json(soundManager.MusicIndex())
                                                    : nlohmann::json(nullptr);
    nlohmann::json plays = nlohmann::json::array();
    for (const int count : soundManager.PlayCounts()) {
        plays.push_back(count);
    }
    sound["plays"] = plays;
    return sound;
}
