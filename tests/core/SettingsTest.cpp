/*
 * Checks that settings survive the trip to text and back, that a bad line costs only its own
 * setting, and that a failed save leaves the values in memory. ParseSettings and FormatSettings
 * are tested on plain strings. LoadSettings and SaveSettings work on the global settings object
 * and on the directory given to the last load. Their tests therefore reset settings before loading
 * and again at the end, and read the printed messages back through Report.
 */
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/core/ScopedDirectory.h"

namespace {

// A file that is missing or cannot be read gives an empty string.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole content. The stream closes on return, so the next load sees the complete
// text.
void PutFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

// What a call printed on its report stream.
class Report {
  public:
    // A tmpfile has no name to clean up: closing it also removes it.
    Report() : file_(std::tmpfile()) {}
    ~Report() { std::fclose(file_); }
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    std::FILE* File() { return file_; }
    // Reads from the start of the file and so returns everything printed so far. The loop runs
    // until the end of the file is met, which lets the same stream be printed to again afterwards,
    // as when SaveSettings follows LoadSettings.
    std::string Text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string text;
        char buffer[256];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
            text.append(buffer, n);
        }
        return text;
    }

  private:
    std::FILE* file_;
};

// Moves on by one character after a hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

TEST(Settings, EveryValueReadsBackFromWhatIsWritten) {
    Settings changed;
    changed.mouseSensitivity = 2.5f;
    changed.invertLook = true;
    changed.fieldOfView = 95;
    changed.musicVolume = 40;
    changed.effectsVolume = 0;
    changed.padLookSensitivity = 0.5f;
    changed.padDeadZone = 30;
    changed.windowWidth = 1280;
    changed.windowHeight = 720;
    changed.botCount = 3;
    changed.botSkill = 5;
    changed.teamPalette = TeamPalette::Classic;
    changed.bindings[static_cast<size_t>(BoundCommand::Forward)] = "UP";
    changed.bindings[static_cast<size_t>(BoundCommand::Jump)] = kUnboundInput;
    Settings read;
    std::vector<std::string> problems;
    ParseSettings(FormatSettings(changed, ""), read, problems);
    // The message after << is evaluated only on failure, when problems has a first element.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(read, changed);
}

TEST(Settings, BrokenAndUnknownLinesAreSkippedAndTheRestApplies) {
    const std::string text =
        "# mine\n"
        "field_of_view = 90\n"
        "this line has no equals sign\n"
        "music_volume = 250\n"
        "colour = green\n"
        "mouse_sensitivity = 1.5x\n"
        "effects_volume = 30\n";
    Settings read;
    std::vector<std::string> problems;
    ParseSettings(text, read, problems);
    ASSERT_EQ(problems.size(), 4u);
    // rfind from position 0 tests for a prefix. Line numbers start at 1 and count comments and
    // good lines as well.
    EXPECT_EQ(problems[0].rfind("line 3: ", 0), 0u) << problems[0];
    EXPECT_EQ(problems[1].rfind("line 4: music_volume", 0), 0u) << problems[1];
    EXPECT_EQ(problems[2], "line 5: unknown setting 'colour'");
    EXPECT_EQ(problems[3].rfind("line 6: mouse_sensitivity", 0), 0u) << problems[3];
    EXPECT_EQ(read.fieldOfView, 90);
    EXPECT_EQ(read.effectsVolume, 30);
    // A value out of range is refused, not clamped, and 1.5x is not taken as 1.5, so both settings
    // keep their defaults.
    EXPECT_EQ(read.musicVolume, Settings().musicVolume);
    EXPECT_EQ(read.mouseSensitivity, Settings().mouseSensitivity);
}

