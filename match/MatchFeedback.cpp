/*
 * Turns deaths and hits into short-lived text and counters for the display. A reported death is
 * worded by the free functions, appended to the feed and, when the local player died, also stored
 * as the death line. Each step ages the whole feed together, so entries expire in the order they
 * arrived, and both the cap and the expiry need to look only at the front. The death line does not
 * age; it stays until the next local death or a clear.
 */
#include "match/MatchFeedback.h"

#include "core/Globals.h"

MatchFeedback matchFeedback;

namespace {
const GlobalReset matchFeedbackReset(ResetStep::kMatchFeedback, [] { matchFeedback.Clear(); });
}  // namespace

namespace {

constexpr const wchar_t* kPartNames[] = {L"head", L"torso", L"arm", L"arm", L"leg", L"leg"};

}  // namespace

std::wstring PlayerName(int32_t player) {
    return L"Player #" + std::to_wstring(player + 1);
}

std::wstring PartName(int slot) {
    if (slot < 0 || slot >= static_cast<int>(std::size(kPartNames))) {
        return L"body";
    }
    return kPartNames[slot];
}

std::wstring DeathMessage(int32_t victim, int32_t killer, DeathCause cause, int lostSlot,
                          bool sameTeam) {
    const std::wstring dead = PlayerName(victim);
    switch (cause) {
        case DeathCause::kAdrift:
            return dead + L" was lost in space";
        case DeathCause::kOffStage:
            return dead + L" fell off the stage";
        case DeathCause::kKnockedOff:
            break;
    }
    // Only a knocked-off death gets here; the other causes have returned above, whoever the killer
    // is.
    if (killer < 0) {
        return dead + L" fell apart";
    }
    if (killer == victim) {
        return dead + L" knocked off their own " + PartName(lostSlot);
    }
    // Killer 1, victim 0, slot 0 and sameTeam set give "Player #2 knocked off team-mate Player
    // #1's head".
    return PlayerName(killer) + L" knocked off " + (sameTeam ? L"team-mate " : L"") + dead +
           L"'s " + PartName(lostSlot);
}

std::wstring DeathLine(int32_t victim, int32_t killer, DeathCause cause) {
    switch (cause) {
        case DeathCause::kAdrift:
            return L"Lost in space";
        case DeathCause::kOffStage:
            return L"Fell off the stage";
        case DeathCause::kKnockedOff:
            break;
    }
    if (killer < 0) {
        return L"Knocked out";
    }
    if (killer == victim) {
        return L"Knocked out by your own shot";
    }
    return L"Knocked out by " + PlayerName(killer);
}

void MatchFeedback::ReportDeath(int32_t victim, int32_t killer, DeathCause cause, int lostSlot,
                                bool sameTeam, int32_t localPlayer) {
    KillFeedEntry entry;
    entry.text = DeathMessage(victim, killer, cause, lostSlot, sameTeam);
    // The range test comes first because a killer of -1 would otherwise equal a localPlayer of -1
    // and highlight a death nobody caused.
    entry.own = localPlayer >= 0 && killer == localPlayer && victim != localPlayer &&
                cause == DeathCause::kKnockedOff;
    entries.push_back(std::move(entry));
    while (static_cast<int>(entries.size()) > kMaxEntries) {
        entries.pop_front();
    }
    if (localPlayer >= 0 && victim == localPlayer) {
        deathLine = DeathLine(victim, killer, cause);
    }
}

void MatchFeedback::Step() {
    for (KillFeedEntry& entry : entries) {
        ++entry.age;
    }
    while (!entries.empty() && entries.front().age >= kEntryFrames) {
        entries.pop_front();
    }
    if (hitMarkerFrames > 0) {
        --hitMarkerFrames;
    }
}

void MatchFeedback::Clear() {
    entries.clear();
    deathLine.clear();
    hitMarkerFrames = 0;
}

float MatchFeedback::Fade(const KillFeedEntry& entry) {
    const int32_t left = kEntryFrames - entry.age;
    if (left >= kFadeFrames) {
        return 1.0f;
    }
    if (left <= 0) {
        return 0.0f;
    }
    // At age 270, 30 of the 300 frames are left, which gives 30 / 60 = 0.5.
    return static_cast<float>(left) / static_cast<float>(kFadeFrames);
}
