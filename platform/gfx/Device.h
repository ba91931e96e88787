#pragma once
// The graphics device: what the graphics manager and the renderer draw with.
//
// A System stands for the graphics library itself: it lists display modes and creates the one
// Device in the main window. The device renders into an off-screen back buffer of the size its
// presentation parameters give; Present scales that buffer into the window. Resources (textures,
// meshes, fonts, effects, vertex buffers, the sprite) are created by the device and owned by the
// caller; destroying one after its device is gone is safe and does nothing on the GPU.
//
// Real backend: OpenGL 3.3 core in the SDL window (gl_device). Test backend: a null device that
// checks its input like the real one and records every call (null_device).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/EffectFile.h"
#include "platform/gfx/Matrix.h"
#include "platform/gfx/MeshData.h"
#include "platform/gfx/TextureData.h"

namespace platform {
class Window;
}

namespace platform::gfx {

enum class Result {
    Ok,
    Fail,
    DeviceLost,      // lost; cannot be reset yet
    DeviceNotReset,  // lost; can be reset now
    OutOfVideoMemory,
    OutOfMemory,
    DriverInternalError,
    InvalidCall,
    InvalidData,
    NotAvailable,
};
const char* ResultName(Result r);

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    bool operator==(const DisplayMode&) const = default;
};

enum class PresentInterval { Default, Immediate };

struct PresentParameters {
    uint32_t backBufferWidth = 800;
    uint32_t backBufferHeight = 600;
    bool windowed = true;
    bool autoDepthStencil = true;        // a 16-bit depth buffer comes with the back buffer
    uint32_t fullScreenRefreshRate = 0;  // 0 when windowed
    // Default waits for the display refresh (60 Hz pacing where the platform cannot sync).
    PresentInterval interval = PresentInterval::Default;
    bool operator==(const PresentParameters&) const = default;
};

struct Caps {
    uint32_t pixelShaderMajor = 0;
    uint32_t pixelShaderMinor = 0;
};

enum class RenderState {
    CullMode,
    ZEnable,
    ZWriteEnable,
    AlphaBlendEnable,
    SrcBlend,
    DestBlend,
    Lighting,
    Ambient,
    Count
};
constexpr uint32_t kCullNone = 1;
constexpr uint32_t kCullClockwise = 2;  // culls faces that appear clockwise on screen
constexpr uint32_t kCullCounterClockwise = 3;
constexpr uint32_t kBlendZero = 1;
constexpr uint32_t kBlendOne = 2;
constexpr uint32_t kBlendSrcAlpha = 5;
constexpr uint32_t kBlendInvSrcAlpha = 6;

enum class TransformType {
    World,
    View,
    Projection,
    Texture0,
    Texture1,
    Texture2,
    Texture3,
    Texture4,
    Texture5,
    Texture6,
    Texture7,
    Count
};

enum class TextureStageState { TexCoordIndex, TextureTransformFlags, Count };
constexpr uint32_t kTextureTransformDisable = 0;  // flags: 0, or the number of coordinates
constexpr int kTextureStages = 8;

enum class SamplerState { MagFilter, MinFilter, MipFilter, Count };
constexpr uint32_t kFilterNone = 0;
constexpr uint32_t kFilterPoint = 1;
constexpr uint32_t kFilterLinear = 2;
constexpr uint32_t kFilterAnisotropic = 3;

// Vertex layout bits: position (3 floats), normal (3 floats), one texture coordinate (2 floats),
// in that order inside a vertex.
constexpr uint32_t kFvfXyz = 0x002;
constexpr uint32_t kFvfNormal = 0x010;
constexpr uint32_t kFvfTex1 = 0x100;

enum class PrimitiveType { TriangleList, TriangleStrip, TriangleFan };

constexpr uint32_t kClearTarget = 0x1;
constexpr uint32_t kClearZBuffer = 0x2;
constexpr uint32_t kClearStencil = 0x4;

struct ColorValue {
    float r = 0, g = 0, b = 0, a = 0;
};
struct Material {
    ColorValue diffuse, ambient, specular, emissive;
    float power = 0;
};
enum class LightType { Point = 1, Spot = 2, Directional = 3 };
struct Light {
    LightType type = LightType::Directional;
    ColorValue diffuse, specular, ambient;
    Vec3 position, direction;
    float range = 0;
};

