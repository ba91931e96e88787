#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/GameException.h"
#include "mapdata/GameParser.h"

namespace {

// Parses one document; the returned root owns the tree.
std::unique_ptr<ParseNode> Parse(const std::string& text) {
    std::istringstream in(text);
    GameParser parser;
    auto root = std::make_unique<ParseNode>();
    parser.RecursiveParse(in, *root);
    return root;
}

// The tree in a compact form: name, then either ="value" or {children}.
std::string Describe(const ParseNode& node) {
    std::string out = node.name;
    if (node.hasChildren) {
        out += "{";
        for (size_t i = 0; i < node.children.size(); ++i) {
            out += (i ? "," : "") + Describe(*node.children[i]);
        }
        out += "}";
    } else {
        out += "=\"" + node.value + "\"";
    }
    return out;
}

struct ReaderCase {
    const char* input;
    const char* tree;
};

class ReaderShapes : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderShapes, BuildsTheExpectedTree) {
    const auto root = Parse(GetParam().input);
    EXPECT_EQ(Describe(*root), GetParam().tree) << "input: " << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    MarkupReader, ReaderShapes,
    ::testing::Values(
        // Leading blanks of a value are skipped, the trailing blank is kept.
        ReaderCase{"<a> 1.5 </a>", "a=\"1.5 \""},
        // Inner line breaks and trailing whitespace of a value stay.
        ReaderCase{"<a>\n\t x\ny \r\n</a>", "a=\"x\ny \r\n\""},
        // Stray text between siblings is dropped.
        ReaderCase{"<a><b>x</b>junk<c>y</c></a>", "a{b=\"x\",c=\"y\"}"},
        // An empty element is a group without children.
        ReaderCase{"<a></a>", "a{}"},
        // Whitespace inside opening and closing tags is not part of the name.
        ReaderCase{"< Map Data ><x>1</x></ MapData>", "MapData{x=\"1\"}"},
        ReaderCase{"<MapData>v</Map\tData >", "MapData=\"v\""},
        ReaderCase{"<a>v< / a >", "a=\"v\""},
        // A value may hold '>' and '/'.
        ReaderCase{"<a>1 > 0 / 2</a>", "a=\"1 > 0 / 2\""},
        // Whitespace between '<' and '/' of a closing tag that ends a group.
        ReaderCase{"<a><b>1</b>\n< /a>", "a{b=\"1\"}"},
        // Text before a closing tag's '<' after a group is skipped.
        ReaderCase{"<a><b>1</b>tail</a>", "a{b=\"1\"}"},
        // Nesting, whitespace of all five kinds between elements, and nothing read past the end.
        ReaderCase{
            " \t\r\n\v<r>\n <g>\n  <p>1 2 3</p>\n  <p>4</p>\n </g>\n <s>\"x\"</s>\n</r> trailing",
            "r{g{p=\"1 2 3\",p=\"4\"},s=\"\"x\"\"}"},
        // Case matters in names, and a single repeated name nests fine.
        ReaderCase{"<A><a>1</a></A>", "A{a=\"1\"}"}));

TEST(MarkupReader, StopsAfterTheFirstTopLevelElement) {
    std::istringstream in("<a>1</a><b>2</b>");
    GameParser parser;
    ParseNode root;
    EXPECT_FALSE(parser.RecursiveParse(in, root));
    EXPECT_EQ(Describe(root), "a=\"1\"");
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "<b>2</b>");
}

TEST(MarkupReader, AClosingTagIsReportedWithoutBeingConsumed) {
    std::istringstream in("  < /a>rest");
    GameParser parser;
    ParseNode node;
    EXPECT_TRUE(parser.RecursiveParse(in, node));
    EXPECT_TRUE(node.name.empty());
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "< /a>rest");
}

struct FailureCase {
    const char* input;
    const char* message;
};

constexpr const char* kMismatch =
    "End Parameter Sequence name does not match Starting Parameter Sequence name";
constexpr const char* kEnd = "Stage markup ends before its element is closed";

class ReaderFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReaderFailures, RaisesWithItsMessageAndPlace) {
    try {
        Parse(GetParam().input);
        FAIL() << "no exception for: " << GetParam().input;
    } catch (const GameException& e) {
        EXPECT_STREQ(e.message, GetParam().message) << "input: " << GetParam().input;
        EXPECT_STREQ(e.place, "GameParser::RecursiveParse");
    }
}

