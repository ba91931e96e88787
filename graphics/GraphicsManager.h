#pragma once
// The one graphics object: the device, the effect, named resources and the draw records.
//
// Start-up: InitializeDevice once (after choosing the backend), then PreloadSharedResources.
// Other code loads resources by name and keeps the handles (LoadTexture, LoadMesh, LoadFont,
// FindTexture, FindFont; ReleaseTexture, ReleaseMesh when done), adds draw records (AddObject,
// AddBillboard, AddSprite, AddText) and writes their fields through the returned handles; the
// frame's Render draws whatever the records hold. Resource failures raise std::runtime_error.
// Shutdown: ReleasePreloadedResources, then destroy.
#include <array>
#include <cstdint>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Initializer.h"
#include "graphics/Camera.h"
#include "graphics/SpriteSlices.h"
#include "graphics/TexturePrefetch.h"
#include "graphics/ViewCone.h"
#include "math/Vector3D.h"
#include "math/Vector4D.h"
#include "platform/gfx/Device.h"

namespace platform {
class Window;
}

// A position in one registry: valid until its entry is erased; a default handle is "none".
template <typename Entry>
class RegistryHandle {
  public:
    using Position = typename std::list<Entry>::iterator;
    RegistryHandle() = default;
    RegistryHandle(std::list<Entry>* owner, Position position)
        : owner_(owner), position_(position) {}
    explicit operator bool() const { return owner_ != nullptr; }
    Entry& operator*() const { return *position_; }
    Entry* operator->() const { return &*position_; }
    std::list<Entry>* Owner() const { return owner_; }
    Position Where() const { return position_; }
    bool operator==(const RegistryHandle& other) const {
        return owner_ == other.owner_ && (owner_ == nullptr || position_ == other.position_);
    }

  private:
    std::list<Entry>* owner_ = nullptr;
    Position position_{};
};

struct TextureEntry {
    std::wstring name;
    std::wstring file;
    int referenceCount = 0;
    std::unique_ptr<platform::gfx::Texture> texture;
    // The areas of a mostly clear picture that can show anything, by the coarsest mip level a
    // draw reads (graphics/SpriteSlices.h), measured at load; none for every other picture. A
    // sprite drawn with it draws only these: the first draw makes their quads for its texture
    // rectangle and level, released with the texture.
    std::vector<std::vector<TextureArea>> shownAreas = {};
    struct Slices {
        std::array<float, 4> texRect{};
        int level = 0;
        std::unique_ptr<platform::gfx::VertexBuffer> vertices;  // none: the whole quad
        uint32_t triangles = 0;
    };
    std::vector<Slices> slices = {};
};

struct MeshEntry {
    std::wstring name;
    std::wstring file;
    int referenceCount = 0;
    std::unique_ptr<platform::gfx::Mesh> mesh;
    // The farthest vertex from the mesh's origin, measured at load: the cone test's radius of a
    // mesh drawn at scale 1.
    float radius = 1;
};

struct FontEntry {
    std::wstring name;
    std::wstring faceName;
    int height = 0;
    int width = 0;
    int weight = 0;
    int referenceCount = 0;
    std::unique_ptr<platform::gfx::Font> font;
};

using TextureHandle = RegistryHandle<TextureEntry>;
using MeshHandle = RegistryHandle<MeshEntry>;
using FontHandle = RegistryHandle<FontEntry>;

struct SkyEnvironment {
    Vector3D lightPosition{0, 500, 500};
    Vector3D colour{1, 1, 1};
    TextureHandle cubeMap;
    bool cubeMapSet = false;
    MeshHandle mesh;
    bool meshSet = false;
};

// A world object's draw record.
struct GFXObject {
    platform::gfx::Matrix baseTransform;  // applied first
    float scale = 1;                      // uniform size; also the bounding radius
    Vector3D scaleXYZ{1, 1, 1};
    Vector4D rotation{0, 0, 0, 0};  // axis x, y, z and angle w in radians
    Vector3D position;
    GFXObject* parent = nullptr;  // the world matrix is followed by the parent's
    float outline = -1;           // outline thickness; drawn only when > 0
    std::array<float, 3> colour{0, 0, 0};
    uint8_t billboard = 0;  // 1 turns the object to the camera
    float alpha = 1;        // <= 0 not drawn, below 1 translucent, 1 or more opaque
    std::wstring meshFile;
    std::wstring textureFile;
    std::wstring bumpFile;
    MeshHandle mesh;
    TextureHandle texture;
    TextureHandle bump;
    bool bumpFromTexture = true;  // the texture doubles as the bump map

