/*
 * Checks the binary cache that sits beside a text mesh and stands in for parsing it. A cache is
 * written from a parsed mesh together with the hash of its source bytes, and is accepted only when
 * the caller's hash matches and the contents hold together. The fixture puts quad.x and a matching
 * quad.mesh in a scratch folder; the tests then alter one of them and see from the result of
 * LoadMeshFile which one was used. The last test compares caches and texts under TAMO_DATA_DIR in
 * the same bitwise way.
 */
#include "platform/gfx/MeshCache.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/x_mesh_loader.h"
#include "tests/platform/AssetTestFiles.h"

using platform::gfx::DecodeMeshCache;
using platform::gfx::EncodeMeshCache;
using platform::gfx::LoadMeshFile;
using platform::gfx::MeshCachePath;
using platform::gfx::MeshData;
using platform::gfx::MeshLoadError;
using platform::gfx::MeshSourceHash;
using platform::gfx::ReadMeshCache;
using platform::gfx::ReadXMesh;
using platform::gfx::WriteMeshCache;

namespace {

// Compares bytes because == on floats would let -0 pass for 0 and would reject a NaN that was
// stored correctly. The test for empty comes first since data() of an empty vector may be null,
// which memcmp does not allow.
template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Every array and every material of the two meshes holds the same bits.
void ExpectSameBits(const MeshData& a, const MeshData& b) {
    EXPECT_TRUE(SameBytes(a.positions, b.positions));
    EXPECT_TRUE(SameBytes(a.normals, b.normals));
    EXPECT_TRUE(SameBytes(a.texCoords, b.texCoords));
    EXPECT_TRUE(SameBytes(a.faces, b.faces));
    EXPECT_TRUE(SameBytes(a.faceSubsets, b.faceSubsets));
    // This has to be fatal: the loop below indexes b.materials with the count taken from a.
    ASSERT_EQ(a.materials.size(), b.materials.size());
    for (size_t k = 0; k < a.materials.size(); ++k) {
        const auto& x = a.materials[k];
        const auto& y = b.materials[k];
        EXPECT_EQ(std::memcmp(x.diffuse.data(), y.diffuse.data(), sizeof x.diffuse), 0) << k;
        EXPECT_EQ(std::memcmp(&x.power, &y.power, sizeof x.power), 0) << k;
        EXPECT_EQ(std::memcmp(x.specular.data(), y.specular.data(), sizeof x.specular), 0) << k;
        EXPECT_EQ(std::memcmp(x.emissive.data(), y.emissive.data(), sizeof x.emissive), 0) << k;
        // The name is compared as a string, since the bytes of a std::string object can hold a
        // pointer and would differ between equal names.
        EXPECT_EQ(x.textureFile, y.textureFile) << k;
    }
}

// A quad and a triangle with texture coordinates, a -0 and two materials, one textured.
const std::string kQuadFile = R"(xof 0303txt 0032
Mesh quad {
 5;
 0.0;0.0;-0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;, 0.0;1.0;0.0;, 0.5;2.0;0.0;;
 2;
 4;0,3,2,1;, 3;3,4,2;;
 MeshTextureCoords { 5; 0.0;1.0;, 1.0;1.0;, 1.0;0.0;, 0.0;0.0;, 0.5;0.0;; }
 MeshMaterialList { 2; 2; 1, 0;;
  Material { 1.0;0.0;0.0;1.0;; 5.0; 0.25;0.0;0.0;; 0.0;0.5;0.0;; }
  Material { 0.0;1.0;0.0;0.75;; 7.5; 0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { "grass.dds"; } }
 }
}
)";

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// The members are initialised in the order they are declared: both paths need dir, and parsed and
// hash need source. The hash is taken from the same text that SetUp writes to quad.x, so each test
// starts with a current cache.
class MeshCacheFile : public ::testing::Test {
  protected:
    ScratchFolder dir;
    std::string mesh = dir / "quad.x";
    std::string cache = dir / "quad.mesh";
    std::vector<uint8_t> source = Bytes(kQuadFile);
    MeshData parsed = ReadXMesh(source);
    uint64_t hash = MeshSourceHash(source);

