/*
 * Draws with OpenGL 3.3 into an offscreen framebuffer of the back buffer's size, which Present
 * scales into the window. GlSystem makes the context and a GlDevice, whose Start must succeed
 * before the device is used. Textures, streams and render states are only recorded when set;
 * PrepareDraw turns the record into GL state just before DrawPrimitive or GlMesh::DrawSubset
 * draws. Meshes, buffers and textures share the GlContext with the device, and when the device
 * goes it clears the pointers there, so resources that outlive it skip their GL calls. Losing the
 * focus in full screen marks the device lost until a Reset succeeds.
 */
#include "platform/gfx/gl_device.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/gfx/Letterbox.h"
#include "platform/gfx/NativeWindow.h"
#include "platform/gfx/ResourceChecks.h"

namespace platform::gfx {

namespace {

// Where no display refresh is known, Present paces to this rate.
constexpr int kDefaultRefreshRate = 60;

// The anisotropy a software rasteriser is allowed: none.
constexpr float kSoftwareMaxAnisotropy = 1.0f;

// With a buffer bound, GL reads the pointer arguments of glVertexAttribPointer and glDrawElements
// as byte offsets into it; this keeps the cast in one place.
const void* Offset(size_t bytes) {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(bytes));
}

// Translates the number kept in the render state. An unknown number falls back to GL_ONE, which
// leaves that side of the blend unscaled instead of failing the draw.
GLenum BlendFactor(uint32_t value) {
    switch (value) {
        case kBlendZero:
            return GL_ZERO;
        case kBlendOne:
            return GL_ONE;
        case 3:
            return GL_SRC_COLOR;
        case 4:
            return GL_ONE_MINUS_SRC_COLOR;
        case kBlendSrcAlpha:
            return GL_SRC_ALPHA;
        case kBlendInvSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case 7:
            return GL_DST_ALPHA;
        case 8:
            return GL_ONE_MINUS_DST_ALPHA;
        case 9:
            return GL_DST_COLOR;
        case 10:
            return GL_ONE_MINUS_DST_COLOR;
        default:
            return GL_ONE;
    }
}

// The fixed-function stand-in: transforms by world, view and projection, textured by stage 0.
const char* kFixedVertex = R"(
uniform mat4 mvp;
out vec2 vTexCoord;
void main() {
    gl_Position = tamoClip(mvp * vec4(inPosition, 1.0));
    vTexCoord = inTexCoord;
}
)";
// The texel is multiplied in only when hasTexture is set, because sampling with no texture bound
// gives black and would blot out the material colour. Neither this text nor the vertex one has a
// #version line: Start puts ShaderPreamble in front, which also brings the inputs and tamoClip.
const char* kFixedFragment = R"(
in vec2 vTexCoord;
uniform sampler2D stage0;
uniform int hasTexture;
uniform vec4 materialColor;
out vec4 fragColor;
void main() {
    vec4 c = materialColor;
    if (hasTexture != 0) {
        c *= texture(stage0, vTexCoord);
    }
    fragColor = c;
}
)";

// Text: pixel positions of the back buffer, y down, a coverage atlas and one colour.
const char* kTextVertex = R"(
layout(location = 0) in vec2 inPixel;
layout(location = 1) in vec2 inUv;
uniform vec2 screenSize;
out vec2 vUv;
void main() {
    vUv = inUv;
    gl_Position = vec4(inPixel.x / screenSize.x * 2.0 - 1.0,
                       1.0 - inPixel.y / screenSize.y * 2.0, 0.0, 1.0);
}
)";
// The red channel of the atlas is the glyph's coverage. It scales the alpha and leaves the colour
// alone, so soft edges appear only with blending on.
const char* kTextFragment = R"(
in vec2 vUv;
uniform sampler2D atlas;
uniform vec4 textColor;
out vec4 fragColor;
void main() {
    fragColor = vec4(textColor.rgb, textColor.a * texture(atlas, vUv).r);
}
)";

