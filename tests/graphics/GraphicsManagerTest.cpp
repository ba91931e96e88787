// The graphics manager on the null device: registries, loss and reset, display changes, the
// device start and its failures, and the frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "core/GameException.h"
#include "graphics/GraphicsManager.h"
#include "platform/framework/DeviceFramework.h"
#include "platform/gfx/dds_reader.h"
#include "platform/gfx/null_device.h"
#include "platform/window/Window.h"
#include "tests/support/GraphicsManagerProbe.h"

namespace fs = std::filesystem;
namespace gfx = platform::gfx;

// Assimp 5.2's .x reader leaks its half-built scene when it rejects a malformed file; that is
// the library's own memory, so the leak checker is told to leave it out.
extern "C" const char* __lsan_default_suppressions() {
    // Each line of this string is one rule. "leak:" matches a part of a module, function or source
    // name in the allocation's stack, so leaks from this program's own code are still reported.
    return "leak:libassimp.so\n";
}

namespace {

// A window that keeps the message boxes shown on it.
class RecordingWindow final : public platform::Window {
  public:
    // Creation succeeds whatever the description holds. The assignment's value is the result, so
    // the window reports itself as existing from here until Destroy.
    bool Create(const platform::WindowDesc&) override { return exists_ = true; }
    bool Exists() const override { return exists_; }
    void Destroy() override { exists_ = false; }
    // Nothing is drawn and nothing waits for a click. A real box would block a failing start until
    // somebody closed it.
    void ShowMessageBox(const std::wstring& title, const std::wstring& text) override {
        boxes.emplace_back(title, text);
    }
    // Pairs of title and text in the order shown. The list grows over several starts on the same
    // window, so a test that starts more than once clears it in between.
    std::vector<std::pair<std::wstring, std::wstring>> boxes;

  private:
    bool exists_ = false;
};

// With the variable unset the path is empty, and the files are then looked for relative to the
// working directory. SetUp's first assertion reports it if they are not there.
fs::path StagedData() {
    const char* dir = std::getenv("TAMO_DATA_DIR");
    return dir == nullptr ? fs::path() : fs::path(dir);
}

// The framework and the null backend are shared by the whole process, so they are reset both
// before and after each test. The files live in a private directory that a test may change freely.
class GraphicsManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's files.
        // Tests within one process run one after another and share the path, so leftovers are
        // removed first.
        root_ = fs::temp_directory_path() / ("tamo-gfx-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "Assets");
        fs::create_directories(root_ / "Graphics");
        const fs::path staged = StagedData();
        // A fatal failure here skips the test body, yet TearDown still runs. It must therefore
        // cope with a manager that has not made a device.
        ASSERT_TRUE(fs::is_regular_file(staged / "Graphics/tamoTestFx.fx")) << staged;
        fs::copy_file(staged / "Graphics/tamoTestFx.fx", root_ / "Graphics/tamoTestFx.fx");
        for (const char* file : {"Reticle.dds", "CoordinateSphere.dds", "EnvCubemap.dds",
                                 "whiteParticle.dds", "ball.x", "cube.x"}) {
            // Copies rather than the staged files themselves, because some tests delete or
            // overwrite what they load.
            fs::copy_file(staged / "Assets" / file, root_ / "Assets" / file);
        }
        platform::Framework().Reset();
        platform::Framework().SetSearchRoot(root_);
        gfx::ResetNullBackend();
        // The backend has to be chosen before InitializeDevice, which makes the device from it.
        manager_.UseBackend(gfx::Backend::Null);
    }
    void TearDown() override {
        // The manager gives up its device while the backend and the search root are still in
        // place. The files are removed last, when nothing can load them any more.
        manager_.destroy();
        platform::Framework().Reset();
        gfx::ResetNullBackend();
        fs::remove_all(root_);
    }

