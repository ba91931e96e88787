/*
 * Builds the graphics device with its effect, unit quad, shared sprite and fonts, keeps named
 * textures, meshes and fonts in reference-counted lists, and carries them through device loss and
 * resolution changes. Loads go through a registry search first and read a file only when no entry
 * matches. On a loss or a resolution change the entries stay and only their device resources are
 * dropped, so handles held elsewhere remain valid while RestoreAfterReset rebuilds the contents
 * from the stored file names. The deviceLost flag links these paths: while it is set, releases do
 * nothing. Teardown runs from the records down to the device and its library.
 */
#include "graphics/GraphicsManager.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "core/GameException.h"
#include "core/Globals.h"
#include "platform/Utf8.h"
#include "platform/framework/DeviceFramework.h"
#include "platform/gfx/MeshCache.h"
#include "platform/gfx/dds_reader.h"
#include "platform/gfx/x_mesh_loader.h"
#include "platform/window/Window.h"

// The global instance (core/Globals.h).
GraphicsManager graphicsManager TAMO_GLOBAL(kGraphicsManager);

namespace {
// The fresh object is assigned into the same global, so the address captured by the framework
// callbacks in InitializeDevice does not change. The backend and pacing choices return to their
// defaults too and have to be made again before the next InitializeDevice.
const GlobalReset graphicsManagerReset(ResetStep::kGraphicsManager,
                                       [] { graphicsManager = GraphicsManager(); });
}  // namespace

namespace gfx = platform::gfx;

