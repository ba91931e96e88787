/*
 * Parses short input scripts and compares the resulting event list, or the exact error text, with
 * what the format promises. A script line is a frame number followed by a device event, and
 * ParseInputScript turns it into a ScriptEvent holding the frame, a kind and up to three integers.
 * Every parse gets its own script and error string, so nothing carries over from one case to the
 * next. Key name lookup is checked apart from the parser, as is loading from a path that does not
 * exist.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/input/InputDevices.h"

namespace {

using platform::ScriptEvent;

// A known name wins over a number: "8" is the digit key 0x09, not code 8, while "57" has no key of
// that name and is read as code 57, the same as "0x39". Names are case-sensitive, so "w" gives -1,
// as do numbers outside one byte and the empty name.
TEST(InputScript, KeyNamesAreKeyCodes) {
    struct Case {
        const char* name;
        int code;
    };
    const Case cases[] = {
        {"ESCAPE", 0x01}, {"8", 0x09},       {"9", 0x0A},    {"0", 0x0B},    {"BACK", 0x0E},
        {"W", 0x11},      {"RETURN", 0x1C},  {"A", 0x1E},    {"S", 0x1F},    {"D", 0x20},
        {"SPACE", 0x39},  {"F12", 0x58},     {"UP", 0xC8},   {"LEFT", 0xCB}, {"DOWN", 0xD0},
        {"RWIN", 0xDC},   {"57", 57},        {"0x39", 0x39}, {"255", 255},   {"w", -1},
        {"256", -1},      {"NOSUCHKEY", -1}, {"-1", -1},     {"", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::KeyCodeByName(c.name), c.code) << c.name;
    }
}

TEST(InputScript, ReadsEveryEventKind) {
    platform::InputScript script;
    std::string error;
    // Besides the events, the text holds a full comment line, a blank line, a comment after an
    // event and a final line ending in CR LF; none of these may add an event or fail the parse.
    const std::string text =
        "# a comment line\n"
        "\n"
        "1 key down W   # held from the first frame\n"
        "2 mouse move -5 7\n"
        "2 mouse down right\n"
        "3 mouse at 400 300\n"
        "3 mouse wheel -2\n"
        "4 pad connect\n"
        "4 pad down RIGHT_SHOULDER\n"
        "4 pad stick right -32768 32767\n"
        "4 pad trigger left 255\n"
        "5 focus lost\r\n";
    ASSERT_TRUE(platform::ParseInputScript(text, script, error)) << error;
    using K = ScriptEvent::Kind;
    struct Expected {
        int64_t frame;
        K kind;
        int32_t a, b, c;
    };
    // Fields an event does not use stay 0. A side comes first, as 0 for left and 1 for right, so
    // "pad stick right -32768 32767" becomes 1, -32768, 32767 and "pad trigger left 255" becomes
    // 0, 255, 0.
    const Expected expected[] = {
        {1, K::KeyDown, 0x11, 0, 0},   {2, K::MouseMove, -5, 7, 0},
        {2, K::MouseDown, 1, 0, 0},    {3, K::MouseAt, 400, 300, 0},
        {3, K::MouseWheel, -2, 0, 0},  {4, K::PadConnect, 0, 0, 0},
        {4, K::PadDown, 0x0200, 0, 0}, {4, K::PadStick, 1, -32768, 32767},
        {4, K::PadTrigger, 0, 255, 0}, {5, K::FocusLost, 0, 0, 0},
    };
    // This has to stop the test on a mismatch, because the loop runs over the parsed events and
    // would index past the end of the expected table if there were more of them.
    ASSERT_EQ(script.events.size(), std::size(expected));
    for (size_t i = 0; i < script.events.size(); ++i) {
        const ScriptEvent& e = script.events[i];
        EXPECT_EQ(e.frame, expected[i].frame) << i;
        EXPECT_EQ(e.kind, expected[i].kind) << i;
        EXPECT_EQ(e.a, expected[i].a) << i;
        EXPECT_EQ(e.b, expected[i].b) << i;
        EXPECT_EQ(e.c, expected[i].c) << i;
    }
}

// Events are sorted by frame with a stable order: the frame 2 line moves to the front, while the
// two frame 5 lines stay up, then down, as written. Swapping those two would leave the key in the
// other state.
TEST(InputScript, LinesOfOneFrameKeepTheirOrderWhateverTheFileOrder) {
    platform::InputScript script;
    std::string error;
    ASSERT_TRUE(
        platform::ParseInputScript("5 key up W\n2 key down W\n5 key down W\n", script, error));
    ASSERT_EQ(script.events.size(), 3u);
    EXPECT_EQ(script.events[0].frame, 2);
    EXPECT_EQ(script.events[1].kind, ScriptEvent::Kind::KeyUp);
    EXPECT_EQ(script.events[2].kind, ScriptEvent::Kind::KeyDown);
}

TEST(InputScript, BadLinesNameTheirLineAndReason) {
    struct Case {
        const char* line;
        const char* reason;
    };
    // Ranges are inclusive and a value just outside one is refused, not clamped: trigger 256 fails
    // where 255 parses. Fractions are refused rather than cut off, and a leftover word makes the
    // whole line an error.
    const Case cases[] = {
        {"x key down W", "the frame must be a whole number of 0 or more, not 'x'"},
        {"-1 key down W", "the frame must be a whole number of 0 or more, not '-1'"},
        {"3", "missing event after the frame"},
        {"3 joystick down A", "unknown device 'joystick' (key, mouse, pad or focus)"},
        {"3 key press W", "expected down|up, not 'press'"},
        {"3 key down", "missing key name"},
        {"3 key down WW", "unknown key 'WW'"},
        {"3 key down W W", "unexpected 'W' at the end of the line"},
        {"3 mouse move 5", "missing dy"},
        {"3 mouse move 5 1.5",
         "dy must be a whole number from -2147483648 to 2147483647, "
         "not '1.5'"},
        {"3 mouse down thumb", "expected left|right|middle, not 'thumb'"},
        {"3 mouse at -1 0", "x must be a whole number from 0 to 2147483647, not '-1'"},
        {"3 mouse wheel 2000000",
         "notches must be a whole number from -1000000 to 1000000, "
         "not '2000000'"},
        {"3 pad down Z", "unknown pad button 'Z'"},
        {"3 pad stick middle 0 0", "expected left|right, not 'middle'"},
        {"3 pad stick left 40000 0", "x must be a whole number from -32768 to 32767, not '40000'"},
        {"3 pad trigger right 256",
         "trigger value must be a whole number from 0 to 255, "
         "not '256'"},
        {"3 pad plug", "expected connect|disconnect|down|up|stick|trigger, not 'plug'"},
        {"3 focus", "expected lost|gained"},
    };
    for (const Case& c : cases) {
        platform::InputScript script;
        std::string error;
        const std::string text = std::string("1 key down W\n# fine\n") + c.line + "\n";
        EXPECT_FALSE(platform::ParseInputScript(text, script, error)) << c.line;
        EXPECT_EQ(error, std::string("line 3: ") + c.reason) << c.line;
    }
}

TEST(InputScript, MissingFileIsAnError) {
    platform::InputScript script;
    std::string error;
    EXPECT_FALSE(platform::LoadInputScript("/no/such/script.txt", script, error));
    EXPECT_EQ(error, "cannot read the script /no/such/script.txt");
}

}  // namespace