INSTANTIATE_TEST_SUITE_P(
    MarkupReader, ReaderFailures,
    ::testing::Values(FailureCase{"<a>1</b>", kMismatch}, FailureCase{"<a>1</A>", kMismatch},
                      FailureCase{"<a><b>1</a></b>", kMismatch},
                      // The input ends at every point an element can be incomplete.
                      FailureCase{"", kEnd},                   // before any element
                      FailureCase{"   \n\t", kEnd},            // only whitespace
                      FailureCase{"text without tags", kEnd},  // no '<' at all
                      FailureCase{"<", kEnd},                  // right after '<'
                      FailureCase{"<  ", kEnd},                // in the blanks after '<'
                      FailureCase{"<ab", kEnd},                // inside the tag name
                      FailureCase{"<a>", kEnd},                // after the opening tag
                      FailureCase{"<a>   ", kEnd},       // in the blanks after the opening tag
                      FailureCase{"<a>1.5", kEnd},       // inside a value
                      FailureCase{"<a>1<", kEnd},        // right after the closing '<'
                      FailureCase{"<a>1</", kEnd},       // after the closing '/'
                      FailureCase{"<a>1</a", kEnd},      // inside the closing name
                      FailureCase{"<a>1</a  ", kEnd},    // before the closing '>'
                      FailureCase{"<a><b>1</b>", kEnd},  // after a child, before the parent closes
                      FailureCase{"<a><b>1</b>junk", kEnd},  // in stray text after a child
                      FailureCase{"<a><b>", kEnd},           // inside a child
                      FailureCase{"<a><b></b><",
                                  kEnd}));  // at the '<' of the next sibling or the close

TEST(MarkupReader, RefusesNestingDeeperThanItsLimit) {
    const int depth = GameParser::kMaxDepth;
    auto nested = [](int levels) {
        std::string open, close;
        for (int i = 0; i < levels; ++i) {
            open += "<e>";
            close += "</e>";
        }
        return open + "v" + close;
    };
    // The limit itself still parses.
    auto root = Parse(nested(depth));
    int levels = 1;
    for (const ParseNode* n = root.get(); n->hasChildren; n = n->children.front().get()) {
        ASSERT_EQ(n->children.size(), 1u);
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    try {
        Parse(nested(depth + 1));
        FAIL() << "no exception for nesting beyond the limit";
    } catch (const GameException& e) {
        EXPECT_STREQ(e.message, "Stage markup elements are nested too deeply");
        EXPECT_STREQ(e.place, "GameParser::RecursiveParse");
    }
    // Far deeper input is refused the same way, without exhausting the stack.
    EXPECT_THROW(Parse(std::string(200000, '<') + "x"), GameException);
    EXPECT_THROW(Parse(nested(100000)), GameException);
}

// Whatever the bytes, the reader ends with a tree or a GameException, never a crash, a hang or a
// read outside a buffer (AddressSanitizer watches the latter).
TEST(MarkupReader, SurvivesRandomMutationsOfAStage) {
    const std::string seed =
        "<Stage>\n <MapParameters>\n  <minVals>-100 -100 -100</minVals>\n"
        "  <respawnPoints><point>1 2 3</point></respawnPoints>\n </MapParameters>\n"
        " <PossibleObjects>\n  <object>\n   <name>\"Ball\"</name>\n   <physics><worldData>"
        "<mass>1</mass></worldData></physics>\n  </object>\n </PossibleObjects>\n</Stage>\n";
    const std::string alphabet = "<>/ \n\t\"ab01.-\v\r";
    std::mt19937 rng(12345);
    int parsed = 0, failed = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng() % (text.size() + 1);
            switch (rng() % 4) {
                case 0:  // replace a byte by any byte
                    if (at < text.size()) {
                        text[at] = static_cast<char>(rng() % 256);
                    }
                    break;
                case 1:  // insert a markup character
                    text.insert(at, 1, alphabet[rng() % alphabet.size()]);
                    break;
                case 2:  // delete a run
                    text.erase(at, rng() % 6);
                    break;
                default:  // cut the tail
                    text.resize(at);
                    break;
            }
        }
        try {
            Parse(text);
            ++parsed;
        } catch (const GameException& e) {
            EXPECT_STREQ(e.place, "GameParser::RecursiveParse");
            ++failed;
        }
    }
    // Both outcomes occur, so the mutations exercise the reader's error paths and its clean path.
    EXPECT_GT(parsed, 0);
    EXPECT_GT(failed, 0);
}

}  // namespace
