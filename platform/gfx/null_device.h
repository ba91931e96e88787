#pragma once
// Test backend of the graphics device: no GPU. Resources are checked like the real ones and
// counted; device and effect calls are written to a log that tests read. The log keeps the
// calls since the frame before the last Present (so a headless run does not grow without
// bound), or every call when recordAllCalls is set. Tests steer it through NullBackend():
// display modes, capabilities, creation and reset failures, and loss.
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Device.h"
#include "platform/gfx/DeviceStates.h"

namespace platform::gfx {

class NullDevice;

struct NullBackendControl {
    std::vector<DisplayMode> modes{{640, 480, 60}, {800, 600, 60}, {1024, 768, 60}};
    Caps caps{3, 0};
    Result createDeviceResult = Result::Ok;  // what the next CreateDevice returns
    int failingResets = 0;                   // so many Reset calls fail before one succeeds
    NullDevice* device = nullptr;            // the device created last, while it lives
    bool recordAllCalls = false;             // keep the whole log instead of the last frame's
    bool logCalls = true;                    // false: no log at all (a game run reads none)
    bool failBeginScene = false;             // BeginScene fails (and logs) while set
};

// The one control block; Reset returns it to its start values.
NullBackendControl& NullBackend();
void ResetNullBackend();

class NullDevice final : public Device {
  public:
    explicit NullDevice(const PresentParameters& params);
    ~NullDevice() override;

    // Test hooks: the device as a lost full-screen device sees it.
    void SimulateLoss() override { status_ = Result::DeviceLost; }
    void MakeResettable() { status_ = Result::DeviceNotReset; }
    const std::vector<std::string>& Calls() const { return calls_; }
    void ClearCalls() {
        calls_.clear();
        frameStart_ = 0;
    }
    // Number of logged calls that start with the prefix.
    size_t CountCalls(const std::string& prefix) const;
    // Resources created by this device and not yet destroyed.
    int LiveResources() const { return *live_; }
    int WindowX() const { return windowX_; }
    int WindowY() const { return windowY_; }
    int WindowWidth() const { return windowWidth_; }
    int WindowHeight() const { return windowHeight_; }
    void Log(std::string call) {
        if (NullBackend().logCalls) {
            calls_.push_back(std::move(call));
        }
    }

    Result TestCooperativeLevel() override;
    Result Reset(const PresentParameters& params) override;
    const PresentParameters& Parameters() const override { return params_; }
    Caps GetCaps() const override { return NullBackend().caps; }
    void MoveWindow(int x, int y, int width, int height) override;
    Result BeginScene() override;
    Result EndScene() override;
    Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override;
    Result Present() override;
    Result SetRenderState(RenderState state, uint32_t value) override;
    uint32_t GetRenderState(RenderState state) const override {
        return states_.GetRenderState(state);
    }
    Result SetTransform(TransformType type, const Matrix& matrix) override;
    const Matrix& GetTransform(TransformType type) const override {
        return states_.GetTransform(type);
    }
    Result SetTextureStageState(int stage, TextureStageState state, uint32_t value) override;
    uint32_t GetTextureStageState(int stage, TextureStageState state) const override {
        return states_.GetTextureStageState(stage, state);
    }
    Result SetSamplerState(int sampler, SamplerState state, uint32_t value) override;
    Result SetTexture(int stage, const Texture* texture) override;
    Result SetMaterial(const Material& material) override;
    Result SetLight(int index, const Light& light) override;
    Result LightEnable(int index, bool enable) override;
    Result SetFVF(uint32_t fvf) override;
    Result SetStreamSource(int stream, const VertexBuffer* buffer, uint32_t offset,
                           uint32_t stride) override;
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex,
                         uint32_t primitiveCount) override;
    Result CreateTexture(const TextureData& data, std::unique_ptr<Texture>& out) override;
    Result CreateMesh(const MeshData& data, std::unique_ptr<Mesh>& out) override;
    Result CreateFont(const FontDesc& desc, std::unique_ptr<Font>& out) override;
    Result CreateEffect(const EffectFile& file, std::unique_ptr<Effect>& out,
                        std::string& errors) override;
    Result CreateVertexBuffer(uint32_t size, std::unique_ptr<VertexBuffer>& out) override;
    Result CreateSprite(std::unique_ptr<Sprite>& out) override;
    Result ReadBackBuffer(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) override;

    // Shared with the resources so they can log and count after the device is gone.
    struct Shared {
        NullDevice* device = nullptr;
    };

  private:
    PresentParameters params_;
    Result status_ = Result::Ok;
    bool inScene_ = false;
    DeviceStates states_;
    uint32_t clearColor_ = 0;
    int windowX_ = 0, windowY_ = 0, windowWidth_ = 0, windowHeight_ = 0;
    std::vector<std::string> calls_;
    size_t frameStart_ = 0;  // first call after the last Present
    std::shared_ptr<int> live_ = std::make_shared<int>(0);
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace platform::gfx
