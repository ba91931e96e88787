/*
 * Times bracketed stretches of code and prints them as a table sorted by cost. BeginSection
 * charges the section open so far and makes the new one innermost; EndSection charges that one and
 * restarts its parent's clock, so a section's total leaves out the time of those nested in it. The
 * constructor puts the same two calls through a calibration pass, which sets the static
 * corrections BeginSection applies from then on. sections_ owns the records and open_ points into
 * it, so the two must be cleared together. Report prints its durations through FormatTime.
 */
#include "core/Profiler.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/Globals.h"
#include "platform/Utf8.h"
#include "platform/clock/Clock.h"
#include "platform/debug/DebugOutput.h"

// The global instance (core/Globals.h).
CHWProfile profiler TAMO_GLOBAL(kProfiler);

namespace {
const GlobalReset profilerReset(ResetStep::kProfiler, [] { profiler.Reset(); });
}  // namespace

// Constant-initialised to 0 before any constructor runs; set dynamically at this point, after the
// profiler above, they would wipe out what its calibration measured.
int64_t CHWProfile::suspendCorrection = 0;
int64_t CHWProfile::resumeCorrection = 0;

namespace {

constexpr const char* kCalibrationFile = "***Calibrate***";
// BeginSection tells the calibration sections apart by the first letter of these labels, so the
// three must keep different initials.
constexpr const char* kSuspendLabel = "suspend time";
constexpr const char* kResumeLabel = "resume time";
constexpr const char* kCalibrationLabel = "calibration";
// Enough begin and end pairs for the mean cost to settle.
constexpr int kCalibrationRounds = 1000;

int64_t Now() {
    return platform::ProfilingClock().PerformanceCounter();
}

// Each piece of the report is its own debug-output write, as the debugger receives it.
void Write(std::string_view text) {
    platform::OutputDebugText(platform::FromUtf8(text));
}

// Counts the characters of the printed number, sign included, without negating it: -45 becomes -4
// after one division, two digits, and the minus makes 3.
int Digits(int64_t value) {
    int digits = 1;
    while (value >= 10 || value <= -10) {
        value /= 10;
        ++digits;
    }
    return digits + (value < 0 ? 1 : 0);
}

}  // namespace

CHWProfile::CHWProfile() {
    Calibrate();
}

void CHWProfile::Calibrate() {
    // Measured from scratch, so a second profiler does not fold in the first one's corrections.
    suspendCorrection = 0;
    resumeCorrection = 0;
    for (int i = 0; i < kCalibrationRounds; ++i) {
        // The inner section interrupts the outer one in each round, so the outer total gathers two
        // stretches, before and after, and the inner total one.
        BeginSection(kCalibrationFile, -1, kSuspendLabel);
        BeginSection(kCalibrationFile, -1, kResumeLabel);
        EndSection();
        EndSection();
    }
    BeginSection(kCalibrationFile, -1, kCalibrationLabel);
    EndSection();
}

ProfileSection& CHWProfile::FindOrCreate(const char* file, int32_t line, const char* label) {
    for (ProfileSection& section : sections_) {
        if (section.label == label && std::strcmp(section.file, file) == 0) {
            return section;
        }
    }
    // A list keeps its elements in place when others are added, so the pointers in open_ stay
    // valid. The line stored is that of the first call.
    sections_.push_front(ProfileSection{file, line, label, 0, 0, 0});
    return sections_.front();
}

void CHWProfile::BeginSection(const char* file, int32_t line, const char* label) {
    if (!open_.empty()) {
        ProfileSection& parent = *open_.back();
        parent.total += Now() - parent.start - suspendCorrection;
    }
    ProfileSection& section = FindOrCreate(file, line, label);
    open_.push_back(&section);
    // Closing calibration: the corrections are the mean costs of the calibration sections.
    if (line == -1 && label[0] == 'c') {
        for (const ProfileSection& s : sections_) {
            // The closing section has just been added with a count of 0; skipping it avoids a
            // division by zero.
            if (s.line != -1 || s.count == 0) {
                continue;
            }
            if (s.label[0] == 'r') {
                resumeCorrection = s.total / s.count;
            } else if (s.label[0] == 's') {
                suspendCorrection = s.total / s.count;
            }
        }
        // With totals of 60000 and 20000 ticks over 1000 rounds the means are 60 and 20. The outer
        // mean holds two stretches and the inner one, so 60 - 20 = 40 is left for a suspension.
        suspendCorrection -= resumeCorrection;
    }
    section.count += 1;
    // Read last, so the lookup and bookkeeping above fall outside the section.
    section.start = Now() + resumeCorrection;
}

void CHWProfile::EndSection() {
    if (open_.empty()) {
        return;
    }
    ProfileSection& section = *open_.back();
    section.total += Now() - section.start;
    open_.pop_back();
    if (!open_.empty()) {
        open_.back()->start = Now();
    }
}

void CHWProfile::Reset() {
    // Closing first empties open_, whose pointers would dangle once the list is cleared.
    while (!open_.empty()) {
        EndSection();
    }
    sections_.clear();
}

