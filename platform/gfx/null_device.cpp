/*
 * Implements the graphics device without drawing anything: it checks arguments and call order,
 * keeps the little state that can be read back, and describes calls as lines of text in a log. One
 * process-wide control object, reached through NullBackend(), supplies the display modes and
 * capabilities, makes chosen calls fail, switches logging and points to the current device.
 * Resources created by the device share a live counter and hold a weak link back to it, so they
 * can outlive it and then simply stop logging. Present ends a frame and, unless all calls are
 * recorded, drops the lines of the frame before.
 */
#include "platform/gfx/null_device.h"

#include <cmath>
#include <cstring>
#include <map>

#include "platform/Utf8.h"
#include "platform/gfx/NativeWindow.h"
#include "platform/gfx/ResourceChecks.h"
#include "platform/gfx/TextLayout.h"

namespace platform::gfx {

namespace {

// " v0 v1 ...": float values as the log shows them.
std::string Values(const float* values, uint32_t count) {
    // Each value brings its own leading space, so the result can follow a name directly: 1 and 0.5
    // give " 1 0.5", and a count of 0 gives an empty string.
    std::string text;
    char buffer[32];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, " %g", static_cast<double>(values[i]));
        text += buffer;
    }
    return text;
}

// Pads to eight digits: 255 becomes "0x000000FF". That is 10 characters and the terminator, within
// the buffer.
std::string Hex(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", value);
    return buffer;
}

// Base of the null resources: counts itself live and logs through the device while it exists.
class NullResource {
  public:
    NullResource(std::shared_ptr<int> live, std::weak_ptr<NullDevice::Shared> shared)
        : live_(std::move(live)), shared_(std::move(shared)) {
        // The counter is shared rather than held by the device alone, so the destructor can still
        // decrement it after the device is gone.
        ++*live_;
    }
    ~NullResource() { --*live_; }
    // A copy would be destroyed without having been counted, and the live count would end up too
    // low.
    NullResource(const NullResource&) = delete;
    NullResource& operator=(const NullResource&) = delete;

  protected:
    void Log(std::string call) const {
        // Two ways to find the device gone: the shared block has expired, or it still exists but
        // the device's destructor has cleared the pointer. Either way the line is dropped.
        if (auto shared = shared_.lock(); shared && shared->device != nullptr) {
            shared->device->Log(std::move(call));
        }
    }

  private:
    std::shared_ptr<int> live_;
    std::weak_ptr<NullDevice::Shared> shared_;
};

// Keeps the dimensions, not the pixels. The constructor reads the first level of the first face,
// so the data must have passed CheckTextureData, as CreateTexture makes sure.
class NullTexture final : public Texture, public NullResource {
  public:
    NullTexture(const TextureData& data, std::shared_ptr<int> live,
                std::weak_ptr<NullDevice::Shared> shared)
        : NullResource(std::move(live), std::move(shared)),
          width_(data.faces[0][0].width),
          height_(data.faces[0][0].height),
          levels_(static_cast<uint32_t>(data.faces[0].size())),
          cube_(data.isCube) {}
    uint32_t Width() const override { return width_; }
    uint32_t Height() const override { return height_; }
    uint32_t Levels() const override { return levels_; }
    bool IsCube() const override { return cube_; }
    std::weak_ptr<int> Token() const { return token_; }