    // Gives the object its own bump map.
    void SetBump(TextureHandle handle) {
        bump = handle;
        bumpFromTexture = false;
    }
};

// Anchor bits of billboards and screen sprites: which edge of the quad lies at the position.
constexpr uint8_t kAnchorLeft = 0x01;
constexpr uint8_t kAnchorCentreX = 0x02;
constexpr uint8_t kAnchorRight = 0x04;
constexpr uint8_t kAnchorTop = 0x10;
constexpr uint8_t kAnchorCentreY = 0x20;
constexpr uint8_t kAnchorBottom = 0x40;

struct Billboard {
    TextureHandle texture;
    std::array<float, 4> texRect{0, 0, 1, 1};  // uMin, vMin, uMax, vMax
    Vector3D position;
    float height = 1;
    float width = 1;
    float angle = 0;  // about the view axis, radians
    bool visible = false;
    std::array<float, 3> colour{1, 1, 1};
    uint8_t anchor = kAnchorCentreX | kAnchorCentreY;
};

struct ScreenSprite {
    TextureHandle texture;
    std::array<float, 4> texRect{0, 0, 1, 1};
    std::array<float, 2> position{0, 0};  // x from 0 to width/height, y from 0 (bottom) to 1
    float height = 1;
    float width = 1;
    float angle = 0;
    std::array<float, 3> colour{1, 1, 1};
    bool visible = false;
    uint8_t anchor = kAnchorCentreX | kAnchorCentreY;
};

struct ScreenText {
    std::wstring text;  // nothing is drawn while empty
    FontHandle font;
    float x = 0;  // anchor, fractions of the screen; y from the bottom edge
    float y = 0;
    float lineHeight = 0;  // fraction of the screen width
    float lineWidth = 0;   // fraction of the screen height
    bool visible = false;
    bool wrap = false;  // true: word-wrapped in the rectangle; false: one line
    // Low 4 bits horizontal (1 left, 2 centre, 4 right), high 4 bits vertical (1 top,
    // 2 centre, 4 bottom).
    uint8_t align = 0;
    // Red, green and blue bytes the text is drawn in; opaque.
    std::array<uint8_t, 3> colour{255, 255, 255};

    // The colour as the font draws it: 0xAARRGGBB, opaque.
    uint32_t Argb() const {
        return 0xFF000000u | (uint32_t{colour[0]} << 16) | (uint32_t{colour[1]} << 8) |
               uint32_t{colour[2]};
    }
};

using ObjectList = std::list<std::pair<std::wstring, GFXObject>>;
using BillboardList = std::list<std::pair<std::wstring, Billboard>>;
using SpriteList = std::list<std::pair<std::wstring, ScreenSprite>>;
using TextList = std::list<std::pair<std::wstring, ScreenText>>;
using ObjectHandle = ObjectList::iterator;
using BillboardHandle = BillboardList::iterator;
using SpriteHandle = SpriteList::iterator;
using TextHandle = TextList::iterator;

// What one frame draws, rebuilt every frame.
struct RenderQueue {
    Camera* camera = nullptr;
    ViewCone cone;
    std::vector<ObjectHandle> opaque;
    std::vector<ObjectHandle> translucent;
    std::vector<BillboardHandle> billboards;
};

struct DisplayMode {
    unsigned width = 0;
    unsigned height = 0;
    unsigned refreshRate = 0;
    bool operator==(const DisplayMode&) const = default;
};

// The text rectangle and placement flags of a screen text on a screen of the given pixels.
struct TextPlacement {
    platform::gfx::Rect rect;
    uint32_t format = 0;
};
TextPlacement PlaceScreenText(const ScreenText& text, float screenWidth, float screenHeight);

class GraphicsManager : public Initializer {
  public:
    // The generic failure code: the 32-bit value 0x80004005, negative like every failure code.
    static constexpr long kFail = static_cast<int32_t>(0x80004005u);

    GraphicsManager() = default;
    GraphicsManager(const GraphicsManager&) = delete;
    GraphicsManager& operator=(const GraphicsManager&) = delete;
    GraphicsManager(GraphicsManager&&) = default;
    GraphicsManager& operator=(GraphicsManager&&) = default;
    ~GraphicsManager() override = default;