// Text placement flags, combined with |.
constexpr uint32_t kTextTop = 0x00;
constexpr uint32_t kTextLeft = 0x00;
constexpr uint32_t kTextCenter = 0x01;
constexpr uint32_t kTextRight = 0x02;
constexpr uint32_t kTextVCenter = 0x04;
constexpr uint32_t kTextBottom = 0x08;
constexpr uint32_t kTextWordBreak = 0x10;
constexpr uint32_t kTextSingleLine = 0x20;
constexpr uint32_t kTextNoClip = 0x100;

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};

struct FontDesc {
    int height = 0;    // character cell height in pixels
    int width = 0;     // average character width in pixels; 0 keeps the face's own
    int weight = 400;  // 400 normal, 700 bold
    uint32_t mipLevels = 1;
    bool italic = false;
    std::wstring faceName;
};

class Texture {
  public:
    virtual ~Texture() = default;
    virtual uint32_t Width() const = 0;
    virtual uint32_t Height() const = 0;
    virtual uint32_t Levels() const = 0;
    virtual bool IsCube() const = 0;
};

// A mesh on the device, drawn subset by subset, with its CPU copy kept.
class Mesh {
  public:
    virtual ~Mesh() = default;
    virtual const MeshData& Data() const = 0;
    // Number of subsets: one per material, at least one.
    virtual uint32_t SubsetCount() const = 0;
    // Draws the faces of one subset with the device's current state; a subset without faces
    // draws nothing and succeeds.
    virtual Result DrawSubset(uint32_t subset) = 0;
};

class Font {
  public:
    virtual ~Font() = default;
    virtual const FontDesc& Desc() const = 0;
    // Draws the text into the rectangle (pixels of the back buffer, y down) with the placement
    // flags; color is 0xAARRGGBB. Returns the height of the drawn text in pixels, 0 when nothing
    // was drawn.
    virtual int DrawText(const std::wstring& text, const Rect& rect, uint32_t format,
                         uint32_t color) = 0;
};

// The shared sprite batcher: only told when the device is lost and reset.
class Sprite {
  public:
    virtual ~Sprite() = default;
    virtual void OnLostDevice() = 0;
    virtual void OnResetDevice() = 0;
};

class VertexBuffer {
  public:
    virtual ~VertexBuffer() = default;
    virtual uint32_t Size() const = 0;
    // Copies bytes into the buffer at the offset; InvalidCall when they would not fit.
    virtual Result Write(uint32_t offset, const void* bytes, uint32_t size) = 0;
};

// Techniques of numbered passes with named parameters. Parameters keep their values across
// passes and frames; BeginPass and CommitChanges hand them to the pass's shaders.
class Effect {
  public:
    virtual ~Effect() = default;
    virtual bool HasTechnique(const std::string& name) const = 0;
    // Ok when the technique exists and every pass of it can run on this device.
    virtual Result ValidateTechnique(const std::string& name) const = 0;
    virtual Result SetTechnique(const std::string& name) = 0;
    virtual const std::string& CurrentTechnique() const = 0;

    virtual Result SetMatrix(const std::string& name, const Matrix& value) = 0;
    // The current value; InvalidCall when the parameter was never set.
    virtual Result GetMatrix(const std::string& name, Matrix& value) const = 0;
    virtual Result SetVector(const std::string& name, const std::array<float, 4>& value) = 0;
    virtual Result SetFloatArray(const std::string& name, const float* values, uint32_t count) = 0;
    virtual Result SetFloat(const std::string& name, float value) = 0;
    // 2D or cube texture; null unbinds. The effect does not own it and forgets it when the
    // texture is destroyed.
    virtual Result SetTexture(const std::string& name, const Texture* texture) = 0;

    // Begin returns the pass count of the current technique.
    virtual Result Begin(uint32_t& passes, uint32_t flags) = 0;
    virtual Result BeginPass(uint32_t pass) = 0;
    virtual Result CommitChanges() = 0;
    virtual Result EndPass() = 0;
    virtual Result End() = 0;