  private:
    uint32_t width_, height_, levels_;
    bool cube_;
    // Lives exactly as long as the texture; Token() gives out a weak pointer, from which a holder
    // can tell whether the texture still exists.
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

// Holds its own copy of the mesh data, so Data() and the face counts don't depend on the caller's
// object.
class NullMesh final : public Mesh, public NullResource {
  public:
    NullMesh(const MeshData& data, std::shared_ptr<int> live,
             std::weak_ptr<NullDevice::Shared> shared)
        : NullResource(std::move(live), std::move(shared)),
          data_(data),
          subsets_(MeshSubsetCount(data)) {}
    const MeshData& Data() const override { return data_; }
    uint32_t SubsetCount() const override { return subsets_; }
    Result DrawSubset(uint32_t subset) override {
        if (subset >= subsets_) {
            return Result::InvalidCall;
        }
        // Counting the faces serves the log alone, so it is skipped when logging is off.
        if (!NullBackend().logCalls) {
            return Result::Ok;
        }
        size_t faces = 0;
        for (size_t i = 0; i < data_.faces.size(); ++i) {
            // Without a subset list every face belongs to subset 0. With subsets 0, 1, 1 a draw of
            // subset 1 logs "DrawSubset 1 faces 2".
            const uint32_t s = data_.faceSubsets.empty() ? 0 : data_.faceSubsets[i];
            faces += s == subset ? 1 : 0;
        }
        if (NullBackend().logCalls) {
            Log("DrawSubset " + std::to_string(subset) + " faces " + std::to_string(faces));
        }
        return Result::Ok;
    }

  private:
    MeshData data_;
    uint32_t subsets_;
};

class NullFont final : public Font, public NullResource {
  public:
    NullFont(const FontDesc& desc, std::shared_ptr<int> live,
             std::weak_ptr<NullDevice::Shared> shared)
        : NullResource(std::move(live), std::move(shared)), desc_(desc) {}
    const FontDesc& Desc() const override { return desc_; }
    // Logs the call before looking at the text, so empty strings show up too. The result is whole
    // lines times the font height: three lines at height 16 give 48.
    int DrawText(const std::wstring& text, const Rect& rect, uint32_t format,
                 uint32_t color) override {
        if (NullBackend().logCalls) {
            Log("DrawText \"" + ToUtf8(text) + "\" " + std::to_string(rect.left) + " " +
                std::to_string(rect.top) + " " + std::to_string(rect.right) + " " +
                std::to_string(rect.bottom) + " format " + Hex(format) + " color " + Hex(color));
        }
        if (text.empty()) {
            return 0;
        }
        // A fixed-pitch face: every character as wide as the requested width.
        const float advance =
            static_cast<float>(desc_.width > 0 ? desc_.width : (desc_.height + 1) / 2);
        const auto lines = LayoutText(text, rect, format, static_cast<float>(desc_.height),
                                      [advance](wchar_t) { return advance; });
        return desc_.height * static_cast<int>(lines.size());
    }

  private:
    FontDesc desc_;
};

class NullVertexBuffer final : public VertexBuffer, public NullResource {
  public:
    NullVertexBuffer(uint32_t size, std::shared_ptr<int> live,
                     std::weak_ptr<NullDevice::Shared> shared)
        : NullResource(std::move(live), std::move(shared)), bytes_(size) {}
    uint32_t Size() const override { return static_cast<uint32_t>(bytes_.size()); }
    Result Write(uint32_t offset, const void* bytes, uint32_t size) override {
        // Comparing with the space left avoids offset + size, which could wrap in 32 bits. In a 16
        // byte buffer, offset 12 leaves 4, so a size of 8 is refused.
        if (offset > bytes_.size() || size > bytes_.size() - offset) {
            return Result::InvalidCall;
        }
        std::memcpy(bytes_.data() + offset, bytes, size);
        return Result::Ok;
    }