TEST(Settings, RewriteKeepsEveryLineItDoesNotOwnInPlace) {
    const std::string previous =
        "# my comment\n"
        "colour = green\n"
        "field_of_view = 90\n"
        "garbage\n"
        "field_of_view = 100\n";
    Settings s;
    s.fieldOfView = 80;
    // The first field_of_view line takes the new value where it stands, and the repeated one is
    // dropped. Settings the old text lacks, such as key.jump, follow after the kept lines.
    const std::string text = FormatSettings(s, previous);
    EXPECT_EQ(text.rfind("# my comment\ncolour = green\nfield_of_view = 80\ngarbage\n", 0), 0u)
        << text;
    EXPECT_EQ(CountOf(text, "field_of_view"), 1) << text;
    EXPECT_EQ(CountOf(text, "key.jump = SPACE"), 1) << text;
}

TEST(Settings, LoadCreatesTheFileAndReportsEachProblemOnce) {
    ScopedDirectory dir("settings-load");
    const std::filesystem::path config = dir.Path() / "cfg";
    {
        Report report;
        settings = Settings();
        LoadSettings(config, report.File());
        EXPECT_EQ(report.Text(), "");
        EXPECT_NE(FileText(config / "settings.ini").find("bot_skill = 3"), std::string::npos);
    }
    PutFile(config / "settings.ini", "bot_skill = 9\nbot_count = 2\nwobble = 1\n");
    {
        Report report;
        // Back to the defaults, so that the values checked below come from the new file or the
        // defaults and not from the first load.
        settings = Settings();
        LoadSettings(config, report.File());
        const std::string said = report.Text();
        EXPECT_EQ(CountOf(said, "bot_skill"), 1) << said;
        EXPECT_EQ(CountOf(said, "wobble"), 1) << said;
        EXPECT_EQ(settings.botCount, 2);
        EXPECT_EQ(settings.botSkill, Settings::kRegularSkill);
    }
    // The bad value was replaced by the one in force; the unknown line stays for the player.
    const std::string kept = FileText(config / "settings.ini");
    EXPECT_NE(kept.find("wobble = 1"), std::string::npos) << kept;
    EXPECT_NE(kept.find("bot_skill = 3"), std::string::npos) << kept;
    settings.musicVolume = 10;
    // Takes no directory: it writes to the file that the last LoadSettings used.
    EXPECT_TRUE(SaveSettings());
    Settings again;
    std::vector<std::string> problems;
    ParseSettings(FileText(config / "settings.ini"), again, problems);
    EXPECT_EQ(again.musicVolume, 10);
    EXPECT_EQ(again.botCount, 2);
    settings = Settings();
}

TEST(Settings, AnUnwritableDirectoryKeepsTheSettingsInMemoryAndSaysWhy) {
    ScopedDirectory dir("settings-readonly");
    // A plain file where the directory should be: nothing can be created below it, whoever runs.
    PutFile(dir.Path() / "blocked", "x");
    Report report;
    settings = Settings();
    LoadSettings(dir.Path() / "blocked" / "tamo", report.File());
    EXPECT_NE(report.Text().find("kept for this run only"), std::string::npos) << report.Text();
    EXPECT_FALSE(settingsStore.writable);
    settings.fieldOfView = 100;
    EXPECT_FALSE(SaveSettings(report.File()));
    EXPECT_EQ(settings.fieldOfView, 100);
    settings = Settings();
}

TEST(Settings, AFileThatCannotBeReplacedIsSaidOnceAndTheRunGoesOn) {
    ScopedDirectory dir("settings-unreplaceable");
    // settings.ini is a directory: it reads as nothing, and nothing can be renamed over it.
    std::filesystem::create_directories(dir.Path() / "settings.ini" / "inside");
    Report report;
    settings = Settings();
    LoadSettings(dir.Path(), report.File());
    settings.musicVolume = 5;
    EXPECT_FALSE(SaveSettings(report.File()));
    // Load and save meet the same obstacle on the same stream, yet the message may appear only
    // once.
    EXPECT_EQ(CountOf(report.Text(), "kept for this run only"), 1) << report.Text();
    EXPECT_EQ(settings.musicVolume, 5);
    settings = Settings();
}