    // Tests that need a device call this first. It is not part of SetUp because some tests check
    // the manager before a start, or change the backend or the effect file to make the start fail.
    void Start(bool windowed = true) {
        ASSERT_EQ(manager_.InitializeDevice(windowed, &window_), 0);
        ASSERT_NE(Device(), nullptr);
    }
    // Read from the backend on each call rather than kept, since the pointer is null after destroy
    // and changes when a new device is made.
    gfx::NullDevice* Device() { return gfx::NullBackend().device; }
    // Replaces the file if it exists. The temporary stream is closed at the end of the statement,
    // so the bytes are on disk before the next load reads them.
    void Write(const fs::path& relative, const std::string& bytes) {
        std::ofstream(root_ / relative, std::ios::binary) << bytes;
    }
    // Binary mode keeps the bytes as they are, so parts cut out by length match the real file's
    // layout.
    std::string Read(const fs::path& relative) {
        std::ifstream in(root_ / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A call that does not throw gives "no error", which then shows up as a readable mismatch
    // against the expected text. Exceptions of types not derived from runtime_error pass through
    // and fail the test.
    static std::string Message(const std::function<void()>& call) {
        try {
            call();
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "no error";
    }

    fs::path root_;
    RecordingWindow window_;
    // Declared after the window and so destroyed before it, because InitializeDevice is given a
    // pointer to that window.
    GraphicsManager manager_;
};

TEST_F(GraphicsManagerTest, ConstructedWithTheStartValues) {
    EXPECT_EQ(manager_.screenSize().width, 800);
    EXPECT_EQ(manager_.screenSize().height, 600);
    EXPECT_EQ(GraphicsManagerProbe(manager_).refreshRate, 60u);
    EXPECT_FALSE(GraphicsManagerProbe(manager_).deviceLost);
    EXPECT_EQ(manager_.ActiveCamera(), nullptr);
    EXPECT_EQ(GraphicsManagerProbe(manager_).device, nullptr);
    EXPECT_EQ(GraphicsManagerProbe(manager_).sky.lightPosition.z, 500);
    EXPECT_EQ(GraphicsManagerProbe(manager_).sky.colour.x, 1);
    EXPECT_FALSE(GraphicsManagerProbe(manager_).sky.cubeMapSet);
    const Camera& c = manager_.BuiltInCamera();
    EXPECT_EQ(c.up.y, 1);
    EXPECT_EQ(c.eye.y, 0);
    // The aspect is 800 / 600 and the field of view is pi / 2, a right angle in radians.
    EXPECT_FLOAT_EQ(c.aspect, 1.3333334f);
    EXPECT_FLOAT_EQ(c.fieldOfView, 1.5707964f);
    EXPECT_FLOAT_EQ(c.nearPlane, 0.001f);
    EXPECT_FLOAT_EQ(c.farPlane, 1000);
}

TEST_F(GraphicsManagerTest, InitializeDeviceBuildsDeviceEffectQuadSpriteAndScoreFonts) {
    Start(false);
    EXPECT_TRUE(manager_.FullScreen());
    EXPECT_FALSE(Device()->Parameters().windowed);
    EXPECT_EQ(Device()->Parameters().fullScreenRefreshRate, 60u);
    EXPECT_EQ(Device()->Parameters().backBufferWidth, 800u);
    EXPECT_EQ(Device()->GetRenderState(gfx::RenderState::CullMode), gfx::kCullNone);
    EXPECT_EQ(Device()->GetRenderState(gfx::RenderState::ZEnable), 1u);
    ASSERT_NE(GraphicsManagerProbe(manager_).effect, nullptr);
    EXPECT_EQ(GraphicsManagerProbe(manager_).effect->CurrentTechnique(), "Plastic_Toon");
    // Begin writes the number of passes of the current technique here. End must follow it before
    // the effect is used for anything else.
    uint32_t passes = 0;
    ASSERT_EQ(GraphicsManagerProbe(manager_).effect->Begin(passes, 0), gfx::Result::Ok);
    EXPECT_EQ(passes, 6u);
    GraphicsManagerProbe(manager_).effect->End();
    ASSERT_TRUE(GraphicsManagerProbe(manager_).quadVertexBufferExists);
    EXPECT_EQ(GraphicsManagerProbe(manager_).quadVertexBuffer->Size(), 80u);
    EXPECT_NE(GraphicsManagerProbe(manager_).sharedSprite, nullptr);
    // The display's fonts, sized to read at 800 x 600 in the face's own proportions (width 0):
    // score lines, the local player's line, the clock, the numbers over agents.
    struct Expected {
        const wchar_t* name;
        int height;
    };
    const Expected expected[] = {
        {L"ScoreFont", 24}, {L"ScoreFont2", 26}, {L"ClockFont", 40}, {L"MarkerFont", 18}};
    // Fatal, because the loop below steps the font iterator once per expected row and would run
    // past the end of a shorter list.
    ASSERT_EQ(GraphicsManagerProbe(manager_).fonts.size(), std::size(expected));
    auto font = GraphicsManagerProbe(manager_).fonts.begin();
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(font->name, e.name);
        EXPECT_EQ(font->faceName, L"Times New Roman");
        // Compared as one tuple, so a failure prints height, width and weight together.
        EXPECT_EQ(std::tuple(font->height, font->width, font->weight), std::tuple(e.height, 0, 2));
        ++font;
    }
    // The start moves the built-in camera: its eye has y = 0 after construction and -10 from here
    // on.
    EXPECT_EQ(manager_.BuiltInCamera().eye.y, -10);
    EXPECT_TRUE(window_.boxes.empty());
    // The framework's lost callback reaches the manager.
    platform::Framework().FireDeviceLost();
    EXPECT_TRUE(GraphicsManagerProbe(manager_).deviceLost);
}

TEST_F(GraphicsManagerTest, DeviceCreationFailuresShowTheirNameOrNothing) {
    struct Case {
        gfx::Result result;
        // The name expected in the box's text. The title stays empty, and the last two results
        // fail the start without telling the user anything.
        const wchar_t* shown;  // null: no box
    };
    const Case cases[] = {
        {gfx::Result::OutOfVideoMemory, L"D3DERR_OUTOFVIDEOMEMORY"},
        {gfx::Result::OutOfMemory, L"E_OUTOFMEMORY"},
        {gfx::Result::DriverInternalError, L"D3DERR_DRIVERINTERNALERROR"},
        {gfx::Result::InvalidCall, L"D3DERR_INVALIDCALL"},
        {gfx::Result::DeviceLost, L"D3DERR_DEVICELOST"},
        {gfx::Result::NotAvailable, nullptr},
        {gfx::Result::Fail, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(gfx::ResultName(c.result));
        window_.boxes.clear();
        // Set before the start, since the backend answers the creation call with it. The value
        // stays until the next case overwrites it or TearDown resets the backend.
        gfx::NullBackend().createDeviceResult = c.result;
        // A new manager for each case, so that nothing from an earlier failed start can influence
        // the next. The window is shared, which is why its boxes are cleared above.
        GraphicsManager manager;
        manager.UseBackend(gfx::Backend::Null);
        const long result = manager.InitializeDevice(true, &window_);
        EXPECT_EQ(result, GraphicsManager::kFail);
        // A failure code reads as negative to any caller that tests the sign.
        EXPECT_LT(result, 0);
        EXPECT_EQ(GraphicsManagerProbe(manager).device, nullptr);
        if (c.shown == nullptr) {
            EXPECT_TRUE(window_.boxes.empty());
        } else {
            ASSERT_EQ(window_.boxes.size(), 1u);
            EXPECT_EQ(window_.boxes[0].first, L"");
            EXPECT_EQ(window_.boxes[0].second, c.shown);
        }
        // Clean-up has to work after a start that failed before there was a device.
        manager.destroy();
    }
}

TEST_F(GraphicsManagerTest, EffectFailuresEndTheStartWithTheirMessages) {
    // A malformed file: the failure's name, then the parser's text.
    Write("Graphics/tamoTestFx.fx",
          "tamo-effect 1\n[technique Plastic_Toon]\n[pass 1 vertex]\n"
          "void main() {}\n[pass 1 fragment]\nvoid main() {}\n");
    // The file has pass 1 but no pass 0. Reading it therefore fails, and the start ends with kFail
    // although the device itself could be made.
    EXPECT_EQ(manager_.InitializeDevice(true, &window_), GraphicsManager::kFail);
    ASSERT_EQ(window_.boxes.size(), 2u);
    EXPECT_EQ(window_.boxes[0].first, L"");
    EXPECT_EQ(window_.boxes[0].second, L"InvalidData");
    EXPECT_NE(window_.boxes[1].second.find(L"pass 0 is missing"), std::wstring::npos);
    // The same manager is started again below, so each start is undone first, the failed ones
    // included.
    manager_.destroy();

    // A well-formed file without the technique fails validation, without a box.
    window_.boxes.clear();
    Write("Graphics/tamoTestFx.fx",
          "tamo-effect 1\n[technique Other]\n[pass 0 vertex]\n"
          "void main() {}\n[pass 0 fragment]\nvoid main() {}\n");
    // The file can be read this time, but it holds just "Other", and the start asks for
    // Plastic_Toon on a device with the default capabilities.
    EXPECT_EQ(manager_.InitializeDevice(true, &window_), GraphicsManager::kFail);
    EXPECT_TRUE(window_.boxes.empty());
    manager_.destroy();

    // Below pixel shader 2.0 the technique is not asked for.
    gfx::NullBackend().caps = gfx::Caps{1, 4};
    EXPECT_EQ(manager_.InitializeDevice(true, &window_), 0);
    // The file that was refused a moment ago is accepted now. The effect stays on the technique
    // the file does have, since nothing selects another.
    EXPECT_EQ(GraphicsManagerProbe(manager_).effect->CurrentTechnique(), "Other");
    manager_.destroy();

    // No effect file at all.
    fs::remove(root_ / "Graphics/tamoTestFx.fx");
    // The capabilities are still the low ones here. They spare the start the technique check, not
    // the effect file.
    EXPECT_EQ(manager_.InitializeDevice(true, &window_), GraphicsManager::kFail);
}

TEST_F(GraphicsManagerTest, SameNameAndFileShareOneCountedEntryUntilTheLastRelease) {
    Start();
    // Taken after the start, because the start itself makes resources such as the fonts, the
    // sprite and the quad. The later checks count what the loads add.
    const int baseline = Device()->LiveResources();
    const TextureHandle a = manager_.LoadTexture(L"Reticle", L"Assets\\Reticle.dds");
    const TextureHandle b = manager_.LoadTexture(L"Reticle", L"Assets\\Reticle.dds");
    const TextureHandle c = manager_.LoadCubeTexture(L"Space", L"Assets\\EnvCubemap.dds");
    const TextureHandle d = manager_.LoadCubeTexture(L"Space", L"Assets\\EnvCubemap.dds");
    const MeshHandle m = manager_.LoadMesh(L"Cube", L"Assets\\cube.x");
    const MeshHandle n = manager_.LoadMesh(L"Cube", L"Assets\\cube.x");
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(c == d);
    EXPECT_TRUE(m == n);
    // The second load finds the entry by name and file, raises its count and hands back the same
    // handle. Every load therefore needs a release of its own.
    EXPECT_EQ(a->referenceCount, 2);
    EXPECT_EQ(c->referenceCount, 2);
    EXPECT_EQ(m->referenceCount, 2);
    EXPECT_TRUE(c->texture->IsCube());
    // Six loads made three resources: one texture, one cube texture and one mesh.
    EXPECT_EQ(Device()->LiveResources(), baseline + 3);

    // Each count drops from 2 to 1, so the entries and their resources stay. The second round
    // below brings them to 0, which erases both.
    manager_.ReleaseTexture(a);
    manager_.ReleaseTexture(c);
    manager_.ReleaseMesh(m);
    EXPECT_EQ(manager_.Textures().size(), 1u);
    EXPECT_EQ(Device()->LiveResources(), baseline + 3);
    manager_.ReleaseTexture(b);
    manager_.ReleaseTexture(d);
    manager_.ReleaseMesh(n);
    EXPECT_TRUE(manager_.Textures().empty());
    EXPECT_TRUE(GraphicsManagerProbe(manager_).cubeTextures.empty());
    EXPECT_TRUE(manager_.Meshes().empty());
    EXPECT_EQ(Device()->LiveResources(), baseline);
}

TEST_F(GraphicsManagerTest, OneFileUnderTwoNamesGivesTwoEntriesAndFindTakesTheFirst) {
    Start();
    const int baseline = Device()->LiveResources();
    const TextureHandle a = manager_.LoadTexture(L"Shared", L"Assets\\Reticle.dds");
    const TextureHandle b = manager_.LoadTexture(L"Other", L"Assets\\Reticle.dds");
    EXPECT_FALSE(a == b);
    EXPECT_EQ(manager_.Textures().size(), 2u);
    // Sharing goes by the pair of name and file. A second name reads the same file again and costs
    // a second resource.
    EXPECT_EQ(Device()->LiveResources(), baseline + 2);
    // The same name with another file is a new entry; Find returns the first one.
    const TextureHandle c = manager_.LoadTexture(L"Shared", L"Assets\\CoordinateSphere.dds");
    EXPECT_TRUE(manager_.FindTexture(L"Shared") == a);
    // Finding an entry does not count as a reference: it is still 1 after two lookups. A caller
    // who only looked it up must not release it.
    EXPECT_EQ(manager_.FindTexture(L"Shared")->referenceCount, 1);
    // Handles stay valid while entries before them go.
    manager_.ReleaseTexture(a);
    EXPECT_EQ(c->file, L"Assets\\CoordinateSphere.dds");
    // With the first "Shared" erased, the lookup by name moves on to the next entry of that name,
    // which holds the other file.
    EXPECT_TRUE(manager_.FindTexture(L"Shared") == c);
    EXPECT_TRUE(manager_.FindTexture(L"Other") == b);
}

TEST_F(GraphicsManagerTest, FailedLoadsRaiseTheirMessageAndLeaveTheRegistryUnchanged) {
    Start();
    const std::string dds = Read("Assets/Reticle.dds");
    const std::string mesh = Read("Assets/cube.x");
    // Half the file keeps a whole header but loses pixel data. The next file is cut at 100 bytes,
    // inside the 128 bytes of magic and header that come before the pixels in a DDS file.
    Write("Assets/truncated.dds", dds.substr(0, dds.size() / 2));
    Write("Assets/header.dds", dds.substr(0, 100));
    std::string badMagic = dds;
    badMagic[0] = 'X';
    Write("Assets/magic.dds", badMagic);
    Write("Assets/truncated.x", mesh.substr(0, mesh.size() / 2));
    // The mesh announces three vertices and breaks off within the first one.
    Write("Assets/garbage.x", "xof 0303txt 0032\nMesh { 3; 1;2;");
    Write("Assets/empty.x", "");
    // One good entry, so that "unchanged" can be told apart from "emptied": the registry must hold
    // exactly this one after each failure.
    manager_.LoadTexture(L"Kept", L"Assets\\Reticle.dds");

    struct Case {
        const char* what;
        std::function<void()> load;
        const char* message;
    };
    GraphicsManager& g = manager_;
    // A file that cannot be found gives the same text for every kind of load. One that is found
    // but cannot be used gives a text that depends on whether it is a texture or a mesh.
    const Case cases[] = {
        {"missing texture", [&] { g.LoadTexture(L"T", L"Assets\\none.dds"); },
         "Couldn't find the mesh file"},
        {"missing cube", [&] { g.LoadCubeTexture(L"T", L"none.dds"); },
         "Couldn't find the mesh file"},
        {"missing mesh", [&] { g.LoadMesh(L"M", L"Assets\\none.x"); },
         "Couldn't find the mesh file"},
        {"truncated texture", [&] { g.LoadTexture(L"T", L"Assets\\truncated.dds"); },
         "Failed to load the texture file"},
        {"header only", [&] { g.LoadTexture(L"T", L"Assets\\header.dds"); },
         "Failed to load the texture file"},
        {"bad magic", [&] { g.LoadCubeTexture(L"T", L"Assets\\magic.dds"); },
         "Failed to load the texture file"},
        {"2D file as cube", [&] { g.LoadCubeTexture(L"T", L"Assets\\Reticle.dds"); },
         "Failed to load the texture file"},
        {"truncated mesh", [&] { g.LoadMesh(L"M", L"Assets\\truncated.x"); },
         "Failed to load the mesh file"},
        {"malformed mesh", [&] { g.LoadMesh(L"M", L"Assets\\garbage.x"); },
         "Failed to load the mesh file"},
        {"empty mesh", [&] { g.LoadMesh(L"M", L"Assets\\empty.x"); },
         "Failed to load the mesh file"},
        {"unknown texture", [&] { g.FindTexture(L"Nothing"); }, "Requested texture does not exist"},
        {"unknown font", [&] { g.FindFont(L"Nothing"); }, "Requested font does not exist"},
        {"bad font", [&] { g.LoadFont(L"F", L"Times New Roman", 0, 0, 400); },
         "Could not create the font object"},
    };
    // The same failures when the pictures were read ahead: the error waits for the load.
    for (const bool readAhead : {false, true}) {
        if (readAhead) {
            manager_.PrefetchTextures({L"Assets\\none.dds", L"none.dds", L"Assets\\truncated.dds",
                                       L"Assets\\header.dds", L"Assets\\magic.dds",
                                       L"Assets\\Reticle.dds"});
            // Six paths are asked for but four are waiting: the two "none.dds" paths lead to no
            // file and are left out. Their loads report the missing file as usual.
            EXPECT_EQ(manager_.UnusedPrefetches().size(), 4u);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (readAhead ? ", read ahead" : ""));
            // Measured anew for each case, so a resource that was made and then not freed by the
            // failing load shows up under that case's name.
            const int live = Device()->LiveResources();
            EXPECT_EQ(Message(c.load), c.message);
            EXPECT_EQ(manager_.Textures().size(), 1u);
            EXPECT_TRUE(GraphicsManagerProbe(manager_).cubeTextures.empty());
            EXPECT_TRUE(manager_.Meshes().empty());
            EXPECT_EQ(GraphicsManagerProbe(manager_).fonts.size(), 4u);
            EXPECT_EQ(Device()->LiveResources(), live);
        }
        // Each waiting picture was used up by the load that failed on it. Reticle.dds was read
        // without trouble and went to the cube case, which refuses it because it is a flat
        // picture.
        EXPECT_TRUE(manager_.UnusedPrefetches().empty());
    }
}

bool SamePicture(const gfx::TextureData& a, const gfx::TextureData& b) {
    // Equal face counts are checked first, since the loop indexes both pictures by the first one's
    // count. The same is done below for the mip levels.
    if (a.format != b.format || a.isCube != b.isCube || a.faces.size() != b.faces.size()) {
        return false;
    }
    for (size_t face = 0; face < a.faces.size(); ++face) {
        if (a.faces[face].size() != b.faces[face].size()) {
            return false;
        }
        for (size_t level = 0; level < a.faces[face].size(); ++level) {
            const gfx::MipLevel& x = a.faces[face][level];
            const gfx::MipLevel& y = b.faces[face][level];
            // The sizes are compared as well as the bytes, because 2 x 8 and 4 x 4 levels can hold
            // equal bytes.
            if (x.width != y.width || x.height != y.height || x.bytes != y.bytes) {
                return false;
            }
        }
    }
    return true;
}

// A picture read ahead is the file's picture, handed out once, its reading error kept for the
// load that asks for it; what nobody asked for is dropped when the reading stops.
TEST_F(GraphicsManagerTest, PicturesReadAheadAreTheFilesPicturesHandedOutOnce) {
    const std::string reticle = (root_ / "Assets/Reticle.dds").string();
    const std::string sky = (root_ / "Assets/EnvCubemap.dds").string();
    const std::string broken = (root_ / "Assets/broken.dds").string();
    // 200 bytes is past the 128-byte header, so the header can be read and the pixel data then
    // runs out.
    Write("Assets/broken.dds", Read("Assets/Reticle.dds").substr(0, 200));
    TexturePrefetch prefetch;
    // The path given twice makes one picture, as the three names in the next check show.
    prefetch.Start({reticle, sky, broken, reticle});
    // Plain byte order puts capitals before small letters, hence EnvCubemap, Reticle, broken. The
    // broken file is listed like the others, because its error has not been handed out yet.
    EXPECT_EQ(prefetch.Untaken(), (std::vector<std::string>{sky, reticle, broken}));  // sorted
    const std::optional<TexturePrefetch::Picture> first = prefetch.Take(reticle);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(SamePicture(first->data, gfx::LoadDdsFile(reticle)));
    // The shown areas are worked out along with the reading and must match what the same function
    // gives for the finished picture.
    EXPECT_EQ(first->shown, ShownAreas(first->data));
    // An empty result tells the caller to read the file itself. It is the same for a picture
    // already taken, one that was not asked for and one dropped by Stop.
    EXPECT_FALSE(prefetch.Take(reticle).has_value());
    // The reading error is thrown in the thread that asks for the picture. Throwing uses it up, so
    // the next Take finds nothing instead of failing again.
    EXPECT_THROW(prefetch.Take(broken), gfx::DdsReadError);
    EXPECT_FALSE(prefetch.Take(broken).has_value());
    EXPECT_FALSE(prefetch.Take((root_ / "Assets/whiteParticle.dds").string()).has_value());
    EXPECT_EQ(prefetch.Untaken(), std::vector<std::string>{sky});
    prefetch.Stop();
    EXPECT_TRUE(prefetch.Untaken().empty());
    EXPECT_FALSE(prefetch.Take(sky).has_value());
    // A new start drops what the last one left.
    prefetch.Start({sky});
    prefetch.Start({reticle});
    EXPECT_EQ(prefetch.Untaken(), std::vector<std::string>{reticle});
    ASSERT_TRUE(prefetch.Take(reticle).has_value());

    // Through the manager: the same textures and shown areas as without reading ahead (a glyph
    // sheet, mostly clear, has shown areas).
    fs::copy_file(StagedData() / "Assets/Menus/TitleChars.dds", root_ / "Assets/TitleChars.dds");
    Start();
    const TextureHandle plain = manager_.LoadTexture(L"Glyphs", L"Assets\\TitleChars.dds");
    const TextureHandle plainSky = manager_.LoadCubeTexture(L"Space", L"Assets\\EnvCubemap.dds");
    // A copy, because the release below erases the entry that holds the areas.
    const auto plainAreas = plain->shownAreas;
    const uint32_t plainLevels = plain->texture->Levels();
    ASSERT_FALSE(plainAreas.empty());
    // The plain entries must go first. Otherwise the later loads would find them by name and file,
    // share them, and leave the pictures read ahead untouched.
    manager_.ReleaseTexture(plain);
    manager_.ReleaseTexture(plainSky);
    manager_.PrefetchTextures({L"Assets\\TitleChars.dds", L"Assets\\EnvCubemap.dds"});
    EXPECT_EQ(manager_.UnusedPrefetches().size(), 2u);
    const TextureHandle ahead = manager_.LoadTexture(L"Glyphs", L"Assets\\TitleChars.dds");
    const TextureHandle aheadSky = manager_.LoadCubeTexture(L"Space", L"Assets\\EnvCubemap.dds");
    // Nothing is left waiting, which shows that both loads took their picture from the reading
    // ahead and did not read the file again.
    EXPECT_TRUE(manager_.UnusedPrefetches().empty());
    EXPECT_EQ(ahead->shownAreas, plainAreas);
    EXPECT_EQ(ahead->texture->Levels(), plainLevels);
    EXPECT_TRUE(aheadSky->texture->IsCube());
}

TEST_F(GraphicsManagerTest, ReleasesWhileLostChangeNothing) {
    Start();
    const TextureHandle t = manager_.LoadTexture(L"Reticle", L"Assets\\Reticle.dds");
    const MeshHandle m = manager_.LoadMesh(L"Ball", L"Assets\\ball.x");
    manager_.OnLostDevice();
    manager_.ReleaseTexture(t);
    manager_.ReleaseMesh(m);
    // A release during a loss does not even lower the count. The entry stays in the list, and the
    // handle can still be used.
    EXPECT_EQ(t->referenceCount, 1);
    EXPECT_EQ(m->referenceCount, 1);
    EXPECT_EQ(manager_.Textures().size(), 1u);
    EXPECT_EQ(manager_.Meshes().size(), 1u);
}

TEST_F(GraphicsManagerTest, LossReleasesEveryResourceAndResetBringsThemBackAsFirstMade) {
    Start();
    manager_.PreloadSharedResources();
    manager_.LoadTexture(L"Reticle", L"Assets\\Reticle.dds");
    // Reticle is already preloaded, so this load raises its count to 2 and adds no resource.
    const int loaded = Device()->LiveResources();
    // The call counts below then cover the loss and the reset alone, not the start.
    Device()->ClearCalls();

    manager_.OnLostDevice();
    EXPECT_TRUE(GraphicsManagerProbe(manager_).deviceLost);
    for (const auto& e : manager_.Textures()) {
        EXPECT_EQ(e.texture, nullptr);
    }
    for (const auto& e : GraphicsManagerProbe(manager_).fonts) {
        EXPECT_EQ(e.font, nullptr);
    }
    EXPECT_EQ(GraphicsManagerProbe(manager_).cubeTextures.front().texture, nullptr);
    EXPECT_EQ(manager_.Meshes().front().mesh, nullptr);
    // The loss takes the resource out of the entry but keeps name, file and count, which is all
    // the reset needs to load it again.
    EXPECT_EQ(manager_.FindTexture(L"Reticle")->referenceCount, 2);
    EXPECT_EQ(Device()->CountCalls("Effect.OnLostDevice"), 1u);
    EXPECT_EQ(Device()->CountCalls("Sprite.OnLostDevice"), 1u);
    // Effect, sprite and unit quad stay; the ten registry resources (six preloaded, four
    // fonts) are gone.
    EXPECT_EQ(Device()->LiveResources(), loaded - 10);

    manager_.OnResetDevice();
    EXPECT_FALSE(GraphicsManagerProbe(manager_).deviceLost);
    EXPECT_EQ(Device()->LiveResources(), loaded);
    EXPECT_EQ(Device()->CountCalls("Reset 800x600 windowed"), 1u);
    const FontEntry& score2 = *manager_.FindFont(L"ScoreFont2");
    ASSERT_NE(score2.font, nullptr);
    // Font entries keep their five values, so the new font object is made with the ones first
    // asked for.
    EXPECT_EQ(score2.font->Desc().height, 26);
    EXPECT_EQ(score2.font->Desc().width, 0);
    EXPECT_EQ(score2.font->Desc().weight, 2);
    EXPECT_EQ(score2.font->Desc().faceName, L"Times New Roman");
    // The sky's handles point to entries, not to resources. They see the reloaded ones without
    // being set again.
    EXPECT_TRUE(GraphicsManagerProbe(manager_).sky.cubeMap->texture->IsCube());
    // A cube has six sides of two triangles each.
    EXPECT_EQ(GraphicsManagerProbe(manager_).sky.mesh->mesh->Data().faces.size(), 12u);
}

TEST_F(GraphicsManagerTest, AFailedResetKeepsTheDeviceLostUntilALaterOneSucceeds) {
    Start();
    manager_.OnLostDevice();
    // The number of coming resets that fail. It is used up by the first call below, so the second
    // one goes through.
    gfx::NullBackend().failingResets = 1;
    manager_.OnResetDevice();
    EXPECT_TRUE(GraphicsManagerProbe(manager_).deviceLost);
    // A loss by itself leaves the quad in place. It is gone here because the reset attempt drops
    // it before asking the device.
    EXPECT_FALSE(GraphicsManagerProbe(manager_).quadVertexBufferExists);
    EXPECT_EQ(GraphicsManagerProbe(manager_).fonts.front().font, nullptr);
    manager_.OnResetDevice();
    EXPECT_FALSE(GraphicsManagerProbe(manager_).deviceLost);
    EXPECT_TRUE(GraphicsManagerProbe(manager_).quadVertexBufferExists);
    EXPECT_NE(GraphicsManagerProbe(manager_).fonts.front().font, nullptr);
}

TEST_F(GraphicsManagerTest, AFailedReloadDuringResetRaisesAndLeavesTheRestEmpty) {
    Start();
    manager_.LoadTexture(L"Reticle", L"Assets\\Reticle.dds");
    manager_.LoadTexture(L"Object", L"Assets\\CoordinateSphere.dds");
    manager_.OnLostDevice();
    // Removed between loss and reset, so the first load worked and the reload is the one that
    // fails.
    fs::remove(root_ / "Assets/Reticle.dds");
    EXPECT_EQ(Message([&] { manager_.OnResetDevice(); }), "Couldn't find the mesh file");
    // The exception leaves the reset halfway: Reticle comes first in the list, so CoordinateSphere
    // behind it was not reached. Both entries stay listed, and the flag stays set.
    EXPECT_TRUE(GraphicsManagerProbe(manager_).deviceLost);
    EXPECT_EQ(manager_.Textures().back().texture, nullptr);
    EXPECT_EQ(manager_.Textures().size(), 2u);
}

TEST_F(GraphicsManagerTest, FontsAreSharedByAllFiveValues) {
    Start();
    const FontHandle a = manager_.LoadFont(L"Hud", L"Times New Roman", 20, 8, 700);
    const FontHandle b = manager_.LoadFont(L"Hud", L"Times New Roman", 20, 8, 700);
    const FontHandle c = manager_.LoadFont(L"Hud", L"Times New Roman", 20, 8, 400);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a->referenceCount, 2);
    // The two differ in weight alone, 700 against 400, and that is enough for an entry of its own.
    EXPECT_FALSE(a == c);
    EXPECT_TRUE(manager_.FindFont(L"Hud") == a);
    // The four fonts of the start plus the two made here.
    EXPECT_EQ(GraphicsManagerProbe(manager_).fonts.size(), 6u);
}

TEST_F(GraphicsManagerTest, PreloadFillsTheRegistriesAndSkyAndShutdownReleasesTwo) {
    Start();
    manager_.PreloadSharedResources();
    std::vector<std::wstring> names;
    for (const auto& e : manager_.Textures()) {
        names.push_back(e.name + L"=" + e.file);
    }
    // An entry keeps the file name as it was passed in. The last one has no directory, and the
    // file is still found under Assets below the search root.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Reticle=Assets\\Reticle.dds",
                                                L"Object=Assets\\CoordinateSphere.dds",
                                                L"PointParticle=whiteParticle.dds"}));
    ASSERT_EQ(GraphicsManagerProbe(manager_).cubeTextures.size(), 1u);
    EXPECT_EQ(GraphicsManagerProbe(manager_).cubeTextures.front().name, L"Space");
    ASSERT_EQ(manager_.Meshes().size(), 2u);
    EXPECT_EQ(manager_.Meshes().front().name, L"Ball");
    EXPECT_EQ(manager_.Meshes().back().name, L"Cube");
    EXPECT_TRUE(GraphicsManagerProbe(manager_).sky.cubeMapSet);
    EXPECT_TRUE(GraphicsManagerProbe(manager_).sky.meshSet);
    EXPECT_EQ(GraphicsManagerProbe(manager_).sky.cubeMap->name, L"Space");
    EXPECT_EQ(GraphicsManagerProbe(manager_).sky.mesh->name, L"Cube");

    manager_.ReleasePreloadedResources();
    EXPECT_TRUE(GraphicsManagerProbe(manager_).cubeTextures.empty());
    names.clear();
    for (const auto& e : manager_.Textures()) {
        names.push_back(e.name);
    }
    // Of the preloaded resources, the cube texture and "Object" are released. The other two
    // textures and both meshes stay until destroy.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Reticle", L"PointParticle"}));
    EXPECT_EQ(manager_.Meshes().size(), 2u);
}

