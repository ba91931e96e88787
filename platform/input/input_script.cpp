// The input script format and the key names it uses.
#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/input/InputDevices.h"

namespace platform {

namespace {

// Both lookups scan the table from the top, so the order of rows matters where two share a code.
// KeyCodeByName accepts either name, while KeyNameOf returns the upper one: 0x0E is written as
// "BACK" and 0x38 as "LMENU". A new alias belongs below the name that settings and scripts should
// be written with.
struct KeyName {
    const char* name;
    int code;
};

// Key codes are PC set-1 scan codes; a few keys have a second, longer name.
constexpr KeyName kKeyNames[] = {
    {"ESCAPE", 0x01},     {"1", 0x02},        {"2", 0x03},         {"3", 0x04},
    {"4", 0x05},          {"5", 0x06},        {"6", 0x07},         {"7", 0x08},
    {"8", 0x09},          {"9", 0x0A},        {"0", 0x0B},         {"MINUS", 0x0C},
    {"EQUALS", 0x0D},     {"BACK", 0x0E},     {"BACKSPACE", 0x0E}, {"TAB", 0x0F},
    {"Q", 0x10},          {"W", 0x11},        {"E", 0x12},         {"R", 0x13},
    {"T", 0x14},          {"Y", 0x15},        {"U", 0x16},         {"I", 0x17},
    {"O", 0x18},          {"P", 0x19},        {"LBRACKET", 0x1A},  {"RBRACKET", 0x1B},
    {"RETURN", 0x1C},     {"LCONTROL", 0x1D}, {"A", 0x1E},         {"S", 0x1F},
    {"D", 0x20},          {"F", 0x21},        {"G", 0x22},         {"H", 0x23},
    {"J", 0x24},          {"K", 0x25},        {"L", 0x26},         {"SEMICOLON", 0x27},
    {"APOSTROPHE", 0x28}, {"GRAVE", 0x29},    {"LSHIFT", 0x2A},    {"BACKSLASH", 0x2B},
    {"Z", 0x2C},          {"X", 0x2D},        {"C", 0x2E},         {"V", 0x2F},
    {"B", 0x30},          {"N", 0x31},        {"M", 0x32},         {"COMMA", 0x33},
    {"PERIOD", 0x34},     {"SLASH", 0x35},    {"RSHIFT", 0x36},    {"MULTIPLY", 0x37},
    {"LMENU", 0x38},      {"LALT", 0x38},     {"SPACE", 0x39},     {"CAPITAL", 0x3A},
    {"F1", 0x3B},         {"F2", 0x3C},       {"F3", 0x3D},        {"F4", 0x3E},
    {"F5", 0x3F},         {"F6", 0x40},       {"F7", 0x41},        {"F8", 0x42},
    {"F9", 0x43},         {"F10", 0x44},      {"NUMLOCK", 0x45},   {"SCROLL", 0x46},
    {"NUMPAD7", 0x47},    {"NUMPAD8", 0x48},  {"NUMPAD9", 0x49},   {"SUBTRACT", 0x4A},
    {"NUMPAD4", 0x4B},    {"NUMPAD5", 0x4C},  {"NUMPAD6", 0x4D},   {"ADD", 0x4E},
    {"NUMPAD1", 0x4F},    {"NUMPAD2", 0x50},  {"NUMPAD3", 0x51},   {"NUMPAD0", 0x52},
    {"DECIMAL", 0x53},    {"F11", 0x57},      {"F12", 0x58},       {"NUMPADENTER", 0x9C},
    {"RCONTROL", 0x9D},   {"DIVIDE", 0xB5},   {"RMENU", 0xB8},     {"RALT", 0xB8},
    {"HOME", 0xC7},       {"UP", 0xC8},       {"PRIOR", 0xC9},     {"LEFT", 0xCB},
    {"RIGHT", 0xCD},      {"END", 0xCF},      {"DOWN", 0xD0},      {"NEXT", 0xD1},
    {"INSERT", 0xD2},     {"DELETE", 0xD3},   {"LWIN", 0xDB},      {"RWIN", 0xDC},
};

// Names are compared exactly, in upper case and with underscores; a script line with any other
// spelling is rejected as an unknown pad button.
struct PadButtonName {
    const char* name;
    uint16_t mask;
};

// Each mask is a single bit of the 16-bit button word, so one script line presses or releases one
// button; a chord takes several lines with the same frame.
constexpr PadButtonName kPadButtonNames[] = {
    {"A", pad::kA},
    {"B", pad::kB},
    {"X", pad::kX},
    {"Y", pad::kY},
    {"LEFT_SHOULDER", pad::kLeftShoulder},
    {"RIGHT_SHOULDER", pad::kRightShoulder},
    {"DPAD_UP", pad::kDpadUp},
    {"DPAD_DOWN", pad::kDpadDown},
    {"DPAD_LEFT", pad::kDpadLeft},
    {"DPAD_RIGHT", pad::kDpadRight},
    {"LEFT_THUMB", pad::kLeftThumb},
    {"RIGHT_THUMB", pad::kRightThumb},
    {"BACK", pad::kBack},
    {"START", pad::kStart},
};

// A wheel of a million notches in one frame is no mouse; the bound keeps 120 per notch in 32
// bits.
constexpr int64_t kMaxWheelNotches = 1000000;

// Accepts the token only if all of it is one number, decimal or hex after 0x, with no spaces or
// trailing text. std::from_chars takes a leading minus but no plus, and reports a value beyond 64
// bits as an error. So "0x1F" gives 31 and "-5" gives -5, while "12a" and "+5" fail. The range is
// left to the caller.
bool ParseInteger(const std::string& token, int64_t& value) {
    const char* first = token.data();
    const char* last = first + token.size();
    int base = 10;
    // std::from_chars does not accept the 0x prefix itself, so it is skipped here and the base
    // switched. A bare "0x" is too short for this branch: it is read as decimal, stops at the x
    // and fails the end check below.
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        first += 2;
        base = 16;
    }
    // An empty token has no digits and is turned away before the conversion.
    if (first == last) {
        return false;
    }
    const auto [end, ec] = std::from_chars(first, last, value, base);
    // Success alone is not enough, as from_chars also succeeds on a numeric prefix; the end must
    // be reached so that "12a" is not read as 12.
    return ec == std::errc() && end == last;
}

// Reads the token as a whole number in [low, high]; on failure sets the reason.
bool ReadNumber(const std::vector<std::string>& tokens, size_t index, int64_t low, int64_t high,
                const char* what, int32_t& out, std::string& reason) {
    int64_t value = 0;
    // A line that ends too early is reported by the name of the absent value, and the token is not
    // touched.
    if (index >= tokens.size()) {
        reason = std::string("missing ") + what;
        return false;
    }
    // The conversion runs first, so the bounds are tested on a valid value. A trigger of 300 gives
    // "trigger value must be a whole number from 0 to 255, not '300'".
    if (!ParseInteger(tokens[index], value) || value < low || value > high) {
        reason = std::string(what) + " must be a whole number from " + std::to_string(low) +
                 " to " + std::to_string(high) + ", not '" + tokens[index] + "'";
        return false;
    }
    // The cast keeps the value as long as the caller's bounds lie within 32 bits, as all the calls
    // in ParseEvent do.
    out = static_cast<int32_t>(value);
    return true;
}

// Matches the token against the listed words and returns the position of the match in chosen, so
// the order of the list is what the callers' comparisons and switch cases rely on. On failure
// chosen keeps its old value and the reason lists the words, as in "expected down|up, not
// 'press'". A missing token fails the same way, without the "not" part.
bool ReadChoice(const std::vector<std::string>& tokens, size_t index,
                std::initializer_list<const char*> choices, int& chosen, std::string& reason) {
    std::string expected;
    int i = 0;
    for (const char* choice : choices) {
        if (index < tokens.size() && tokens[index] == choice) {
            chosen = i;
            return true;
        }
        // The list for the error text grows as the words are passed over, so it is complete when
        // none has matched.
        expected += (i == 0 ? "" : "|");
        expected += choice;
        ++i;
    }
    reason = "expected " + expected +
             (index < tokens.size() ? ", not '" + tokens[index] + "'" : std::string());
    return false;
}

// Parses the event part of one line (tokens after the frame).
bool ParseEvent(const std::vector<std::string>& t, ScriptEvent& event, std::string& reason) {
    using Kind = ScriptEvent::Kind;
    constexpr int64_t kInt32Min = INT32_MIN;
    constexpr int64_t kInt32Max = INT32_MAX;
    // Counts the tokens the event has consumed, frame and device included. Each branch sets it,
    // and the check at the end rejects whatever is left over.
    size_t used = 0;
    int choice = 0;
    // The caller must pass at least two tokens; ParseInputScript reports a lone frame number
    // before it gets here.
    const std::string& device = t[1];
    if (device == "key") {
        if (!ReadChoice(t, 2, {"down", "up"}, choice, reason)) {
            return false;
        }
        event.kind = choice == 0 ? Kind::KeyDown : Kind::KeyUp;
        if (t.size() < 4) {
            reason = "missing key name";
            return false;
        }
        // The code is 0 to 255 or -1, so once the check below has passed it is a valid index into
        // the 256 key bytes.
        event.a = KeyCodeByName(t[3]);
        if (event.a < 0) {
            reason = "unknown key '" + t[3] + "'";
            return false;
        }
        used = 4;
    } else if (device == "mouse") {
        if (!ReadChoice(t, 2, {"move", "down", "up", "at", "wheel"}, choice, reason)) {
            return false;
        }
        // The cases follow the order of the words above: 0 move, 1 down, 2 up, 3 at, 4 wheel.
        switch (choice) {
            case 0:
                event.kind = Kind::MouseMove;
                if (!ReadNumber(t, 3, kInt32Min, kInt32Max, "dx", event.a, reason) ||
                    !ReadNumber(t, 4, kInt32Min, kInt32Max, "dy", event.b, reason)) {
                    return false;
                }
                used = 5;
                break;
            case 1:
            case 2:
                // The kind has to be taken from choice before the next ReadChoice reuses the same
                // variable for the button.
                event.kind = choice == 1 ? Kind::MouseDown : Kind::MouseUp;
                if (!ReadChoice(t, 3, {"left", "right", "middle"}, choice, reason)) {
                    return false;
                }
                // The position in the list is the button number itself: 0 left, 1 right, 2 middle,
                // which is also the index of its button byte.
                event.a = choice;
                used = 4;
                break;
            case 3:
                event.kind = Kind::MouseAt;
                if (!ReadNumber(t, 3, 0, kInt32Max, "x", event.a, reason) ||
                    !ReadNumber(t, 4, 0, kInt32Max, "y", event.b, reason)) {
                    return false;
                }
                used = 5;
                break;
            default:
                // The count stays in notches here; the scripted backend multiplies it by 120 when
                // it plays the event.
                event.kind = Kind::MouseWheel;
                if (!ReadNumber(t, 3, -kMaxWheelNotches, kMaxWheelNotches, "notches", event.a,
                                reason)) {
                    return false;
                }
                used = 4;
                break;
        }
    } else if (device == "pad") {
        if (!ReadChoice(t, 2, {"connect", "disconnect", "down", "up", "stick", "trigger"}, choice,
                        reason)) {
            return false;
        }
        // Enough for connect and disconnect, which take no further words; the other pad events
        // raise it below.
        used = 3;
        if (choice == 0 || choice == 1) {
            event.kind = choice == 0 ? Kind::PadConnect : Kind::PadDisconnect;
        } else if (choice == 2 || choice == 3) {
            event.kind = choice == 2 ? Kind::PadDown : Kind::PadUp;
            if (t.size() < 4) {
                reason = "missing pad button";
                return false;
            }
            const auto* found =
                std::find_if(std::begin(kPadButtonNames), std::end(kPadButtonNames),
                             [&](const PadButtonName& b) { return t[3] == b.name; });
            if (found == std::end(kPadButtonNames)) {
                reason = "unknown pad button '" + t[3] + "'";
                return false;
            }
            // The event carries the mask rather than an index, so playing it is a plain bit
            // operation on the button word.
            event.a = found->mask;
            used = 4;
        } else {
            // Remembered before choice is overwritten by the left or right that follows.
            const bool stick = choice == 4;
            event.kind = stick ? Kind::PadStick : Kind::PadTrigger;
            if (!ReadChoice(t, 3, {"left", "right"}, choice, reason)) {
                return false;
            }
            event.a = choice;
            if (stick) {
                if (!ReadNumber(t, 4, INT16_MIN, INT16_MAX, "x", event.b, reason) ||
                    !ReadNumber(t, 5, INT16_MIN, INT16_MAX, "y", event.c, reason)) {
                    return false;
                }
                used = 6;
            } else {
                if (!ReadNumber(t, 4, 0, 255, "trigger value", event.b, reason)) {
                    return false;
                }
                used = 5;
            }
        }
    } else if (device == "focus") {
        if (!ReadChoice(t, 2, {"lost", "gained"}, choice, reason)) {
            return false;
        }
        event.kind = choice == 0 ? Kind::FocusLost : Kind::FocusGained;
        used = 3;
    } else {
        reason = "unknown device '" + device + "' (key, mouse, pad or focus)";
        return false;
    }
    // Extra words make the line an error instead of being ignored. For "5 mouse move 3 4 9" there
    // are six tokens and five are used, so t[5], the "9", is named.
    if (t.size() > used) {
        reason = "unexpected '" + t[used] + "' at the end of the line";
        return false;
    }
    return true;
}

}  // namespace

