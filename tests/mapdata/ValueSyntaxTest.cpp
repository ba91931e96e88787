/*
 * Checks how GameParser's value readers turn the text of a single ParseNode into floats, integers,
 * strings, vectors and quaternions, and which error each raises for text or nodes it refuses. Text
 * and Group build the nodes by hand, so the markup reader plays no part. Calls expected to fail
 * run inside ErrorOf, which flattens a GameException into one string, so a wrong message and a
 * wrong raising function both show up in a plain comparison. The two parameterised suites keep the
 * expected value or that flattened error in the same result field.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/GameException.h"
#include "mapdata/GameParser.h"

namespace {

// Leaves hasChildren at its default, which has to mean a plain value; otherwise the readers would
// answer with their group error.
ParseNode Text(const std::string& value) {
    ParseNode node;
    node.name = "v";
    node.value = value;
    return node;
}

// The flag alone makes this a group: no child is added, and the readers must still refuse it.
ParseNode Group() {
    ParseNode node;
    node.name = "v";
    node.hasChildren = 1;
    return node;
}

// Runs f and returns "message|place" of the GameException it raises, or "no error".
template <typename F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const GameException& e) {
        // Builds the string while the exception is still alive, so the caller keeps no pointer
        // into it.
        return std::string(e.message) + "|" + e.place;
    }
    return "no error";
}

// Default stream formatting drops trailing zeros, so 30.0f prints as "30"; expected strings in the
// tables must be written that way.
std::string Show(const Vector3D& v) {
    std::ostringstream out;
    out << v.x << " " << v.y << " " << v.z;
    return out.str();
}

struct Vector3Case {
    const char* text;
    const char* result;  // the three components, or "message|place"
};

class Vector3Syntax : public ::testing::TestWithParam<Vector3Case> {};

// When the reader raises, got stays empty and the error text is compared instead. The '|' in an
// error keeps it distinct from three printed numbers.
TEST_P(Vector3Syntax, ReadsOrRejects) {
    std::string got;
    const std::string error =
        ErrorOf([&] { got = Show(GameParser::AnalyzeTreeVector3D(Text(GetParam().text))); });
    EXPECT_EQ(error == "no error" ? got : error, GetParam().result)
        << "text: [" << GetParam().text << "]";
}

constexpr const char* kTooFew3 =
    "Not enough values found in Vector3D XML code|GameParser::AnalyzeTreeVector3D";

// The number of tokens decides rejection, not whether they are numeric: "x 2 y" has three and
// passes, while "1 2\t3" has only "1" and "2\t3" and fails.
INSTANTIATE_TEST_SUITE_P(StageSchema, Vector3Syntax,
                         ::testing::Values(Vector3Case{"1 2 3", "1 2 3"},
                                           // Extra values are ignored.
                                           Vector3Case{"1 2 3 4", "1 2 3"},
                                           // Runs of spaces separate like one; trailing blanks and
                                           // a line break are tolerated.
                                           Vector3Case{"  1   -2.5  3e1  \n", "1 -2.5 30"},
                                           // Text that is not a number reads as 0.
                                           Vector3Case{"x 2 y", "0 2 0"},
                                           // Too few values.
                                           Vector3Case{"1 2", kTooFew3}, Vector3Case{"", kTooFew3},
                                           Vector3Case{"   ", kTooFew3},
                                           // Tabs and line breaks do not separate: one token each.
                                           Vector3Case{"1\t2\t3", kTooFew3},
                                           Vector3Case{"1\n2\n3", kTooFew3},
                                           Vector3Case{"1 2\t3", kTooFew3}));

TEST(StageSchema, QuaternionIsWrittenWFirstAndVector4DLast) {
    const Quaternion identity = GameParser::AnalyzeTreeQuaternion(Text("1 0 0 0"));
    EXPECT_EQ(identity, Quaternion::IDENTITY);
    // Four different values expose any swapped component; the identity has three equal zeros and
    // could not.
    const Quaternion q = GameParser::AnalyzeTreeQuaternion(Text("0.5 1 2 3"));
    EXPECT_EQ(q.w, 0.5f);
    EXPECT_EQ(q.x, 1.0f);
    EXPECT_EQ(q.y, 2.0f);
    EXPECT_EQ(q.z, 3.0f);
    const Vector4D v = GameParser::AnalyzeTreeVector4D(Text("1 2 3 4 5"));
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(v.w, 4.0f);
    EXPECT_EQ(ErrorOf([] { GameParser::AnalyzeTreeQuaternion(Text("1 0 0")); }),
              "Not enough values found in Quaternion XML code|GameParser::AnalyzeTreeQuaternion");
    // The tab joins "1\t0" into one token, leaving three where four are needed.
    EXPECT_EQ(ErrorOf([] { GameParser::AnalyzeTreeVector4D(Text("1\t0 0 0")); }),
              "Not enough values found in Vector4D XML code|GameParser::AnalyzeTreeVector4D");
}

TEST(StageSchema, NumberListsLongerThanTheirBufferAreRejected) {
    // 2047 characters fit the 2048-character buffer with its terminator; 2048 do not.
    std::string fits = "1 2 3";
    // Pads the five characters with 2042 blanks; trailing blanks add no values, so only the length
    // is under test.
    fits.resize(2047, ' ');
    EXPECT_EQ(Show(GameParser::AnalyzeTreeVector3D(Text(fits))), "1 2 3");
    std::string tooLong = fits + " ";
    EXPECT_EQ(ErrorOf([&] { GameParser::AnalyzeTreeVector3D(Text(tooLong)); }),
              "Too many characters found in Vector3D XML code|GameParser::AnalyzeTreeVector3D");
}

struct StringCase {
    const char* text;
    const char* result;
};

class StringSyntax : public ::testing::TestWithParam<StringCase> {};

constexpr const char* kBadString =
    "Unknown string format found in string XML code|GameParser::AnalyzeTreeString";

TEST_P(StringSyntax, ReadsOrRejects) {
    std::string got;
    const std::string error =
        ErrorOf([&] { got = GameParser::AnalyzeTreeString(Text(GetParam().text)); });
    EXPECT_EQ(error == "no error" ? got : error, GetParam().result)
        << "text: [" << GetParam().text << "]";
}

// The marks must be the very first and last characters, and only that outer pair is removed, so
// inner marks survive. Two marks alone give an empty string, but one mark cannot serve as both
// ends.
INSTANTIATE_TEST_SUITE_P(
    StageSchema, StringSyntax,
    ::testing::Values(StringCase{"\"PEgg1\"", "PEgg1"}, StringCase{"\"\"", ""},
                      StringCase{"\"a b \"\" c\"", "a b \"\" c"}, StringCase{"PEgg1", kBadString},
                      StringCase{"\"PEgg1", kBadString}, StringCase{"PEgg1\"", kBadString},
                      // A blank after the closing mark.
                      StringCase{"\"PEgg1\" ", kBadString}, StringCase{"\"PEgg1\"\n", kBadString},
                      // A single mark.
                      StringCase{"\"", kBadString}, StringCase{"", kBadString}));

TEST(StageSchema, FloatAndIntegerValues) {
    EXPECT_EQ(GameParser::AnalyzeTreeFloat(Text("  2.5 ")), 2.5f);
    EXPECT_EQ(GameParser::AnalyzeTreeFloat(Text("abc")), 0.0f);
    EXPECT_EQ(GameParser::AnalyzeTreeInteger(Text("7.9")), 7);
    // Truncates toward zero; rounding down would give -8.
    EXPECT_EQ(GameParser::AnalyzeTreeInteger(Text("-7.9")), -7);
    // Values outside the int32 range are held at its ends instead of overflowing.
    EXPECT_EQ(GameParser::AnalyzeTreeInteger(Text("1e30")), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int before the minus sign is
    // applied.
    EXPECT_EQ(GameParser::AnalyzeTreeInteger(Text("-1e30")), -2147483647 - 1);
    EXPECT_EQ(GameParser::AnalyzeTreeInteger(Text("nan")), 0);
}

// A group where a value belongs: each value reader's own error.
TEST(StageSchema, AGroupWhereAValueBelongsIsRejectedByTheValueReader) {
    const ParseNode group = Group();
    EXPECT_EQ(ErrorOf([&] { GameParser::AnalyzeTreeFloat(group); }),
              "Unexpected parameters found in float XML code|GameParser::AnalyzeTreeFloat");
    // The error names the float reader because the integer reader gets its number through it; a
    // separate integer message would break this expectation.
    EXPECT_EQ(ErrorOf([&] { GameParser::AnalyzeTreeInteger(group); }),
              "Unexpected parameters found in float XML code|GameParser::AnalyzeTreeFloat");
    EXPECT_EQ(ErrorOf([&] { GameParser::AnalyzeTreeVector3D(group); }),
              "Unexpected parameters found in Vector3D XML code|GameParser::AnalyzeTreeVector3D");
    EXPECT_EQ(
        ErrorOf([&] { GameParser::AnalyzeTreeQuaternion(group); }),
        "Unexpected parameters found in Quaternion XML code|GameParser::AnalyzeTreeQuaternion");
    EXPECT_EQ(ErrorOf([&] { GameParser::AnalyzeTreeVector4D(group); }),
              "Unexpected parameters found in Vector4D XML code|GameParser::AnalyzeTreeVector4D");
    EXPECT_EQ(ErrorOf([&] { GameParser::AnalyzeTreeString(group); }),
              "Unexpected parameters found in string XML code|GameParser::AnalyzeTreeString");
}

}  // namespace
