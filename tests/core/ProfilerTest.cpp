/*
 * Checks the profiler against a counter that moves only when it is read or when a test adds work,
 * so the times in a report can be worked out by hand. The fixture installs this counter and a
 * captured debug output as process-wide objects and keeps plain pointers to both. A test then
 * constructs a CHWProfile, which calibrates itself on the installed counter, brackets stretches of
 * work with BeginSection and EndSection, and compares the sections or the text of Report. The
 * counter therefore has to be in place before the profile is built.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Profiler.h"
#include "platform/Utf8.h"
#include "platform/clock/Clock.h"
#include "platform/debug/DebugOutput.h"

namespace {

// A performance counter whose every reading costs a fixed number of ticks, as a real counter
// read costs time; work between calls is added by hand.
class CountingClock final : public platform::Clock {
  public:
    CountingClock(int64_t costPerRead, int64_t frequency)
        : cost_(costPerRead), frequency_(frequency) {}
    uint32_t Milliseconds() override { return 0; }
    // Returns the value from before its own cost is added: with a cost of 3 the first two readings
    // are 1000 and 1003, so even an empty section seems to last 3 ticks until the profiler
    // corrects for it.
    int64_t PerformanceCounter() override {
        const int64_t value = now_;
        now_ += cost_;
        return value;
    }
    int64_t PerformanceFrequency() override { return frequency_; }
    void Work(int64_t ticks) { now_ += ticks; }

  private:
    int64_t now_ = 1000;
    int64_t cost_;
    int64_t frequency_;
};

class ProfilerTest : public ::testing::Test {
  protected:
    void SetUp() override { Install(1, 1000000); }
    // Clock and output are shared by the whole process, so the ordinary ones go back for later
    // tests. After this, clock_ and output_ must not be used.
    void TearDown() override {
        platform::SetProfilingClock(std::make_unique<platform::SteadyClock>());
        platform::SetActiveDebugOutput(std::make_unique<platform::StderrDebugOutput>());
    }

    // Hands ownership of a new clock and a new output to the platform layer and keeps plain
    // pointers to steer the one and read the other. The pointers hold only until the next Install
    // or TearDown, and Output() then starts from an empty text. A CHWProfile built before the call
    // is calibrated for the previous clock.
    void Install(int64_t costPerRead, int64_t frequency) {
        auto clock = std::make_unique<CountingClock>(costPerRead, frequency);
        clock_ = clock.get();
        platform::SetProfilingClock(std::move(clock));
        auto output = std::make_unique<platform::CapturedDebugOutput>();
        output_ = output.get();
        platform::SetActiveDebugOutput(std::move(output));
    }

    // One bracketed stretch of `work` ticks.
    void Section(CHWProfile& profile, const char* file, int line, const char* label, int64_t work) {
        profile.BeginSection(file, line, label);
        clock_->Work(work);
        profile.EndSection();
    }

    std::string Output() const { return platform::ToUtf8(output_->Text()); }

    // Compares the label's address, not its text, so the caller has to pass the same array it gave
    // to BeginSection. Gives the first match in list order, or null.
    const ProfileSection* Find(const CHWProfile& profile, const char* label) const {
        for (const ProfileSection& s : profile.Sections()) {
            if (s.label == label) {
                return &s;
            }
        }
        return nullptr;
    }

    CountingClock* clock_ = nullptr;
    platform::CapturedDebugOutput* output_ = nullptr;
};

const char kHeader[] = "\n\r=========== Profile ==================\n\r";
const char kFooter[] = "\n\r======================================\n\r";

}  // namespace

TEST_F(ProfilerTest, CalibrationMeasuresTheCostOfReadingTheCounter) {
    for (int64_t cost : {1, 3, 7}) {
        SCOPED_TRACE(cost);
        Install(cost, 1000000);
        CHWProfile profile;
        // The corrections are static, so constructing this round's profile has replaced the values
        // measured for the previous cost.
        EXPECT_EQ(CHWProfile::resumeCorrection, cost);
        EXPECT_EQ(CHWProfile::suspendCorrection, cost);
        // Calibration leaves its three sections in the list, all of them closed.
        EXPECT_EQ(profile.Sections().size(), 3u);
        EXPECT_EQ(profile.OpenSections(), 0u);

        // With the corrections, nested sections are charged exactly their own work.
        static const char kOuter[] = "outer";
        static const char kInner[] = "inner";
        profile.BeginSection("game.cpp", 10, kOuter);
        clock_->Work(100);
        profile.BeginSection("game.cpp", 20, kInner);
        clock_->Work(50);
        profile.EndSection();
        clock_->Work(30);
        profile.EndSection();
        ASSERT_NE(Find(profile, kOuter), nullptr);
        ASSERT_NE(Find(profile, kInner), nullptr);
        // 130 is 100 + 30: the outer section is paused while the inner one runs, so the 50 is not
        // charged twice, and the cost of the counter reads is taken off.
        EXPECT_EQ(Find(profile, kOuter)->total, 130);
        EXPECT_EQ(Find(profile, kInner)->total, 50);
        EXPECT_EQ(Find(profile, kOuter)->count, 1);
    }
}

TEST_F(ProfilerTest, ReportWithOnlyCalibrationSectionsShowsNoLine) {
    CHWProfile profile;
    profile.Report(0);
    // The calibration sections are still in the list, so the report has its normal frame with a
    // zero total instead of the empty form. They are not counted as hidden items either.
    EXPECT_EQ(Output(), std::string(kHeader) + "Total: \t0" + kFooter);
}

TEST_F(ProfilerTest, ResetClosesOpenSectionsAndEmptiesTheReport) {
    CHWProfile profile;
    static const char kLabel[] = "open";
    profile.BeginSection("a.cpp", 1, kLabel);
    profile.BeginSection("a.cpp", 2, kLabel);
    profile.Reset();
    EXPECT_EQ(profile.OpenSections(), 0u);
    // The calibration sections go as well, which is why the report below takes its empty form.
    EXPECT_TRUE(profile.Sections().empty());
    profile.EndSection();  // nothing open: no effect
    profile.Report(0);
    EXPECT_EQ(Output(), "\n\r=========== Profile empty ============\n\r");
}

TEST_F(ProfilerTest, ReportLinesFollowTheFixedLayout) {
    CHWProfile profile;
    static const char kFirst[] = "first";
    static const char kSecond[] = "second";
    // At 1 MHz one tick is 1 µs: two runs of 150 make 300 of 400 in all, hence an average of 150µs
    // and a share of 75%.
    Section(profile, "a.cpp", 7, kFirst, 150);
    Section(profile, "a.cpp", 7, kFirst, 150);
    Section(profile, "longer.cpp", 123, kSecond, 100);
    profile.Report(0);
    const std::string expected = std::string(kHeader) +
                                 "a.cpp(7):          0:\t2x     \t150µs \t300µs \t75%\tfirst\n\r" +
                                 "longer.cpp(123):   1:\t1x     \t100µs \t100µs \t25%\tsecond\n\r" +
                                 "Total: \t400µs" + kFooter;
    EXPECT_EQ(Output(), expected);
}

TEST_F(ProfilerTest, NegativeLimitShowsThatManyLargestSections) {
    CHWProfile profile;
    static const char kLabels[5][2] = {"a", "b", "c", "d", "e"};
    const int64_t work[5] = {10, 50, 30, 40, 20};
    for (int i = 0; i < 5; ++i) {
        Section(profile, "s.cpp", i, kLabels[i], work[i]);
    }
    // Shows b (50) and d (40). The hidden a, c and e add up to 10 + 30 + 20 = 60, which the total
    // of 150 still includes.
    profile.Report(-2);
    const std::string text = Output();
    EXPECT_NE(text.find("\tb\n\r"), std::string::npos);
    EXPECT_NE(text.find("\td\n\r"), std::string::npos);
    for (const char* hidden : {"\ta\n\r", "\tc\n\r", "\te\n\r"}) {
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
    }
    EXPECT_NE(text.find("0:\t1x     \t50.0µs"), std::string::npos);
    EXPECT_NE(text.find("Total: \t150µs (3 not-shown-items 60.0µs)" + std::string(kFooter)),
              std::string::npos);
}

TEST_F(ProfilerTest, PositiveLimitShowsSectionsUntilAllButAFractionIsCovered) {
    CHWProfile profile;
    static const char kLabels[5][2] = {"a", "b", "c", "d", "e"};
    const int64_t work[5] = {40, 500, 10, 150, 300};
    for (int i = 0; i < 5; ++i) {
        Section(profile, "s.cpp", 1, kLabels[i], work[i]);
    }
    profile.Report(10);  // 90 % of 1000: 500 + 300 + 150 reaches it
    const std::string text = Output();
    EXPECT_NE(text.find("0:\t1x     \t500µs \t500µs \t50%\tb"), std::string::npos);
    EXPECT_NE(text.find("1:\t1x     \t300µs \t300µs \t30%\te"), std::string::npos);
    EXPECT_NE(text.find("2:\t1x     \t150µs \t150µs \t15%\td"), std::string::npos);
    // Two lines cover only 800 of the 900 needed, so the third is required and a fourth is not.
    EXPECT_EQ(text.find("3:\t"), std::string::npos);
    // Hidden sections count in the total: 950 shown plus 40 + 10 hidden is 1000 µs, written as
    // 1.00ms.
    EXPECT_NE(text.find("Total: \t1.00ms (2 not-shown-items 50.0µs)"), std::string::npos);
}

TEST_F(ProfilerTest, EmptySectionsAfterTheTimedOnesAreNotShown) {
    CHWProfile profile;
    static const char kBusy[] = "busy";
    static const char kIdle1[] = "idle1";
    static const char kIdle2[] = "idle2";
    Section(profile, "s.cpp", 1, kIdle1, 0);
    Section(profile, "s.cpp", 2, kBusy, 200);
    Section(profile, "s.cpp", 3, kIdle2, 0);
    // Even with limit 0, sections that took no time get no line and appear only in the closing
    // count.
    profile.Report(0);
    const std::string text = Output();
    EXPECT_NE(text.find("\tbusy\n\r"), std::string::npos);
    EXPECT_EQ(text.find("idle"), std::string::npos);
    EXPECT_NE(text.find("Total: \t200µs (2 not-shown-items 0)"), std::string::npos);
}

TEST_F(ProfilerTest, EqualTotalsListTheOlderSectionFirst) {
    CHWProfile profile;
    static const char kOld[] = "old";
    static const char kNew[] = "new";
    Section(profile, "s.cpp", 1, kOld, 100);
    Section(profile, "s.cpp", 2, kNew, 100);
    // The section list has the newest section at its front, so among equal totals the report runs
    // against the list's order.
    profile.Report(0);
    const std::string text = Output();
    EXPECT_NE(text.find("0:\t1x     \t100µs \t100µs \t50%\told"), std::string::npos);
    EXPECT_NE(text.find("1:\t1x     \t100µs \t100µs \t50%\tnew"), std::string::npos);
}

TEST_F(ProfilerTest, SectionsAreIdentifiedByFileTextAndLabelConstant) {
    CHWProfile profile;
    // Two arrays with equal text still have different addresses, which makes them different
    // labels. File names, by contrast, are compared by content.
    static const char kLabel[] = "Transforms";
    static const char kSameText[] = "Transforms";
    const std::string fileA = "Platforming\\PlatformingNode";
    const std::string fileA2 = fileA;  // same text, another buffer
    Section(profile, fileA.c_str(), 10, kLabel, 5);
    Section(profile, fileA2.c_str(), 99, kLabel, 5);    // another line: still the same section
    Section(profile, "Other\\File", 10, kLabel, 5);     // same label, another file
    Section(profile, fileA.c_str(), 10, kSameText, 5);  // same text, another constant
    int user = 0;
    for (const ProfileSection& s : profile.Sections()) {
        // Leaves out the calibration sections, whose line number is negative.
        if (s.line >= 0) {
            ++user;
        }
    }
    // The first two calls share one section; the other two each start a new one.
    EXPECT_EQ(user, 3);
    const ProfileSection& newest = profile.Sections().front();
    EXPECT_EQ(newest.label, kSameText);
    int64_t sharedCount = 0;
    for (const ProfileSection& s : profile.Sections()) {
        if (s.label == kLabel && std::string(s.file) == fileA) {
            sharedCount = s.count;
            EXPECT_EQ(s.line, 10);  // the first line given is kept
            EXPECT_EQ(s.total, 10);
        }
    }
    EXPECT_EQ(sharedCount, 2);
}

TEST_F(ProfilerTest, FormatTimeWritesTheShortestReadableForm) {
    Install(1, 10000000);  // 10 MHz, so 166.7 µs is a whole number of ticks
    CHWProfile profile;
    const int64_t second = 10000000;
    // The text stands for ticks divided by n, so 10 seconds over 4 is 2.50s. Longer times change
    // form: 450 s is :07:30 with seconds, 7500 s is 2:05 in hours and minutes, and 43200 s is 12h.
    // Surplus digits are cut off, not rounded (166.7 µs gives 166µs), and a negative time reads as
    // 0.
    struct Case {
        int64_t ticks;
        int64_t n;
        const char* text;
    };
    const Case cases[] = {
        {second * 1234 / 100, 1, "12.3s"},
        {second * 5, 1, "5.00s"},
        {second / 2, 1, "500ms"},
        {second / 20, 1, "50.0ms"},
        {1667, 1, "166µs"},
        {second * 10, 4, "2.50s"},
        {second * 450, 1, ":07:30"},
        {second * 7500, 1, "2:05"},
        {second * 3600, 1, "1:00"},
        {second * 36000, 1, "10:00"},
        {second * 43200, 1, "12h"},
        {1, 1, "100ns"},
        {0, 1, "0"},
        {-500, 1, "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(profile.FormatTime(c.ticks, c.n), c.text) << c.ticks << " / " << c.n;
    }
}