TEST_F(GraphicsManagerTest, ToggleFullScreenPicksTheLastLandscapeModeOrTheFirst) {
    struct Case {
        std::vector<gfx::DisplayMode> modes;
        gfx::DisplayMode expected;
    };
    // In the first row 640 x 480 and 1024 x 768 are wider than high, so the later of them wins,
    // and 600 x 800 behind it is passed over. With no such mode the first in the list is taken.
    const Case cases[] = {
        {{{640, 480, 60}, {1024, 768, 75}, {600, 800, 60}}, {1024, 768, 75}},
        {{{768, 1024, 60}, {600, 800, 60}}, {768, 1024, 60}},  // no landscape mode at all
        {{{480, 640, 60}, {800, 800, 60}}, {480, 640, 60}},    // square is not landscape
        {{{1280, 720, 50}}, {1280, 720, 50}},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.expected.width));
        // Set back by hand so that every round goes to full screen. Otherwise each second toggle
        // would go windowed and ignore the modes.
        GraphicsManagerProbe(manager_).fullScreen = false;
        gfx::NullBackend().modes = c.modes;
        manager_.ToggleFullScreen();
        EXPECT_TRUE(manager_.FullScreen());
        const gfx::PresentParameters& p = Device()->Parameters();
        EXPECT_EQ(p.backBufferWidth, c.expected.width);
        EXPECT_EQ(p.backBufferHeight, c.expected.height);
        EXPECT_EQ(p.fullScreenRefreshRate, c.expected.refreshRate);
        EXPECT_FALSE(p.windowed);
        EXPECT_EQ(manager_.screenSize().width, static_cast<float>(c.expected.width));
        EXPECT_EQ(GraphicsManagerProbe(manager_).refreshRate, c.expected.refreshRate);
    }
}