  private:
    std::vector<uint8_t> bytes_;
};

class NullSprite final : public Sprite, public NullResource {
  public:
    using NullResource::NullResource;
    // Passed on without testing logCalls here; the other calls test it first, which also saves
    // building the text.
    void OnLostDevice() override { Log("Sprite.OnLostDevice"); }
    void OnResetDevice() override { Log("Sprite.OnResetDevice"); }
};

// Follows the same Begin, BeginPass, EndPass, End order as a drawing effect. Matrices are kept
// because GetMatrix reads them back; vectors, floats and textures go no further than the log.
class NullEffect final : public Effect, public NullResource {
  public:
    NullEffect(const EffectFile& file, uint32_t psMajor, std::shared_ptr<int> live,
               std::weak_ptr<NullDevice::Shared> shared)
        : NullResource(std::move(live), std::move(shared)), file_(file), psMajor_(psMajor) {
        // Starts on the first technique, which must exist; CreateEffect refuses a file without
        // one.
        technique_ = file_.techniques.front().name;
    }
    bool HasTechnique(const std::string& name) const override {
        return file_.Find(name) != nullptr;
    }
    // A known technique still fails when the shader version is below 2. That version was copied
    // from the backend's capabilities at creation, so changing them later doesn't affect this
    // effect.
    Result ValidateTechnique(const std::string& name) const override {
        // Every technique of ours needs programmable fragment shading.
        return file_.Find(name) != nullptr && psMajor_ >= 2 ? Result::Ok : Result::Fail;
    }
    // An unknown name is refused without a log line and leaves the current technique in place.
    // Begin depends on this: it uses the result of Find(technique_) without a null check.
    Result SetTechnique(const std::string& name) override {
        if (file_.Find(name) == nullptr) {
            return Result::InvalidCall;
        }
        technique_ = name;
        if (NullBackend().logCalls) {
            Log("Effect.SetTechnique " + name);
        }
        return Result::Ok;
    }
    const std::string& CurrentTechnique() const override { return technique_; }
    Result SetMatrix(const std::string& name, const Matrix& value) override {
        matrices_[name] = value;
        if (NullBackend().logCalls) {
            Log("Effect.SetMatrix " + name);
        }
        return Result::Ok;
    }
    // Succeeds only for names given to SetMatrix; value is left alone otherwise.
    Result GetMatrix(const std::string& name, Matrix& value) const override {
        const auto it = matrices_.find(name);
        if (it == matrices_.end()) {
            return Result::InvalidCall;
        }
        value = it->second;
        return Result::Ok;
    }
    Result SetVector(const std::string& name, const std::array<float, 4>& value) override {
        if (NullBackend().logCalls) {
            Log("Effect.SetVector " + name + Values(value.data(), 4));
        }
        return Result::Ok;
    }
    // Accepts a null pointer when count is 0, and then logs the name with no values.
    Result SetFloatArray(const std::string& name, const float* values, uint32_t count) override {
        if (values == nullptr && count > 0) {
            return Result::InvalidCall;
        }
        if (NullBackend().logCalls) {
            Log("Effect.SetFloatArray " + name + Values(values, count));
        }
        return Result::Ok;
    }
    Result SetFloat(const std::string& name, float value) override {
        if (NullBackend().logCalls) {
            Log("Effect.SetFloat " + name + Values(&value, 1));
        }
        return Result::Ok;
    }
    // Notes whether the texture is null, not which one it is.
    Result SetTexture(const std::string& name, const Texture* texture) override {
        if (NullBackend().logCalls) {
            Log("Effect.SetTexture " + name + (texture == nullptr ? " null" : ""));
        }
        return Result::Ok;
    }
    // Hands out the pass count of the current technique. A second Begin without End is refused and
    // not logged.
    Result Begin(uint32_t& passes, uint32_t flags) override {
        if (begun_) {
            return Result::InvalidCall;
        }
        begun_ = true;
        passes = static_cast<uint32_t>(file_.Find(technique_)->passes.size());
        if (NullBackend().logCalls) {
            Log("Effect.Begin " + std::to_string(flags));
        }
        return Result::Ok;
    }
    // Refused outside Begin and End, while another pass is open, or for an index past the last
    // pass; a refused call leaves no line.
    Result BeginPass(uint32_t pass) override {
        if (!begun_ || pass_ >= 0 || pass >= file_.Find(technique_)->passes.size()) {
            return Result::InvalidCall;
        }
        pass_ = static_cast<int>(pass);
        if (NullBackend().logCalls) {
            Log("Effect.BeginPass " + std::to_string(pass));
        }
        return Result::Ok;
    }
    // Logged before the check, so a call outside a pass leaves a line even though it returns
    // InvalidCall.
    Result CommitChanges() override {
        if (NullBackend().logCalls) {
            Log("Effect.CommitChanges");
        }
        return pass_ >= 0 ? Result::Ok : Result::InvalidCall;
    }
    Result EndPass() override {
        if (pass_ < 0) {
            return Result::InvalidCall;
        }
        pass_ = -1;
        if (NullBackend().logCalls) {
            Log("Effect.EndPass");
        }
        return Result::Ok;
    }
    // Also closes a pass left open, but without an "Effect.EndPass" line, so the log shows which
    // passes the caller ended itself.
    Result End() override {
        if (!begun_) {
            return Result::InvalidCall;
        }
        begun_ = false;
        pass_ = -1;
        if (NullBackend().logCalls) {
            Log("Effect.End");
        }
        return Result::Ok;
    }
    void OnLostDevice() override { Log("Effect.OnLostDevice"); }
    void OnResetDevice() override { Log("Effect.OnResetDevice"); }