// Returns the first name in the table that has the code. A code without a row comes back as
// decimal digits, so 0x54 becomes "84", which KeyCodeByName reads as 84 again.
std::string KeyNameOf(int code) {
    for (const KeyName& key : kKeyNames) {
        if (key.code == code) {
            return key.name;
        }
    }
    return std::to_string(code);
}

// Names are tried before numbers, which is why a single digit means the key with that digit: "8"
// gives 0x09, while "0x08" matches no name and gives code 8. Names are case-sensitive.
int KeyCodeByName(const std::string& name) {
    for (const KeyName& key : kKeyNames) {
        if (name == key.name) {
            return key.code;
        }
    }
    int64_t value = 0;
    if (ParseInteger(name, value) && value >= 0 && value <= 255) {
        return static_cast<int>(value);
    }
    return -1;
}

// Reads the text line by line into a local list and hands it over only when all lines are good. On
// the first bad line it stops, sets the error and leaves the caller's script as it was. Text with
// no events is valid and gives an empty script.
bool ParseInputScript(const std::string& text, InputScript& script, std::string& error) {
    std::vector<ScriptEvent> events;
    std::istringstream in(text);
    std::string line;
    int64_t lineNumber = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines are counted too, so the number in an error is the line's place
        // in the file.
        ++lineNumber;
        // Splitting at white space also drops a carriage return, so files with Windows line
        // endings parse the same.
        std::istringstream words(line);
        std::vector<std::string> tokens;
        std::string word;
        // '#' starts a comment, on its own line or after an event.
        while (words >> word && word[0] != '#') {
            tokens.push_back(word);
        }
        if (tokens.empty()) {
            continue;
        }
        ScriptEvent event;
        std::string reason;
        int64_t frame = 0;
        // The frame is checked before anything else on the line, and the token count before
        // ParseEvent, which reads the second token unconditionally.
        if (!ParseInteger(tokens[0], frame) || frame < 0) {
            reason = "the frame must be a whole number of 0 or more, not '" + tokens[0] + "'";
        } else if (tokens.size() < 2) {
            reason = "missing event after the frame";
        } else {
            event.frame = frame;
            // The result is not needed here: ParseEvent fills in the reason wherever it returns
            // false, and a reason that is not empty is the sign of failure below. A new failure
            // path must set it too, or the bad event would be stored.
            ParseEvent(tokens, event, reason);
        }
        if (!reason.empty()) {
            error = "line " + std::to_string(lineNumber) + ": " + reason;
            return false;
        }
        events.push_back(event);
    }
    // Lines may come in any order; the events of one frame keep the order of the file.
    std::stable_sort(events.begin(), events.end(),
                     [](const ScriptEvent& l, const ScriptEvent& r) { return l.frame < r.frame; });
    script.events = std::move(events);
    return true;
}

// The stream is opened as binary so that the text reaches the parser unchanged. The script is only
// replaced on success, as in ParseInputScript.
bool LoadInputScript(const std::string& path, InputScript& script, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the script " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (!ParseInputScript(text.str(), script, error)) {
        error = "script " + path + ", " + error;
        return false;
    }
    return true;
}

}  // namespace platform