    void initialize() override {}
    // Empties the draw lists and registries and releases the device and everything on it.
    void destroy() override;

    // Creates the device in the main window, the effect, the unit quad, the shared sprite and
    // the score fonts; 0 on success, kFail after any failure (shown in a message box where the
    // failure has a name to show).
    long InitializeDevice(bool windowed, platform::Window* window);

    // Start-up's shared resources: the reticle, object and particle textures, the "Space" cube
    // map, the ball and cube meshes, and the sky made of "Space" and "Cube".
    void PreloadSharedResources();
    // Shutdown's release of the "Space" cube map and the "Object" texture.
    void ReleasePreloadedResources();

    // A loaded entry of this name and file gains a reference; otherwise the file is found with
    // the media lookup, loaded and appended with one reference.
    TextureHandle LoadTexture(const std::wstring& name, const std::wstring& file);
    TextureHandle LoadCubeTexture(const std::wstring& name, const std::wstring& file);
    // Starts reading these picture files ahead, on a thread of their own, for the LoadTexture and
    // LoadCubeTexture calls that will name them: those calls then only wait for the reading to
    // finish. A file the media lookup does not find is left to its load, which raises the error.
    void PrefetchTextures(const std::vector<std::wstring>& files);
    // The files read ahead that no load has asked for yet (found paths).
    std::vector<std::string> UnusedPrefetches() const;
    MeshHandle LoadMesh(const std::wstring& name, const std::wstring& file);
    FontHandle LoadFont(const std::wstring& name, const std::wstring& face, int height, int width,
                        int weight);
    // The first entry of the name (2D textures, then cube textures); its count is unchanged.
    TextureHandle FindTexture(const std::wstring& name);
    FontHandle FindFont(const std::wstring& name);
    // One reference less; the last one releases the resource and erases the entry. Nothing
    // happens while the device is lost.
    void ReleaseTexture(TextureHandle handle);
    void ReleaseMesh(MeshHandle handle);

    // Draw records with their start values; the handles stay valid until the record goes.
    ObjectHandle AddObject(const std::wstring& key);
    BillboardHandle AddBillboard(const std::wstring& key);
    SpriteHandle AddSprite(const std::wstring& key);
    TextHandle AddText(const std::wstring& key);
    void RemoveObject(ObjectHandle handle) { objects.erase(handle); }
    void RemoveBillboard(BillboardHandle handle) { billboards.erase(handle); }
    void RemoveSprite(SpriteHandle handle) { sprites.erase(handle); }
    void EmptyObjects() { objects.clear(); }
    void EmptyBillboards() { billboards.clear(); }
    void EmptySprites() { sprites.clear(); }
    void EmptyTexts() { texts.clear(); }

    // Device loss and reset: resources go with the loss and come back from their files.
    void OnLostDevice();
    void OnResetDevice();
    void ChangeResolution(unsigned width, unsigned height, unsigned refreshRate);
    std::vector<DisplayMode> ListDisplayModes();
    // Windowed at 800 x 600, or full screen in the last landscape mode listed.
    void ToggleFullScreen();

    // One frame (graphics/Renderer.h): reset a lost device when it can be, cull, draw the five
    // passes, the sprites and the texts, present.
    void Render();

    // The back-buffer size, for the aspect ratio.
    struct ScreenSize {
        const float& width;
        const float& height;
    };
    ScreenSize screenSize() const { return {screenWidth, screenHeight}; }
    // The back buffer's width over its height.
    float AspectRatio() const { return screenWidth / screenHeight; }
    // Whether the device runs full screen (ToggleFullScreen switches).
    bool FullScreen() const { return fullScreen; }

    // The camera Render draws from (updated first each frame); null until set or until the
    // first frame falls back to the built-in camera.
    Camera* ActiveCamera() const { return activeCamera; }
    void SetActiveCamera(Camera* viewer) { activeCamera = viewer; }
    // The fallback camera a frame without an active camera draws from.
    const Camera& BuiltInCamera() const { return builtInCamera; }