TEST_F(GraphicsManagerTest, GoingWindowedIsAlways800By600AtTheOrigin) {
    Start(false);
    manager_.LoadTexture(L"Reticle", L"Assets\\Reticle.dds");
    // Leaves a size other than 800 x 600, so the check below can tell a fixed window size from a
    // kept one.
    manager_.ChangeResolution(1024, 768, 75);
    // Changing the resolution in full screen leaves the window's place and size alone.
    EXPECT_EQ(Device()->CountCalls("MoveWindow"), 0u);
    manager_.ToggleFullScreen();
    EXPECT_FALSE(manager_.FullScreen());
    EXPECT_EQ(Device()->WindowX(), 0);
    EXPECT_EQ(Device()->WindowY(), 0);
    EXPECT_EQ(Device()->WindowWidth(), 800);
    EXPECT_EQ(Device()->WindowHeight(), 600);
    // The whole set is compared, including the refresh rate of 0 that goes with a windowed device.
    EXPECT_EQ(Device()->Parameters(),
              (gfx::PresentParameters{800, 600, true, true, 0, gfx::PresentInterval::Default}));
    EXPECT_EQ(manager_.screenSize().width, 800);
    EXPECT_EQ(manager_.screenSize().height, 600);
    // Resources came back on the new device settings.
    EXPECT_NE(manager_.FindTexture(L"Reticle")->texture, nullptr);
    EXPECT_TRUE(GraphicsManagerProbe(manager_).quadVertexBufferExists);
    EXPECT_FALSE(GraphicsManagerProbe(manager_).deviceLost);
}