// Returns 0 on failure, with the driver's message appended to `log` and the shader object deleted.
// On success the caller owns the shader.
GLuint CompileShader(GLenum type, const std::string& source, std::string& log) {
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // At least one character, so that there is a buffer even when the driver reports length 0.
        // The reported length includes the terminator, and appending through c_str() drops it
        // again.
        std::string info(static_cast<size_t>(std::max(length, 1)), '\0');
        glGetShaderInfoLog(shader, length, nullptr, info.data());
        log += info.c_str();
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// A mesh that is uploaded once and drawn by subset. The vertex array remembers the attribute
// layout and the index buffer, so a draw binds just that. The source data is copied for Data(),
// and copying the mesh is forbidden because two objects would delete the same GL names.
class GlMesh final : public Mesh {
  public:
    // Needs a current context, which CreateMesh sees to. Normals and texture coordinates are
    // indexed by position and faceSubsets by face, without bounds checks, so the data must have
    // passed CheckMeshData. Missing normals or coordinates become zeros, which lets one layout of
    // 8 floats serve them all.
    GlMesh(std::shared_ptr<GlContext> context, const MeshData& data)
        : context_(std::move(context)), data_(data), subsets_(MeshSubsetCount(data)) {
        // Interleaved position, normal, texture coordinate; faces grouped by subset.
        std::vector<float> vertices;
        vertices.reserve(data.positions.size() * 8);
        for (size_t i = 0; i < data.positions.size(); ++i) {
            const auto& p = data.positions[i];
            const auto n = data.normals.empty() ? std::array<float, 3>{0, 0, 0} : data.normals[i];
            const auto t = data.texCoords.empty() ? std::array<float, 2>{0, 0} : data.texCoords[i];
            vertices.insert(vertices.end(), {p[0], p[1], p[2], n[0], n[1], n[2], t[0], t[1]});
        }
        std::vector<uint32_t> indices;
        indices.reserve(data.faces.size() * 3);
        ranges_.resize(subsets_);
        // One pass over the faces for each subset makes the subset a contiguous run and keeps its
        // faces in their order. With two subsets and face subsets 1, 0, 1 the faces are stored in
        // the order 1, 0, 2, and ranges_ holds {0, 3} and {3, 6}.
        for (uint32_t subset = 0; subset < subsets_; ++subset) {
            ranges_[subset].first = indices.size();
            for (size_t f = 0; f < data.faces.size(); ++f) {
                const uint32_t s = data.faceSubsets.empty() ? 0 : data.faceSubsets[f];
                if (s == subset) {
                    indices.insert(indices.end(), data.faces[f].begin(), data.faces[f].end());
                }
            }
            ranges_[subset].second = indices.size() - ranges_[subset].first;
        }
        glGenVertexArrays(1, &vao_);
        glGenBuffers(1, &vbo_);
        glGenBuffers(1, &ebo_);
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                     vertices.data(), GL_STATIC_DRAW);
        // This binding is part of the vertex array's state, so it has to be made while the vertex
        // array is bound.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(),
                     GL_STATIC_DRAW);
        // Position at byte 0, normal at 12, texture coordinate at 24, 32 bytes a vertex. The
        // attribute numbers are those BuildProgram gives to inPosition, inNormal and inTexCoord.
        constexpr GLsizei kStride = 8 * sizeof(float);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, Offset(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, kStride, Offset(3 * sizeof(float)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, kStride, Offset(6 * sizeof(float)));
        glBindVertexArray(0);
    }
    ~GlMesh() override {
        // False once the device is gone; the GL objects went with its context then, and there is
        // nothing left to delete.
        if (context_->Use()) {
            glDeleteVertexArrays(1, &vao_);
            glDeleteBuffers(1, &vbo_);
            glDeleteBuffers(1, &ebo_);
        }
    }
    GlMesh(const GlMesh&) = delete;
    GlMesh& operator=(const GlMesh&) = delete;

    const MeshData& Data() const override { return data_; }
    uint32_t SubsetCount() const override { return subsets_; }
    Result DrawSubset(uint32_t subset) override {
        if (subset >= subsets_ || context_->device == nullptr) {
            return Result::InvalidCall;
        }
        const auto [first, count] = ranges_[subset];
        // An empty subset counts as drawn and leaves the GL state untouched.
        if (count == 0) {
            return Result::Ok;
        }
        // The format is fixed because the constructor stores the three attributes in any case; a
        // mesh without coordinates samples its texture at 0, 0. PrepareDraw does not choose a
        // vertex array, so that follows.
        context_->device->PrepareDraw(kFvfXyz | kFvfNormal | kFvfTex1);
        glBindVertexArray(vao_);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                       Offset(first * sizeof(uint32_t)));
        glBindVertexArray(0);
        return Result::Ok;
    }

  private:
    std::shared_ptr<GlContext> context_;
    MeshData data_;
    uint32_t subsets_;
    std::vector<std::pair<size_t, size_t>> ranges_;  // first index and index count per subset
    GLuint vao_ = 0, vbo_ = 0, ebo_ = 0;
};

// A vertex buffer of fixed size, filled through Write. The device remembers its GL name and a weak
// token instead of a pointer, so the buffer may be destroyed while it is still set as the stream.
class GlVertexBuffer final : public VertexBuffer {
  public:
    GlVertexBuffer(std::shared_ptr<GlContext> context, uint32_t size)
        : context_(std::move(context)), size_(size) {
        glGenBuffers(1, &name_);
        glBindBuffer(GL_ARRAY_BUFFER, name_);
        // Reserves the storage only; the contents are undefined until the first Write.
        glBufferData(GL_ARRAY_BUFFER, size, nullptr, GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    ~GlVertexBuffer() override {
        if (context_->Use()) {
            glDeleteBuffers(1, &name_);
        }
    }
    GlVertexBuffer(const GlVertexBuffer&) = delete;
    GlVertexBuffer& operator=(const GlVertexBuffer&) = delete;
    uint32_t Size() const override { return size_; }
    Result Write(uint32_t offset, const void* bytes, uint32_t size) override {
        // Compares `size` with what remains after `offset`, because offset + size could wrap in 32
        // bits. In a buffer of 100 bytes, offset 90 allows 10 bytes and offset 100 allows a write
        // of none.
        if (offset > size_ || size > size_ - offset || !context_->Use()) {
            return Result::InvalidCall;
        }
        glBindBuffer(GL_ARRAY_BUFFER, name_);
        glBufferSubData(GL_ARRAY_BUFFER, offset, size, bytes);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return Result::Ok;
    }
    GLuint Name() const { return name_; }
    std::weak_ptr<int> Token() const { return token_; }

  private:
    std::shared_ptr<GlContext> context_;
    uint32_t size_;
    GLuint name_ = 0;
    // This buffer is the sole owner and hands out weak references, so an expired token means that
    // the buffer is gone. The name alone could not show that, since GL may give a deleted name to
    // a new object.
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

// Our text is drawn without a sprite batch, so the shared sprite only keeps its notices.
class GlSprite final : public Sprite {
  public:
    void OnLostDevice() override { lost_ = true; }
    void OnResetDevice() override { lost_ = false; }

  private:
    bool lost_ = false;
};

// EnumAdapterModes answers from the list that the last GetAdapterModeCount built, so the count has
// to be asked first, and asking again may change what an index means.
class GlSystem final : public System {
  public:
    uint32_t GetAdapterModeCount() override {
        modes_.clear();
        // Without SDL's video part there is nothing to list, which is reported as zero modes.
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
            return 0;
        }
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode mode;
            // Only true-colour modes stand for the 32-bit format the game asks for.
            if (SDL_GetDisplayMode(0, i, &mode) == 0 && SDL_BITSPERPIXEL(mode.format) >= 24) {
                // SDL gives 0 for an unspecified refresh rate and that is kept; the max stops a
                // negative one from turning into a huge unsigned number.
                modes_.push_back(
                    DisplayMode{static_cast<uint32_t>(mode.w), static_cast<uint32_t>(mode.h),
                                static_cast<uint32_t>(std::max(mode.refresh_rate, 0))});
            }
        }
        return static_cast<uint32_t>(modes_.size());
    }
    Result EnumAdapterModes(uint32_t index, DisplayMode& mode) override {
        if (index >= modes_.size()) {
            return Result::InvalidCall;
        }
        mode = modes_[index];
        return Result::Ok;
    }
    // `out` is assigned only after the device has started, so a failure leaves the caller's
    // pointer as it was.
    Result CreateDevice(Window* window, const PresentParameters& params,
                        std::unique_ptr<Device>& out) override {
        SDL_Window* native = NativeWindowOf(window);
        if (native == nullptr) {
            return Result::InvalidCall;
        }
        auto context = std::make_shared<GlContext>();
        context->window = native;
        context->context = SDL_GL_CreateContext(context->window);
        if (context->context == nullptr) {
            return Result::NotAvailable;
        }
        // epoxy_gl_version gives ten times the major version plus the minor one, so 33 is 3.3,
        // which the shaders' #version line asks for. It looks at the current context, and
        // SDL_GL_CreateContext has just made the new one current.
        if (epoxy_gl_version() < 33) {
            SDL_GL_DeleteContext(context->context);
            return Result::NotAvailable;
        }
        // From here on the device's destructor deletes the context. That covers a failed Start
        // too, since `device` is destroyed on the way out; before this point it has to be done by
        // hand.
        auto device = std::make_unique<GlDevice>(context, params);
        const Result started = device->Start();
        if (started != Result::Ok) {
            return started;
        }
        out = std::move(device);
        return Result::Ok;
    }

  private:
    std::vector<DisplayMode> modes_;
};

}  // namespace

