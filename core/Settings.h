#pragma once
// The player's settings and their file, settings.ini in the user's configuration directory.
//
// Start-up reads the file once (LoadSettings); every change made on the settings screen writes
// it again (SaveSettings). The file holds one "name = value" a line; '#' starts a comment. A
// line that cannot be read or names no setting is reported once on standard error and skipped,
// and the rest still applies. A rewrite keeps every line it does not own (comments, unknown
// names, broken lines) where it was, and replaces the value of each setting it owns, so nothing
// the player wrote is lost. The full-screen flag is not here: it stays in Config.txt
// (core/Configuration.h).
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// The commands a key can be bound to, in the order their bindings fire.
enum class BoundCommand { Fire, Forward, Back, Left, Right, PickUp, Join, Host, Jump, Menu, Count };
inline constexpr int kBoundCommandCount = static_cast<int>(BoundCommand::Count);

// The name of a command in the file ("fire", "forward", ...) and on the settings screen.
const char* BoundCommandName(BoundCommand command);
const char* BoundCommandLabel(BoundCommand command);

// An input a command is bound to, by name: a key name of the input script ("W", "SPACE"), a
// mouse button ("MOUSE_LEFT", "MOUSE_RIGHT", "MOUSE_MIDDLE") or "NONE" (unbound).
inline constexpr const char* kUnboundInput = "NONE";

// The two team palettes: the default one that colour-blind players tell apart (blue against
// orange) and the red against blue of old.
enum class TeamPalette { Safe, Classic };

// A palette's colours: the score lines' text (bytes red, green, blue) and the team match
// bodies' tint, for the red team (0) and the blue team (1).
struct TeamColours {
    std::array<uint8_t, 3> redText;
    std::array<uint8_t, 3> blueText;
    std::array<float, 3> redTint;
    std::array<float, 3> blueTint;
};
const TeamColours& TeamColoursOf(TeamPalette palette);
// The contrast ratio of two colours as accessibility guidelines measure it: from 1 (the same
// luminance) to 21 (black on white).
double ContrastRatio(const std::array<uint8_t, 3>& a, const std::array<uint8_t, 3>& b);

struct Settings {
    static constexpr float kMinSensitivity = 0.1f;
    static constexpr float kMaxSensitivity = 5.0f;
    static constexpr int kMinFieldOfView = 60;
    static constexpr int kMaxFieldOfView = 110;
    // The horizontal field of view of the match camera's lens of old: 1 radian vertically on a
    // 4:3 back buffer.
    static constexpr int kDefaultFieldOfView = 72;
    static constexpr int kMaxVolume = 100;
    static constexpr int kMaxDeadZone = 90;
    static constexpr int kMinSkill = 1;
    static constexpr int kMaxSkill = 5;
    static constexpr int kRegularSkill = 3;
    static constexpr int kMaxBots = 7;

    // Multiplies the mouse movement a look turns by.
    float mouseSensitivity = 1.0f;
    // Moving the mouse (or the right stick) up looks down.
    bool invertLook = false;
    // Horizontal degrees of the match camera, 60 to 110.
    int fieldOfView = kDefaultFieldOfView;
    // 0 to 100 percent.
    int musicVolume = 100;
    int effectsVolume = 100;
    // The right stick's look speed multiplier and its dead zone in percent of full deflection.
    float padLookSensitivity = 1.0f;
    int padDeadZone = 15;
    // The back buffer and windowed size.
    int windowWidth = 800;
    int windowHeight = 600;
    // Local matches started from the title.
    int botCount = kMaxBots;
    int botSkill = kRegularSkill;
    TeamPalette teamPalette = TeamPalette::Safe;
    // By BoundCommand.
    std::array<std::string, kBoundCommandCount> bindings = DefaultBindings();

    static std::array<std::string, kBoundCommandCount> DefaultBindings();
    bool operator==(const Settings&) const = default;
};

// The window sizes offered, smallest first.
struct WindowSize {
    int width;
    int height;
};
inline constexpr std::array<WindowSize, 6> kWindowSizes{
    {{800, 600}, {1024, 768}, {1280, 720}, {1280, 960}, {1600, 900}, {1920, 1080}}};

// Reads settings text over `settings` (values not named keep theirs); each line that cannot be
// used appends "line N: reason" to problems.
void ParseSettings(const std::string& text, Settings& settings, std::vector<std::string>& problems);
// The file text for settings: `previous` with the value of every owned line replaced and the
// owned settings it lacks appended; the lines it does not own stay as they were.
std::string FormatSettings(const Settings& settings, const std::string& previous);

// Every owned setting's name and value as the file writes them, in file order.
std::vector<std::pair<std::string, std::string>> SettingValues(const Settings& settings);

// The settings in force.
extern Settings settings;

// The settings file and what became of its last read and write.
struct SettingsStore {
    std::filesystem::path path;
    // The text last read or written, the base of the next rewrite.
    std::string text;
    // False once a write failed: the settings are kept in memory for the rest of the run.
    bool writable = true;
    // Why the file could not be read or written, empty when it could.
    std::string failure;
};
extern SettingsStore settingsStore;

// Reads `dir`/settings.ini into the global settings (defaults when it is missing), reporting
// problems on `report` once. The directory is created when missing; when it cannot be, the game
// still starts with the settings in memory and says why.
void LoadSettings(const std::filesystem::path& dir, std::FILE* report = stderr);
// Writes the global settings to the file read by LoadSettings; false when it could not (said
// once on `report`; the settings stay in force in memory).
bool SaveSettings(std::FILE* report = stderr);