std::string CHWProfile::FormatTime(int64_t ticks, int64_t n) const {
    // Exact integer arithmetic on ticks / (frequency * n): in floating point, durations such as
    // 500 ticks of a microsecond counter come out as 499.999... and lose their last digit.
    __extension__ typedef unsigned __int128 Wide;
    const int64_t frequency = platform::ProfilingClock().PerformanceFrequency();
    if (n < 1 || frequency < 1 || ticks <= 0) {
        return "0";
    }
    const Wide den = static_cast<Wide>(frequency) * static_cast<Wide>(n);
    // Beyond this a duration is below a femtosecond (and den * 36000 would overflow).
    if (den >= (static_cast<Wide>(1) << 110)) {
        return "0";
    }
    const Wide num = static_cast<Wide>(ticks);
    auto text = [](Wide value) { return std::to_string(static_cast<uint64_t>(value)); };
    auto twoDigits = [&text](Wide value) {
        std::string digits = text(value);
        if (value < 10) {
            digits.insert(digits.begin(), '0');
        }
        return digits;
    };
    const Wide hour = den * 3600;
    if (num > hour * 10) {
        return text(num / hour) + "h";
    }
    if (num >= hour) {
        // At one tick a second, 7500 ticks give 2 hours and a remainder of 300, which is 5
        // minutes: 2:05.
        return text(num / hour) + ":" + twoDigits(num % hour / (den * 60));
    }
    const Wide minute = den * 60;
    if (num >= minute) {
        std::string clock(1, ':');
        clock.append(twoDigits(num / minute)).append(1, ':').append(twoDigits(num % minute / den));
        return clock;
    }
    // Three significant digits of the seconds, scaled by powers of ten into a metric unit.
    static constexpr const char* kUnits[] = {"s", "ms", "µs", "ns", "ps", "fs"};
    Wide scaled = num;
    for (int k = 1; k <= 17; ++k) {
        scaled *= 10;  // num * 10^k, below 2^63 * 10^17
        // The first k that brings the value to 100 or more fixes both unit and decimal point. At 1
        // MHz, 12300000 ticks reach 123 at k = 1, so one decimal and unit 0: 12.3s. 500 ticks
        // reach 500 at k = 6, so no decimals and unit 2: 500µs.
        if (scaled / 100 >= den) {
            std::string digits = text(scaled / den);
            // At least three digits, since the value is 100 or more.
            const auto point = static_cast<std::size_t>(k % 3);
            if (point != 0 && digits.size() > point) {
                digits.insert(digits.size() - point, 1, '.');
            }
            return digits + kUnits[k / 3];
        }
    }
    return "0";
}

void CHWProfile::Report(int32_t limit) {
    if (sections_.empty()) {
        Write("\n\r=========== Profile empty ============\n\r");
        return;
    }
    Write("\n\r=========== Profile ==================\n\r");

    // Oldest first, so that the stable sort puts the later of two equal totals first.
    std::vector<const ProfileSection*> sorted;
    int64_t grandTotal = 0;
    for (auto it = sections_.rbegin(); it != sections_.rend(); ++it) {
        if (it->line >= 0) {
            sorted.push_back(&*it);
            grandTotal += it->total;
        }
    }
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const ProfileSection* x, const ProfileSection* y) { return x->total > y->total; });

    int64_t budget = grandTotal;
    std::size_t candidates = sorted.size();
    if (limit > 0) {
        // With a grand total of 1000 and a limit of 4 the budget is 750: of totals 500, 300 and
        // 200 the first two are shown and 200 is left over. A limit of 1 gives a budget of 0 and
        // no rows.
        budget = grandTotal - grandTotal / limit;
    } else {
        const int64_t most = -static_cast<int64_t>(limit);
        if (most >= 1 && most < static_cast<int64_t>(sorted.size())) {
            candidates = static_cast<std::size_t>(most);
        }
    }
    std::size_t shown = 0;
    int64_t notShownTotal = grandTotal;
    std::size_t longestFile = 0;
    for (std::size_t i = 0; i < candidates && budget > 0; ++i) {
        const int64_t t = std::max<int64_t>(sorted[i]->total, 0);
        budget -= t;
        notShownTotal -= t;
        longestFile = std::max(longestFile, std::strlen(sorted[i]->file));
        ++shown;
    }

    for (std::size_t i = 0; i < shown; ++i) {
        const ProfileSection& s = *sorted[i];
        const int64_t t = std::max<int64_t>(s.total, 0);
        Write(s.file);
        Write("(");
        // Appended in place: GCC 12 at -O3 warns falsely about to_string(...) + literal.
        std::string lineText = std::to_string(s.line);
        lineText += "):";
        Write(lineText);
        const int64_t pad = static_cast<int64_t>(longestFile) -
                            static_cast<int64_t>(std::strlen(s.file)) - Digits(s.line) + 6;
        if (pad > 0) {
            Write(std::string(static_cast<std::size_t>(pad), ' '));
        }
        Write(std::to_string(i) + ":\t");
        const int countDigits = Digits(s.count);
        Write(std::to_string(s.count) + "x" +
              std::string(countDigits < 6 ? static_cast<std::size_t>(6 - countDigits) : 0, ' ') +
              "\t");
        Write(FormatTime(t, s.count) + " \t");
        Write(FormatTime(t, 1) + " \t");
        // A row is printed when the budget was above 0, which needs a grand total above 0, so this
        // does not divide by zero. The cast drops the fraction: 2 of 3 gives 66%.
        const auto percent =
            static_cast<int64_t>(static_cast<double>(t) * 100.0 / static_cast<double>(grandTotal));
        Write(std::to_string(percent) + "%\t");
        Write(s.label);
        Write("\n\r");
    }

    Write("Total: \t");
    Write(FormatTime(grandTotal, 1));
    if (shown < sorted.size()) {
        Write(" (");
        Write(std::to_string(sorted.size() - shown) + " not-shown-items ");
        Write(FormatTime(notShownTotal, 1));
        Write(")");
    }
    Write("\n\r======================================\n\r");
}