namespace {

// Reaches the device only in full screen, since Presentation passes 0 for a window.
constexpr unsigned kDefaultRefreshRate = 60;
const wchar_t* const kEffectFile = L"Graphics\\tamoTestFx.fx";
const char* const kTechnique = "Plastic_Toon";
// The unit quad: four vertices of position and one texture coordinate, 20 bytes each.
constexpr uint32_t kQuadStride = 20;
// Sides of length 1 around the origin, listed from the lower left corner through lower right and
// upper right to upper left. v falls as y rises: the lower edge has v = 1 and the upper edge v =
// 0.
constexpr float kQuadVertices[4][5] = {
    {-0.5f, -0.5f, 0, 0, 1}, {0.5f, -0.5f, 0, 1, 1}, {0.5f, 0.5f, 0, 1, 0}, {-0.5f, 0.5f, 0, 0, 0}};
// 4 vertices x 5 floats x 4 bytes = 80; a changed vertex layout stops the build here.
static_assert(sizeof kQuadVertices == 80);

const char* const kMediaNotFound = "Couldn't find the mesh file";
const char* const kTextureLoadFailed = "Failed to load the texture file";
const char* const kMeshLoadFailed = "Failed to load the mesh file";
const char* const kFontFailed = "Could not create the font object";

// Texture and mesh loads both resolve their file here, before their try blocks, so a missing file
// keeps this message instead of the load failure one.
std::string FindMedia(const std::wstring& file) {
    std::wstring full;
    // Lookup results below zero are failures, as in the other FindMediaFile calls here.
    if (platform::Framework().FindMediaFile(file, full) < 0) {
        throw std::runtime_error(kMediaNotFound);
    }
    return platform::ToUtf8(full);
}

// Reads the file and builds the texture on the device; raises the texture load error.
// The texture of a file; shown, when given, receives the picture's shown areas.
std::unique_ptr<gfx::Texture> CreateTextureFromFile(
    gfx::Device* device, TexturePrefetch& prefetch, const std::wstring& file, bool cube,
    std::vector<std::vector<TextureArea>>* shown = nullptr) {
    const std::string path = FindMedia(file);
    gfx::TextureData data;
    // The shown areas when the picture was read ahead, as they were worked out from its data.
    std::optional<std::vector<std::vector<TextureArea>>> readAheadShown;
    try {
        // The picture is asked for by its found UTF-8 path, the same form PrefetchTextures hands
        // over; a differently built path would miss the picture read ahead and read the file
        // again.
        if (std::optional<TexturePrefetch::Picture> read = prefetch.Take(path)) {
            data = std::move(read->data);
            readAheadShown = std::move(read->shown);
        } else {
            data = gfx::LoadDdsFile(path);
        }
    } catch (const gfx::DdsReadError&) {
        throw std::runtime_error(kTextureLoadFailed);
    }
    // The mismatch works one way only: a flat picture asked for as a cube map is an error, while a
    // cube map asked for as a flat picture is cut down to one face.
    if (cube != data.isCube) {
        if (cube) {
            throw std::runtime_error(kTextureLoadFailed);
        }
        // A cube map loaded as a 2D texture shows its first face.
        data.isCube = false;
        data.faces.resize(1);
        // These areas were measured on the picture before the cut, so they are dropped and
        // measured again below from the remaining face.
        readAheadShown.reset();
    }
    std::unique_ptr<gfx::Texture> texture;
    // A missing device counts as a load failure, so loading before InitializeDevice raises instead
    // of returning an empty texture.
    if (device == nullptr || device->CreateTexture(data, texture) != gfx::Result::Ok) {
        throw std::runtime_error(kTextureLoadFailed);
    }
    // Measured only on request: cube maps and textures recreated after a reset pass no shown and
    // skip the work.
    if (shown != nullptr) {
        *shown = readAheadShown ? std::move(*readAheadShown) : ShownAreas(data);
    }
    return texture;
}

std::unique_ptr<gfx::Mesh> CreateMeshFromFile(gfx::Device* device, const std::wstring& file) {
    const std::string path = FindMedia(file);
    gfx::MeshData data;
    try {
        data = gfx::LoadMeshFile(path);
    } catch (const gfx::MeshLoadError&) {
        throw std::runtime_error(kMeshLoadFailed);
    }
    // As with textures, a null device ends in the load error rather than in a null mesh.
    std::unique_ptr<gfx::Mesh> mesh;
    if (device == nullptr || device->CreateMesh(data, mesh) != gfx::Result::Ok) {
        throw std::runtime_error(kMeshLoadFailed);
    }
    return mesh;
}

// Takes the whole entry so that LoadFont and RecreateRegistryResources build the font from the
// same stored fields; entry.font itself is not read.
std::unique_ptr<gfx::Font> CreateFontObject(gfx::Device* device, const FontEntry& entry) {
    gfx::FontDesc desc;
    desc.height = entry.height;
    desc.width = entry.width;
    desc.weight = entry.weight;
    desc.mipLevels = 2;
    desc.italic = false;
    desc.faceName = entry.faceName;
    std::unique_ptr<gfx::Font> font;
    if (device == nullptr || device->CreateFont(desc, font) != gfx::Result::Ok) {
        throw std::runtime_error(kFontFailed);
    }
    return font;
}

// The names device creation failures are shown by; other failures are not shown.
const char* CreationFailureName(gfx::Result result) {
    // A null name makes InitializeDevice return kFail without a message box.
    switch (result) {
        case gfx::Result::OutOfVideoMemory:
            return "D3DERR_OUTOFVIDEOMEMORY";
        case gfx::Result::OutOfMemory:
            return "E_OUTOFMEMORY";
        case gfx::Result::DriverInternalError:
            return "D3DERR_DRIVERINTERNALERROR";
        case gfx::Result::InvalidCall:
            return "D3DERR_INVALIDCALL";
        case gfx::Result::DeviceLost:
            return "D3DERR_DEVICELOST";
        default:
            return nullptr;
    }
}

// Kept apart from CreationFailureName because the same result reads differently: OutOfMemory is
// "NoMemory" here and "E_OUTOFMEMORY" there.
const wchar_t* EffectFailureName(gfx::Result result) {
    switch (result) {
        case gfx::Result::InvalidCall:
            return L"InvalidCall";
        case gfx::Result::InvalidData:
            return L"InvalidData";
        case gfx::Result::OutOfMemory:
            return L"NoMemory";
        default:
            return nullptr;
    }
}

// The distance of the farthest vertex from the origin; 1 for a mesh without vertices.
float MeshRadius(const gfx::Mesh& mesh) {
    float largest = 0;
    for (const auto& p : mesh.Data().positions) {
        const float squared = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        if (squared > largest) {
            largest = squared;
        }
    }
    // Comparing squares leaves a single root for the end: with a farthest vertex of (3, 4, 0),
    // largest is 25 and the radius 5. A mesh whose vertices all lie at the origin also gets 1, so
    // the radius is never 0.
    return largest > 0 ? std::sqrt(largest) : 1.0f;
}

// The handle carries its list as well as its position, because 2D and cube textures share one
// handle type and DropHolder must erase from the list that owns the entry.
template <typename Entry>
RegistryHandle<Entry> Handle(std::list<Entry>& list, typename std::list<Entry>::iterator it) {
    return RegistryHandle<Entry>(&list, it);
}

// The entry loaded under this name from this file gains a holder; when there is none, the
// resource is created and added with one holder.
template <typename Entry, typename Create>
RegistryHandle<Entry> FindOrAdd(std::list<Entry>& registry, const std::wstring& name,
                                const std::wstring& file, Create create) {
    // Both name and file must match: one file under two names gives two entries, each with its own
    // resource and count.
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (it->file == file && it->name == name) {
            ++it->referenceCount;
            return Handle(registry, it);
        }
    }
    // Created before the entry is added, so a load that raises leaves the registry as it was.
    auto resource = create();
    // Filled by position, which relies on TextureEntry and MeshEntry both starting with name,
    // file, count and resource. FontEntry starts differently, so LoadFont has its own search.
    registry.push_back(Entry{name, file, 1, std::move(resource)});
    return Handle(registry, std::prev(registry.end()));
}