  private:
    // A copy, because techniques and passes are looked up in it for as long as the effect lives.
    EffectFile file_;
    uint32_t psMajor_;
    std::string technique_;
    std::map<std::string, Matrix> matrices_;
    bool begun_ = false;
    int pass_ = -1;
};

// The table is indexed by the enum's number, so names must stay in the order of RenderState, and a
// new state needs its name here. There is no range check; the call in SetRenderState comes after
// the state has been accepted.
const char* RenderStateName(RenderState state) {
    static const char* const names[] = {"CullMode", "ZEnable",   "ZWriteEnable", "AlphaBlendEnable",
                                        "SrcBlend", "DestBlend", "Lighting",     "Ambient"};
    return names[static_cast<int>(state)];
}

// Reads the control object on each call, so modes or results changed there take effect at once.
class NullSystem final : public System {
  public:
    uint32_t GetAdapterModeCount() override {
        return static_cast<uint32_t>(NullBackend().modes.size());
    }
    // Valid indices run from 0 to the mode count less one; with no modes every index is refused.
    Result EnumAdapterModes(uint32_t index, DisplayMode& mode) override {
        if (index >= NullBackend().modes.size()) {
            return Result::InvalidCall;
        }
        mode = NullBackend().modes[index];
        return Result::Ok;
    }
    Result CreateDevice(Window* /*window*/, const PresentParameters& params,
                        std::unique_ptr<Device>& out) override {
        // Any configured result other than Ok is returned as it stands, and out is not touched.
        if (NullBackend().createDeviceResult != Result::Ok) {
            return NullBackend().createDeviceResult;
        }
        // The constructor registers the new device with the backend control.
        out = std::make_unique<NullDevice>(params);
        return Result::Ok;
    }
};

// A state change is logged only once the device has accepted it.
template <typename Describe>
Result LogAccepted(NullDevice& device, Result result, Describe describe) {
    // The state change has already been made when this runs, since its result is an argument. The
    // describe callback is called just when a line is wanted, so refused or unlogged calls build
    // no text.
    if (result == Result::Ok && NullBackend().logCalls) {
        device.Log(describe());
    }
    return result;
}

// "<stage> <state> <value>", the arguments of a per-stage state call as the log shows them.
std::string StageCall(int stage, int state, uint32_t value) {
    // Stage 0, state 1, value 4 gives "0 1 4".
    return std::to_string(stage) + " " + std::to_string(state) + " " + std::to_string(value);
}

}  // namespace

// Built on first use and shared by the whole process, so settings made before any device exists
// are still there when one is created.
NullBackendControl& NullBackend() {
    static NullBackendControl control;
    return control;
}

// Restores every setting to its default but keeps the device pointer. A device registers itself in
// its constructor alone, so a living one would otherwise be lost from the control.
void ResetNullBackend() {
    NullDevice* device = NullBackend().device;
    NullBackend() = NullBackendControl();
    NullBackend().device = device;
}

std::unique_ptr<System> CreateNullSystem() {
    return std::make_unique<NullSystem>();
}

// The pointer in shared_ is how resources reach the log. The latest device made becomes the
// backend's current one, replacing any earlier.
NullDevice::NullDevice(const PresentParameters& params) : params_(params) {
    shared_->device = this;
    NullBackend().device = this;
}

NullDevice::~NullDevice() {
    // Resources that outlive the device look at this pointer before logging.
    shared_->device = nullptr;
    // Cleared only if it is still this device: when a newer one was created before this one is
    // destroyed, the newer stays registered.
    if (NullBackend().device == this) {
        NullBackend().device = nullptr;
    }
}