// Looks for the names as substrings, because drivers put further details around them: "llvmpipe
// (256 bits)" matches. Upper and lower case count.
bool IsSoftwareRenderer(const std::string& renderer) {
    for (const char* name :
         {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader"}) {
        if (renderer.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// To be called before GL work: it makes this context current if another one, or none, is. False
// means that the device has been destroyed and no GL call may follow.
bool GlContext::Use() const {
    if (context == nullptr) {
        return false;
    }
    if (SDL_GL_GetCurrentContext() != context) {
        SDL_GL_MakeCurrent(window, context);
    }
    return true;
}

// The text that goes in front of a shader's source, chosen for the running driver, so a context
// must be current. The test for clip control repeats the one in GlDevice::Start and has to agree
// with it: tamoClip may pass the position through only where Start has switched GL's depth range.
std::string ShaderPreamble(bool vertexStage) {
    std::string s = "#version 330 core\n";
    // Clip-space depth runs from 0 to w: with clip control GL keeps it, else tamoClip maps it.
    const bool clipControl =
        epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
    // Without clip control GL clips z to -w..w, and 2z - w maps 0 to -w and w to itself. With w =
    // 4, z = 1 becomes -2, which is -0.5 after the division and 0.25 in the depth buffer, the same
    // as 1 / 4 with clip control.
    s += clipControl ? "vec4 tamoClip(vec4 p) { return p; }\n"
                     : "vec4 tamoClip(vec4 p) { return vec4(p.xy, 2.0 * p.z - p.w, p.w); }\n";
    if (vertexStage) {
        s += "in vec3 inPosition;\nin vec3 inNormal;\nin vec2 inTexCoord;\n";
    } else {
        s += "#define TAMO_FRAGMENT 1\n";
    }
    return s;
}

// Returns 0 when a stage or the link fails, with the reason appended to `log` and the objects made
// so far deleted. On success the caller owns the program.
GLuint BuildProgram(const std::string& vertex, const std::string& fragment, std::string& log) {
    const GLuint vs = CompileShader(GL_VERTEX_SHADER, vertex, log);
    if (vs == 0) {
        return 0;
    }
    const GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragment, log);
    if (fs == 0) {
        glDeleteShader(vs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Locations bound here take effect at link time, so this must precede glLinkProgram. The
    // numbers are shared with GlMesh and DrawPrimitive, and names a program does not have, as in
    // the text program, are ignored.
    glBindAttribLocation(program, 0, "inPosition");
    glBindAttribLocation(program, 1, "inNormal");
    glBindAttribLocation(program, 2, "inTexCoord");
    glLinkProgram(program);
    // A shader still attached is only marked for deletion and goes away together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string text(static_cast<size_t>(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program, length, nullptr, text.data());
        log += text.c_str();
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Takes over a texture name that already has its contents; from here on the destructor deletes it.
GlTexture::GlTexture(std::shared_ptr<GlContext> context, GLenum target, GLuint name, uint32_t width,
                     uint32_t height, uint32_t levels)
    : context_(std::move(context)),
      target_(target),
      name_(name),
      width_(width),
      height_(height),
      levels_(levels) {}

GlTexture::~GlTexture() {
    if (context_->Use()) {
        glDeleteTextures(1, &name_);
    }
}

// Makes no GL calls, those are left to Start. It enters itself in the shared context, which is how
// meshes reach PrepareDraw.
GlDevice::GlDevice(std::shared_ptr<GlContext> context, const PresentParameters& params)
    : context_(std::move(context)), params_(params) {
    context_->device = this;
    // White, so a texture shows its own colours until a material is set.
    material_.diffuse = {1, 1, 1, 1};
}

// GL ignores the name 0 in these calls, so this also cleans up after a Start that stopped halfway.
// The context goes last because the deletions need it.
GlDevice::~GlDevice() {
    if (context_->Use()) {
        glDeleteFramebuffers(1, &fbo_);
        glDeleteTextures(1, &colorTexture_);
        glDeleteRenderbuffers(1, &depthBuffer_);
        glDeleteVertexArrays(1, &drawVao_);
        glDeleteVertexArrays(1, &textVao_);
        glDeleteBuffers(1, &textVbo_);
        glDeleteProgram(fixedProgram_);
        glDeleteProgram(textProgram_);
        glDeleteSamplers(kTextureStages, samplers_);
        SDL_GL_MakeCurrent(context_->window, nullptr);
        SDL_GL_DeleteContext(context_->context);
    }
    // Resources hold this object too and may live longer. With null here their Use() gives false
    // and GlMesh::DrawSubset refuses to draw.
    context_->context = nullptr;
    context_->device = nullptr;
}

// Creates what lasts as long as the device: vertex arrays, samplers and the two built-in programs.
// The back buffer has a function of its own because Reset builds it anew. On failure the objects
// made so far are left to the destructor.
Result GlDevice::Start() {
    clipControl_ = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
    if (clipControl_) {
        // The lower-left origin is GL's default; the change is the depth range, from -1..1 to
        // 0..1.
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    }
    if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")) {
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy_);
    }
    // A software rasteriser pays for every extra sample on the processor (with anisotropy, Mesa's
    // llvmpipe drew the full-screen sky many times slower): it filters trilinearly only.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer != nullptr && IsSoftwareRenderer(renderer)) {
        maxAnisotropy_ = std::min(maxAnisotropy_, kSoftwareMaxAnisotropy);
    }
    glGenVertexArrays(1, &drawVao_);
    glGenSamplers(kTextureStages, samplers_);
    // Comes after the anisotropy limit is settled, because UpdateSampler reads it.
    for (int i = 0; i < kTextureStages; ++i) {
        UpdateSampler(i);
    }
    std::string log;
    fixedProgram_ = BuildProgram(ShaderPreamble(true) + kFixedVertex,
                                 ShaderPreamble(false) + kFixedFragment, log);
    // The text shader states its own attribute locations and writes clip positions with z = 0,
    // which lies inside either depth range, so the version line is enough in front of it.
    textProgram_ = BuildProgram(std::string("#version 330 core\n") + kTextVertex,
                                std::string("#version 330 core\n") + kTextFragment, log);
    if (fixedProgram_ == 0 || textProgram_ == 0) {
        SDL_Log("graphics: built-in shaders failed: %s", log.c_str());
        return Result::DriverInternalError;
    }
    // Locations stay fixed once a program is linked, so they are looked up once and kept.
    textScreenSize_ = glGetUniformLocation(textProgram_, "screenSize");
    textColor_ = glGetUniformLocation(textProgram_, "textColor");
    textAtlas_ = glGetUniformLocation(textProgram_, "atlas");
    fixedMvp_ = glGetUniformLocation(fixedProgram_, "mvp");
    fixedTexture_ = glGetUniformLocation(fixedProgram_, "stage0");
    fixedHasTexture_ = glGetUniformLocation(fixedProgram_, "hasTexture");
    fixedColor_ = glGetUniformLocation(fixedProgram_, "materialColor");
    glGenVertexArrays(1, &textVao_);
    glGenBuffers(1, &textVbo_);
    glBindVertexArray(textVao_);
    glBindBuffer(GL_ARRAY_BUFFER, textVbo_);
    // Two floats of pixel position and two of atlas coordinate, 16 bytes a vertex, at the
    // locations kTextVertex declares. The vertex array keeps the link to textVbo_.
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), Offset(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), Offset(2 * sizeof(float)));
    glBindVertexArray(0);
    if (!BuildBackBuffer()) {
        return Result::OutOfVideoMemory;
    }
    ApplyDisplayMode();
    nextFrame_ = std::chrono::steady_clock::now();
    // GL holds an error until it is asked for, so this one question covers the calls above.
    return glGetError() == GL_NO_ERROR ? Result::Ok : Result::DriverInternalError;
}

// Makes a framebuffer of the size in params_ and leaves it bound. The old one is deleted first, so
// after a failure there is no earlier back buffer to fall back on; Reset then builds one again
// from the previous parameters.
bool GlDevice::BuildBackBuffer() {
    if (fbo_ != 0) {
        glDeleteFramebuffers(1, &fbo_);
        glDeleteTextures(1, &colorTexture_);
        glDeleteRenderbuffers(1, &depthBuffer_);
        // Zeroed because the size check below may return early, and the next call or the
        // destructor would otherwise delete these names a second time.
        fbo_ = colorTexture_ = depthBuffer_ = 0;
    }
    const auto w = static_cast<GLsizei>(params_.backBufferWidth);
    const auto h = static_cast<GLsizei>(params_.backBufferHeight);
    if (w <= 0 || h <= 0) {
        return false;
    }
    glGenTextures(1, &colorTexture_);
    glBindTexture(GL_TEXTURE_2D, colorTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The texture has one level, and GL's default minification filter expects mip levels, with
    // which it would count as incomplete when sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture_, 0);
    if (params_.autoDepthStencil) {
        glGenRenderbuffers(1, &depthBuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  depthBuffer_);
    }
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glViewport(0, 0, w, h);
    return complete;
}

// coversDisplay_ tells what the window is like now, so the window is changed only when the mode
// differs from it. A Reset from windowed to windowed leaves size and position alone; those are
// MoveWindow's.
void GlDevice::ApplyDisplayMode() {
    SDL_Window* window = context_->window;
    if (params_.windowed) {
        if (coversDisplay_) {
            SDL_SetWindowFullscreen(window, 0);
            SDL_SetWindowBordered(window, SDL_TRUE);
            // Back in a window, it is the back buffer's size where it was last put.
            SDL_SetWindowSize(window, static_cast<int>(params_.backBufferWidth),
                              static_cast<int>(params_.backBufferHeight));
            SDL_SetWindowPosition(window, windowX_, windowY_);
            coversDisplay_ = false;
        }
    } else if (!coversDisplay_) {
        // Full screen covers the display at its own size without switching its mode (a switch
        // is slow, upsets other windows and fails where the display has one mode); Present
        // scales the back buffer into it. The borderless window is placed over the display by
        // hand as well, for displays without a window manager to honour the full-screen state.
        SDL_Rect bounds{};
        // SDL gives a negative index when it cannot tell; the first display is taken then.
        const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
        if (SDL_GetDisplayBounds(display, &bounds) == 0) {
            SDL_SetWindowBordered(window, SDL_FALSE);
            SDL_SetWindowPosition(window, bounds.x, bounds.y);
            SDL_SetWindowSize(window, bounds.w, bounds.h);
        }
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_RaiseWindow(window);
        coversDisplay_ = true;
    }
    // Vsync where the platform offers it; Present paces itself in any case.
    SDL_GL_SetSwapInterval(params_.interval == PresentInterval::Default ? 1 : 0);
}

// Sets the viewport too, since Present changes it to the window's size along with the framebuffer.
void GlDevice::BindBackBuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, static_cast<GLsizei>(params_.backBufferWidth),
               static_cast<GLsizei>(params_.backBufferHeight));
}