TEST_F(GraphicsManagerTest, ToggleWithoutModesRaisesTheGameError) {
    Start();
    gfx::NullBackend().modes.clear();
    try {
        manager_.ToggleFullScreen();
        // Reached when nothing was thrown. FAIL also leaves the test, so the checks in the handler
        // cannot be skipped unnoticed.
        FAIL() << "no error";
    } catch (const GameException& error) {
        EXPECT_STREQ(error.message, "Apparently there are no valid resolutions");
        EXPECT_STREQ(error.place, "ToggleFullScreen");
    }
}

TEST_F(GraphicsManagerTest, ChangeResolutionTriesTheResetTwiceThenStaysLost) {
    Start();
    manager_.LoadTexture(L"Reticle", L"Assets\\Reticle.dds");
    // The first try fails and the second, within the same call, succeeds, so the caller sees an
    // ordinary change of size.
    gfx::NullBackend().failingResets = 1;
    manager_.ChangeResolution(640, 480, 0);
    EXPECT_FALSE(GraphicsManagerProbe(manager_).deviceLost);
    EXPECT_EQ(Device()->Parameters().backBufferWidth, 640u);
    EXPECT_NE(manager_.Textures().front().texture, nullptr);

    // Uses up both tries. The call returns without an exception, and the lost flag is what tells
    // of the failure.
    gfx::NullBackend().failingResets = 2;
    manager_.ChangeResolution(1024, 768, 0);
    EXPECT_TRUE(GraphicsManagerProbe(manager_).deviceLost);
    // The requested size is kept although no reset has accepted it. The next frame's reset takes
    // its size from here.
    EXPECT_EQ(manager_.screenSize().width, 1024);
    EXPECT_EQ(manager_.Textures().front().texture, nullptr);
    EXPECT_FALSE(GraphicsManagerProbe(manager_).quadVertexBufferExists);

    // The failed resets leave the device waiting for a reset, which the next frame makes with
    // the new size; the resources come back and the frame is drawn.
    EXPECT_EQ(Device()->TestCooperativeLevel(), gfx::Result::DeviceNotReset);
    Device()->ClearCalls();
    manager_.Render();
    EXPECT_FALSE(GraphicsManagerProbe(manager_).deviceLost);
    EXPECT_EQ(Device()->CountCalls("Reset 1024x768 windowed"), 1u);
    EXPECT_NE(manager_.Textures().front().texture, nullptr);
    EXPECT_TRUE(GraphicsManagerProbe(manager_).quadVertexBufferExists);
    EXPECT_EQ(Device()->CountCalls("Present"), 1u);
}