    void SetUp() override {
        WriteText(mesh, kQuadFile);
        ASSERT_TRUE(WriteMeshCache(cache, parsed, hash));
    }
};

TEST_F(MeshCacheFile, ReadsBackTheParsedMeshBitForBit) {
    EXPECT_EQ(MeshCachePath("Assets/planet_egg.x"), "Assets/planet_egg.mesh");
    // The later comparisons all have parsed on one side, so a parser that lost the materials would
    // go unnoticed without these two checks.
    ASSERT_EQ(parsed.materials.size(), 2u);
    ASSERT_EQ(parsed.materials[1].textureFile, "grass.dds");
    const std::optional<MeshData> read = ReadMeshCache(cache, hash);
    ASSERT_TRUE(read.has_value());
    ExpectSameBits(*read, parsed);
    ExpectSameBits(LoadMeshFile(mesh), parsed);
    EXPECT_FALSE(std::filesystem::exists(cache + ".partial"));
}

// A current cache is what a load returns, without parsing the text; once the text changes the
// cache is stale and the text is parsed.
TEST_F(MeshCacheFile, ALoadReadsACurrentCacheAndParsesTheTextOfAStaleOne) {
    MeshData marked = parsed;
    // 1234.5 occurs nowhere in the text and is exact as a float, so a load that returns it can
    // only have read the cache.
    marked.positions[1][0] = 1234.5f;
    ASSERT_TRUE(WriteMeshCache(cache, marked, hash));
    EXPECT_EQ(LoadMeshFile(mesh).positions[1][0], 1234.5f);

    std::string changed = kQuadFile;
    // Both strings are 8 characters long, so the file keeps its size and only its contents tell
    // that the cache is stale.
    changed.replace(changed.find("0.5;2.0;"), 8, "0.5;3.0;");
    WriteText(mesh, changed);
    const MeshData reparsed = ReadXMesh(Bytes(changed));
    // The cache with the marked position is still on disk here; using it would bring back 1234.5.
    ExpectSameBits(LoadMeshFile(mesh), reparsed);
    EXPECT_NE(MeshSourceHash(Bytes(changed)), hash);
}

