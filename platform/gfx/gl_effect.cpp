// The GL effect: one linked program per pass; parameters are stored by name and handed to the
// pass's uniforms of the same name when a pass begins and when changes are committed.
#include <algorithm>
#include <unordered_map>

#include "platform/gfx/gl_device.h"

namespace platform::gfx {

namespace {

// A parameter holds either floats or a texture, and isTexture says which was set last. The setters
// leave the other half in place, so floats survive a later SetTexture on the same name.
struct Param {
    std::vector<float> values;
    bool isTexture = false;
    GLenum target = GL_TEXTURE_2D;
    GLuint texture = 0;
    // Lets Upload notice that the texture is gone without owning it, so a stale texture name is
    // not bound.
    std::weak_ptr<int> token;
    uint64_t version = 0;
};

struct Uniform {
    std::string name;
    GLint location = -1;
    GLenum type = 0;
    GLint size = 1;
    // Filled in by Upload on the first successful lookup. The index stays good because parameters
    // are only appended.
    int param = -1;         // index into the parameters, once one of this name exists
    // Zero matches no parameter that has been set, since the first version given out is 1.
    uint64_t uploaded = 0;  // version of the parameter last handed over
    int sampler = -1;       // sampler index for sampler uniforms
};

struct Program {
    GLuint name = 0;
    std::vector<Uniform> uniforms;
};

struct Technique {
    std::string name;
    std::vector<Program> passes;
};

// The #line directives restart the numbering for each piece, so compiler messages give lines of
// the effect file and not of the joined text.
std::string Source(const EffectFile& file, const EffectShader& shader, bool vertex) {
    std::string s = ShaderPreamble(vertex);
    s += "#line " + std::to_string(file.common.firstLine) + "\n" + file.common.source;
    s += "#line " + std::to_string(shader.firstLine) + "\n" + shader.source;
    return s;
}

// Setters store values and make no GL calls; values reach GL in Upload, called by BeginPass and
// CommitChanges. The order is Begin, then BeginPass and EndPass for each pass, then End, tracked
// by begun_ and pass_.
class GlEffect final : public Effect {
  public:
    GlEffect(GlDevice& device, std::vector<Technique> techniques)
        : context_(device.Context()), techniques_(std::move(techniques)) {}
    // Deleting programs needs a usable context, so they are left alone when Use() fails.
    ~GlEffect() override {
        if (context_->Use()) {
            for (auto& technique : techniques_) {
                for (auto& pass : technique.passes) {
                    glDeleteProgram(pass.name);
                }
            }
        }
    }
    GlEffect(const GlEffect&) = delete;
    GlEffect& operator=(const GlEffect&) = delete;

    bool HasTechnique(const std::string& name) const override { return Find(name) >= 0; }
    Result ValidateTechnique(const std::string& name) const override {
        // Every pass was compiled and linked when the effect was made.
        return Find(name) >= 0 ? Result::Ok : Result::Fail;
    }
    // Refused between Begin and End, because the pass count handed out by Begin and the index in
    // pass_ belong to the current technique.
    Result SetTechnique(const std::string& name) override {
        const int index = Find(name);
        if (index < 0 || begun_) {
            return Result::InvalidCall;
        }
        current_ = index;
        return Result::Ok;
    }
    const std::string& CurrentTechnique() const override { return techniques_[current_].name; }

    // Replaces the stored floats with exactly 16, whereas SetFloatArray keeps any tail. A name
    // that no uniform has is stored all the same and still gives Ok.
    Result SetMatrix(const std::string& name, const Matrix& value) override {
        Param& p = Slot(name);
        p.values.assign(value.Data(), value.Data() + 16);
        p.isTexture = false;
        p.version = ++clock_;
        return Result::Ok;
    }
    // Goes by the number of floats, not by which setter stored them: 16 or more set through
    // SetFloatArray can be read back as a matrix too.
    Result GetMatrix(const std::string& name, Matrix& value) const override {
        const auto it = index_.find(name);
        if (it == index_.end() || params_[it->second].values.size() < 16) {
            return Result::InvalidCall;
        }
        std::copy_n(params_[it->second].values.begin(), 16, &value.m[0][0]);
        return Result::Ok;
    }
    Result SetVector(const std::string& name, const std::array<float, 4>& value) override {
        return SetFloatArray(name, value.data(), 4);
    }
    // After a SetMatrix, a SetFloat on the same name changes element 0 and leaves the other 15. A
    // null pointer is accepted when count is 0.
    Result SetFloatArray(const std::string& name, const float* values, uint32_t count) override {
        if (values == nullptr && count > 0) {
            return Result::InvalidCall;
        }
        Param& p = Slot(name);
        // Writes the first count values and keeps the rest, as a partial vector update does.
        if (p.values.size() < count) {
            p.values.resize(count, 0.0f);
        }
        std::copy_n(values, count, p.values.begin());
        p.isTexture = false;
        // A fresh number marks the parameter as changed for every program that uses it, even if
        // the new floats equal the old ones.
        p.version = ++clock_;
        return Result::Ok;
    }
    Result SetFloat(const std::string& name, float value) override {
        return SetFloatArray(name, &value, 1);
    }
    // Keeps the GL name, target and token, not the pointer. A texture of another backend fails the
    // cast and is refused; null is valid and makes Upload bind 0.
    Result SetTexture(const std::string& name, const Texture* texture) override {
        const auto* gl = dynamic_cast<const GlTexture*>(texture);
        if (texture != nullptr && gl == nullptr) {
            return Result::InvalidCall;
        }
        Param& p = Slot(name);
        p.isTexture = true;
        p.texture = gl == nullptr ? 0 : gl->Name();
        p.target = gl == nullptr ? GL_TEXTURE_2D : gl->Target();
        p.token = gl == nullptr ? std::weak_ptr<int>() : gl->Token();
        p.version = ++clock_;
        return Result::Ok;
    }

