#pragma once
// What a match tells the player beyond the scores: the kill feed (the last few deaths, newest
// last, each shown for a while and fading), the line shown while the local player waits to
// respawn, and the hit marker after a shot of the local player strikes someone.
//
// Agents report deaths and hits while the world steps (ReportDeath, ReportHit); the world step
// ages everything once a frame (Step); the heads-up display reads the state; a match start and
// end clear it. Everything counts simulation frames, so the same match shows the same feed on
// every machine.
#include <cstdint>
#include <deque>
#include <string>

// How an agent died.
enum class DeathCause : uint8_t {
    kKnockedOff,  // its torso or its last limb was knocked off
    kAdrift,      // it drifted out of reach of every planetoid
    kOffStage,    // it left the stage volume far behind
};

struct KillFeedEntry {
    std::wstring text;
    // Frames the entry has been shown.
    int32_t age = 0;
    // The local player made this kill: drawn highlighted.
    bool own = false;
};

class MatchFeedback {
  public:
    // At most this many entries at once; a fifth pushes the oldest out.
    static constexpr int kMaxEntries = 4;
    // An entry is shown this many frames (5 s), fading over the last kFadeFrames.
    static constexpr int32_t kEntryFrames = 300;
    static constexpr int32_t kFadeFrames = 60;
    // The hit marker shows this many frames after a hit.
    static constexpr int32_t kHitMarkerFrames = 12;

    // A death: the feed gains its message; when the victim is the local player, the death line
    // says who did it. `killer` is -1 when nobody did; `lostSlot` is the part slot whose loss
    // killed (0 head to 5 leg 2); `sameTeam` marks a team kill.
    void ReportDeath(int32_t victim, int32_t killer, DeathCause cause, int lostSlot, bool sameTeam,
                     int32_t localPlayer);
    // A shot of the local player weakened someone else's part: the hit marker shows.
    void ReportHit() { hitMarkerFrames = kHitMarkerFrames; }
    // Once a world step: entries age and expire, the hit marker counts down.
    void Step();
    // Nothing shown (match start and end).
    void Clear();

    // 1 while an entry is fresh, falling linearly to 0 over its last kFadeFrames.
    static float Fade(const KillFeedEntry& entry);

    // Oldest first.
    std::deque<KillFeedEntry> entries;
    // "Knocked out by Player #N" and its kin, kept from the local player's last death; the
    // display shows it while that agent is down.
    std::wstring deathLine;
    int32_t hitMarkerFrames = 0;
};

extern MatchFeedback matchFeedback;

// "Player #N" for player number n (N = n + 1, as the score lines count).
std::wstring PlayerName(int32_t player);
// The name of a part slot in a message: "head", "torso", "arm", "leg".
std::wstring PartName(int slot);
// The feed's message for a death, and the local player's line when it is the victim.
std::wstring DeathMessage(int32_t victim, int32_t killer, DeathCause cause, int lostSlot,
                          bool sameTeam);
std::wstring DeathLine(int32_t victim, int32_t killer, DeathCause cause);