// The entry loses a holder and leaves its registry with the last one.
template <typename Entry>
void DropHolder(RegistryHandle<Entry> handle) {
    // Erasing the entry destroys its resource and leaves other copies of the handle dangling.
    // Their bool test still says true, because it looks only at the owner.
    if (--handle->referenceCount <= 0) {
        handle.Owner()->erase(handle.Where());
    }
}

}  // namespace

// Turns fractions with y counted from the bottom into a pixel rectangle with y counted from the
// top. On 800 x 600 with x 0.5, y 0.25, lineHeight 0.05, lineWidth 0.5 and align 0x12, h is 40 and
// w 300; top is 600 - 150 = 450, left is 400 - 150 = 250, and the rectangle is 250, 450, 550, 490.
TextPlacement PlaceScreenText(const ScreenText& text, float screenWidth, float screenHeight) {
    const float x = text.x * screenWidth;
    const float y = text.y * screenHeight;
    const float h = text.lineHeight * screenWidth;
    const float w = text.lineWidth * screenHeight;
    TextPlacement placement;
    placement.format = text.wrap ? gfx::kTextWordBreak : gfx::kTextSingleLine;
    float top = screenHeight - y;
    switch (text.align >> 4) {
        case 2:
            top = screenHeight - y + h / 2;
            placement.format |= gfx::kTextVCenter;
            break;
        case 4:
            top = screenHeight - y + h;
            placement.format |= gfx::kTextBottom;
            break;
        default:
            break;
    }
    float left = x;
    // Values other than 2 and 4, including the default 0, keep the left edge at x.
    switch (text.align & 0x0F) {
        case 2:
            left = x - w / 2;
            placement.format |= gfx::kTextCenter;
            break;
        case 4:
            left = x - w;
            placement.format |= gfx::kTextRight;
            break;
        default:
            break;
    }
    // Each edge is cut to whole pixels on its own, so the width can differ from w cut alone: left
    // 10.6 and w 20.6 give edges 10 and 31, a width of 21 rather than 20.
    placement.rect = gfx::Rect{static_cast<int>(left), static_cast<int>(top),
                               static_cast<int>(left + w), static_cast<int>(top + h)};
    return placement;
}