TEST_F(GraphicsManagerTest, AResolutionChangeDuringALossEndsIt) {
    Start();
    const TextureHandle t = manager_.LoadTexture(L"Reticle", L"Assets\\Reticle.dds");
    const int loaded = Device()->LiveResources();
    Device()->SimulateLoss();
    // The manager learns of the loss from this frame, not from SimulateLoss itself.
    manager_.Render();
    ASSERT_TRUE(GraphicsManagerProbe(manager_).deviceLost);
    Device()->MakeResettable();

    // Does the reset and the reload on its own, so neither OnResetDevice nor another frame is
    // needed to end the loss.
    manager_.ChangeResolution(640, 480, 0);
    EXPECT_EQ(Device()->Parameters().backBufferWidth, 640u);
    EXPECT_NE(t->texture, nullptr);
    EXPECT_EQ(Device()->LiveResources(), loaded);
    EXPECT_FALSE(GraphicsManagerProbe(manager_).deviceLost);
    // Releases work again: the last one erases the entry.
    manager_.ReleaseTexture(t);
    EXPECT_TRUE(manager_.Textures().empty());
}

TEST_F(GraphicsManagerTest, ListDisplayModesKeepsTheEnumerationOrder) {
    Start();
    // Sorted neither by size nor by rate, so any reordering would show.
    gfx::NullBackend().modes = {{1024, 768, 60}, {640, 480, 75}, {1920, 1080, 60}};
    EXPECT_EQ(manager_.ListDisplayModes(),
              (std::vector<DisplayMode>{{1024, 768, 60}, {640, 480, 75}, {1920, 1080, 60}}));
}

