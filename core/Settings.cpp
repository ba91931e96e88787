/*
 * Keeps the player's settings in memory and in a text file of one name = value pair a line. One
 * table, built in Fields, gives each setting its name, reader and writer, and parsing, formatting
 * and listing all go through it. LoadSettings must run before SaveSettings can write, because it
 * sets the store's path; it reads the file over the current settings and saves straight away. The
 * store keeps the file's last known text, from which FormatSettings preserves comments and unknown
 * lines and SaveSettings tells whether anything changed. After a failed write the settings live in
 * memory until a new load.
 */
#include "core/Settings.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>

#include "core/Globals.h"
#include "core/UserDirs.h"

Settings settings;
SettingsStore settingsStore;

namespace {
const GlobalReset settingsReset(ResetStep::kSettings, [] {
    settings = Settings();
    settingsStore = SettingsStore();
});
}  // namespace

namespace {

constexpr const char* kSettingsFile = "settings.ini";
constexpr const char* kHeader = "# Tamo settings: one \"name = value\" a line.";

// Rows are found by the enum's value, so their order must follow BoundCommand. The name goes into
// the file behind "key.", so after a renaming a player's old line is reported as unknown.
struct CommandNames {
    const char* name;
    const char* label;
    const char* input;
};

// By BoundCommand: the file's name, the screen's label and the default input.
constexpr CommandNames kCommands[kBoundCommandCount] = {
    {"fire", "Fire", "MOUSE_LEFT"}, {"forward", "Forward", "W"},
    {"back", "Back", "S"},          {"left", "Left", "A"},
    {"right", "Right", "D"},        {"pickup", "Pick up", "E"},
    {"join", "Join LAN game", "8"}, {"host", "Host LAN game", "9"},
    {"jump", "Jump", "SPACE"},      {"menu", "Leave match", "ESCAPE"},
};

std::string Trim(const std::string& s) {
    // The carriage return is trimmed too, so a file with CRLF line ends reads the same where
    // streams do not translate them.
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    const size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The whole text must be one number in range, and out stays as it was on failure. An empty text,
// 90x and +5 are all refused: the first has no digits, the second leaves text unread, and
// from_chars takes no plus sign.
bool ReadInt(const std::string& text, int low, int high, int& out) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

bool ReadFloat(const std::string& text, float low, float high, float& out) {
    float value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars accepts nan and inf, and nan would slip past both range comparisons, which are
    // false for it; hence the test for a finite value.
    if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

std::string FloatText(float value) {
    char buffer[32];
    // Gives the shortest text that reads back as the same float, whatever the locale, so saving
    // and loading again does not shift a value; 0.1f comes out as 0.1.
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string("1");
}

// Input names: key names and numbers as the input script reads them, the three mouse buttons,
// or NONE. Letters, digits and underscores only, so a name never hides a second value.
bool ValidInputName(const std::string& name) {
    if (name.empty() || name.size() > 16) {
        return false;
    }
    for (const char c : name) {
        // Lower case a to f and x let hexadecimal numbers such as 0x1f through. Whether an input
        // of that name exists is not decided here.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        (c >= 'a' && c <= 'f') || c == 'x';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// One owned setting: how to read a value into settings, and how to write it.
struct Field {
    std::string name;
    std::string expected;  // said when a value cannot be read
    std::function<bool(const std::string&, Settings&)> read;
    // Must give a text that read accepts, or the next load would report the program's own output
    // as a mistake.
    std::function<std::string(const Settings&)> write;
};

const std::vector<Field>& Fields() {
    // Built on first use and kept for the whole run, so pointers from FindField stay valid. The
    // order here is the order in which missing settings are added to the file and SettingValues
    // lists them.
    static const std::vector<Field> fields = [] {
        std::vector<Field> f;
        f.push_back({"mouse_sensitivity", "a number from 0.1 to 5",
                     [](const std::string& v, Settings& s) {
                         return ReadFloat(v, Settings::kMinSensitivity, Settings::kMaxSensitivity,
                                          s.mouseSensitivity);
                     },
                     [](const Settings& s) { return FloatText(s.mouseSensitivity); }});
        f.push_back({"invert_look", "0 or 1",
                     [](const std::string& v, Settings& s) {
                         int on = 0;
                         if (!ReadInt(v, 0, 1, on)) {
                             return false;
                         }
                         s.invertLook = on == 1;
                         return true;
                     },
                     [](const Settings& s) { return std::string(s.invertLook ? "1" : "0"); }});
        f.push_back({"field_of_view", "whole degrees from 60 to 110",
                     [](const std::string& v, Settings& s) {
                         return ReadInt(v, Settings::kMinFieldOfView, Settings::kMaxFieldOfView,
                                        s.fieldOfView);
                     },
                     [](const Settings& s) { return std::to_string(s.fieldOfView); }});
        f.push_back({"music_volume", "a percentage from 0 to 100",
                     [](const std::string& v, Settings& s) {
                         return ReadInt(v, 0, Settings::kMaxVolume, s.musicVolume);
                     },
                     [](const Settings& s) { return std::to_string(s.musicVolume); }});
        f.push_back({"effects_volume", "a percentage from 0 to 100",
                     [](const std::string& v, Settings& s) {
                         return ReadInt(v, 0, Settings::kMaxVolume, s.effectsVolume);
                     },
                     [](const Settings& s) { return std::to_string(s.effectsVolume); }});
        f.push_back({"pad_look_sensitivity", "a number from 0.1 to 5",
                     [](const std::string& v, Settings& s) {
                         return ReadFloat(v, Settings::kMinSensitivity, Settings::kMaxSensitivity,
                                          s.padLookSensitivity);
                     },
                     [](const Settings& s) { return FloatText(s.padLookSensitivity); }});
        f.push_back({"pad_dead_zone", "a percentage from 0 to 90",
                     [](const std::string& v, Settings& s) {
                         return ReadInt(v, 0, Settings::kMaxDeadZone, s.padDeadZone);
                     },
                     [](const Settings& s) { return std::to_string(s.padDeadZone); }});
        f.push_back(
            {"window_size", "one of 800x600 1024x768 1280x720 1280x960 1600x900 1920x1080",
             [](const std::string& v, Settings& s) {
                 // The text must equal one entry exactly, and width and height are set together,
                 // so the file cannot bring in a pair outside the list. A new size also needs a
                 // mention in the message above.
                 for (const WindowSize& size : kWindowSizes) {
                     if (v == std::to_string(size.width) + "x" + std::to_string(size.height)) {
                         s.windowWidth = size.width;
                         s.windowHeight = size.height;
                         return true;
                     }
                 }
                 return false;
             },
             [](const Settings& s) {
                 return std::to_string(s.windowWidth) + "x" + std::to_string(s.windowHeight);
             }});
        f.push_back({"bot_count", "a whole number from 0 to 7",
                     [](const std::string& v, Settings& s) {
                         return ReadInt(v, 0, Settings::kMaxBots, s.botCount);
                     },
                     [](const Settings& s) { return std::to_string(s.botCount); }});
        f.push_back({"bot_skill", "a level from 1 (Novice) to 5 (Ace)",
                     [](const std::string& v, Settings& s) {
                         return ReadInt(v, Settings::kMinSkill, Settings::kMaxSkill, s.botSkill);
                     },
                     [](const Settings& s) { return std::to_string(s.botSkill); }});
        f.push_back({"team_palette", "safe or classic",
                     [](const std::string& v, Settings& s) {
                         if (v == "safe" || v == "classic") {
                             s.teamPalette = v == "safe" ? TeamPalette::Safe : TeamPalette::Classic;
                             return true;
                         }
                         return false;
                     },
                     [](const Settings& s) {
                         return std::string(s.teamPalette == TeamPalette::Safe ? "safe"
                                                                               : "classic");
                     }});
        for (int i = 0; i < kBoundCommandCount; ++i) {
            // Captured by value below, because the two functions are called after the loop has
            // ended.
            const size_t index = static_cast<size_t>(i);
            f.push_back({std::string("key.") + kCommands[i].name,
                         "a key name, MOUSE_LEFT, MOUSE_RIGHT, MOUSE_MIDDLE or NONE",
                         [index](const std::string& v, Settings& s) {
                             if (!ValidInputName(v)) {
                                 return false;
                             }
                             s.bindings[index] = v;
                             return true;
                         },
                         [index](const Settings& s) { return s.bindings[index]; }});
        }
        return f;
    }();
    return fields;
}

const Field* FindField(const std::string& name) {
    for (const Field& field : Fields()) {
        if (field.name == name) {
            return &field;
        }
    }
    return nullptr;
}

// The name of a "name = value" line, empty for comments, blank and broken lines.
std::string OwnedName(const std::string& line) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') {
        return "";
    }
    const size_t equals = trimmed.find('=');
    if (equals == std::string::npos) {
        return "";
    }
    const std::string name = Trim(trimmed.substr(0, equals));
    // An unknown name gives an empty result as well, which makes FormatSettings leave the line as
    // it stands.
    return FindField(name) != nullptr ? name : "";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // An empty text gives no lines at all, which FormatSettings takes as the sign to add the
    // header.
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

const TeamColours& TeamColoursOf(TeamPalette palette) {
    // Orange against sky blue differ in lightness and in the blue-yellow axis that every common
    // colour vision deficiency keeps; both stay above 4.5:1 on the dark heads-up panel.
    static const TeamColours kSafe{
        {255, 140, 30}, {90, 170, 255}, {1.0f, 0.5f, 0.0f}, {0.15f, 0.5f, 1.0f}};
    static const TeamColours kClassic{
        {255, 50, 50}, {50, 50, 255}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    return palette == TeamPalette::Safe ? kSafe : kClassic;
}

double ContrastRatio(const std::array<uint8_t, 3>& a, const std::array<uint8_t, 3>& b) {
    // The display asks for ratios every frame: each byte's linear value is worked out once.
    static const std::array<double, 256> kLinear = [] {
        std::array<double, 256> table{};
        for (int byte = 0; byte < 256; ++byte) {
            const double v = byte / 255.0;
            table[static_cast<size_t>(byte)] =
                v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return table;
    }();
    const auto luminance = [](const std::array<uint8_t, 3>& c) {
        return 0.2126 * kLinear[c[0]] + 0.7152 * kLinear[c[1]] + 0.0722 * kLinear[c[2]];
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter: black and
    // white give 1.05 / 0.05 = 21, two equal colours 1. The added 0.05 also keeps black from
    // causing a division by zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

const char* BoundCommandName(BoundCommand command) {
    // The enum's value is the index, unchecked; a value at or past kBoundCommandCount would read
    // outside the table.
    return kCommands[static_cast<int>(command)].name;
}

const char* BoundCommandLabel(BoundCommand command) {
    return kCommands[static_cast<int>(command)].label;
}

std::array<std::string, kBoundCommandCount> Settings::DefaultBindings() {
    std::array<std::string, kBoundCommandCount> inputs;
    for (int i = 0; i < kBoundCommandCount; ++i) {
        inputs[static_cast<size_t>(i)] = kCommands[i].input;
    }
    return inputs;
}

// Applies the text line by line over what out already holds: a setting not named keeps its value,
// and of two lines with one name the later readable one wins. A bad line adds one problem and the
// rest are still read.
void ParseSettings(const std::string& text, Settings& out, std::vector<std::string>& problems) {
    const std::vector<std::string> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = Trim(lines[i]);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::string where = "line " + std::to_string(i + 1) + ": ";
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            problems.push_back(where + "expected name = value, got '" + line + "'");
            continue;
        }
        const std::string name = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        const Field* field = FindField(name);
        if (field == nullptr) {
            problems.push_back(where + "unknown setting '" + name + "'");
            continue;
        }
        // The reader works on a copy, so a refused value leaves out untouched whatever the reader
        // wrote before it gave up.
        Settings attempt = out;
        if (!field->read(value, attempt)) {
            problems.push_back(where + name + " must be " + field->expected + ", not '" + value +
                               "'");
            continue;
        }
        out = attempt;
    }
}

// Rewrites the previous text instead of starting afresh, so comments, blank lines and unknown
// settings keep their order. A line with a known name is replaced whole, without its old spacing:
// bot_count=3 becomes bot_count = 3.
std::string FormatSettings(const Settings& s, const std::string& previous) {
    std::vector<std::string> lines = Lines(previous);
    if (lines.empty()) {
        lines.emplace_back(kHeader);
    }
    std::vector<bool> written(Fields().size(), false);
    for (std::string& line : lines) {
        const std::string name = OwnedName(line);
        if (name.empty()) {
            continue;
        }
        // With bot_count = 2 and further down bot_count = 5, parsing left 5 in force; the first
        // line becomes bot_count = 5 and the second is marked for removal, so the next read gives
        // the same value.
        for (size_t f = 0; f < Fields().size(); ++f) {
            if (Fields()[f].name == name) {
                // A setting named twice keeps its first line; a later one would override it
                // at the next read, so it goes.
                line = written[f] ? std::string("\x01") : name + " = " + Fields()[f].write(s);
                written[f] = true;
            }
        }
    }
    std::string text;
    for (const std::string& line : lines) {
        // The marker stands for a line to drop. An empty string would not do, since blank lines
        // are kept.
        if (line != "\x01") {
            text += line + "\n";
        }
    }
    for (size_t f = 0; f < Fields().size(); ++f) {
        // Settings the text did not name go to the end in table order; for an empty text that is
        // the full list below the header.
        if (!written[f]) {
            text += Fields()[f].name + " = " + Fields()[f].write(s) + "\n";
        }
    }
    return text;
}

std::vector<std::pair<std::string, std::string>> SettingValues(const Settings& s) {
    std::vector<std::pair<std::string, std::string>> values;
    for (const Field& field : Fields()) {
        values.emplace_back(field.name, field.write(s));
    }
    return values;
}

void LoadSettings(const std::filesystem::path& dir, std::FILE* report) {
    // A fresh store clears an earlier failure and allows writing again. The settings themselves
    // are not reset, so what the file does not name stays as it was before the load.
    settingsStore = SettingsStore();
    settingsStore.path = dir / kSettingsFile;
    const std::string shown = settingsStore.path.string();
    if (!EnsureDirectory(dir)) {
        settingsStore.writable = false;
        settingsStore.failure = "cannot create the directory " + dir.string();
        std::fprintf(report, "tamo: %s; the settings are kept for this run only\n",
                     settingsStore.failure.c_str());
        return;
    }
    std::ifstream in(settingsStore.path);
    if (in.is_open()) {
        std::ostringstream text;
        text << in.rdbuf();
        settingsStore.text = text.str();
        std::vector<std::string> problems;
        ParseSettings(settingsStore.text, settings, problems);
        for (const std::string& problem : problems) {
            std::fprintf(report, "tamo: %s %s (skipped)\n", shown.c_str(), problem.c_str());
        }
    }
    // Written back at once: a first run creates the file with every setting listed, a value
    // that could not be read is replaced by the one in force (so it is reported only once), and
    // a directory that cannot be written is found and said at start.
    SaveSettings(report);
}

bool SaveSettings(std::FILE* report) {
    if (settingsStore.path.empty() || !settingsStore.writable) {
        return false;
    }
    const std::string text = FormatSettings(settings, settingsStore.text);
    std::error_code error;
    // With nothing changed no write takes place, but a file deleted meanwhile is written again
    // even though the text is the same.
    if (text == settingsStore.text && std::filesystem::is_regular_file(settingsStore.path, error)) {
        return true;
    }
    // Written beside the file and renamed over it, so a failed write never leaves half a file;
    // the name is the run's own, so two games starting at once never share it.
    std::filesystem::path temporary = settingsStore.path;
    // The temporary file lies in the same directory, so the rename stays within one file system,
    // where it can replace the old file.
    temporary +=
        ".new" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    bool ok = false;
    {
        // The stream lives in its own block so that it is closed before the rename; some systems
        // refuse to rename an open file.
        std::ofstream out(temporary, std::ios::trunc);
        if (out.is_open()) {
            out << text;
            // The text may still sit in the stream's buffer; flushing before good() brings out
            // errors such as a full disk.
            out.flush();
            ok = out.good();
        }
    }
    if (ok) {
        std::filesystem::rename(temporary, settingsStore.path, error);
        ok = !error;
    }
    if (!ok) {
        std::filesystem::remove(temporary, error);
        // Stays off until LoadSettings or a reset makes a new store, so later changes do not
        // repeat the failed write and its message.
        settingsStore.writable = false;
        settingsStore.failure = "cannot write " + settingsStore.path.string();
        std::fprintf(report, "tamo: %s; the settings are kept for this run only\n",
                     settingsStore.failure.c_str());
        return false;
    }
    // Updated once the rename has succeeded, so the next comparison is against what was really
    // written.
    settingsStore.text = text;
    return true;
}