// Reads fullScreen and uncapped as they stand, so callers must set the mode first, as
// InitializeDevice and ToggleFullScreen do.
gfx::PresentParameters GraphicsManager::Presentation(unsigned width, unsigned height,
                                                     unsigned rate) const {
    gfx::PresentParameters params;
    params.backBufferWidth = width;
    params.backBufferHeight = height;
    params.windowed = !fullScreen;
    params.autoDepthStencil = true;
    params.fullScreenRefreshRate = fullScreen ? rate : 0;
    params.interval = uncapped ? gfx::PresentInterval::Immediate : gfx::PresentInterval::Default;
    return params;
}

void GraphicsManager::ShowMessage(const std::wstring& title, const std::wstring& text) const {
    // Start-up can run without a window; the message then goes to stderr instead.
    if (window != nullptr) {
        window->ShowMessageBox(title, text);
    } else {
        platform::WriteMessageBoxToStderr(title, text);
    }
}

// The steps depend on each other: Presentation needs fullScreen, the effect and quad need the
// device, and the fonts need the device as well. A failing step returns at once and leaves what
// was already made in the members, where destroy releases it.
long GraphicsManager::InitializeDevice(bool windowed, platform::Window* mainWindow) {
    // 1, 2. The graphics library, sizes and the window.
    direct3d = gfx::CreateSystem(backend);
    if (direct3d == nullptr) {
        return kFail;
    }
    screenWidth = static_cast<float>(windowedWidth);
    screenHeight = static_cast<float>(windowedHeight);
    refreshRate = kDefaultRefreshRate;
    fullScreen = !windowed;
    window = mainWindow;

    // 3. The framework's callbacks and start.
    platform::DeviceFramework& framework = platform::Framework();
    // The callbacks capture this, so they depend on the manager staying at its address for as long
    // as the framework may call them.
    framework.SetCallbackDeviceLost([this] { OnLostDevice(); });
    framework.SetCallbackDeviceReset([this] {
        OnResetDevice();
        return true;
    });
    framework.SetCallbackDeviceCreated([] { return true; });
    framework.SetCallbackDeviceDestroyed([] {});
    framework.Init();
    deviceLost = false;

    // 4, 5. The device.
    const gfx::Result created = direct3d->CreateDevice(
        window, Presentation(windowedWidth, windowedHeight, kDefaultRefreshRate), device);
    if (created != gfx::Result::Ok) {
        if (const char* name = CreationFailureName(created)) {
            ShowMessage(L"", platform::FromUtf8(name));
        }
        return kFail;
    }

    // 6. No culling, depth testing on.
    device->SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
    device->SetRenderState(gfx::RenderState::ZEnable, 1);

    // 7. The effect.
    std::wstring effectPath;
    if (framework.FindMediaFile(kEffectFile, effectPath) < 0) {
        return kFail;
    }
    std::string errors;
    const gfx::Result loaded =
        gfx::CreateEffectFromFile(*device, platform::ToUtf8(effectPath), effect, errors);
    if (loaded != gfx::Result::Ok) {
        if (const wchar_t* name = EffectFailureName(loaded)) {
            ShowMessage(L"", name);
        }
        if (!errors.empty()) {
            ShowMessage(L"Error", platform::FromUtf8(errors));
        }
        // With a null effect, the loss and reset paths skip it through their null checks.
        effect.reset();
        return kFail;
    }

    // 8. The technique, where the device runs programmable fragment shading.
    if (device->GetCaps().pixelShaderMajor >= 2) {
        // On a device below version 2 the technique is neither checked nor set, and start-up
        // carries on.
        if (effect->ValidateTechnique(kTechnique) != gfx::Result::Ok) {
            return kFail;
        }
        effect->SetTechnique(kTechnique);
    }

    // 9. The unit quad and the shared sprite.
    if (!CreateUnitQuad() || device->CreateSprite(sharedSprite) != gfx::Result::Ok) {
        return kFail;
    }

    // 10, 11. The display's fonts, large enough to read at 800 x 600: score lines (the local
    // player's larger), the clock in its tab, the numbers over agents. Width 0 keeps the face's
    // own proportions. Then the built-in camera.
    LoadFont(L"ScoreFont", L"Times New Roman", 24, 0, 2);
    // LoadFont reports a failure by raising std::runtime_error, so a missing font leaves this
    // method as an exception, not as kFail. The handles are not kept; later users get the fonts by
    // name through FindFont.
    LoadFont(L"ScoreFont2", L"Times New Roman", 26, 0, 2);
    LoadFont(L"ClockFont", L"Times New Roman", 40, 0, 2);
    LoadFont(L"MarkerFont", L"Times New Roman", 18, 0, 2);
    builtInCamera.eye = CameraPoint{0, -10, 0};
    return 0;
}