// Matches on the start of the line, so "SetTexture" also counts "SetTextureStageState" lines;
// "SetTexture " with the space does not. Lines already dropped by Present are not counted.
size_t NullDevice::CountCalls(const std::string& prefix) const {
    size_t count = 0;
    for (const auto& call : calls_) {
        count += call.starts_with(prefix) ? 1 : 0;
    }
    return count;
}

Result NullDevice::TestCooperativeLevel() {
    return status_;
}

// Logs each attempt, whatever its outcome. The new parameters are stored on success alone, so a
// failed reset keeps the old back buffer size.
Result NullDevice::Reset(const PresentParameters& params) {
    if (NullBackend().logCalls) {
        Log("Reset " + std::to_string(params.backBufferWidth) + "x" +
            std::to_string(params.backBufferHeight) +
            (params.windowed ? " windowed" : " fullscreen") + " " +
            std::to_string(params.fullScreenRefreshRate));
    }
    // A device that is still lost can't be reset, and the attempt does not use up one of the
    // planned failures.
    if (status_ == Result::DeviceLost) {
        return Result::DeviceLost;
    }
    if (NullBackend().failingResets > 0) {
        // Counts down the planned failures: with 2 set, two resets fail with InvalidCall and the
        // third succeeds.
        --NullBackend().failingResets;
        // A failed reset leaves the device lost, ready for another try.
        status_ = Result::DeviceNotReset;
        return Result::InvalidCall;
    }
    params_ = params;
    status_ = Result::Ok;
    return Result::Ok;
}

// Records the position and size for later reading and moves no real window.
void NullDevice::MoveWindow(int x, int y, int width, int height) {
    windowX_ = x, windowY_ = y, windowWidth_ = width, windowHeight_ = height;
    if (NullBackend().logCalls) {
        Log("MoveWindow " + std::to_string(x) + " " + std::to_string(y) + " " +
            std::to_string(width) + " " + std::to_string(height));
    }
}

Result NullDevice::BeginScene() {
    // Tested before the scene state, so the planned failure also wins inside a scene. Its line
    // begins with "BeginScene" too, so a count by that prefix includes failed calls.
    if (NullBackend().failBeginScene) {
        if (NullBackend().logCalls) {
            Log("BeginScene failed");
        }
        return Result::InvalidCall;
    }
    // Scenes don't nest; a second BeginScene is refused without a log line.
    if (inScene_) {
        return Result::InvalidCall;
    }
    inScene_ = true;
    if (NullBackend().logCalls) {
        Log("BeginScene");
    }
    return Result::Ok;
}

Result NullDevice::EndScene() {
    // Needs a matching BeginScene, and a refused call is not logged.
    if (!inScene_) {
        return Result::InvalidCall;
    }
    inScene_ = false;
    if (NullBackend().logCalls) {
        Log("EndScene");
    }
    return Result::Ok;
}

Result NullDevice::Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    // The colour is remembered when the target itself is cleared; a clear without that flag leaves
    // what ReadBackBuffer returns unchanged.
    if (flags & kClearTarget) {
        clearColor_ = color;
    }
    if (NullBackend().logCalls) {
        // Depth is printed with six decimals: flags 3, colour 0xFF000000, depth 1 and stencil 0
        // give "Clear 3 0xFF000000 1.000000 0".
        Log("Clear " + std::to_string(flags) + " " + Hex(color) + " " + std::to_string(z) + " " +
            std::to_string(stencil));
    }
    return Result::Ok;
}

Result NullDevice::Present() {
    // Logged before the trimming, so the "Present" line belongs to the frame it ends.
    if (NullBackend().logCalls) {
        Log("Present");
    }
    // Only the frame this Present ends stays: what came before the previous Present goes.
    if (!NullBackend().recordAllCalls) {
        // frameStart_ is where the current frame begins. If the first frame logs 5 lines, nothing
        // goes and it becomes 5; a second frame of 4 lines makes 9, the first 5 are erased, and it
        // becomes 4.
        calls_.erase(calls_.begin(), calls_.begin() + static_cast<std::ptrdiff_t>(frameStart_));
        frameStart_ = calls_.size();
    }
    // Every state but Ok is reported as DeviceLost, including DeviceNotReset; TestCooperativeLevel
    // tells the two apart.
    return status_ == Result::Ok ? Result::Ok : Result::DeviceLost;
}