    Result Begin(uint32_t& passes, uint32_t /*flags*/) override {
        if (begun_) {
            return Result::InvalidCall;
        }
        begun_ = true;
        passes = static_cast<uint32_t>(techniques_[current_].passes.size());
        return Result::Ok;
    }
    // A pass can't open inside another one, and all checks come before pass_ changes, so a refused
    // call leaves the state as it was.
    Result BeginPass(uint32_t pass) override {
        if (!begun_ || pass_ >= 0 || pass >= techniques_[current_].passes.size() ||
            !context_->Use()) {
            return Result::InvalidCall;
        }
        pass_ = static_cast<int>(pass);
        Program& program = techniques_[current_].passes[pass];
        context_->device->UseEffectProgram(program.name);
        // Forced, so every non-sampler value is sent again whatever its version; CommitChanges
        // sends those that changed since.
        Upload(program, true);
        return Result::Ok;
    }
    Result CommitChanges() override {
        if (pass_ < 0 || !context_->Use()) {
            return Result::InvalidCall;
        }
        Upload(techniques_[current_].passes[static_cast<size_t>(pass_)], false);
        return Result::Ok;
    }
    Result EndPass() override {
        if (pass_ < 0) {
            return Result::InvalidCall;
        }
        pass_ = -1;
        // The effect may outlive its device; then there is no program to unbind.
        if (context_->device != nullptr) {
            context_->device->UseEffectProgram(0);
        }
        return Result::Ok;
    }
    // Closes a pass left open, which unbinds its program and sets pass_ back to -1; otherwise the
    // next BeginPass would be refused.
    Result End() override {
        if (!begun_) {
            return Result::InvalidCall;
        }
        if (pass_ >= 0) {
            EndPass();
        }
        begun_ = false;
        return Result::Ok;
    }
    // GL keeps programs across our device resets; nothing to release or rebuild.
    void OnLostDevice() override {}
    void OnResetDevice() override {}