// The conditions run in order, so the write happens only on a buffer that was made. Any failure
// drops the buffer and clears the flag, so a partly filled quad is never kept and the flag agrees
// with the pointer.
bool GraphicsManager::CreateUnitQuad() {
    if (device == nullptr ||
        device->CreateVertexBuffer(sizeof kQuadVertices, quadVertexBuffer) != gfx::Result::Ok ||
        quadVertexBuffer->Write(0, kQuadVertices, sizeof kQuadVertices) != gfx::Result::Ok) {
        quadVertexBuffer.reset();
        quadVertexBufferExists = false;
        return false;
    }
    quadVertexBufferExists = true;
    return true;
}

void GraphicsManager::ReleaseUnitQuad() {
    quadVertexBuffer.reset();
    quadVertexBufferExists = false;
}

// Needs a working device, since each load raises without one. Reticle, Ball and PointParticle
// discard their handles but keep the holder counted here, so paired loads and releases elsewhere
// do not unload them.
void GraphicsManager::PreloadSharedResources() {
    LoadTexture(L"Reticle", L"Assets\\Reticle.dds");
    objectTexture = LoadTexture(L"Object", L"Assets\\CoordinateSphere.dds");
    sky.cubeMap = LoadCubeTexture(L"Space", L"Assets\\EnvCubemap.dds");
    sky.cubeMapSet = true;
    LoadMesh(L"Ball", L"Assets\\ball.x");
    sky.mesh = LoadMesh(L"Cube", L"Assets\\cube.x");
    sky.meshSet = true;
    LoadTexture(L"PointParticle", L"whiteParticle.dds");
}

void GraphicsManager::ReleasePreloadedResources() {
    if (sky.cubeMapSet) {
        ReleaseTexture(sky.cubeMap);
    }
    ReleaseTexture(objectTexture);
    // Set to none so that a second call passes ReleaseTexture an empty handle, which it ignores.
    objectTexture = TextureHandle();
}

TextureHandle GraphicsManager::LoadTexture(const std::wstring& name, const std::wstring& file) {
    std::vector<std::vector<TextureArea>> shown;
    bool created = false;
    TextureHandle handle = FindOrAdd(textures, name, file, [&] {
        created = true;
        return CreateTextureFromFile(device.get(), *prefetch, file, false, &shown);
    });
    // Only a new entry takes the areas; for a found one shown is empty, and storing it would wipe
    // what the first load measured.
    if (created) {
        handle->shownAreas = std::move(shown);
    }
    return handle;
}

void GraphicsManager::PrefetchTextures(const std::vector<std::wstring>& files) {
    std::vector<std::string> paths;
    for (const std::wstring& file : files) {
        std::wstring full;
        // Resolved the same way as in FindMedia, so that a later load's path matches the one read
        // ahead.
        if (platform::Framework().FindMediaFile(file, full) >= 0) {
            paths.push_back(platform::ToUtf8(full));
        }
    }
    prefetch->Start(paths);
}

