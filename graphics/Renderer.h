#pragma once
// The scene renderer: GraphicsManager::Render draws one frame from the draw lists, from the
// active camera, through the passes of the effect technique "Plastic_Toon": opaque toon
// objects (0, or 5 for those whose colour texture is their bump map), their outlines (1), the
// sky where they left the far plane (2), billboards (3), translucent objects far to near (4),
// then the screen sprites (3 again) and the texts, and presents. The pieces below are the rules
// it draws by, open for tests.
#include <array>
#include <cstdint>
#include <string>

#include "graphics/GraphicsManager.h"
#include "platform/gfx/Matrix.h"

// The effect parameters the renderer sets, by the names the effect file declares them under.
extern const std::string kParamMatView;
extern const std::string kParamMatProjection;
extern const std::string kParamMatViewProjection;
extern const std::string kParamLightPosition;
extern const std::string kParamEyePosition;
extern const std::string kParamMatWorld;
extern const std::string kParamMatWorldView;
extern const std::string kParamMatWorldViewProjection;
extern const std::string kParamModelColor;
extern const std::string kParamTexture;
extern const std::string kParamBumpTexture;
extern const std::string kParamAlpha;
extern const std::string kParamDiffuse;
extern const std::string kParamSpecularColor;
extern const std::string kParamEnvironmentTexture;
extern const std::string kParamMatTexture;
// All sixteen, in the order above.
const std::array<const std::string*, 16>& RendererParameterNames();

// The effect passes by what they draw.
constexpr uint32_t kPassToon = 0;
constexpr uint32_t kPassOutline = 1;
constexpr uint32_t kPassSky = 2;
constexpr uint32_t kPassQuads = 3;
constexpr uint32_t kPassTranslucent = 4;
// Pass 0 for objects whose colour texture is their bump map: it reads that texture once for
// both. Effects without it draw those objects in pass 0.
constexpr uint32_t kPassToonBumpFromTexture = 5;

// Where an object's alpha puts it: not drawn (0 or less, or not a number), translucent
// (strictly between 0 and 1), or opaque (1 or more).
enum class AlphaClass { Hidden, Translucent, Opaque };
AlphaClass ClassifyAlpha(float alpha);

// The radius the cone test uses: scale × the largest per-axis scale × the mesh's own radius
// (measured when it was loaded; 1 without a mesh).
float ObjectBoundingRadius(const GFXObject& object);

// The object's world matrix: base transform, scale (inflated by the outline when asked and the
// outline is positive), rotation, the turn to the camera for billboard objects when a view is
// given, translation, then the parent's world matrix (no view, no inflation).
platform::gfx::Matrix ObjectWorldMatrix(const GFXObject& object, const platform::gfx::Matrix* view,
                                        bool inflate);

// Rows (uMax - uMin, 0, 0, uMin), (0, vMax - vMin, 0, vMin), (0, 0, 1, 0), (0, 0, 0, 1).
platform::gfx::Matrix TextureMatrix(const std::array<float, 4>& texRect);

// The anchor offset of a quad: +0.5 / -0.5 in x for a left / right edge at the position,
// -0.5 / +0.5 in y for a top / bottom edge, 0 when centred.
std::array<float, 2> AnchorOffset(uint8_t anchor);

// What the frames drew, for the benchmark: totals since the last reset, and the last frame's.
struct RenderStats {
    static constexpr int kPhases = 6;  // sky, opaque, outlines, billboards, translucent, screen
    uint64_t frames = 0;
    uint64_t drawCalls = 0;
    uint64_t triangles = 0;
    double phaseSeconds[kPhases] = {};
    // The processor time of the whole process (the rasteriser's threads included) in each
    // phase, which a shared machine disturbs less than the wall time.
    double phaseCpuSeconds[kPhases] = {};
    uint32_t lastDrawCalls = 0;
    uint32_t lastTriangles = 0;
    // Waits for the device at the end of each phase so its time includes the drawing itself;
    // off in play, on in the benchmark.
    bool timePhases = false;
};
extern RenderStats renderStats;

// Draws one frame from the active camera (frame loop step 11): graphicsManager.Render().
void RenderFrame();
