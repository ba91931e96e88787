#pragma once
// A small hierarchical profiler for development. Code brackets a stretch of work with
// BeginSection and EndSection; each section accumulates the time spent in it, measured with the
// performance counter of platform::ProfilingClock (real time, also in headless runs), less the
// time of the sections nested in it and less the profiler's own cost, which the constructor
// measures. With --profile the program writes the report to the debug output at shutdown; it
// always resets the profiler then.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

// One distinct section: identified by its file compared as text and its label compared by
// identity (the same string constant); the line is not part of the identity.
struct ProfileSection {
    const char* file;   // not owned: a constant
    int32_t line;       // -1 marks the profiler's own calibration sections
    const char* label;  // not owned: a constant
    int64_t start;      // counter ticks when last started or resumed
    int64_t total;      // accumulated ticks; the corrections can make it negative
    int64_t count;      // number of BeginSection calls
};

class CHWProfile {
  public:
    // Calibrates: measures what suspending and resuming a section costs.
    CHWProfile();
    virtual ~CHWProfile() = default;
    CHWProfile(const CHWProfile&) = delete;
    CHWProfile& operator=(const CHWProfile&) = delete;

    // Writes the report of every section with a non-negative line to the debug output. limit > 0
    // shows the largest sections until they account for all but 1/limit of the grand total;
    // limit < 0 shows at most -limit sections; 0 shows every section with time in it.
    virtual void Report(int32_t limit = 0);
    // Closes every open section and forgets all sections; the corrections stay.
    virtual void Reset();

    // Opens a section nested in the one currently open. file and label must outlive the profiler.
    void BeginSection(const char* file, int32_t line, const char* label);
    // Closes the innermost open section; does nothing when none is open.
    void EndSection();

    // ticks / n in the shortest readable form: "12h", "2:05", ":07:30", "12.3s", "500ms", "166µs",
    // "0" for a duration that is not positive.
    std::string FormatTime(int64_t ticks, int64_t n) const;

    // Whether the code that brackets its work should open sections at all: a run that will not
    // report (no --profile) turns it off, so that hot loops do not pay for the sections. The
    // sections themselves do not look at it. On by default.
    bool Measuring() const { return measuring_; }
    void SetMeasuring(bool on) { measuring_ = on; }

    // Newest first.
    const std::list<ProfileSection>& Sections() const { return sections_; }
    std::size_t OpenSections() const { return open_.size(); }

    // Counter ticks charged against a parent when a child begins, and added to a child's start.
    static int64_t suspendCorrection;
    static int64_t resumeCorrection;

  private:
    void Calibrate();
    ProfileSection& FindOrCreate(const char* file, int32_t line, const char* label);

    std::list<ProfileSection> sections_;
    std::vector<ProfileSection*> open_;  // innermost last
    bool measuring_ = true;
};

extern CHWProfile profiler;
