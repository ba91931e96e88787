/*
 * Fills a scratch folder with one-byte media files and checks which names a DeviceFramework
 * resolves, what path it hands back and when it refuses. The fixture creates the files before it
 * passes the folder to SetSearchRoot, and the lookup tests then ask for names relative to that
 * root or to its Assets folder. The last test needs no files: it registers device callbacks on a
 * framework of its own and counts how often they run.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Utf8.h"
#include "platform/framework/DeviceFramework.h"

namespace {

class MediaLookup : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders. A later process can get the same id, so old contents are removed first.
        root_ = std::filesystem::temp_directory_path() / ("tamo-media-" + std::to_string(getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "Assets/Menus");
        std::filesystem::create_directories(root_ / "Graphics");
        // whiteParticle.dds exists in both places, which makes the search order visible.
        for (const char* file :
             {"Assets/Reticle.dds", "Assets/Menus/TitleMenu.dds", "Graphics/tamoTestFx.fx",
              "whiteParticle.dds", "Assets/whiteParticle.dds", "Assets/onlyInAssets.dds"}) {
            std::ofstream(root_ / file) << "x";
        }
        framework_.SetSearchRoot(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::wstring Expect(const std::filesystem::path& relative) const {
        return platform::FromUtf8((root_ / relative).lexically_normal().string());
    }

    std::filesystem::path root_;
    platform::DeviceFramework framework_;
};

TEST_F(MediaLookup, FindsNamesWithEitherSeparatorFirstInTheRootThenUnderAssets) {
    struct Case {
        const wchar_t* name;
        const char* found;
    };
    const Case cases[] = {
        {L"Assets\\Reticle.dds", "Assets/Reticle.dds"},
        {L"Assets/Reticle.dds", "Assets/Reticle.dds"},
        {L"Graphics\\tamoTestFx.fx", "Graphics/tamoTestFx.fx"},
        {L"Menus/TitleMenu.dds", "Assets/Menus/TitleMenu.dds"},
        {L"whiteParticle.dds", "whiteParticle.dds"},  // the root wins over Assets/
        {L"onlyInAssets.dds", "Assets/onlyInAssets.dds"},
    };
    for (const Case& c : cases) {
        std::wstring path;
        EXPECT_EQ(framework_.FindMediaFile(c.name, path), 0) << platform::ToUtf8(c.name);
        EXPECT_EQ(path, Expect(c.found)) << platform::ToUtf8(c.name);
    }
}

TEST_F(MediaLookup, MissingFilesFoldersAndOverlongPathsFailWithANegativeResult) {
    const std::wstring longName(300, L'a');
    for (const std::wstring& name : {std::wstring(L"Assets\\missing.dds"), std::wstring(L""),
                                     std::wstring(L"Assets"), longName}) {
        // The preset text shows that a failed lookup leaves the output argument alone.
        std::wstring path = L"unchanged";
        EXPECT_LT(framework_.FindMediaFile(name, path), 0);
        EXPECT_EQ(path, L"unchanged");
    }
}

TEST_F(MediaLookup, AFullPathOfExactly260CharactersIsTheLimit) {
    // Fill a file name so the full path is 260 characters, then one more.
    const std::string prefix = (root_ / "Assets").string() + "/";
    ASSERT_LT(prefix.size(), 250u);
    // With a prefix of 40 characters the names get 220 and 221, so the full paths are 260 and 261
    // long. Both files exist, so the second lookup can only fail on length.
    const std::string fits(260 - prefix.size(), 'f');
    const std::string tooLong(261 - prefix.size(), 'g');
    std::ofstream(root_ / "Assets" / fits) << "x";
    std::ofstream(root_ / "Assets" / tooLong) << "x";
    std::wstring path;
    EXPECT_EQ(framework_.FindMediaFile(platform::FromUtf8(fits), path), 0);
    EXPECT_EQ(path.size(), 260u);
    EXPECT_LT(framework_.FindMediaFile(platform::FromUtf8(tooLong), path), 0);
}

TEST(DeviceFrameworkCallbacks, RegisteredCallbacksAreTheOnesFired) {
    platform::DeviceFramework framework;
    int lost = 0;
    int reset = 0;
    framework.SetCallbackDeviceLost([&] { ++lost; });
    framework.SetCallbackDeviceReset([&] {
        ++reset;
        return true;
    });
    // The counters must end at exactly 1, so Init may not fire either callback itself.
    EXPECT_EQ(framework.Init(), 0);
    EXPECT_TRUE(framework.Initialized());
    framework.FireDeviceLost();
    EXPECT_TRUE(framework.FireDeviceReset());
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(reset, 1);
}

}  // namespace