Result NullDevice::SetRenderState(RenderState state, uint32_t value) {
    // The state tracker decides whether the value is accepted, and its answer is returned
    // unchanged.
    return LogAccepted(*this, states_.SetRenderState(state, value), [&] {
        return std::string("SetRenderState ") + RenderStateName(state) + " " +
               std::to_string(value);
    });
}

Result NullDevice::SetTransform(TransformType type, const Matrix& matrix) {
    // Logs the transform's number but not the matrix.
    return LogAccepted(*this, states_.SetTransform(type, matrix),
                       [&] { return "SetTransform " + std::to_string(static_cast<int>(type)); });
}

Result NullDevice::SetTextureStageState(int stage, TextureStageState state, uint32_t value) {
    return LogAccepted(*this, states_.SetTextureStageState(stage, state, value), [&] {
        return "SetTextureStageState " + StageCall(stage, static_cast<int>(state), value);
    });
}

Result NullDevice::SetSamplerState(int sampler, SamplerState state, uint32_t value) {
    return LogAccepted(*this, states_.SetSamplerState(sampler, state, value), [&] {
        return "SetSamplerState " + StageCall(sampler, static_cast<int>(state), value);
    });
}

Result NullDevice::SetTexture(int stage, const Texture* texture) {
    // Stages run from 0 to kTextureStages - 1; others are refused before anything is logged.
    if (stage < 0 || stage >= kTextureStages) {
        return Result::InvalidCall;
    }
    if (NullBackend().logCalls) {
        // A null texture, which unbinds the stage, is marked in the line; others show the stage
        // alone.
        Log("SetTexture " + std::to_string(stage) + (texture == nullptr ? " null" : ""));
    }
    return Result::Ok;
}

Result NullDevice::SetMaterial(const Material& /*material*/) {
    // The material's values are not part of the line, so the log shows that one was set but not
    // which.
    if (NullBackend().logCalls) {
        Log("SetMaterial");
    }
    return Result::Ok;
}

Result NullDevice::SetLight(int index, const Light& /*light*/) {
    if (NullBackend().logCalls) {
        Log("SetLight " + std::to_string(index));
    }
    return Result::Ok;
}

Result NullDevice::LightEnable(int index, bool enable) {
    if (NullBackend().logCalls) {
        // The flag prints as a number: switching on light 0 gives "LightEnable 0 1".
        Log("LightEnable " + std::to_string(index) + " " + std::to_string(enable));
    }
    return Result::Ok;
}

Result NullDevice::SetFVF(uint32_t fvf) {
    if (NullBackend().logCalls) {
        Log("SetFVF " + Hex(fvf));
    }
    return Result::Ok;
}

Result NullDevice::SetStreamSource(int stream, const VertexBuffer* buffer, uint32_t offset,
                                   uint32_t stride) {
    if (NullBackend().logCalls) {
        // For stream 0, offset 0 and stride 24 this gives "SetStreamSource 0 0 24", with "null"
        // after the stream number when there is no buffer.
        Log("SetStreamSource " + std::to_string(stream) + (buffer == nullptr ? " null " : " ") +
            std::to_string(offset) + " " + std::to_string(stride));
    }
    return Result::Ok;
}

Result NullDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex,
                                 uint32_t primitiveCount) {
    if (NullBackend().logCalls) {
        // The primitive type appears as its enum number, followed by the first vertex and the
        // primitive count.
        Log("DrawPrimitive " + std::to_string(static_cast<int>(type)) + " " +
            std::to_string(startVertex) + " " + std::to_string(primitiveCount));
    }
    return Result::Ok;
}

