#pragma once
// The render, transform, texture-stage and sampler states a device keeps between draws, with
// the checks every backend applies to them: a state or stage out of range is an InvalidCall on
// the way in and reads as zero (or the identity) on the way out.
#include <cstdint>

#include "platform/gfx/Device.h"

namespace platform::gfx {

class DeviceStates {
  public:
    // The start values of a fresh device: counter-clockwise culling, depth test and writes on,
    // blending one/zero, lighting on, stage n reading coordinate set n, linear filtering with
    // mip levels.
    DeviceStates();

    Result SetRenderState(RenderState state, uint32_t value);
    uint32_t GetRenderState(RenderState state) const;
    Result SetTransform(TransformType type, const Matrix& matrix);
    const Matrix& GetTransform(TransformType type) const;
    Result SetTextureStageState(int stage, TextureStageState state, uint32_t value);
    uint32_t GetTextureStageState(int stage, TextureStageState state) const;
    Result SetSamplerState(int sampler, SamplerState state, uint32_t value);
    uint32_t GetSamplerState(int sampler, SamplerState state) const;

  private:
    uint32_t renderStates_[static_cast<int>(RenderState::Count)] = {};
    Matrix transforms_[static_cast<int>(TransformType::Count)];
    uint32_t stageStates_[kTextureStages][static_cast<int>(TextureStageState::Count)] = {};
    uint32_t samplerStates_[kTextureStages][static_cast<int>(SamplerState::Count)] = {};
};

}  // namespace platform::gfx