std::vector<std::string> GraphicsManager::UnusedPrefetches() const {
    return prefetch->Untaken();
}

TextureHandle GraphicsManager::LoadCubeTexture(const std::wstring& name, const std::wstring& file) {
    return FindOrAdd(cubeTextures, name, file,
                     [&] { return CreateTextureFromFile(device.get(), *prefetch, file, true); });
}

MeshHandle GraphicsManager::LoadMesh(const std::wstring& name, const std::wstring& file) {
    MeshHandle handle =
        FindOrAdd(meshes, name, file, [&] { return CreateMeshFromFile(device.get(), file); });
    // A count of 1 here means the entry was just created: a found entry has been raised to at
    // least 2, because DropHolder erases entries that reach 0.
    if (handle->referenceCount == 1 && handle->mesh != nullptr) {
        handle->radius = MeshRadius(*handle->mesh);
    }
    return handle;
}

FontHandle GraphicsManager::LoadFont(const std::wstring& name, const std::wstring& face, int height,
                                     int width, int weight) {
    // All five values must match, so the same face at another height becomes an entry of its own,
    // even under the same name.
    for (auto it = fonts.begin(); it != fonts.end(); ++it) {
        if (it->name == name && it->faceName == face && it->height == height &&
            it->width == width && it->weight == weight) {
            ++it->referenceCount;
            return Handle(fonts, it);
        }
    }
    FontEntry entry{name, face, height, width, weight, 1, nullptr};
    entry.font = CreateFontObject(device.get(), entry);
    fonts.push_back(std::move(entry));
    return Handle(fonts, std::prev(fonts.end()));
}

// No holder is added, so a caller that releases a handle found here takes away a count that
// belongs to someone else.
TextureHandle GraphicsManager::FindTexture(const std::wstring& name) {
    for (auto it = textures.begin(); it != textures.end(); ++it) {
        if (it->name == name) {
            return Handle(textures, it);
        }
    }
    for (auto it = cubeTextures.begin(); it != cubeTextures.end(); ++it) {
        if (it->name == name) {
            return Handle(cubeTextures, it);
        }
    }
    throw std::runtime_error("Requested texture does not exist");
}

FontHandle GraphicsManager::FindFont(const std::wstring& name) {
    for (auto it = fonts.begin(); it != fonts.end(); ++it) {
        if (it->name == name) {
            return Handle(fonts, it);
        }
    }
    throw std::runtime_error("Requested font does not exist");
}

// During a loss the entry stays with its count unchanged and RecreateRegistryResources rebuilds it
// along with the rest.
void GraphicsManager::ReleaseTexture(TextureHandle handle) {
    if (deviceLost || !handle) {
        return;
    }
    DropHolder(handle);
}

void GraphicsManager::ReleaseMesh(MeshHandle handle) {
    if (deviceLost || !handle) {
        return;
    }
    DropHolder(handle);
}

// Keys need not be unique: a repeated key adds another record. List iterators survive other
// insertions and removals, which is what lets callers keep the handle.
ObjectHandle GraphicsManager::AddObject(const std::wstring& key) {
    objects.emplace_back(key, GFXObject());
    return std::prev(objects.end());
}

BillboardHandle GraphicsManager::AddBillboard(const std::wstring& key) {
    billboards.emplace_back(key, Billboard());
    return std::prev(billboards.end());
}

SpriteHandle GraphicsManager::AddSprite(const std::wstring& key) {
    sprites.emplace_back(key, ScreenSprite());
    return std::prev(sprites.end());
}

TextHandle GraphicsManager::AddText(const std::wstring& key) {
    texts.emplace_back(key, ScreenText());
    return std::prev(texts.end());
}