// Not just a question: in full screen a missing focus sets lost_, and regaining the focus does not
// clear it, only a successful Reset does. DeviceLost tells the caller to wait, DeviceNotReset that
// Reset may be tried now. In windowed mode the focus plays no part.
Result GlDevice::TestCooperativeLevel() {
    if (!params_.windowed && !lost_ &&
        (SDL_GetWindowFlags(context_->window) & SDL_WINDOW_INPUT_FOCUS) == 0) {
        // A full-screen device that loses the focus is lost.
        lost_ = true;
    }
    if (!lost_) {
        return Result::Ok;
    }
    const bool focused = (SDL_GetWindowFlags(context_->window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    return params_.windowed || focused ? Result::DeviceNotReset : Result::DeviceLost;
}

// Rebuilds the back buffer for the new parameters and adapts the window. Textures, buffers, meshes
// and programs belong to the context, which stays, so they keep their contents.
Result GlDevice::Reset(const PresentParameters& params) {
    if (!context_->Use()) {
        return Result::DeviceLost;
    }
    // Judged by the new parameters: a lost device may go to a window without the focus, but not
    // back to full screen.
    if (lost_ && !params.windowed &&
        (SDL_GetWindowFlags(context_->window) & SDL_WINDOW_INPUT_FOCUS) == 0) {
        return Result::DeviceLost;
    }
    const PresentParameters previous = params_;
    // Set before the build because BuildBackBuffer takes the size from params_; `previous` is what
    // it goes back to.
    params_ = params;
    if (!BuildBackBuffer()) {
        params_ = previous;
        BuildBackBuffer();
        // As after any failed reset the device stays lost until a later reset succeeds, so
        // the renderer keeps trying instead of drawing without resources.
        lost_ = true;
        return Result::InvalidCall;
    }
    ApplyDisplayMode();
    lost_ = false;
    // A scene that was open when the device was lost is dropped, otherwise the next BeginScene
    // would be refused.
    inScene_ = false;
    return Result::Ok;
}

// The position is remembered for the return from full screen. The size is not: ApplyDisplayMode
// then uses that of the back buffer.
void GlDevice::MoveWindow(int x, int y, int width, int height) {
    windowX_ = x;
    windowY_ = y;
    SDL_SetWindowPosition(context_->window, x, y);
    SDL_SetWindowSize(context_->window, width, height);
}

// Begin and end have to alternate, and that is the whole rule: Clear and DrawPrimitive do not look
// at inScene_.
Result GlDevice::BeginScene() {
    if (inScene_) {
        return Result::InvalidCall;
    }
    inScene_ = true;
    return Result::Ok;
}

Result GlDevice::EndScene() {
    if (!inScene_) {
        return Result::InvalidCall;
    }
    inScene_ = false;
    return Result::Ok;
}

// GL clears obey the scissor test and the write masks, so these are opened first, or an earlier
// draw with depth writing off would keep the depth buffer from being cleared. `color` is
// 0xAARRGGBB: 0xFF336699 clears to 0.2, 0.4, 0.6 with alpha 1.
Result GlDevice::Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    if (!context_->Use()) {
        return Result::DeviceLost;
    }
    BindBackBuffer();
    glDisable(GL_SCISSOR_TEST);
    GLbitfield mask = 0;
    if (flags & kClearTarget) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(color & 0xFF) / 255.0f,
                     static_cast<float>((color >> 24) & 0xFF) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    // Left out when the back buffer was built without a depth attachment.
    if ((flags & kClearZBuffer) && params_.autoDepthStencil) {
        glDepthMask(GL_TRUE);
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & kClearStencil) {
        glClearStencil(static_cast<GLint>(stencil));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(mask);
    return Result::Ok;
}

// Holds Present to one frame per refresh; at 60 Hz the period is 16,666,666 ns. After a wait the
// deadline moves on from the old deadline, not from the moment of waking, so small oversleeps do
// not add up. After a stall the missed frames are not made up for.
void GlDevice::Pace() {
    if (params_.interval != PresentInterval::Default) {
        return;
    }
    SDL_DisplayMode mode{};
    int rate = kDefaultRefreshRate;
    if (SDL_GetWindowDisplayMode(context_->window, &mode) == 0 && mode.refresh_rate > 0) {
        rate = mode.refresh_rate;
    }
    const auto period = std::chrono::nanoseconds(1'000'000'000 / rate);
    const auto now = std::chrono::steady_clock::now();
    if (now < nextFrame_) {
        std::this_thread::sleep_until(nextFrame_);
        nextFrame_ += period;
    } else {
        // Late (or vsync already waited): the next frame is due one period from now.
        nextFrame_ = now + period;
    }
}

// Shows the finished back buffer. A device that is lost and one that waits for a reset both give
// DeviceLost here; TestCooperativeLevel tells them apart.
Result GlDevice::Present() {
    if (TestCooperativeLevel() != Result::Ok || !context_->Use()) {
        return Result::DeviceLost;
    }
    int windowWidth = 0;
    int windowHeight = 0;
    // The size in pixels, which on a scaled display can differ from the window size in SDL's
    // units.
    SDL_GL_GetDrawableSize(context_->window, &windowWidth, &windowHeight);
    const Rect picture = LetterboxRect(windowWidth, windowHeight);
    // The blit reads from the back buffer and writes to framebuffer 0, the window. BindBackBuffer
    // ends this split after the swap.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, windowWidth, windowHeight);
    // The blit covers the picture alone. Without this clear the bars would show whatever the
    // window's buffer held before.
    if (picture.right - picture.left != windowWidth ||
        picture.bottom - picture.top != windowHeight) {
        // Black bars beside or above and below the picture.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // GL counts rows from the bottom; the bars are symmetric, so top and bottom swap freely.
    glBlitFramebuffer(0, 0, static_cast<GLint>(params_.backBufferWidth),
                      static_cast<GLint>(params_.backBufferHeight), picture.left, picture.top,
                      picture.right, picture.bottom, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    SDL_GL_SwapWindow(context_->window);
    BindBackBuffer();
    // Waits after the swap, so the frame is already handed over and the pause delays the start of
    // the next one.
    Pace();
    return Result::Ok;
}

// Blocks until GL has carried out the commands given so far.
void GlDevice::Finish() {
    if (context_->Use()) {
        glFinish();
    }
}

// Filters live in GL sampler objects, so unlike render states they take effect here and do not
// wait for PrepareDraw. When states_ refuses the call it ends there, before `sampler` is used as
// an index into samplers_.
Result GlDevice::SetSamplerState(int sampler, SamplerState state, uint32_t value) {
    if (value > kFilterAnisotropic) {
        return Result::InvalidCall;
    }
    const Result stored = states_.SetSamplerState(sampler, state, value);
    if (stored != Result::Ok) {
        return stored;
    }
    if (context_->Use()) {
        UpdateSampler(sampler);
    }
    return Result::Ok;
}

// Packs three filter settings into GL's two, because GL's minification filter also carries the
// choice between mip levels. Linear within a level and point between levels gives
// GL_LINEAR_MIPMAP_NEAREST; with no mip filter only the base level is read. For min and mag
// anything but kFilterPoint counts as linear, anisotropic included.
void GlDevice::UpdateSampler(int sampler) {
    const uint32_t mag = states_.GetSamplerState(sampler, SamplerState::MagFilter);
    const uint32_t min = states_.GetSamplerState(sampler, SamplerState::MinFilter);
    const uint32_t mip = states_.GetSamplerState(sampler, SamplerState::MipFilter);
    const bool minLinear = min != kFilterPoint;
    GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
    if (mip == kFilterPoint) {
        minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    } else if (mip != kFilterNone) {
        minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
    glSamplerParameteri(samplers_[sampler], GL_TEXTURE_MIN_FILTER, minFilter);
    glSamplerParameteri(samplers_[sampler], GL_TEXTURE_MAG_FILTER,
                        mag == kFilterPoint ? GL_NEAREST : GL_LINEAR);
    glSamplerParameteri(samplers_[sampler], GL_TEXTURE_WRAP_S, GL_REPEAT);
    glSamplerParameteri(samplers_[sampler], GL_TEXTURE_WRAP_T, GL_REPEAT);
    glSamplerParameteri(samplers_[sampler], GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    // The degree is the driver's limit but at most 8: a limit of 16 gives 8, one of 4 gives 4. The
    // 1.0f is needed to switch it off when the filter changes back. With a limit of 1, as for
    // software rasterisers, the parameter is not touched.
    if (maxAnisotropy_ > 1) {
        const bool anisotropic = min == kFilterAnisotropic || mag == kFilterAnisotropic;
        glSamplerParameterf(samplers_[sampler], GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            anisotropic ? std::min(maxAnisotropy_, 8.0f) : 1.0f);
    }
}

// Records the texture for the next draws; null empties the stage. The cast refuses a texture that
// another backend made, as it has no GL name.
Result GlDevice::SetTexture(int stage, const Texture* texture) {
    if (stage < 0 || stage >= kTextureStages) {
        return Result::InvalidCall;
    }
    const auto* gl = dynamic_cast<const GlTexture*>(texture);
    if (texture != nullptr && gl == nullptr) {
        return Result::InvalidCall;
    }
    // The token is kept instead of a pointer, so a texture may be destroyed while it is set;
    // PrepareDraw then finds the token expired and binds none.
    stageTextures_[stage] =
        gl == nullptr ? BoundTexture{} : BoundTexture{gl->Target(), gl->Name(), gl->Token()};
    return Result::Ok;
}

Result GlDevice::SetMaterial(const Material& material) {
    material_ = material;
    return Result::Ok;
}

Result GlDevice::SetLight(int index, const Light& /*light*/) {
    // Lighting is the effect's; the fixed-function light is accepted and not used.
    return index >= 0 ? Result::Ok : Result::InvalidCall;
}

Result GlDevice::LightEnable(int index, bool /*enable*/) {
    return index >= 0 ? Result::Ok : Result::InvalidCall;
}

// Describes the vertices for later DrawPrimitive calls. Meshes do not use it, they pass their own
// format to PrepareDraw.
Result GlDevice::SetFVF(uint32_t fvf) {
    fvf_ = fvf;
    return Result::Ok;
}

// Stream 0 is the one there is, and null unsets it. Offset and stride are taken unchecked, because
// whether they fit depends on the vertex format and the draw; DrawPrimitive tests them together.
Result GlDevice::SetStreamSource(int stream, const VertexBuffer* buffer, uint32_t offset,
                                 uint32_t stride) {
    if (stream != 0) {
        return Result::InvalidCall;
    }
    const auto* gl = dynamic_cast<const GlVertexBuffer*>(buffer);
    if (buffer != nullptr && gl == nullptr) {
        return Result::InvalidCall;
    }
    stream_ =
        gl == nullptr ? Stream{} : Stream{gl->Name(), gl->Size(), offset, stride, gl->Token()};
    return Result::Ok;
}

void GlDevice::BindEffectSampler(int index, GLenum target, GLuint texture) {
    // Effect samplers take the units after the device's stages, with the stage's filtering.
    const GLuint unit = static_cast<GLuint>(kTextureStages + index);
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(target, texture);
    glBindSampler(unit, samplers_[index % kTextureStages]);
    // Back to unit 0, because CreateTexture and BuildBackBuffer bind textures without choosing a
    // unit.
    glActiveTexture(GL_TEXTURE0);
}

// Brings GL in line with the recorded state, all but the vertex array, which the caller binds
// next. GL keeps its state between draws, so each switch is set in both directions. The context
// must be current; `fvf` only decides whether the built-in program samples a texture.
void GlDevice::PrepareDraw(uint32_t fvf) {
    BindBackBuffer();
    glDisable(GL_SCISSOR_TEST);
    const uint32_t cull = states_.GetRenderState(RenderState::CullMode);
    if (cull == kCullClockwise || cull == kCullCounterClockwise) {
        // GL's window y points up like the screen's, so on-screen winding is GL's winding.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        // The cull mode names the winding to drop and glFrontFace the one to keep, hence the swap:
        // dropping clockwise triangles makes counter-clockwise ones the front.
        glFrontFace(cull == kCullClockwise ? GL_CCW : GL_CW);
    } else {
        glDisable(GL_CULL_FACE);
    }
    if (states_.GetRenderState(RenderState::ZEnable) != 0 && params_.autoDepthStencil) {
        glEnable(GL_DEPTH_TEST);
        // Less or equal lets a second pass over the same geometry through, which a strict
        // comparison would reject.
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(states_.GetRenderState(RenderState::ZWriteEnable) != 0 ? GL_TRUE : GL_FALSE);
    if (states_.GetRenderState(RenderState::AlphaBlendEnable) != 0) {
        glEnable(GL_BLEND);
        glBlendFunc(BlendFactor(states_.GetRenderState(RenderState::SrcBlend)),
                    BlendFactor(states_.GetRenderState(RenderState::DestBlend)));
    } else {
        glDisable(GL_BLEND);
    }
    for (int stage = 0; stage < kTextureStages; ++stage) {
        const BoundTexture& bound = stageTextures_[stage];
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
        // The name of a destroyed texture may already belong to another one, so an expired token
        // counts as no texture.
        const bool alive = bound.name != 0 && !bound.token.expired();
        // A unit has a separate binding for each target. Both are set, one of them to 0, so no
        // texture from an earlier draw stays behind on the other.
        glBindTexture(GL_TEXTURE_2D, alive && bound.target == GL_TEXTURE_2D ? bound.name : 0);
        glBindTexture(GL_TEXTURE_CUBE_MAP,
                      alive && bound.target == GL_TEXTURE_CUBE_MAP ? bound.name : 0);
        glBindSampler(static_cast<GLuint>(stage), samplers_[stage]);
    }
    glActiveTexture(GL_TEXTURE0);
    // The uniforms set below belong to the built-in program, so with an effect active the work
    // ends here.
    if (effectProgram_ != 0) {
        glUseProgram(effectProgram_);
        return;
    }
    glUseProgram(fixedProgram_);
    // Multiplied world first, then view, then projection, and uploaded without transposing, while
    // kFixedVertex puts the matrix to the left of the position. The three choices hang together;
    // changing one means changing the others.
    const Matrix mvp = MatrixMultiply(MatrixMultiply(states_.GetTransform(TransformType::World),
                                                     states_.GetTransform(TransformType::View)),
                                      states_.GetTransform(TransformType::Projection));
    glUniformMatrix4fv(fixedMvp_, 1, GL_FALSE, mvp.Data());
    glUniform1i(fixedTexture_, 0);
    const BoundTexture& first = stageTextures_[0];
    // Untextured when the vertices have no coordinates, when stage 0 has no living texture, or
    // when it holds a cube map, which the shader's sampler2D cannot read.
    const bool textured = (fvf & kFvfTex1) != 0 && first.name != 0 && !first.token.expired() &&
                          first.target == GL_TEXTURE_2D;
    glUniform1i(fixedHasTexture_, textured ? 1 : 0);
    glUniform4f(fixedColor_, material_.diffuse.r, material_.diffuse.g, material_.diffuse.b,
                material_.diffuse.a);
}

// Draws from the stream set last, in the format set last. The checks come before PrepareDraw, so a
// refused draw leaves the GL pipeline as it was.
Result GlDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    if (!context_->Use() || stream_.buffer == 0 || stream_.token.expired() || primitiveCount == 0) {
        return Result::InvalidCall;
    }
    // In 64 bits because three times the count can pass the 32-bit range. Ten triangles take 30
    // vertices as a list and 12 as a strip or fan, where each one after the first adds a single
    // vertex.
    uint64_t vertices = 0;
    GLenum mode = GL_TRIANGLES;
    switch (type) {
        case PrimitiveType::TriangleList:
            vertices = uint64_t{primitiveCount} * 3;
            break;
        case PrimitiveType::TriangleStrip:
            vertices = uint64_t{primitiveCount} + 2;
            mode = GL_TRIANGLE_STRIP;
            break;
        case PrimitiveType::TriangleFan:
            vertices = uint64_t{primitiveCount} + 2;
            mode = GL_TRIANGLE_FAN;
            break;
    }
    // Position and normal take 12 bytes each, a texture coordinate 8, so the full vertex has 32.
    uint32_t vertexSize = 0;
    vertexSize += (fvf_ & kFvfXyz) ? 12 : 0;
    vertexSize += (fvf_ & kFvfNormal) ? 12 : 0;
    vertexSize += (fvf_ & kFvfTex1) ? 8 : 0;
    const uint32_t stride = stream_.stride;
    // Never let the GPU read past the buffer.
    if ((fvf_ & kFvfXyz) == 0 || stride < vertexSize ||
        stream_.offset + (uint64_t{startVertex} + vertices - 1) * stride + vertexSize >
            stream_.size) {
        return Result::InvalidCall;
    }
    PrepareDraw(fvf_);
    glBindVertexArray(drawVao_);
    // glVertexAttribPointer takes the buffer bound at that moment, so this has to come before the
    // pointers are set.
    glBindBuffer(GL_ARRAY_BUFFER, stream_.buffer);
    // Moves past each attribute that is present: coordinates start 12 bytes into the vertex
    // without a normal and 24 with one.
    size_t offset = stream_.offset;
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride), Offset(offset));
    offset += 12;
    if (fvf_ & kFvfNormal) {
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                              Offset(offset));
        offset += 12;
    } else {
        // drawVao_ is shared by these draws, so an array that an earlier one enabled must be
        // switched off. The constant then serves each vertex as its normal, pointing along z;
        // coordinates get 0, 0 in the same way below.
        glDisableVertexAttribArray(1);
        glVertexAttrib3f(1, 0, 0, 1);
    }
    if (fvf_ & kFvfTex1) {
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                              Offset(offset));
    } else {
        glDisableVertexAttribArray(2);
        glVertexAttrib2f(2, 0, 0);
    }
    glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(vertices));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return Result::Ok;
}

// Uploads the faces and levels into a new GL texture. The data is checked before a name is made,
// and `out` is set only after GL has accepted the upload.
Result GlDevice::CreateTexture(const TextureData& data, std::unique_ptr<Texture>& out) {
    std::string error;
    if (!CheckTextureData(data, error)) {
        return Result::InvalidData;
    }
    if (!context_->Use()) {
        return Result::DeviceLost;
    }
    const bool compressed = data.format == PixelFormat::DXT1 || data.format == PixelFormat::DXT3 ||
                            data.format == PixelFormat::DXT5;
    // The block formats are an extension in GL and are not unpacked here, so without it the
    // texture cannot be made.
    if (compressed && !epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc")) {
        return Result::NotAvailable;
    }
    const GLenum target = data.isCube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const auto levels = static_cast<GLint>(data.faces[0].size());
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // GL otherwise expects the chain to go down to 1x1 and treats a shorter one as incomplete. A
    // 256x256 file with 3 levels needs a maximum of 2.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, levels - 1);
    if (data.format == PixelFormat::X8R8G8B8) {
        // The fourth byte of this format has no meaning; the swizzle makes shaders read alpha as 1
        // whatever it holds.
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
    for (size_t face = 0; face < data.faces.size(); ++face) {
        // GL numbers the cube targets consecutively in the order TextureData uses, so face 3 is -Y
        // in both.
        const GLenum faceTarget =
            data.isCube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face) : target;
        for (size_t level = 0; level < data.faces[face].size(); ++level) {
            const MipLevel& mip = data.faces[face][level];
            const auto w = static_cast<GLsizei>(mip.width);
            const auto h = static_cast<GLsizei>(mip.height);
            const auto l = static_cast<GLint>(level);
            if (compressed) {
                const GLenum format =
                    data.format == PixelFormat::DXT1   ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                    : data.format == PixelFormat::DXT3 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                                       : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
                // The byte count has to match the format and size, or GL rejects the level; the
                // error then shows up in the check after the loops.
                glCompressedTexImage2D(faceTarget, l, format, w, h, 0,
                                       static_cast<GLsizei>(mip.bytes.size()), mip.bytes.data());
            } else {
                // Rows in file order: the file's top row is texture coordinate v = 0.
                glTexImage2D(faceTarget, l, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                             mip.bytes.data());
            }
        }
    }
    glBindTexture(target, 0);
    // Asked once after the loops, for the faces and levels together. On an error the half-filled
    // texture is deleted, as no GlTexture owns it yet.
    const GLenum glError = glGetError();
    if (glError != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return glError == GL_OUT_OF_MEMORY ? Result::OutOfVideoMemory : Result::InvalidData;
    }
    out = std::make_unique<GlTexture>(context_, target, name, data.faces[0][0].width,
                                      data.faces[0][0].height, static_cast<uint32_t>(levels));
    return Result::Ok;
}

Result GlDevice::CreateMesh(const MeshData& data, std::unique_ptr<Mesh>& out) {
    std::string error;
    if (!CheckMeshData(data, error)) {
        return Result::InvalidData;
    }
    if (!context_->Use()) {
        return Result::DeviceLost;
    }
    out = std::make_unique<GlMesh>(context_, data);
    return glGetError() == GL_NO_ERROR ? Result::Ok : Result::OutOfVideoMemory;
}

Result GlDevice::CreateFont(const FontDesc& desc, std::unique_ptr<Font>& out) {
    if (!context_->Use()) {
        return Result::DeviceLost;
    }
    return CreateGlFont(*this, desc, out);
}

Result GlDevice::CreateEffect(const EffectFile& file, std::unique_ptr<Effect>& out,
                              std::string& errors) {
    if (!context_->Use()) {
        return Result::DeviceLost;
    }
    return CreateGlEffect(*this, file, out, errors);
}

Result GlDevice::CreateVertexBuffer(uint32_t size, std::unique_ptr<VertexBuffer>& out) {
    if (size == 0) {
        return Result::InvalidCall;
    }
    if (!context_->Use()) {
        return Result::DeviceLost;
    }
    out = std::make_unique<GlVertexBuffer>(context_, size);
    return Result::Ok;
}

// Involves no GL objects, so it needs no current context.
Result GlDevice::CreateSprite(std::unique_ptr<Sprite>& out) {
    out = std::make_unique<GlSprite>();
    return Result::Ok;
}

// Reads the offscreen picture, not the window, so the bars that Present adds are not in it. The
// call waits until the GPU has finished drawing.
Result GlDevice::ReadBackBuffer(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
    if (!context_->Use()) {
        return Result::DeviceLost;
    }
    width = params_.backBufferWidth;
    height = params_.backBufferHeight;
    const size_t row = size_t{width} * 4;
    std::vector<uint8_t> bottomUp(row * height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    // Rows without padding, which is the layout that `row` and the copy below count on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                 GL_UNSIGNED_BYTE, bottomUp.data());
    rgba.resize(bottomUp.size());
    // GL delivers the lowest row first and the caller gets the top row first: with a height of 3,
    // output row 0 comes from row 2.
    for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(rgba.data() + size_t{y} * row, bottomUp.data() + size_t{height - 1 - y} * row,
                    row);
    }
    return glGetError() == GL_NO_ERROR ? Result::Ok : Result::Fail;
}

// The way in from other code, since GlSystem itself is hidden in the unnamed namespace.
std::unique_ptr<System> CreateGlSystem() {
    return std::make_unique<GlSystem>();
}

}  // namespace platform::gfx