TEST_F(MeshCacheFile, StaleOrDamagedCachesAreRefusedAndTheTextIsParsed) {
    const std::vector<uint8_t> good = ReadBytes(cache);
    // The cases below damage the file by byte offset: offsets under 56 fall in the header, the
    // rest in the body. The size check that follows keeps those offsets inside the file.
    constexpr size_t kHeader = 56;
    ASSERT_GT(good.size(), kHeader + 16);
    // Works on a copy and inverts one bit, so the byte changes whatever it held before.
    const auto flipped = [&](size_t at) {
        std::vector<uint8_t> bad = good;
        bad[at] ^= 0x10;
        return bad;
    };
    // A body whose checksum matches but whose first face names a vertex past the last one.
    MeshData pastTheEnd = parsed;
    // With n positions the valid indices are 0 to n - 1, so n is the smallest one that must be
    // refused.
    pastTheEnd.faces[0][2] = static_cast<uint32_t>(parsed.positions.size());
    // A header that counts one position less than the body holds, its checksum recomputed.
    MeshData shorter = parsed;
    // Normals are either absent or one per position; here there is one too few. EncodeMeshCache
    // builds the whole file, so the damage is in the data and not in the bytes.
    shorter.normals.assign(parsed.positions.size() - 1, {0, 0, 1});
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"missing", [&] { std::filesystem::remove(cache); }},
        {"empty", [&] { WriteBytes(cache, {}); }},
        {"header only",
         [&] {
             WriteBytes(cache, {good.begin(), good.begin() + kHeader});
         }},
        {"truncated",
         [&] {
             WriteBytes(cache, {good.begin(), good.end() - 1});
         }},
        {"byte appended",
         [&] {
             std::vector<uint8_t> bad = good;
             bad.push_back(0);
             WriteBytes(cache, bad);
         }},
        {"tag changed", [&] { WriteBytes(cache, flipped(0)); }},
        {"version changed", [&] { WriteBytes(cache, flipped(8)); }},
        {"position count changed", [&] { WriteBytes(cache, flipped(12)); }},
        {"source hash changed", [&] { WriteBytes(cache, flipped(40)); }},
        {"position changed", [&] { WriteBytes(cache, flipped(kHeader + 5)); }},
        {"texture name changed", [&] { WriteBytes(cache, flipped(good.size() - 2)); }},
        {"index past the vertices", [&] { WriteBytes(cache, EncodeMeshCache(pastTheEnd, hash)); }},
        {"normals of another count", [&] { WriteBytes(cache, EncodeMeshCache(shorter, hash)); }},
        {"a folder",
         [&] {
             // The file has to go first, because a directory cannot be created over it.
             std::filesystem::remove(cache);
             std::filesystem::create_directory(cache);
         }},
    };
    for (const Case& c : cases) {
        // Each case starts again from the good bytes. remove_all copes with a path that is missing
        // and with one that is a folder, which is what the last case leaves behind.
        std::filesystem::remove_all(cache);
        WriteBytes(cache, good);
        c.spoil();
        EXPECT_FALSE(ReadMeshCache(cache, hash).has_value()) << c.name;
        ExpectSameBits(LoadMeshFile(mesh), parsed);
    }
    std::filesystem::remove_all(cache);
    WriteBytes(cache, good);
    // The same bytes are refused for one hash and accepted for the other, so the hash alone
    // decides here.
    EXPECT_FALSE(DecodeMeshCache(good, hash + 1).has_value());
    EXPECT_TRUE(DecodeMeshCache(good, hash).has_value());
}

// A cache never hides a mesh file that is gone or broken: the load fails as the text load does.
TEST_F(MeshCacheFile, AMissingOrBrokenMeshFailsAsWithoutACache) {
    std::filesystem::remove(mesh);
    EXPECT_THROW(LoadMeshFile(mesh), MeshLoadError);
    // The text promises three vertices and holds a single number.
    WriteText(mesh, "xof 0303txt 0032\nMesh broken { 3; 0.0; }");
    EXPECT_THROW(LoadMeshFile(mesh), MeshLoadError);
}

// Every drawn mesh in the staged data has a current cache beside it, holding exactly what the
// text gives.
TEST(ShippedMeshCache, EveryDrawnMeshHasACurrentCacheWithTheTextsData) {
    // Without the variable there is no data to look at, so the test is skipped and does not fail.
    const char* data = std::getenv("TAMO_DATA_DIR");
    if (data == nullptr) {
        GTEST_SKIP() << "TAMO_DATA_DIR is not set";
    }
    int meshes = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(data) / "Assets")) {
        const std::string name = entry.path().stem().string();
        // Meshes whose name ends in _collision are passed over, so they may lack a cache.
        if (entry.path().extension() != ".x" || name.ends_with("_collision")) {
            continue;
        }
        SCOPED_TRACE(name);
        const std::vector<uint8_t> source = ReadBytes(entry.path().string());
        const std::optional<MeshData> cached =
            ReadMeshCache(MeshCachePath(entry.path()), MeshSourceHash(source));
        ASSERT_TRUE(cached.has_value()) << "no current cache beside " << entry.path();
        ExpectSameBits(*cached, ReadXMesh(source));
        // The count keeps the test from passing on a folder where the loop found nothing to
        // compare.
        ++meshes;
    }
    // The planetoids, the platform, the fighter's parts and the shots at least.
    EXPECT_GE(meshes, 15);
}

}  // namespace