// Only device resources go; names, files, counts, shown areas and mesh radii stay. Until the
// restore, a handle leads to an entry whose resource pointer is null.
void GraphicsManager::ReleaseRegistryResources() {
    for (auto& entry : textures) {
        entry.texture.reset();
        // The slices hold vertex buffers made for this texture, so they go with it.
        entry.slices.clear();
    }
    for (auto& entry : cubeTextures) {
        entry.texture.reset();
    }
    for (auto& entry : meshes) {
        entry.mesh.reset();
    }
    for (auto& entry : fonts) {
        entry.font.reset();
    }
}

void GraphicsManager::RecreateRegistryResources() {
    for (auto& entry : textures) {
        // No shown areas are asked for, as the entry still has those of its first load.
        entry.texture = CreateTextureFromFile(device.get(), *prefetch, entry.file, false);
    }
    for (auto& entry : cubeTextures) {
        entry.texture = CreateTextureFromFile(device.get(), *prefetch, entry.file, true);
    }
    for (auto& entry : meshes) {
        entry.mesh = CreateMeshFromFile(device.get(), entry.file);
        entry.radius = MeshRadius(*entry.mesh);
    }
    for (auto& entry : fonts) {
        entry.font = CreateFontObject(device.get(), entry);
    }
}

void GraphicsManager::RestoreAfterReset() {
    if (sharedSprite != nullptr) {
        sharedSprite->OnResetDevice();
    }
    if (effect != nullptr) {
        effect->OnResetDevice();
    }
    CreateUnitQuad();
    RecreateRegistryResources();
    // Reached only when every resource was rebuilt; if a load raises, the flag keeps the value it
    // had.
    deviceLost = false;
}

void GraphicsManager::OnLostDevice() {
    ReleaseRegistryResources();
    if (effect != nullptr) {
        effect->OnLostDevice();
    }
    if (sharedSprite != nullptr) {
        sharedSprite->OnLostDevice();
    }
    deviceLost = true;
}

void GraphicsManager::OnResetDevice() {
    // OnLostDevice leaves the quad in place, so it is released here before the device is reset.
    if (quadVertexBufferExists) {
        ReleaseUnitQuad();
    }
    if (device == nullptr) {
        return;
    }
    // Uses the stored size and rate, so a reset after a failed ChangeResolution tries the newly
    // requested mode, not the earlier one.
    const unsigned width = static_cast<unsigned>(screenWidth);
    const unsigned height = static_cast<unsigned>(screenHeight);
    if (device->Reset(Presentation(width, height, refreshRate)) != gfx::Result::Ok) {
        return;
    }
    RestoreAfterReset();
}

void GraphicsManager::ChangeResolution(unsigned width, unsigned height, unsigned rate) {
    if (device == nullptr) {
        return;
    }
    const gfx::PresentParameters params = Presentation(width, height, rate);
    // The window is moved to the screen's corner and resized only in windowed mode.
    if (!fullScreen) {
        device->MoveWindow(0, 0, static_cast<int>(width), static_cast<int>(height));
    }
    screenWidth = static_cast<float>(width);
    screenHeight = static_cast<float>(height);
    refreshRate = rate;
    // After a loss OnLostDevice has already emptied the registries.
    if (!deviceLost) {
        ReleaseRegistryResources();
    }
    ReleaseUnitQuad();
    if (effect != nullptr) {
        effect->OnLostDevice();
    }
    if (sharedSprite != nullptr) {
        sharedSprite->OnLostDevice();
    }
    // A failed reset is tried once more with the same parameters. Only two failures in a row mark
    // the device lost, with the resources still released.
    if (device->Reset(params) != gfx::Result::Ok && device->Reset(params) != gfx::Result::Ok) {
        deviceLost = true;
        return;
    }
    // Every resource is back on a reset device: a loss that was pending when the call began is
    // over, and leaving the flag set would turn every later release into a no-op.
    RestoreAfterReset();
}