  private:
    // Returns the index of the first technique of that name, or -1.
    int Find(const std::string& name) const {
        for (size_t i = 0; i < techniques_.size(); ++i) {
            if (techniques_[i].name == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Finds or creates the parameter. The reference holds until the next call that adds a name,
    // since growing params_ can move its elements.
    Param& Slot(const std::string& name) {
        const auto it = index_.find(name);
        if (it != index_.end()) {
            return params_[it->second];
        }
        // Taken before the append, the size is the new element's index: with three parameters
        // stored, the new one gets 3.
        index_.emplace(name, params_.size());
        params_.emplace_back();
        return params_.back();
    }

    // Hands the stored parameters to one program. Samplers are rebound on every call; other
    // uniforms are skipped when unchanged unless force is set.
    void Upload(Program& program, bool force) {
        glUseProgram(program.name);
        for (Uniform& u : program.uniforms) {
            if (u.param < 0) {
                const auto it = index_.find(u.name);
                // Nothing has set this name yet, so the uniform keeps its current value and the
                // lookup is tried again next time.
                if (it == index_.end()) {
                    continue;
                }
                u.param = static_cast<int>(it->second);
            }
            const Param& p = params_[static_cast<size_t>(u.param)];
            if (u.sampler >= 0) {
                // Sampler units are shared by the passes, so every pass binds its own.
                const GLenum wanted =
                    u.type == GL_SAMPLER_CUBE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
                // A missing, expired or wrongly shaped texture gives 0, which clears the unit so
                // that the texture of an earlier pass doesn't show through.
                const bool usable =
                    p.isTexture && p.texture != 0 && !p.token.expired() && p.target == wanted;
                context_->device->BindEffectSampler(u.sampler, wanted, usable ? p.texture : 0);
                continue;
            }
            if (!force && u.uploaded == p.version) {
                continue;
            }
            // Recorded before the type and size checks, so a value that doesn't fit is not tried
            // again until it is set anew or a pass begins.
            u.uploaded = p.version;
            if (p.isTexture) {
                continue;
            }
            const auto have = static_cast<GLsizei>(p.values.size());
            const float* v = p.values.data();
            switch (u.type) {
                // The 16 floats go out in stored order, untransposed. The count is 1, so an array
                // of matrices gets its first element.
                case GL_FLOAT_MAT4:
                    if (have >= 16) {
                        glUniformMatrix4fv(u.location, 1, GL_FALSE, v);
                    }
                    break;
                case GL_FLOAT_VEC4:
                    if (have >= 4) {
                        // Sends whole vectors, no more than the uniform holds: 10 floats for a
                        // vec4[8] give min(8, 10 / 4) = 2 vectors, and the last two floats are
                        // left out.
                        glUniform4fv(u.location, std::min(u.size, have / 4), v);
                    }
                    break;
                case GL_FLOAT_VEC3:
                    if (have >= 3) {
                        glUniform3fv(u.location, std::min(u.size, have / 3), v);
                    }
                    break;
                case GL_FLOAT_VEC2:
                    if (have >= 2) {
                        glUniform2fv(u.location, std::min(u.size, have / 2), v);
                    }
                    break;
                case GL_FLOAT:
                    if (have >= 1) {
                        glUniform1fv(u.location, std::min(u.size, have), v);
                    }
                    break;
                // Uniforms of other types, such as integers, are not set from parameters.
                default:
                    break;
            }
        }
    }

    // Shared so that the effect can outlive the device; the device pointer inside is then null.
    std::shared_ptr<GlContext> context_;
    std::vector<Technique> techniques_;
    int current_ = 0;
    // Name to position in params_. Entries are not removed, which the indices cached in
    // Uniform::param rely on.
    std::unordered_map<std::string, size_t> index_;
    std::vector<Param> params_;
    // Source of parameter versions, increased before use, so 0 stays free to mean "not uploaded".
    uint64_t clock_ = 0;
    bool begun_ = false;
    // Index of the open pass, -1 outside one.
    int pass_ = -1;
};

}  // namespace

// Needs the context to be current already, as it makes GL calls without Use(). On failure out is
// untouched, and errors names the technique and pass ahead of the build log.
Result CreateGlEffect(GlDevice& device, const EffectFile& file, std::unique_ptr<Effect>& out,
                      std::string& errors) {
    std::vector<Technique> techniques;
    // Until the effect takes over the list, nothing else would delete the programs built so far.
    auto cleanup = [&techniques] {
        for (auto& t : techniques) {
            for (auto& p : t.passes) {
                glDeleteProgram(p.name);
            }
        }
    };
    for (const EffectTechnique& source : file.techniques) {
        techniques.push_back(Technique{source.name, {}});
        for (size_t i = 0; i < source.passes.size(); ++i) {
            std::string log;
            const GLuint name = BuildProgram(Source(file, source.passes[i].vertex, true),
                                             Source(file, source.passes[i].fragment, false), log);
            if (name == 0) {
                errors = "technique " + source.name + ", pass " + std::to_string(i) + ":\n" + log;
                cleanup();
                return Result::Fail;
            }
            Program program{name, {}};
            GLint count = 0;
            glGetProgramiv(name, GL_ACTIVE_UNIFORMS, &count);
            // glUniform1i writes to the program in use, so this one has to be current while its
            // samplers are assigned.
            glUseProgram(name);
            int samplers = 0;
            for (GLint u = 0; u < count; ++u) {
                char buffer[256];
                GLsizei length = 0;
                GLint size = 0;
                GLenum type = 0;
                glGetActiveUniform(name, static_cast<GLuint>(u), sizeof buffer, &length, &size,
                                   &type, buffer);
                std::string uniformName(buffer, static_cast<size_t>(length));
                // GL reports an array as its first element; "weights[0]" becomes "weights" so that
                // it matches the parameter's name.
                if (uniformName.ends_with("[0]")) {
                    uniformName.resize(uniformName.size() - 3);
                }
                Uniform uniform;
                uniform.name = uniformName;
                uniform.location = glGetUniformLocation(name, buffer);
                uniform.type = type;
                uniform.size = size;
                if (type == GL_SAMPLER_2D || type == GL_SAMPLER_CUBE) {
                    // Samplers are numbered from 0 in each program and placed on the units after
                    // the kTextureStages fixed ones: the second sampler reads unit kTextureStages
                    // + 1. The program remembers the unit, so setting it once is enough.
                    uniform.sampler = samplers++;
                    glUniform1i(uniform.location, kTextureStages + uniform.sampler);
                }
                program.uniforms.push_back(uniform);
            }
            glUseProgram(0);
            techniques.back().passes.push_back(std::move(program));
        }
    }
    // From here the effect owns the programs and deletes them.
    out = std::make_unique<GlEffect>(device, std::move(techniques));
    return Result::Ok;
}

}  // namespace platform::gfx
