/*
 * Checks that a height field stored on disk comes back bit for bit, and that a cache which doesn't
 * match its source is refused and the field built from the mesh instead. The fixture builds a
 * field from a small sphere and writes it to a per-process temporary directory; the tests then
 * read it, spoil it or ask for it under another hash. A parameterised test applies the same
 * comparison to the stage meshes in the directory named by TAMO_DATA_DIR, and is skipped when that
 * is not set.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "physics/HeightField.h"
#include "physics/HeightFieldCache.h"
#include "platform/gfx/x_mesh_loader.h"
#include "tests/physics/PhysicsTestSupport.h"

namespace {

// Both fields have the same size and scale and every sample the same bits.
void ExpectSameField(const HeightField& a, const HeightField& b) {
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    // The row counts must agree before the loop indexes both fields with the same j. A failed
    // ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_EQ(a.rows.size(), b.rows.size());
    // Comparing bytes tells -0 from +0 and accepts identical NaNs, neither of which float equality
    // does.
    EXPECT_EQ(std::memcmp(&a.scale, &b.scale, sizeof(float)), 0);
    for (size_t j = 0; j < a.rows.size(); ++j) {
        ASSERT_EQ(a.rows[j].size(), b.rows[j].size());
        ASSERT_EQ(std::memcmp(a.rows[j].data(), b.rows[j].data(), a.rows[j].size() * sizeof(float)),
                  0)
            << "row " << j;
    }
}

// Binary mode keeps the bytes untranslated. A file that cannot be opened yields an empty string
// rather than an error.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, and a
    // read straight afterwards sees the full contents. A deleted file is created again.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The members initialise in declaration order and each builds on earlier ones: path needs dir,
// while hash and built need sphere. Reordering them would read members that are not yet
// constructed.
class HeightFieldCacheFile : public ::testing::Test {
  protected:
    static constexpr float kResolution = 12.0f;
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tamo-field-cache-" + std::to_string(getpid()));
    std::filesystem::path path = dir / "sphere.field";
    SphereMesh sphere = MakeSphereMesh(5.0f, 8, 16);
    // The hash covers positions, faces and resolution. The 2.5f given to the builder is not part
    // of it, so readers receive that value separately.
    uint64_t hash = HeightFieldSourceHash(sphere.positions, sphere.faces, kResolution);
    HeightField built = BuildHeightField(sphere.positions, sphere.faces, kResolution, 2.5f);

    void SetUp() override {
        std::filesystem::create_directories(dir);
        // A fatal failure here keeps the test body from running without a cache file.
        ASSERT_TRUE(WriteHeightFieldCache(path, built, hash));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(HeightFieldCacheFile, ReadsBackTheBuiltFieldBitForBit) {
    EXPECT_EQ(HeightFieldCachePath("Assets/planet_egg.x"), "Assets/planet_egg.field");
    const std::optional<HeightField> read = ReadHeightFieldCache(path, hash, kResolution, 2.5f);
    ASSERT_TRUE(read.has_value());
    ExpectSameField(*read, built);
    ExpectSameField(LoadOrBuildHeightField(path, sphere.positions, sphere.faces, kResolution, 2.5f),
                    built);
    // No .partial file may remain beside the cache once the write has finished.
    EXPECT_FALSE(std::filesystem::exists(dir / "sphere.field.partial"));
}

TEST_F(HeightFieldCacheFile, StaleOrDamagedCachesAreRefusedAndTheFieldIsBuilt) {
    const std::string good = ReadBytes(path);
    // The samples are the last width · height floats of the file, so the header's length is
    // whatever precedes them, and the test need not know its layout.
    const size_t header = good.size() - sizeof(float) * built.width * built.height;
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"missing", [&] { std::filesystem::remove(path); }},
        {"empty", [&] { WriteBytes(path, ""); }},
        {"truncated sample", [&] { WriteBytes(path, good.substr(0, good.size() - 1)); }},
        {"header only", [&] { WriteBytes(path, good.substr(0, header)); }},
        {"byte appended", [&] { WriteBytes(path, good + "x"); }},
        {"sample changed",
         [&] {
             std::string bad = good;
             // Flips one bit in the second byte of the sample at index 7. The file's length and
             // header stay the same, so only a check on the sample contents can notice it.
             bad[header + 4 * 7 + 1] ^= 0x10;
             WriteBytes(path, bad);
         }},
        {"tag changed",
         [&] {
             std::string bad = good;
             bad[0] = 'X';
             WriteBytes(path, bad);
         }},
        {"version changed",
         [&] {
             std::string bad = good;
             bad[8] ^= 0x02;
             WriteBytes(path, bad);
         }},
        {"size swapped",
         [&] {
             // The same number of samples laid out as height × width.
             HeightField turned;
             turned.width = built.height;
             turned.height = built.width;
             turned.rows.assign(turned.height, std::vector<float>(turned.width, 1.0f));
             // Written by the real writer with the matching hash, so neither the hash nor a check
             // for damage can be what refuses this file.
             WriteHeightFieldCache(path, turned, hash);
         }},
    };
    for (const Case& c : cases) {
        // Starts each case from the good file, since the one before may have deleted or replaced
        // it.
        WriteBytes(path, good);
        c.spoil();
        EXPECT_FALSE(ReadHeightFieldCache(path, hash, kResolution, 2.5f).has_value()) << c.name;
        ExpectSameField(
            LoadOrBuildHeightField(path, sphere.positions, sphere.faces, kResolution, 2.5f), built);
    }
    // The last case left the swapped field on disk. With the good file back, the refusals below
    // come from the request and not from damage.
    WriteBytes(path, good);
    // A cache of another mesh or resolution names another source hash.
    SphereMesh moved = sphere;
    moved.positions[3][1] += 0.25f;
    const uint64_t movedHash = HeightFieldSourceHash(moved.positions, moved.faces, kResolution);
    EXPECT_NE(movedHash, hash);
    EXPECT_FALSE(ReadHeightFieldCache(path, movedHash, kResolution, 2.5f).has_value());
    ExpectSameField(LoadOrBuildHeightField(path, moved.positions, moved.faces, kResolution, 2.5f),
                    BuildHeightField(moved.positions, moved.faces, kResolution, 2.5f));
    EXPECT_NE(HeightFieldSourceHash(sphere.positions, sphere.faces, kResolution + 1), hash);
    // The hash still matches the file here, so the reader has to notice the different resolution
    // by itself.
    EXPECT_FALSE(ReadHeightFieldCache(path, hash, kResolution + 1, 2.5f).has_value());
}

// Every planetoid and platform mesh the stages sample has a current cache in the staged data,
// holding exactly the field the text path builds.
class ShippedHeightFieldCache : public ::testing::TestWithParam<const char*> {};

// The hash is computed from the mesh as it is now, so editing a mesh or changing
// kStageSurfaceResolution makes this fail until the cache beside it is regenerated.
TEST_P(ShippedHeightFieldCache, MatchesTheFieldBuiltFromTheMesh) {
    const char* dataDir = std::getenv("TAMO_DATA_DIR");
    if (dataDir == nullptr) {
        GTEST_SKIP() << "TAMO_DATA_DIR is not set";
    }
    const std::filesystem::path mesh = std::filesystem::path(dataDir) / "Assets" / GetParam();
    const platform::gfx::MeshData data = platform::gfx::LoadXMeshFile(mesh.string());
    const uint64_t hash =
        HeightFieldSourceHash(data.positions, data.faces, kStageSurfaceResolution);
    const std::optional<HeightField> cached =
        ReadHeightFieldCache(HeightFieldCachePath(mesh), hash, kStageSurfaceResolution, 16.0f);
    ASSERT_TRUE(cached.has_value()) << "no current cache beside " << mesh;
    ExpectSameField(*cached,
                    BuildHeightField(data.positions, data.faces, kStageSurfaceResolution, 16.0f));
}

// Each name becomes its own test, so one stale cache doesn't hide the results for the others. A
// mesh is only checked if it is listed here.
INSTANTIATE_TEST_SUITE_P(StageMeshes, ShippedHeightFieldCache,
                         ::testing::Values("planet_egg.x", "planet_crater1.x", "planet_crater2.x",
                                           "planet_rock.x", "planet_lava.x", "platform.x"));

}  // namespace