std::vector<DisplayMode> GraphicsManager::ListDisplayModes() {
    std::vector<DisplayMode> modes;
    if (direct3d == nullptr) {
        return modes;
    }
    // Modes that cannot be read are left out, so an index in the result may differ from the
    // adapter's own. Without a graphics library the list is empty, which ToggleFullScreen answers
    // with an exception.
    const uint32_t count = direct3d->GetAdapterModeCount();
    for (uint32_t i = 0; i < count; ++i) {
        gfx::DisplayMode mode;
        if (direct3d->EnumAdapterModes(i, mode) == gfx::Result::Ok) {
            modes.push_back(DisplayMode{mode.width, mode.height, mode.refreshRate});
        }
    }
    return modes;
}

void GraphicsManager::ToggleFullScreen() {
    // Flipped first because ChangeResolution and Presentation both read the new mode.
    fullScreen = !fullScreen;
    if (!fullScreen) {
        ChangeResolution(windowedWidth, windowedHeight, 0);
        return;
    }
    const std::vector<DisplayMode> modes = ListDisplayModes();
    if (modes.empty()) {
        throw GameException{"Apparently there are no valid resolutions", "ToggleFullScreen"};
    }
    // The last landscape mode; the search ends at the first mode, which is taken as it is.
    size_t chosen = 0;
    // With 800 x 600, 1920 x 1080 and 1080 x 1920 listed, the search skips index 2 and takes index
    // 1. The check for an empty list above keeps size() - 1 from wrapping around.
    for (size_t i = modes.size() - 1; i > 0; --i) {
        if (modes[i].width > modes[i].height) {
            chosen = i;
            break;
        }
    }
    ChangeResolution(modes[chosen].width, modes[chosen].height, modes[chosen].refreshRate);
}

void GraphicsManager::destroy() {
    // The pointer is null in a manager that has been moved from. The reading ahead is stopped
    // before anything else is torn down.
    if (prefetch != nullptr) {
        prefetch->Stop();
    }
    objects.clear();
    billboards.clear();
    texts.clear();
    sprites.clear();
    // Registry resources, like the sprite, quad and effect below, were made by the device and so
    // are released before it; the device in turn goes before the library object that created it.
    textures.clear();
    meshes.clear();
    cubeTextures.clear();
    fonts.clear();
    // The lists are empty now, so the kept handles would point at erased entries; they are set
    // back to none.
    sky.cubeMap = TextureHandle();
    sky.cubeMapSet = false;
    sky.mesh = MeshHandle();
    sky.meshSet = false;
    objectTexture = TextureHandle();
    sharedSprite.reset();
    ReleaseUnitQuad();
    effect.reset();
    device.reset();
    direct3d.reset();
    activeCamera = nullptr;
    // The queue holds iterators into the object and billboard lists cleared above.
    queue = RenderQueue();
}

void GraphicsManager::RemoveBillboardRecord(const Billboard* record) {
    for (auto entry = billboards.begin(); entry != billboards.end(); ++entry) {
        // The pointer is compared but never read through, so a record already removed simply
        // matches nothing.
        if (&entry->second == record) {
            billboards.erase(entry);
            return;
        }
    }
}

// Cube textures are not searched, so FindTexture can succeed for a name this reports as absent.
bool GraphicsManager::HasTexture(const std::wstring& name) const {
    return std::any_of(textures.begin(), textures.end(),
                       [&name](const TextureEntry& entry) { return entry.name == name; });
}

// Only stores the size; the window and back buffer change at the next windowed ChangeResolution
// made by ToggleFullScreen, or at InitializeDevice.
bool GraphicsManager::SetWindowedSize(unsigned width, unsigned height) {
    const bool changed = width != windowedWidth || height != windowedHeight;
    windowedWidth = width;
    windowedHeight = height;
    return changed;
}

// Read once, when InitializeDevice creates the graphics library; a later call does not change a
// running device.
void UseNullGraphicsBackend(bool useNull) {
    graphicsManager.UseBackend(useNull ? gfx::Backend::Null : gfx::Backend::OpenGL);
}

// Read each time Presentation is built, so a change on a running device shows at its next reset.
void SetUncappedPresent(bool uncapped) {
    graphicsManager.SetUncapped(uncapped);
}
