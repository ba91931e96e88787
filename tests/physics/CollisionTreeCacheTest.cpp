/*
 * Tests that a collision tree's binary copy gives back exactly the tree its text describes, and
 * that loading falls back to the text when the copy does not match. The fixture writes a small
 * text tree and its binary copy into a scratch folder. The tests then change either file and
 * compare what decoding and loading return with the parsed tree. Text and copy are tied by a hash
 * of the source text, so a copy must be written with the hash of the text beside it. The last test
 * applies the same check to the trees in a data folder named by the environment.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "physics/CollisionTree.h"
#include "physics/CollisionTreeCache.h"

namespace {

// Same shape, same leaves, and the same bits in every plane.
bool SameTree(const CollisionTreeNode& a, const CollisionTreeNode& b) {
    // Comparing bytes instead of floats tells -0 from 0, which == would treat as equal. Checking
    // IsLeaf on both sides first also means the recursion follows children only where both nodes
    // are interior.
    if (a.IsLeaf() != b.IsLeaf() || a.classification != b.classification ||
        std::memcmp(&a.plane, &b.plane, sizeof(Plane)) != 0) {
        return false;
    }
    return a.IsLeaf() || (SameTree(*a.outside, *b.outside) && SameTree(*a.inside, *b.inside));
}

// Three planes, a -0, a tolerance other than the default and a value that is not exact in float.
const std::string kCornerTree =
    "<BEGIN_NODE> <LEAF> FALSE <BEGIN_PLANE> 1 0 -0 -0.3 0.0001\n"
    "<OUTSIDE> <BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> OUTSIDE <END_NODE>\n"
    "<INSIDE> <BEGIN_NODE> <LEAF> FALSE <BEGIN_PLANE> 0 1 0 -0.7 0.25\n"
    "<OUTSIDE> <BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> OUTSIDE <END_NODE>\n"
    "<INSIDE> <BEGIN_NODE> <LEAF> FALSE <BEGIN_PLANE> 0 0 1 -1.1 0.0001\n"
    "<OUTSIDE> <BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> OUTSIDE <END_NODE>\n"
    "<INSIDE> <BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> INSIDE <END_NODE> <END_NODE>"
    " <END_NODE> <END_NODE>\n";

std::unique_ptr<CollisionTreeNode> Parse(const std::string& text) {
    std::istringstream in(text);
    return ReadCollisionTree(in);
}

// Gives an empty vector for a folder and also for a missing file, because a stream that failed to
// open yields no characters. The damage cases rely on this to pass either one to the decoder as
// plain empty input.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    if (std::filesystem::is_directory(path)) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

class TreeBinaryFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test loads it.
        std::ofstream(text) << kCornerTree;
        ASSERT_TRUE(WriteCollisionTreeBinary(binary, *parsed, hash));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The process id keeps test processes running side by side apart. Tests within one process
    // share the folder, so SetUp clears it first. The paths below are built from dir, so dir must
    // stay declared before them.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tamo-tree-binary-" + std::to_string(getpid()));
    std::string text = (dir / "corner.tree").string();
    std::filesystem::path binary = dir / "corner.treebin";
    std::unique_ptr<CollisionTreeNode> parsed = Parse(kCornerTree);
    uint64_t hash = CollisionTreeSourceHash(kCornerTree);
};

TEST_F(TreeBinaryFile, ReadsBackTheParsedTreeBitForBit) {
    EXPECT_EQ(CollisionTreeBinaryPath("Assets/planet_egg.tree"), "Assets/planet_egg.treebin");
    // Three planes and four leaves: each plane adds one outside leaf, and the innermost also has
    // the inside leaf.
    ASSERT_EQ(CountCollisionTreeNodes(parsed.get()), 7);
    const auto decoded = DecodeCollisionTree(ReadBytes(binary), hash);
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(SameTree(*decoded, *parsed));
    const auto loaded = LoadCollisionTreeFile(text);
    EXPECT_TRUE(SameTree(*loaded, *parsed));
    EXPECT_FALSE(std::filesystem::exists(binary.string() + ".partial"));
}

// A current copy is what a load returns, without parsing the text; once the text changes the
// copy is stale and the text is parsed.
TEST_F(TreeBinaryFile, ALoadReadsACurrentCopyAndParsesTheTextOfAStaleOne) {
    // The marked copy carries the hash of the unchanged text but a distance the text does not
    // contain, so reading 1234.5 proves the value came from the binary file.
    auto marked = CopyCollisionTree(parsed.get());
    marked->inside->plane.d = 1234.5f;
    ASSERT_TRUE(WriteCollisionTreeBinary(binary, *marked, hash));
    EXPECT_EQ(LoadCollisionTreeFile(text)->inside->plane.d, 1234.5f);

    std::string changed = kCornerTree;
    // The replacement has the same length, so the size of the text does not give the change away;
    // only its content differs.
    changed.replace(changed.find("-0.7"), 4, "-0.8");
    std::ofstream(text, std::ios::trunc) << changed;
    EXPECT_TRUE(SameTree(*LoadCollisionTreeFile(text), *Parse(changed)));
    // A second load must give the new value too, whatever the first one left on disk.
    EXPECT_EQ(LoadCollisionTreeFile(text)->inside->plane.d, -0.8f);
}

TEST_F(TreeBinaryFile, StaleOrDamagedCopiesAreRefusedAndTheTextIsParsed) {
    const std::vector<uint8_t> good = ReadBytes(binary);
    constexpr size_t kHeader = 32;
    ASSERT_GT(good.size(), kHeader + 8);
    const auto flipped = [&](size_t at) {
        std::vector<uint8_t> bad = good;
        // Exclusive-or with a nonzero mask changes the byte whatever its value, so no case can
        // leave the file intact by chance.
        bad[at] ^= 0x10;
        return bad;
    };
    // A chain one node deeper than any tree may be, its checksum computed over its own bytes.
    auto deep = CollisionTreeNode::MakeLeaf(CollisionTreeNode::kInsideLeaf);
    // The lone leaf counts as depth 1 and each pass puts one plane above it. With a limit of 3,
    // the passes for depth 1, 2 and 3 would give a tree of depth 4.
    for (int depth = 1; depth < kMaxCollisionTreeDepth + 1; ++depth) {
        deep = CollisionTreeNode::MakeInterior(
            Plane(0, 1, 0, static_cast<float>(depth)),
            CollisionTreeNode::MakeLeaf(CollisionTreeNode::kOutsideLeaf), std::move(deep));
    }
    ASSERT_EQ(CollisionTreeDepth(deep.get()), kMaxCollisionTreeDepth + 1);
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"missing", [&] { std::filesystem::remove(binary); }},
        {"empty", [&] { WriteBytes(binary, {}); }},
        {"header only",
         [&] {
             // The header is kept whole, so it still announces nodes whose records are no longer
             // there.
             WriteBytes(binary, {good.begin(), good.begin() + kHeader});
         }},
        {"truncated",
         [&] {
             WriteBytes(binary, {good.begin(), good.end() - 1});
         }},
        {"byte appended",
         [&] {
             std::vector<uint8_t> bad = good;
             bad.push_back(0);
             WriteBytes(binary, bad);
         }},
        {"tag changed", [&] { WriteBytes(binary, flipped(0)); }},
        {"version changed", [&] { WriteBytes(binary, flipped(8)); }},
        {"node count changed", [&] { WriteBytes(binary, flipped(12)); }},
        {"source hash changed", [&] { WriteBytes(binary, flipped(16)); }},
        {"checksum changed", [&] { WriteBytes(binary, flipped(24)); }},
        {"record kind changed", [&] { WriteBytes(binary, flipped(kHeader)); }},
        {"plane changed", [&] { WriteBytes(binary, flipped(kHeader + 6)); }},
        {"too deep", [&] { WriteBytes(binary, EncodeCollisionTree(*deep, hash)); }},
        {"a folder",
         [&] {
             // The file has to go first, since a directory cannot be created over an existing
             // regular file.
             std::filesystem::remove(binary);
             std::filesystem::create_directory(binary);
         }},
    };
    for (const Case& c : cases) {
        // Each case starts again from the good bytes. remove_all also clears a folder, which
        // WriteBytes could not open as a file.
        std::filesystem::remove_all(binary);
        WriteBytes(binary, good);
        c.spoil();
        // Decoding is checked separately from loading: a load that returns the right tree would
        // not show whether the copy was refused, as most spoiled copies came from that same tree.
        EXPECT_EQ(DecodeCollisionTree(ReadBytes(binary), hash), nullptr) << c.name;
        const auto loaded = LoadCollisionTreeFile(text);
        ASSERT_NE(loaded, nullptr) << c.name;
        EXPECT_TRUE(SameTree(*loaded, *parsed)) << c.name;
    }
    // The undamaged bytes are refused under another hash and accepted under their own, which shows
    // that the refusals above come from the damage.
    EXPECT_EQ(DecodeCollisionTree(good, hash + 1), nullptr);
    EXPECT_NE(DecodeCollisionTree(good, hash), nullptr);
    // A tree as deep as a tree may be is read back.
    auto deepest = std::move(deep->inside);
    const auto read = DecodeCollisionTree(EncodeCollisionTree(*deepest, hash), hash);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(SameTree(*read, *deepest));
}

// A copy never hides a tree file that is gone or broken: the load fails as the text load does.
TEST_F(TreeBinaryFile, AMissingOrBrokenTreeFailsAsWithoutACopy) {
    // The binary copy from SetUp stays in place with its matching hash, so a load that looked only
    // at the copy would succeed here.
    std::filesystem::remove(text);
    try {
        LoadCollisionTreeFile(text);
        // ADD_FAILURE records the failure without leaving the test, so the later steps still run.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), kCollisionTreeOpenError);
    }
    std::ofstream(text) << "<BEGIN_NODE> <LEAF> MAYBE";
    try {
        LoadCollisionTreeFile(text);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), kCollisionTreeFormatError);
    }
    std::filesystem::remove(text);
    std::filesystem::create_directory(text);
    // For a folder in place of the text only the exception type is checked, so either message will
    // do.
    EXPECT_THROW(LoadCollisionTreeFile(text), std::runtime_error);
}

// Every shipped tree has a current binary copy beside it, holding exactly the tree its text gives.
TEST(ShippedTreeBinaries, EveryTreeHasACurrentCopyWithTheTextsTree) {
    const char* data = std::getenv("TAMO_DATA_DIR");
    if (data == nullptr) {
        GTEST_SKIP() << "TAMO_DATA_DIR is not set";
    }
    int trees = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(data) / "Assets")) {
        // The comparison is with the whole extension, so the .treebin copies in the same folder
        // are skipped.
        if (entry.path().extension() != ".tree") {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        // Read in binary mode so the hash covers the file's exact bytes, with no line ending
        // translated.
        const std::vector<uint8_t> bytes = ReadBytes(entry.path());
        const std::string source(bytes.begin(), bytes.end());
        const auto copy = DecodeCollisionTree(ReadBytes(CollisionTreeBinaryPath(entry.path())),
                                              CollisionTreeSourceHash(source));
        ASSERT_NE(copy, nullptr) << "no current copy";
        EXPECT_TRUE(SameTree(*copy, *Parse(source)));
        ++trees;
    }
    // Without a minimum, a folder holding no trees would pass with nothing compared.
    EXPECT_GE(trees, 6);  // five planetoids and the platform
}

}  // namespace
