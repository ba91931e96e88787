/*
 * Counts the frames of a running match, writes progress lines to standard error and builds the
 * score table. ReportMatchProgress drives it: each call while a match runs advances matchFrames
 * and stores a fresh ScoreTable in lastTable, which PrintMatchReport falls back on once the match
 * is no longer running. The state is file-wide and unlocked, so the calls belong on one thread.
 */
#include "agents/MatchReport.h"

#include <cinttypes>

#include "agents/Agent.h"
#include "core/Globals.h"
#include "match/WorldData.h"
#include "platform/Utf8.h"
#include "platform/clock/Clock.h"

namespace {

// A progress line every 30 seconds of game time.
constexpr int64_t kProgressFrames = 1800;

bool reportOn = false;
// Frames of the match in progress, and when its first frame ran (real time, for the speed).
int64_t matchFrames = 0;
int64_t firstTick = 0;
// Keeps the time-up line to one per match; cleared when a call finds no match running.
bool timeUpReported = false;
// The table of the match last seen running, for the report at exit after it was left.
std::string lastTable;

bool MatchRunning() {
    return InMatch(worldData.matchState);
}

std::string Clock() {
    const std::string text = platform::ToUtf8(MatchTimeText(worldData.matchClock));
    return text.empty() ? "0:00" : text;
}

std::string Scores() {
    std::string line;
    for (int i = 0; i < worldData.agentCount && i < WorldData::kMaxAgents; ++i) {
        line += (i == 0 ? "" : " ") + std::to_string(worldData.scores[static_cast<size_t>(i)]);
    }
    return line;
}

// The bot flag is tested first, so a bot in the local player's seat reads "autopilot", not
// "player".
const char* SteeredBy(const Agent& agent) {
    const bool local = agent.playerNumber == worldData.localPlayer;
    if (agent.isBot) {
        return local ? "autopilot" : "bot";
    }
    return local ? "player" : "network";
}

}  // namespace

// SetMatchReport clears everything except firstTick, which is why that is zeroed here.
void ResetMatchReport() {
    SetMatchReport(false);
    firstTick = 0;
}

namespace {
const GlobalReset matchReportReset(ResetStep::kMatchReport, ResetMatchReport);
}  // namespace

// Switching on during a match starts the count at zero, so the next reported frame takes a new
// firstTick and the speed covers only frames from then on.
void SetMatchReport(bool on) {
    reportOn = on;
    matchFrames = 0;
    timeUpReported = false;
    lastTable.clear();
}

void ReportMatchProgress() {
    if (!reportOn) {
        return;
    }
    // lastTable is left alone here, because it must outlive the match for PrintMatchReport.
    if (!MatchRunning()) {
        matchFrames = 0;
        timeUpReported = false;
        return;
    }
    platform::SteadyClock steady;
    if (matchFrames == 0) {
        firstTick = steady.PerformanceCounter();
    }
    ++matchFrames;
    lastTable = ScoreTable();
    const bool timeUp = MatchTimeText(worldData.matchClock).empty();
    // Frames 1800, 3600 and so on print, as does the first frame with an empty clock text,
    // whatever its number.
    if (matchFrames % kProgressFrames != 0 && !(timeUp && !timeUpReported)) {
        return;
    }
    const double seconds = static_cast<double>(steady.PerformanceCounter() - firstTick) /
                           static_cast<double>(steady.PerformanceFrequency());
    // 1800 frames in 2 real seconds give 900 frames/s; a zero interval, possible on a match's
    // first frame, gives 0 instead of a division by zero.
    const double rate = seconds > 0 ? static_cast<double>(matchFrames) / seconds : 0.0;
    std::fprintf(stderr, "frame %6" PRId64 "  clock %s  scores %s  (%.0f frames/s)%s\n",
                 matchFrames, Clock().c_str(), Scores().c_str(), rate,
                 timeUp && !timeUpReported ? "  time is up" : "");
    std::fflush(stderr);
    if (timeUp) {
        timeUpReported = true;
    }
}

std::string ScoreTable() {
    std::string table;
    if (!MatchRunning()) {
        return "";
    }
    const bool team = worldData.matchState == MatchState::TeamMatch;
    const std::string clock = platform::ToUtf8(MatchTimeText(worldData.matchClock));
    table += std::string(team ? "Team match" : "Deathmatch") + ", " +
             (clock.empty() ? "time is up" : clock + " left") + "\n";
    table += "player  steered by  team  score\n";
    char line[96];
    // Seats are read up to the smaller of agentCount and kMaxAgents, and the same index picks
    // agent and score; an empty seat gets no row.
    for (int i = 0; i < worldData.agentCount && i < WorldData::kMaxAgents; ++i) {
        const Agent* agent = worldData.agents[static_cast<size_t>(i)];
        if (agent == nullptr) {
            continue;
        }
        const char* side = agent->team == 0 ? "red" : agent->team == 1 ? "blue" : "-";
        std::snprintf(line, sizeof line, "%6d  %-10s  %-4s  %5d\n", agent->playerNumber,
                      SteeredBy(*agent), side, worldData.scores[static_cast<size_t>(i)]);
        table += line;
    }
    return table;
}

void PrintMatchReport(std::FILE* out) {
    if (!reportOn) {
        return;
    }
    // A match left before the end reports the scores it had when it was left; without any
    // match, nothing is printed.
    std::fputs((MatchRunning() ? ScoreTable() : lastTable).c_str(), out);
    std::fflush(out);
}
