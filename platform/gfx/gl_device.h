#pragma once
// Real backend of the graphics device: OpenGL 3.3 core through libepoxy in the SDL window.
// The device draws into a framebuffer object of the back-buffer size; Present scales it into
// the window. Resources keep the context alive-flag and skip GPU calls once it is gone.
#include <epoxy/gl.h>

#include <SDL.h>

#include <chrono>
#include <memory>

#include "platform/gfx/Device.h"
#include "platform/gfx/DeviceStates.h"

namespace platform::gfx {

class GlDevice;

// What every GL resource shares with its device.
struct GlContext {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GlDevice* device = nullptr;  // null once the device is destroyed
    // Makes the context current; false when it is gone.
    bool Use() const;
};

// Whether the GL renderer string names a software rasteriser (Mesa's llvmpipe and the like).
bool IsSoftwareRenderer(const std::string& renderer);

// Compiles and links a program from two full sources; 0 with the compiler's text on failure.
GLuint BuildProgram(const std::string& vertex, const std::string& fragment, std::string& log);

// The preamble of every shader: version, the depth-range helper, and the attribute names of a
// vertex shader or the TAMO_FRAGMENT definition of a fragment shader.
std::string ShaderPreamble(bool vertexStage);

// A 2D or cube texture; the token lets holders of a raw pointer see that it is gone.
class GlTexture final : public Texture {
  public:
    GlTexture(std::shared_ptr<GlContext> context, GLenum target, GLuint name, uint32_t width,
              uint32_t height, uint32_t levels);
    ~GlTexture() override;
    GlTexture(const GlTexture&) = delete;
    GlTexture& operator=(const GlTexture&) = delete;
    uint32_t Width() const override { return width_; }
    uint32_t Height() const override { return height_; }
    uint32_t Levels() const override { return levels_; }
    bool IsCube() const override { return target_ == GL_TEXTURE_CUBE_MAP; }
    GLenum Target() const { return target_; }
    GLuint Name() const { return name_; }
    std::weak_ptr<int> Token() const { return token_; }

  private:
    std::shared_ptr<GlContext> context_;
    GLenum target_;
    GLuint name_;
    uint32_t width_, height_, levels_;
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

// Creates the GL effect and font (gl_effect.cpp, gl_font.cpp).
Result CreateGlEffect(GlDevice& device, const EffectFile& file, std::unique_ptr<Effect>& out,
                      std::string& errors);
Result CreateGlFont(GlDevice& device, const FontDesc& desc, std::unique_ptr<Font>& out);

class GlDevice final : public Device {
  public:
    GlDevice(std::shared_ptr<GlContext> context, const PresentParameters& params);
    ~GlDevice() override;
    // Builds the back buffer and shared GL objects; false when the context cannot.
    Result Start();

    // For the resources: the program the current effect pass uses (0: none), the state a
    // draw needs, the text program.
    void UseEffectProgram(GLuint program) { effectProgram_ = program; }
    // Applies render states, textures and samplers, binds the back buffer and picks the
    // program; fvf tells the fixed-function stand-in which inputs exist.
    void PrepareDraw(uint32_t fvf);
    void BindEffectSampler(int index, GLenum target, GLuint texture);
    GLuint TextProgram() const { return textProgram_; }
    // Uniform locations of the text program: screen size, colour, atlas.
    GLint TextScreenSize() const { return textScreenSize_; }
    GLint TextColor() const { return textColor_; }
    GLint TextAtlas() const { return textAtlas_; }
    GLuint TextVertexArray() const { return textVao_; }
    GLuint TextBuffer() const { return textVbo_; }
    void BindBackBuffer();
    const std::shared_ptr<GlContext>& Context() const { return context_; }

    Result TestCooperativeLevel() override;
    Result Reset(const PresentParameters& params) override;
    const PresentParameters& Parameters() const override { return params_; }
    Caps GetCaps() const override { return Caps{3, 0}; }
    void MoveWindow(int x, int y, int width, int height) override;
    Result BeginScene() override;
    Result EndScene() override;
    Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override;
    Result Present() override;
    void Finish() override;
    // Render states, transforms and stage states take effect at the next draw.
    Result SetRenderState(RenderState state, uint32_t value) override {
        return states_.SetRenderState(state, value);
    }
    uint32_t GetRenderState(RenderState state) const override {
        return states_.GetRenderState(state);
    }
    Result SetTransform(TransformType type, const Matrix& matrix) override {
        return states_.SetTransform(type, matrix);
    }
    const Matrix& GetTransform(TransformType type) const override {
        return states_.GetTransform(type);
    }
    Result SetTextureStageState(int stage, TextureStageState state, uint32_t value) override {
        return states_.SetTextureStageState(stage, state, value);
    }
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

    // Test hook: behave as a device that has been lost, until it is reset.
    void SimulateLoss() override { lost_ = true; }

  private:
    struct BoundTexture {
        GLenum target = GL_TEXTURE_2D;
        GLuint name = 0;
        std::weak_ptr<int> token;
    };
    struct Stream {
        GLuint buffer = 0;
        uint32_t size = 0;
        uint32_t offset = 0;
        uint32_t stride = 0;
        std::weak_ptr<int> token;
    };

    bool BuildBackBuffer();
    void ApplyDisplayMode();
    void UpdateSampler(int sampler);
    void Pace();

    std::shared_ptr<GlContext> context_;
    PresentParameters params_;
    bool lost_ = false;
    bool inScene_ = false;
    // Whether the window covers the display, and where MoveWindow last asked it to be in a
    // window (applied when full screen ends).
    bool coversDisplay_ = false;
    int windowX_ = SDL_WINDOWPOS_CENTERED;
    int windowY_ = SDL_WINDOWPOS_CENTERED;
    bool clipControl_ = false;
    float maxAnisotropy_ = 1;
    GLuint fbo_ = 0, colorTexture_ = 0, depthBuffer_ = 0;
    GLuint drawVao_ = 0;
    GLuint fixedProgram_ = 0;
    GLint fixedMvp_ = -1, fixedTexture_ = -1, fixedHasTexture_ = -1, fixedColor_ = -1;
    GLuint textProgram_ = 0, textVao_ = 0, textVbo_ = 0;
    GLint textScreenSize_ = -1, textColor_ = -1, textAtlas_ = -1;
    GLuint effectProgram_ = 0;
    GLuint samplers_[kTextureStages] = {};
    DeviceStates states_;
    BoundTexture stageTextures_[kTextureStages];
    Material material_;
    uint32_t fvf_ = 0;
    Stream stream_;
    std::chrono::steady_clock::time_point nextFrame_{};
};

}  // namespace platform::gfx