TEST_F(GraphicsManagerTest, DrawRecordsStartWithTheirValuesAndHandlesSurviveOtherRemovals) {
    // No device is started: the records are plain data until a frame draws them. Two may carry the
    // same name, and then the handle is what tells them apart.
    const ObjectHandle a = manager_.AddObject(L"clone");
    const ObjectHandle b = manager_.AddObject(L"clone");
    b->second.position.x = 3;
    manager_.RemoveObject(a);
    EXPECT_EQ(b->second.position.x, 3);
    const GFXObject& o = b->second;
    EXPECT_EQ(o.baseTransform, platform::gfx::Matrix::Identity());
    EXPECT_EQ(o.scale, 1);
    EXPECT_EQ(o.scaleXYZ.y, 1);
    EXPECT_EQ(o.rotation.w, 0);
    EXPECT_EQ(o.outline, -1);
    EXPECT_EQ(o.alpha, 1);
    EXPECT_EQ(o.billboard, 0);
    EXPECT_EQ(o.parent, nullptr);
    EXPECT_TRUE(o.bumpFromTexture);
    EXPECT_FALSE(o.mesh);
    GFXObject copy = o;
    // The call itself clears the flag, even with an empty handle. An object can so be given no
    // bump texture on purpose.
    copy.SetBump(TextureHandle());
    EXPECT_FALSE(copy.bumpFromTexture);

    const Billboard& bb = manager_.AddBillboard(L"b")->second;
    EXPECT_EQ(bb.anchor, 0x22);
    EXPECT_FALSE(bb.visible);
    EXPECT_EQ(bb.texRect, (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_EQ(bb.colour, (std::array<float, 3>{1, 1, 1}));
    const ScreenSprite& s = manager_.AddSprite(L"s")->second;
    EXPECT_EQ(s.anchor, 0x22);
    EXPECT_EQ(s.height, 1);
    EXPECT_FALSE(s.visible);
    const ScreenText& t = manager_.AddText(L"t")->second;
    EXPECT_TRUE(t.text.empty());
    EXPECT_FALSE(t.visible);
    EXPECT_FALSE(t.font);

    manager_.EmptyObjects();
    manager_.EmptyBillboards();
    manager_.EmptySprites();
    manager_.EmptyTexts();
    EXPECT_TRUE(manager_.Objects().empty() && manager_.Billboards().empty() &&
                manager_.Sprites().empty() && manager_.Texts().empty());
}

TEST_F(GraphicsManagerTest, RecordsGoByAddressOnlyWhileListedAndTextsByHandle) {
    // Addresses stay good while other records come and go; the check at the end compares this one
    // after a removal.
    const Billboard* first = &manager_.AddBillboard(L"a")->second;
    const Billboard* second = &manager_.AddBillboard(L"b")->second;
    const Billboard unlisted;
    // The address is looked up in the list, so an unlisted record or null removes nothing and does
    // no harm.
    manager_.RemoveBillboardRecord(&unlisted);
    manager_.RemoveBillboardRecord(nullptr);
    ASSERT_EQ(manager_.Billboards().size(), 2u);
    manager_.RemoveBillboardRecord(second);
    ASSERT_EQ(manager_.Billboards().size(), 1u);
    EXPECT_EQ(&manager_.Billboards().front().second, first);

    const TextHandle kept = manager_.AddText(L"kept");
    manager_.RemoveText(manager_.AddText(L"gone"));
    ASSERT_EQ(manager_.Texts().size(), 1u);
    EXPECT_EQ(manager_.Texts().begin(), kept);
}

TEST_F(GraphicsManagerTest, HasTextureAsksTheTwoDimensionalRegistryByName) {
    Start();
    // Given without a directory, and found under Assets all the same.
    manager_.LoadTexture(L"Flat", L"Reticle.dds");
    manager_.LoadCubeTexture(L"Cube", L"EnvCubemap.dds");
    EXPECT_TRUE(manager_.HasTexture(L"Flat"));
    // Cube textures have a registry of their own, so their names do not count here. The last check
    // shows that capitals matter.
    EXPECT_FALSE(manager_.HasTexture(L"Cube"));
    EXPECT_FALSE(manager_.HasTexture(L"flat"));
}

TEST_F(GraphicsManagerTest, SetWindowedSizeSaysWhetherTheSizeChanged) {
    struct Case {
        unsigned width;
        unsigned height;
        bool changed;
    };
    // The manager starts at 800 x 600.
    const Case cases[] = {{800, 600, false},
                          {1024, 600, true},
                          {1024, 768, true},
                          {1024, 768, false},
                          {800, 768, true}};
    for (const Case& c : cases) {
        // The rows build on each other: each size is compared with the one the row before it
        // stored. In the last row 800 differs from 1024 while the height stays 768.
        EXPECT_EQ(manager_.SetWindowedSize(c.width, c.height), c.changed)
            << c.width << " x " << c.height;
        EXPECT_EQ(GraphicsManagerProbe(manager_).windowedWidth, c.width);
        EXPECT_EQ(GraphicsManagerProbe(manager_).windowedHeight, c.height);
    }
}

TEST_F(GraphicsManagerTest, TextRectanglesFollowTheAlignmentRules) {
    struct Case {
        // The low half places the text across: 1 starts at the anchor, 2 centres on it, 4 ends
        // there. The high half works downward: 1 adds nothing, 2 half a line, 4 a whole line. Zero
        // acts like 0x11.
        uint8_t align;
        bool wrap;
        // Left, top, right, bottom in pixels from the top. The anchor's top is 600 - 150 = 450,
        // and one line makes the bottom 470. Centred across gives 400 - 150 = 250 to 550, and 0x21
        // moves the line down by 10 to 460.
        gfx::Rect rect;
        // The format repeats the alignment for the drawing call. Wrapped text gets the word break
        // flag in place of the single line one.
        uint32_t format;
    };
    // 800 x 600: anchor (400, 150 from the bottom), line 0.025 * 800 = 20 high, 0.5 * 600 = 300
    // wide.
    const Case cases[] = {
        {0x11, false, {400, 450, 700, 470}, gfx::kTextSingleLine},
        {0x12, true, {250, 450, 550, 470}, gfx::kTextWordBreak | gfx::kTextCenter},
        {0x14, false, {100, 450, 400, 470}, gfx::kTextSingleLine | gfx::kTextRight},
        {0x21, false, {400, 460, 700, 480}, gfx::kTextSingleLine | gfx::kTextVCenter},
        {0x41, false, {400, 470, 700, 490}, gfx::kTextSingleLine | gfx::kTextBottom},
        {0x00, false, {400, 450, 700, 470}, gfx::kTextSingleLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.align));
        ScreenText text;
        text.x = 0.5f;
        text.y = 0.25f;
        text.lineHeight = 0.025f;
        text.lineWidth = 0.5f;
        text.align = c.align;
        text.wrap = c.wrap;
        // Worked out from the record and the screen size alone, so no device is needed. The line
        // height is scaled by the screen's width, the line width by its height.
        const TextPlacement p = PlaceScreenText(text, 800, 600);
        EXPECT_EQ(p.rect, c.rect);
        EXPECT_EQ(p.format, c.format);
    }
    // Each edge is cut toward zero.
    ScreenText text;
    text.x = 0.3337f;
    text.y = 0.5f;
    text.lineHeight = 0.0123f;
    text.lineWidth = 0.1f;
    // Left is 266.96, right 266.96 + 60 = 326.96 and bottom 300 + 9.84 = 309.84. Rounding to the
    // nearest would give 267, 327 and 310.
    EXPECT_EQ(PlaceScreenText(text, 800, 600).rect, (gfx::Rect{266, 300, 326, 309}));
}

TEST_F(GraphicsManagerTest, AFrameClearsDrawsVisibleTextsAndPresents) {
    Start();
    const TextHandle shown = manager_.AddText(L"score");
    shown->second.text = L"Score 3";
    shown->second.font = manager_.FindFont(L"ScoreFont2");
    shown->second.visible = true;
    shown->second.x = 0.5f;
    shown->second.y = 0.5f;
    shown->second.lineHeight = 0.05f;
    shown->second.lineWidth = 0.5f;
    // Centred both ways. The line is 0.05 * 800 = 40 high and 300 wide, so it runs from 400 - 150
    // = 250 to 550 across and from 300 + 20 = 320 to 360 down.
    shown->second.align = 0x22;
    const TextHandle hidden = manager_.AddText(L"hidden");
    hidden->second = shown->second;
    // Differs from the shown text in this flag alone, and the one below in its empty string alone.
    // Either is enough to keep a text out of the frame.
    hidden->second.visible = false;
    const TextHandle empty = manager_.AddText(L"empty");
    empty->second = shown->second;
    empty->second.text.clear();
    Device()->ClearCalls();

    manager_.Render();
    // With no camera set, the frame falls back to the built-in one and makes it the active camera.
    EXPECT_EQ(manager_.ActiveCamera(), &manager_.BuiltInCamera());
    const std::vector<std::string> expected = {
        "Clear 3 0xCC000000 1.000000 0",
        "BeginScene",
        "DrawText \"Score 3\" 250 320 550 360 format 0x00000025 color 0xFFFFFFFF",
        "EndScene",
        "Present",
    };
    // The frame's outline; the passes between are the renderer suite's.
    std::vector<std::string> outline;
    for (const std::string& call : Device()->Calls()) {
        for (const char* kind : {"Clear", "BeginScene", "DrawText", "EndScene", "Present"}) {
            // None of the five words begins another, so a call is added at most once and the order
            // of the calls is kept.
            if (call.starts_with(kind)) {
                outline.push_back(call);
            }
        }
    }
    EXPECT_EQ(outline, expected);
    std::vector<uint8_t> pixels;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(Device()->ReadBackBuffer(pixels, w, h), gfx::Result::Ok);
    // The fourth byte is the first pixel's alpha, straight from the clear colour 0xCC000000. The
    // text's rectangle does not reach that corner.
    EXPECT_EQ(pixels[3], 0xCC);
}

TEST_F(GraphicsManagerTest, ALostDeviceSkipsFramesUntilItCanBeResetThenDrawsAgain) {
    Start();
    const TextureHandle t = manager_.LoadTexture(L"Reticle", L"Assets\\Reticle.dds");
    // Present finds the device lost: the resources go.
    Device()->SimulateLoss();
    manager_.Render();
    // The loss is noticed at the end of the frame, so this frame was still drawn in full before
    // the resources went.
    EXPECT_TRUE(GraphicsManagerProbe(manager_).deviceLost);
    EXPECT_EQ(t->texture, nullptr);

    Device()->ClearCalls();
    manager_.Render();
    // As long as the device cannot be reset, a frame neither draws nor tries a reset. It can be
    // called on every turn of the loop.
    EXPECT_EQ(Device()->CountCalls("Present"), 0u);
    EXPECT_EQ(Device()->CountCalls("Reset"), 0u);

    Device()->MakeResettable();
    manager_.Render();
    EXPECT_FALSE(GraphicsManagerProbe(manager_).deviceLost);
    // The handle taken before the loss now leads to the reloaded texture. The single Render call
    // did the reset, the reload and the drawing.
    EXPECT_NE(t->texture, nullptr);
    EXPECT_EQ(Device()->CountCalls("Reset"), 1u);
    EXPECT_EQ(Device()->CountCalls("Present"), 1u);
}

TEST_F(GraphicsManagerTest, DestroyEmptiesEverythingAndReleasesTheDevice) {
    Start();
    manager_.PreloadSharedResources();
    manager_.AddObject(L"clone");
    manager_.AddText(L"t");
    Camera other;
    // The manager keeps the pointer and does not own the camera, which lives in this test. Destroy
    // drops the pointer, as checked below.
    manager_.SetActiveCamera(&other);
    // TearDown calls this a second time, so it has to work on a manager that is already empty.
    manager_.destroy();
    EXPECT_EQ(gfx::NullBackend().device, nullptr);
    EXPECT_TRUE(manager_.Textures().empty() &&
                GraphicsManagerProbe(manager_).cubeTextures.empty() && manager_.Meshes().empty() &&
                GraphicsManagerProbe(manager_).fonts.empty());
    EXPECT_TRUE(manager_.Objects().empty() && manager_.Texts().empty());
    EXPECT_EQ(manager_.ActiveCamera(), nullptr);
    EXPECT_EQ(GraphicsManagerProbe(manager_).effect, nullptr);
    EXPECT_FALSE(GraphicsManagerProbe(manager_).quadVertexBufferExists);
}

}  // namespace