Result NullDevice::CreateTexture(const TextureData& data, std::unique_ptr<Texture>& out) {
    std::string error;
    // Must come before the texture is built, whose constructor reads the first face and level
    // unchecked. The reason for a refusal stays in the local string; the caller gets InvalidData.
    if (!CheckTextureData(data, error)) {
        return Result::InvalidData;
    }
    out = std::make_unique<NullTexture>(data, live_, shared_);
    if (NullBackend().logCalls) {
        // Cube maps get a name of their own, so counting "CreateTexture" leaves them out.
        Log(data.isCube ? "CreateCubeTexture" : "CreateTexture");
    }
    return Result::Ok;
}

Result NullDevice::CreateMesh(const MeshData& data, std::unique_ptr<Mesh>& out) {
    std::string error;
    // Checked first because DrawSubset indexes the subset list by face without a range check.
    if (!CheckMeshData(data, error)) {
        return Result::InvalidData;
    }
    out = std::make_unique<NullMesh>(data, live_, shared_);
    if (NullBackend().logCalls) {
        Log("CreateMesh");
    }
    return Result::Ok;
}

Result NullDevice::CreateFont(const FontDesc& desc, std::unique_ptr<Font>& out) {
    // The same argument rules as the GL font, but no font file is looked for, so any face name
    // that isn't empty works.
    if (desc.height <= 0 || desc.width < 0 || desc.faceName.empty()) {
        return Result::InvalidCall;
    }
    out = std::make_unique<NullFont>(desc, live_, shared_);
    if (NullBackend().logCalls) {
        Log("CreateFont " + ToUtf8(desc.faceName) + " " + std::to_string(desc.height) + " " +
            std::to_string(desc.width) + " " + std::to_string(desc.weight));
    }
    return Result::Ok;
}

Result NullDevice::CreateEffect(const EffectFile& file, std::unique_ptr<Effect>& out,
                                std::string& errors) {
    // An effect starts on its first technique, so a file without one is refused here, with the
    // reason in errors.
    if (file.techniques.empty()) {
        errors = "the effect holds no technique";
        return Result::InvalidData;
    }
    // Takes the shader version from the backend's capabilities as they are now.
    out = std::make_unique<NullEffect>(file, NullBackend().caps.pixelShaderMajor, live_, shared_);
    if (NullBackend().logCalls) {
        Log("CreateEffect");
    }
    return Result::Ok;
}

Result NullDevice::CreateVertexBuffer(uint32_t size, std::unique_ptr<VertexBuffer>& out) {
    // An empty buffer is refused, so Size() of a created one is at least 1.
    if (size == 0) {
        return Result::InvalidCall;
    }
    out = std::make_unique<NullVertexBuffer>(size, live_, shared_);
    if (NullBackend().logCalls) {
        Log("CreateVertexBuffer " + std::to_string(size));
    }
    return Result::Ok;
}

Result NullDevice::CreateSprite(std::unique_ptr<Sprite>& out) {
    // Takes no arguments that could be wrong, so this always succeeds.
    out = std::make_unique<NullSprite>(live_, shared_);
    if (NullBackend().logCalls) {
        Log("CreateSprite");
    }
    return Result::Ok;
}

Result NullDevice::ReadBackBuffer(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
    width = params_.backBufferWidth;
    height = params_.backBufferHeight;
    // Four bytes per pixel. Widening first keeps the product from wrapping in 32 bits where size_t
    // is larger.
    rgba.resize(size_t{width} * height * 4);
    // The back buffer holds what the last clear wrote.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // Reorders 0xAARRGGBB into red, green, blue, alpha bytes: 0xFF102030 is written as 10 20
        // 30 FF in hexadecimal. The casts keep the low byte of each shift.
        rgba[i] = static_cast<uint8_t>(clearColor_ >> 16);
        rgba[i + 1] = static_cast<uint8_t>(clearColor_ >> 8);
        rgba[i + 2] = static_cast<uint8_t>(clearColor_);
        rgba[i + 3] = static_cast<uint8_t>(clearColor_ >> 24);
    }
    return Result::Ok;
}

}  // namespace platform::gfx