    // The draw records in list order, for reading; records change through their handles.
    const ObjectList& Objects() const { return objects; }
    const BillboardList& Billboards() const { return billboards; }
    const SpriteList& Sprites() const { return sprites; }
    const TextList& Texts() const { return texts; }
    // The lists that own the object and billboard records, for references that erase their
    // record themselves (the map data's world objects).
    ObjectList* ObjectOwner() { return &objects; }
    BillboardList* BillboardOwner() { return &billboards; }
    void RemoveText(TextHandle handle) { texts.erase(handle); }
    // The first text record listed under `key`, or null when none is.
    ScreenText* FindText(const std::wstring& key) {
        for (auto& [name, text] : texts) {
            if (name == key) {
                return &text;
            }
        }
        return nullptr;
    }
    // Removes the billboard whose record lies at `record` if the list still holds it; a
    // handle kept elsewhere dangles once the list was emptied, so it is not used.
    void RemoveBillboardRecord(const Billboard* record);

    // The loaded 2D textures and meshes in load order, for reading.
    const std::list<TextureEntry>& Textures() const { return textures; }
    const std::list<MeshEntry>& Meshes() const { return meshes; }
    // Whether a 2D texture of this name is loaded.
    bool HasTexture(const std::wstring& name) const;

    // The device, null before InitializeDevice and after destroy.
    platform::gfx::Device* Device() const { return device.get(); }

    // Chosen before InitializeDevice: the null device (--headless) and no pacing (--uncapped).
    void UseBackend(platform::gfx::Backend choice) { backend = choice; }
    void SetUncapped(bool noPacing) { uncapped = noPacing; }
    // False in a headless game run, whose picture nobody reads: Render then only moves the
    // camera and the light, clears the back buffer and presents. True by default.
    void SetDrawScene(bool draw) { drawScene = draw; }
    bool DrawsScene() const { return drawScene; }
    // The windowed back buffer and window size (the player's window size setting), used by
    // the next windowed reset; true when it differs from the size held before.
    bool SetWindowedSize(unsigned width, unsigned height);

  private:
    // Reads and writes every field; defined by the tests (tests/support).
    friend struct GraphicsManagerProbe;
    // The pass helpers of one frame and the frame's queue, in graphics/Renderer.cpp.
    class FrameDrawer;
    void BuildQueue();

    SkyEnvironment sky;
    Camera builtInCamera;
    std::list<TextureEntry> textures;
    std::list<TextureEntry> cubeTextures;
    std::list<MeshEntry> meshes;
    std::list<FontEntry> fonts;
    ObjectList objects;
    BillboardList billboards;
    SpriteList sprites;
    TextList texts;
    Camera* activeCamera = nullptr;
    std::unique_ptr<platform::gfx::System> direct3d;
    std::unique_ptr<platform::gfx::Device> device;
    std::unique_ptr<platform::gfx::Effect> effect;
    float screenWidth = 800;
    float screenHeight = 600;
    unsigned windowedWidth = 800;
    unsigned windowedHeight = 600;
    unsigned refreshRate = 60;
    bool fullScreen = false;
    platform::Window* window = nullptr;
    bool deviceLost = false;
    RenderQueue queue;
    // The circling light's angle: 0 at start, 0.1 more every drawn frame.
    float lightAngle = 0;
    std::unique_ptr<platform::gfx::Sprite> sharedSprite;
    std::unique_ptr<TexturePrefetch> prefetch = std::make_unique<TexturePrefetch>();
    std::unique_ptr<platform::gfx::VertexBuffer> quadVertexBuffer;
    bool quadVertexBufferExists = false;
    platform::gfx::Backend backend = platform::gfx::Backend::OpenGL;
    bool uncapped = false;
    bool drawScene = true;
    // The preloaded "Object" texture, released at shutdown.
    TextureHandle objectTexture;

    platform::gfx::PresentParameters Presentation(unsigned width, unsigned height,
                                                  unsigned rate) const;
    bool CreateUnitQuad();
    void ReleaseUnitQuad();
    void ReleaseRegistryResources();
    // Recreates every entry's resource from its file; raises the load errors.
    void RecreateRegistryResources();
    // After a successful reset: sprite and effect back on the device, the unit quad and every
    // registry resource rebuilt, the loss over.
    void RestoreAfterReset();
    void ShowMessage(const std::wstring& title, const std::wstring& text) const;
};

extern GraphicsManager graphicsManager;

// The --headless and --uncapped choices, for the start-up to make before InitializeDevice.
void UseNullGraphicsBackend(bool useNull);
void SetUncappedPresent(bool uncapped);