    virtual void OnLostDevice() = 0;
    virtual void OnResetDevice() = 0;
};

class Device {
  public:
    virtual ~Device() = default;

    // Ok while ready; DeviceLost while lost; DeviceNotReset once it can be reset.
    virtual Result TestCooperativeLevel() = 0;
    // Rebuilds the back buffer and display for new parameters; the device is ready after Ok and
    // lost after a failure, until a later reset succeeds.
    virtual Result Reset(const PresentParameters& params) = 0;
    virtual const PresentParameters& Parameters() const = 0;
    virtual Caps GetCaps() const = 0;
    // Places and sizes the (windowed) main window, in pixels.
    virtual void MoveWindow(int x, int y, int width, int height) = 0;

    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    // Clears the back buffer: color 0xAARRGGBB, depth in [0, 1].
    virtual Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) = 0;
    // Shows the back buffer; DeviceLost when the device has been lost.
    virtual Result Present() = 0;
    // Waits until every drawing call made so far has finished (for timing only).
    virtual void Finish() {}

    virtual Result SetRenderState(RenderState state, uint32_t value) = 0;
    virtual uint32_t GetRenderState(RenderState state) const = 0;
    virtual Result SetTransform(TransformType type, const Matrix& matrix) = 0;
    virtual const Matrix& GetTransform(TransformType type) const = 0;
    virtual Result SetTextureStageState(int stage, TextureStageState state, uint32_t value) = 0;
    virtual uint32_t GetTextureStageState(int stage, TextureStageState state) const = 0;
    virtual Result SetSamplerState(int sampler, SamplerState state, uint32_t value) = 0;
    virtual Result SetTexture(int stage, const Texture* texture) = 0;
    virtual Result SetMaterial(const Material& material) = 0;
    virtual Result SetLight(int index, const Light& light) = 0;
    virtual Result LightEnable(int index, bool enable) = 0;

    virtual Result SetFVF(uint32_t fvf) = 0;
    virtual Result SetStreamSource(int stream, const VertexBuffer* buffer, uint32_t offset,
                                   uint32_t stride) = 0;
    virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex,
                                 uint32_t primitiveCount) = 0;

    // Each Create checks its input: InvalidData for data that does not describe the resource.
    virtual Result CreateTexture(const TextureData& data, std::unique_ptr<Texture>& out) = 0;
    virtual Result CreateMesh(const MeshData& data, std::unique_ptr<Mesh>& out) = 0;
    virtual Result CreateFont(const FontDesc& desc, std::unique_ptr<Font>& out) = 0;
    // Builds an effect from a parsed file; errors receives the compiler's text on failure.
    virtual Result CreateEffect(const EffectFile& file, std::unique_ptr<Effect>& out,
                                std::string& errors) = 0;
    virtual Result CreateVertexBuffer(uint32_t size, std::unique_ptr<VertexBuffer>& out) = 0;
    virtual Result CreateSprite(std::unique_ptr<Sprite>& out) = 0;

    // Test hook: the device behaves as lost from now on, until it can be and is reset.
    virtual void SimulateLoss() = 0;

    // The back buffer as RGBA bytes, top row first.
    virtual Result ReadBackBuffer(std::vector<uint8_t>& rgba, uint32_t& width,
                                  uint32_t& height) = 0;
};

class System {
  public:
    virtual ~System() = default;
    // Display modes of adapter 0 in 32-bit colour.
    virtual uint32_t GetAdapterModeCount() = 0;
    virtual Result EnumAdapterModes(uint32_t index, DisplayMode& mode) = 0;
    // Creates the device in the window (focus and device window alike).
    virtual Result CreateDevice(Window* window, const PresentParameters& params,
                                std::unique_ptr<Device>& out) = 0;
};

enum class Backend { OpenGL, Null };

// The graphics library of the chosen backend; null when it cannot start.
std::unique_ptr<System> CreateSystem(Backend backend);

// Reads an effect file from disk and builds it; the file's own errors (missing, unreadable,
// malformed) come back as InvalidData with their text, as compile errors do.
Result CreateEffectFromFile(Device& device, const std::string& path, std::unique_ptr<Effect>& out,
                            std::string& errors);

}  // namespace platform::gfx
