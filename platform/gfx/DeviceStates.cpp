/*
 * Keeps a device's render, transform, texture-stage and sampler settings in fixed tables indexed
 * by enum value. Setters check the indexes but store the value itself as given, and getters apply
 * the same index checks before they read. Nothing here makes a graphics call: a setting stays in
 * its table until something reads it.
 */
#include "platform/gfx/DeviceStates.h"

namespace platform::gfx {

namespace {

bool ValidStage(int stage) {
    return stage >= 0 && stage < kTextureStages;
}

// The enums are signed underneath: a value cast from a negative number must not index a table.
template <typename Enum>
bool Valid(Enum value) {
    // Count stands last in each enum used here, so it equals the table size. RenderState has 8
    // states: 0 to 7 pass, and Count itself, 8, is refused.
    return static_cast<int>(value) >= 0 && value < Enum::Count;
}

}  // namespace

// States not set here, such as AlphaBlendEnable, Ambient and TextureTransformFlags, keep the zero
// from their member initialisers, so blending and texture transforms start out off.
DeviceStates::DeviceStates() {
    renderStates_[static_cast<int>(RenderState::CullMode)] = kCullCounterClockwise;
    renderStates_[static_cast<int>(RenderState::ZEnable)] = 1;
    renderStates_[static_cast<int>(RenderState::ZWriteEnable)] = 1;
    renderStates_[static_cast<int>(RenderState::SrcBlend)] = kBlendOne;
    renderStates_[static_cast<int>(RenderState::DestBlend)] = kBlendZero;
    renderStates_[static_cast<int>(RenderState::Lighting)] = 1;
    for (int stage = 0; stage < kTextureStages; ++stage) {
        stageStates_[stage][static_cast<int>(TextureStageState::TexCoordIndex)] =
            static_cast<uint32_t>(stage);
        // Mip levels are used unless a caller turns them off: every texture of ours has them.
        samplerStates_[stage][static_cast<int>(SamplerState::MagFilter)] = kFilterLinear;
        samplerStates_[stage][static_cast<int>(SamplerState::MinFilter)] = kFilterLinear;
        samplerStates_[stage][static_cast<int>(SamplerState::MipFilter)] = kFilterLinear;
    }
}

Result DeviceStates::SetRenderState(RenderState state, uint32_t value) {
    if (!Valid(state)) {
        return Result::InvalidCall;
    }
    renderStates_[static_cast<int>(state)] = value;
    return Result::Ok;
}

uint32_t DeviceStates::GetRenderState(RenderState state) const {
    // A zero can be a stored value or the answer to a bad state; the caller cannot tell them
    // apart.
    return Valid(state) ? renderStates_[static_cast<int>(state)] : 0;
}

Result DeviceStates::SetTransform(TransformType type, const Matrix& matrix) {
    if (!Valid(type)) {
        return Result::InvalidCall;
    }
    transforms_[static_cast<int>(type)] = matrix;
    return Result::Ok;
}

const Matrix& DeviceStates::GetTransform(TransformType type) const {
    // The result is a reference, so the fallback must outlive the call; a plain local matrix would
    // dangle.
    static const Matrix identity;
    return Valid(type) ? transforms_[static_cast<int>(type)] : identity;
}

Result DeviceStates::SetTextureStageState(int stage, TextureStageState state, uint32_t value) {
    if (!ValidStage(stage) || !Valid(state)) {
        return Result::InvalidCall;
    }
    stageStates_[stage][static_cast<int>(state)] = value;
    return Result::Ok;
}

uint32_t DeviceStates::GetTextureStageState(int stage, TextureStageState state) const {
    if (!ValidStage(stage) || !Valid(state)) {
        return 0;
    }
    return stageStates_[stage][static_cast<int>(state)];
}

Result DeviceStates::SetSamplerState(int sampler, SamplerState state, uint32_t value) {
    // The stage check serves samplers too, because both tables have kTextureStages rows.
    if (!ValidStage(sampler) || !Valid(state)) {
        return Result::InvalidCall;
    }
    samplerStates_[sampler][static_cast<int>(state)] = value;
    return Result::Ok;
}

uint32_t DeviceStates::GetSamplerState(int sampler, SamplerState state) const {
    if (!ValidStage(sampler) || !Valid(state)) {
        return 0;
    }
    return samplerStates_[sampler][static_cast<int>(state)];
}

}  // namespace platform::gfx
