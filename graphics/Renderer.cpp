#include "graphics/Renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <utility>
#include <vector>

#include "core/Globals.h"
#include "graphics/Camera.h"

// The global instance (core/Globals.h).
Camera camera TAMO_GLOBAL(kCamera);

namespace gfx = platform::gfx;

const std::string kParamMatView = "matView";
const std::string kParamMatProjection = "matProjection";
const std::string kParamMatViewProjection = "matViewProjection";
const std::string kParamLightPosition = "fvLightPosition";
const std::string kParamEyePosition = "fvEyePosition";
const std::string kParamMatWorld = "matWorld";
const std::string kParamMatWorldView = "matWorldView";
const std::string kParamMatWorldViewProjection = "matWorldViewProjection";
const std::string kParamModelColor = "fvModelColor";
const std::string kParamTexture = "RenderTargetTexture";
const std::string kParamBumpTexture = "RenderBumpTexture";
const std::string kParamAlpha = "fAlpha";
const std::string kParamDiffuse = "fvDiffuse";
const std::string kParamSpecularColor = "fvSpecularColor";
const std::string kParamEnvironmentTexture = "EnvironmentTexture";
const std::string kParamMatTexture = "matTexture";

RenderStats renderStats;

namespace {
const GlobalReset cameraReset(ResetStep::kCamera, [] { camera = Camera(); });
const GlobalReset renderStatsReset(ResetStep::kRenderStats, [] { renderStats = RenderStats(); });
}  // namespace

namespace {

// Back buffer clear: alpha 0xCC over black, depth 1, stencil 0.
constexpr uint32_t kClearColor = 0xCC000000;
constexpr float kClearDepth = 1.0f;
// The light circles the stage by this many radians per drawn frame, 10 units out and 70 up.
constexpr float kLightStep = 0.1f;
constexpr float kLightCircle = 10.0f;
constexpr float kLightHeight = 70.0f;
// The sky cube is drawn this large around the eye.
constexpr float kSkyScale = 100.0f;
// The fixed-function ambient colour: red, green and blue 32.
constexpr uint32_t kAmbientColor = 0x202020;
constexpr float kLightRange = 1000.0f;
// Texture stages 1 to 5 read their own coordinate set and transform three coordinates; stage 0
// transforms two while the objects are drawn and four once the frame is done.
constexpr int kLastCoordinateStage = 5;
constexpr uint32_t kStage0Coordinates = 2;
constexpr uint32_t kOtherStageCoordinates = 3;
constexpr uint32_t kStage0CoordinatesAfter = 4;
// The unit quad: a fan of two triangles from stream 0, 20 bytes per vertex.
constexpr uint32_t kQuadStride = 20;
constexpr uint32_t kQuadTriangles = 2;
// The screen's projection spans depths -1000 to 1000.
constexpr float kScreenDepth = 1000.0f;

enum Phase {
    kPhaseSky,
    kPhaseOpaque,
    kPhaseOutline,
    kPhaseBillboards,
    kPhaseTranslucent,
    kPhaseScreen
};

gfx::Vec3 ToVec3(const CameraPoint& p) {
    return gfx::Vec3{p.x, p.y, p.z};
}

// The camera's right-handed look-at. An up direction along the line of sight (or zero) leaves
// the look-at without a side axis and the frame without a picture; such a camera is turned
// about its line of sight by the first world axis that crosses it.
gfx::Matrix ViewMatrix(const Camera& viewer) {
    const gfx::Vec3 eye = ToVec3(viewer.eye);
    const gfx::Vec3 target = ToVec3(viewer.target);
    gfx::Vec3 up = ToVec3(viewer.up);
    const gfx::Vec3 back{eye.x - target.x, eye.y - target.y, eye.z - target.z};
    auto crossLength = [&back](const gfx::Vec3& u) {
        const float x = u.y * back.z - u.z * back.y;
        const float y = u.z * back.x - u.x * back.z;
        const float z = u.x * back.y - u.y * back.x;
        return x * x + y * y + z * z;
    };
    const float backLength = back.x * back.x + back.y * back.y + back.z * back.z;
    const float upLength = up.x * up.x + up.y * up.y + up.z * up.z;
    constexpr float kParallel = 1e-12f;
    if (!(crossLength(up) > kParallel * backLength * upLength)) {
        for (const gfx::Vec3 axis : {gfx::Vec3{0, 0, 1}, gfx::Vec3{1, 0, 0}}) {
            if (crossLength(axis) > kParallel * backLength) {
                up = axis;
                break;
            }
        }
    }
    return gfx::MatrixLookAtRH(eye, target, up);
}

const gfx::Texture* TextureOf(const TextureHandle& handle) {
    return handle ? handle->texture.get() : nullptr;
}

gfx::Mesh* MeshOf(const MeshHandle& handle) {
    return handle ? handle->mesh.get() : nullptr;
}

}  // namespace

// One frame's drawing state, shared by the pass helpers.
class GraphicsManager::FrameDrawer {
  public:
    explicit FrameDrawer(GraphicsManager& manager)
        : m_(manager), device_(*manager.device), effect_(manager.effect.get()) {}

    // matWorld, and the world's products with the effect's current view and view-projection.
    void SetWorldMatrices(const gfx::Matrix& world) {
        effect_->SetMatrix(kParamMatWorld, world);
        gfx::Matrix view;
        gfx::Matrix viewProjection;
        effect_->GetMatrix(kParamMatView, view);
        effect_->GetMatrix(kParamMatViewProjection, viewProjection);
        effect_->SetMatrix(kParamMatWorldView, gfx::MatrixMultiply(world, view));
        effect_->SetMatrix(kParamMatWorldViewProjection,
                           gfx::MatrixMultiply(world, viewProjection));
    }

    // The sky's light and colour, which every lit pass reads.
    void SetSkyLighting() {
        const SkyEnvironment& sky = m_.sky;
        const float light[3] = {sky.lightPosition.x, sky.lightPosition.y, sky.lightPosition.z};
        const float colour[3] = {sky.colour.x, sky.colour.y, sky.colour.z};
        effect_->SetFloatArray(kParamLightPosition, light, 3);
        effect_->SetFloatArray(kParamDiffuse, colour, 3);
        effect_->SetFloatArray(kParamSpecularColor, colour, 3);
    }

    void DrawSky() {
        const SkyEnvironment& sky = m_.sky;
        if (!sky.cubeMapSet || !sky.meshSet) {
            return;
        }
        const gfx::Texture* cube = TextureOf(sky.cubeMap);
        gfx::Mesh* mesh = MeshOf(sky.mesh);
        if (cube == nullptr || mesh == nullptr) {
            return;
        }
        effect_->SetTexture(kParamEnvironmentTexture, cube);
        const CameraPoint& eye = m_.queue.camera->eye;
        SetWorldMatrices(gfx::MatrixMultiply(gfx::MatrixScaling(kSkyScale, kSkyScale, kSkyScale),
                                             gfx::MatrixTranslation(eye.x, eye.y, eye.z)));
        effect_->CommitChanges();
        DrawMesh(*mesh);
    }

    void DrawObject(GFXObject& object, const gfx::Matrix& view) {
        gfx::Mesh* mesh = MeshOf(object.mesh);
        if (mesh == nullptr) {
            return;
        }
        const gfx::Texture* texture = TextureOf(object.texture);
        const gfx::Matrix world = ObjectWorldMatrix(object, &view, false);
        SetWorldMatrices(world);
        effect_->SetFloatArray(kParamModelColor, object.colour.data(), 3);
        effect_->SetTexture(kParamTexture, texture);
        effect_->SetTexture(kParamBumpTexture,
                            object.bumpFromTexture ? texture : TextureOf(object.bump));
        effect_->SetFloat(kParamAlpha, object.alpha);
        effect_->CommitChanges();
        device_.SetTransform(gfx::TransformType::World, world);
        device_.SetTexture(0, texture);
        DrawMesh(*mesh);
    }

    void DrawOutline(GFXObject& object, const gfx::Matrix& view) {
        gfx::Mesh* mesh = MeshOf(object.mesh);
        if (mesh == nullptr) {
            return;
        }
        const gfx::Texture* texture = TextureOf(object.texture);
        const gfx::Matrix world = ObjectWorldMatrix(object, &view, true);
        SetWorldMatrices(world);
        effect_->SetTexture(kParamTexture, texture);
        effect_->SetFloatArray(kParamModelColor, object.colour.data(), 3);
        effect_->CommitChanges();
        device_.SetTransform(gfx::TransformType::World, world);
        device_.SetTexture(0, texture);
        DrawMesh(*mesh);
    }

    void DrawBillboard(const Billboard& billboard) {
        if (!billboard.visible) {
            return;
        }
        effect_->SetFloatArray(kParamModelColor, billboard.colour.data(), 3);
        effect_->SetTexture(kParamTexture, TextureOf(billboard.texture));
        effect_->SetMatrix(kParamMatTexture, TextureMatrix(billboard.texRect));
        // The quad turns to the camera: the view's rotation undone.
        const gfx::Matrix& view = device_.GetTransform(gfx::TransformType::View);
        const gfx::Matrix facing = gfx::MatrixLookAtLH(
            gfx::Vec3{0, 0, 0}, gfx::Vec3{view.m[2][0], view.m[2][1], view.m[2][2]},
            gfx::Vec3{view.m[1][0], view.m[1][1], view.m[1][2]});
        gfx::Matrix world =
            QuadMatrix(billboard.anchor, billboard.width, billboard.height, billboard.angle);
        world = gfx::MatrixMultiply(world, facing);
        world = gfx::MatrixMultiply(
            world, gfx::MatrixTranslation(billboard.position.x, billboard.position.y,
                                          billboard.position.z));
        SetWorldMatrices(world);
        effect_->CommitChanges();
        DrawQuad();
        device_.SetTextureStageState(0, gfx::TextureStageState::TextureTransformFlags,
                                     gfx::kTextureTransformDisable);
        device_.SetTransform(gfx::TransformType::Texture0, gfx::Matrix::Identity());
    }

    void DrawSprite(const ScreenSprite& sprite) {
        if (!sprite.visible) {
            effect_->CommitChanges();
            return;
        }
        const gfx::Texture* texture = TextureOf(sprite.texture);
        const gfx::Matrix texMatrix = TextureMatrix(sprite.texRect);
        effect_->SetFloatArray(kParamModelColor, sprite.colour.data(), 3);
        effect_->SetTexture(kParamTexture, texture);
        device_.SetTexture(0, texture);
        effect_->SetMatrix(kParamMatTexture, texMatrix);
        device_.SetTransform(gfx::TransformType::Texture0, texMatrix);
        gfx::Matrix world = QuadMatrix(sprite.anchor, sprite.width, sprite.height, sprite.angle);
        world = gfx::MatrixMultiply(
            world, gfx::MatrixTranslation(sprite.position[0], sprite.position[1], 0));
        gfx::Matrix projection;
        effect_->GetMatrix(kParamMatProjection, projection);
        const gfx::Matrix wvp = gfx::MatrixMultiply(world, projection);
        effect_->SetMatrix(kParamMatWorldViewProjection, wvp);
        device_.SetTransform(gfx::TransformType::View, wvp);
        effect_->CommitChanges();
        DrawSpriteQuad(sprite);
        effect_->SetMatrix(kParamMatTexture, gfx::Matrix::Identity());
        effect_->SetMatrix(kParamMatView, gfx::Matrix::Identity());
        device_.SetTransform(gfx::TransformType::Texture0, gfx::Matrix::Identity());
        effect_->CommitChanges();
    }

    void DrawText(const ScreenText& text) {
        if (!text.visible || text.text.empty()) {
            return;
        }
        gfx::Font* font = text.font ? text.font->font.get() : nullptr;
        if (font == nullptr) {
            return;
        }
        const TextPlacement placement = PlaceScreenText(text, m_.screenWidth, m_.screenHeight);
        font->DrawText(text.text, placement.rect, placement.format, text.Argb());
        ++drawCalls_;
    }

    // Ends a timed phase: its seconds go to the statistics.
    void EndPhase(int phase) {
        if (renderStats.timePhases) {
            device_.Finish();
        }
        const auto now = std::chrono::steady_clock::now();
        renderStats.phaseSeconds[phase] += std::chrono::duration<double>(now - phaseStart_).count();
        phaseStart_ = now;
        if (renderStats.timePhases) {
            const std::clock_t cpuNow = std::clock();
            renderStats.phaseCpuSeconds[phase] +=
                static_cast<double>(cpuNow - phaseCpuStart_) / CLOCKS_PER_SEC;
            phaseCpuStart_ = cpuNow;
        }
    }
    void StartPhases() {
        phaseStart_ = std::chrono::steady_clock::now();
        if (renderStats.timePhases) {
            phaseCpuStart_ = std::clock();
        }
    }

    uint32_t drawCalls_ = 0;
    uint32_t triangles_ = 0;

  private:
    // Translation(ax, ay, 0) · Scaling(width, height, 1) · RotationZ(angle).
    static gfx::Matrix QuadMatrix(uint8_t anchor, float width, float height, float angle) {
        const auto [ax, ay] = AnchorOffset(anchor);
        gfx::Matrix world = gfx::MatrixTranslation(ax, ay, 0);
        world = gfx::MatrixMultiply(world, gfx::MatrixScaling(width, height, 1));
        return gfx::MatrixMultiply(world, gfx::MatrixRotationZ(angle));
    }

    void DrawMesh(gfx::Mesh& mesh) {
        mesh.DrawSubset(0);
        ++drawCalls_;
        triangles_ += static_cast<uint32_t>(mesh.Data().faces.size());
    }

    // A sprite's quad; only its shown areas when its picture is mostly clear.
    void DrawSpriteQuad(const ScreenSprite& sprite) {
        const TextureEntry::Slices* slices = SlicesOf(sprite);
        if (slices == nullptr || slices->vertices == nullptr || !m_.quadVertexBufferExists) {
            DrawQuad();
            return;
        }
        device_.SetStreamSource(0, slices->vertices.get(), 0, kQuadStride);
        device_.DrawPrimitive(gfx::PrimitiveType::TriangleList, 0, slices->triangles);
        ++drawCalls_;
        triangles_ += slices->triangles;
    }

    // The slices of the sprite's texture for its texture rectangle and the coarsest mip level
    // it reads at its size on the screen, made on first use; none when the picture has no
    // shown areas for that level, or once the entry holds as many rectangles as a sprite sheet
    // would (its sprites then draw whole quads).
    const TextureEntry::Slices* SlicesOf(const ScreenSprite& sprite) {
        if (!sprite.texture || sprite.texture->shownAreas.empty() ||
            sprite.texture->texture == nullptr) {
            return nullptr;
        }
        TextureEntry& entry = *sprite.texture;
        const std::array<float, 4>& rect = sprite.texRect;
        // Texels a pixel spans: the screen's projection makes one unit of sprite size the
        // screen's height in pixels.
        const float pixelsWide = std::fabs(sprite.width) * m_.screenHeight;
        const float pixelsHigh = std::fabs(sprite.height) * m_.screenHeight;
        const float texelsWide = std::fabs(rect[2] - rect[0]) * entry.texture->Width();
        const float texelsHigh = std::fabs(rect[3] - rect[1]) * entry.texture->Height();
        if (!(pixelsWide > 0 && pixelsHigh > 0)) {
            return nullptr;
        }
        const int level =
            CoarsestLevelRead(std::max(texelsWide / pixelsWide, texelsHigh / pixelsHigh));
        if (level >= static_cast<int>(entry.shownAreas.size())) {
            return nullptr;
        }
        for (const TextureEntry::Slices& made : entry.slices) {
            if (made.texRect == rect && made.level == level) {
                return &made;
            }
        }
        constexpr size_t kMostSliceSets = 8;
        if (entry.slices.size() >= kMostSliceSets) {
            return nullptr;
        }
        TextureEntry::Slices& made = entry.slices.emplace_back();
        made.texRect = rect;
        made.level = level;
        const std::vector<float> vertices =
            SliceVertices(entry.shownAreas[static_cast<size_t>(level)], rect);
        const auto bytes = static_cast<uint32_t>(vertices.size() * sizeof(float));
        if (bytes == 0 || device_.CreateVertexBuffer(bytes, made.vertices) != gfx::Result::Ok ||
            made.vertices->Write(0, vertices.data(), bytes) != gfx::Result::Ok) {
            made.vertices.reset();
            return &made;
        }
        made.triangles = bytes / kQuadStride / 3;
        return &made;
    }

    void DrawQuad() {
        if (!m_.quadVertexBufferExists || m_.quadVertexBuffer == nullptr) {
            return;
        }
        device_.SetStreamSource(0, m_.quadVertexBuffer.get(), 0, kQuadStride);
        device_.DrawPrimitive(gfx::PrimitiveType::TriangleFan, 0, kQuadTriangles);
        ++drawCalls_;
        triangles_ += kQuadTriangles;
    }

    GraphicsManager& m_;
    gfx::Device& device_;
    gfx::Effect* effect_;
    std::chrono::steady_clock::time_point phaseStart_;
    std::clock_t phaseCpuStart_ = 0;
};

namespace {

// Camera-facing objects and parented objects are placed by their world matrix; the others by
// their position.
void ObjectCentre(const GFXObject& object, float centre[3]) {
    if (object.parent == nullptr) {
        centre[0] = object.position.x;
        centre[1] = object.position.y;
        centre[2] = object.position.z;
        return;
    }
    const gfx::Matrix world = ObjectWorldMatrix(object, nullptr, false);
    centre[0] = world.m[3][0];
    centre[1] = world.m[3][1];
    centre[2] = world.m[3][2];
}

}  // namespace

void GraphicsManager::BuildQueue() {
    queue.camera = activeCamera;
    queue.cone = ViewCone::FromCamera(*queue.camera);
    queue.opaque.reserve(objects.size());
    queue.translucent.reserve(objects.size());
    queue.billboards.reserve(billboards.size());
    // Distances of the translucent objects to the eye, kept beside them for the one sort.
    static std::vector<std::pair<float, ObjectHandle>> byDistance;
    byDistance.clear();
    const CameraPoint& eye = queue.camera->eye;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        GFXObject& object = it->second;
        // An object whose mesh is missing (never set, or not reloaded after a reset) has
        // nothing to draw.
        if (MeshOf(object.mesh) == nullptr) {
            continue;
        }
        const AlphaClass kind = ClassifyAlpha(object.alpha);
        if (kind == AlphaClass::Hidden) {
            continue;
        }
        float centre[3];
        ObjectCentre(object, centre);
        if (!queue.cone.Contains(centre[0], centre[1], centre[2], ObjectBoundingRadius(object))) {
            continue;
        }
        if (kind == AlphaClass::Opaque) {
            queue.opaque.push_back(it);
            continue;
        }
        const float dx = object.position.x - eye.x;
        const float dy = object.position.y - eye.y;
        const float dz = object.position.z - eye.z;
        byDistance.emplace_back(dx * dx + dy * dy + dz * dz, it);
    }
    // Farthest first; equal distances keep their list order.
    std::stable_sort(byDistance.begin(), byDistance.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& entry : byDistance) {
        queue.translucent.push_back(entry.second);
    }
    for (auto it = billboards.begin(); it != billboards.end(); ++it) {
        const Billboard& billboard = it->second;
        if (!billboard.visible) {
            continue;
        }
        const float radius = std::max(billboard.height, billboard.width);
        if (queue.cone.Contains(billboard.position.x, billboard.position.y, billboard.position.z,
                                radius)) {
            queue.billboards.push_back(it);
        }
    }
}

const std::array<const std::string*, 16>& RendererParameterNames() {
    static const std::array<const std::string*, 16> names = {&kParamMatView,
                                                             &kParamMatProjection,
                                                             &kParamMatViewProjection,
                                                             &kParamLightPosition,
                                                             &kParamEyePosition,
                                                             &kParamMatWorld,
                                                             &kParamMatWorldView,
                                                             &kParamMatWorldViewProjection,
                                                             &kParamModelColor,
                                                             &kParamTexture,
                                                             &kParamBumpTexture,
                                                             &kParamAlpha,
                                                             &kParamDiffuse,
                                                             &kParamSpecularColor,
                                                             &kParamEnvironmentTexture,
                                                             &kParamMatTexture};
    return names;
}

AlphaClass ClassifyAlpha(float alpha) {
    if (alpha >= 1.0f) {
        return AlphaClass::Opaque;
    }
    if (alpha > 0.0f) {
        return AlphaClass::Translucent;
    }
    // Zero, negative, or not a number.
    return AlphaClass::Hidden;
}

float ObjectBoundingRadius(const GFXObject& object) {
    const float largest = std::max(
        {std::fabs(object.scaleXYZ.x), std::fabs(object.scaleXYZ.y), std::fabs(object.scaleXYZ.z)});
    const float meshRadius = object.mesh ? object.mesh->radius : 1.0f;
    return std::fabs(object.scale) * largest * meshRadius;
}

namespace {

// Steps 1 to 5 of the world matrix: everything but the parent.
gfx::Matrix LocalMatrix(const GFXObject& object, const gfx::Matrix* view, bool inflate) {
    gfx::Matrix m = object.baseTransform;
    float sx = object.scaleXYZ.x * object.scale;
    float sy = object.scaleXYZ.y * object.scale;
    float sz = object.scaleXYZ.z * object.scale;
    if (inflate && object.outline > 0) {
        sx += object.outline;
        sy += object.outline;
        sz += object.outline;
    }
    m = gfx::MatrixMultiply(m, gfx::MatrixScaling(sx, sy, sz));
    // A zero axis names no rotation; turning about it would only shrink the object.
    const Vector4D& r = object.rotation;
    if (r.x != 0 || r.y != 0 || r.z != 0) {
        m = gfx::MatrixMultiply(m, gfx::MatrixRotationAxis(gfx::Vec3{r.x, r.y, r.z}, r.w));
    }
    if (object.billboard == 1 && view != nullptr) {
        const gfx::Matrix& v = *view;
        m = gfx::MatrixMultiply(
            m, gfx::MatrixLookAtLH(gfx::Vec3{0, 0, 0}, gfx::Vec3{v.m[2][0], v.m[2][1], v.m[2][2]},
                                   gfx::Vec3{v.m[1][0], v.m[1][1], v.m[1][2]}));
    }
    return gfx::MatrixMultiply(
        m, gfx::MatrixTranslation(object.position.x, object.position.y, object.position.z));
}

}  // namespace

gfx::Matrix ObjectWorldMatrix(const GFXObject& object, const gfx::Matrix* view, bool inflate) {
    gfx::Matrix m = LocalMatrix(object, view, inflate);
    // The parent's world matrix is its own chain's; a chain that loops back on itself is cut
    // at a fixed depth instead of recursing forever.
    constexpr int kMaxParentDepth = 16;
    const GFXObject* parent = object.parent;
    for (int depth = 0; parent != nullptr && depth < kMaxParentDepth; ++depth) {
        m = gfx::MatrixMultiply(m, LocalMatrix(*parent, nullptr, false));
        parent = parent->parent;
    }
    return m;
}

gfx::Matrix TextureMatrix(const std::array<float, 4>& r) {
    gfx::Matrix t;
    t.m[0][0] = r[2] - r[0];
    t.m[0][3] = r[0];
    t.m[1][1] = r[3] - r[1];
    t.m[1][3] = r[1];
    return t;
}

std::array<float, 2> AnchorOffset(uint8_t anchor) {
    float ax = 0;
    if (anchor & kAnchorLeft) {
        ax = 0.5f;
    } else if (anchor & kAnchorRight) {
        ax = -0.5f;
    }
    float ay = 0;
    if (anchor & kAnchorTop) {
        ay = -0.5f;
    } else if (anchor & kAnchorBottom) {
        ay = 0.5f;
    }
    return {ax, ay};
}

void GraphicsManager::Render() {
    // 1. A lost device is reset once it can be; until it is ready again no frame is drawn.
    if (deviceLost && device != nullptr) {
        if (device->TestCooperativeLevel() == gfx::Result::DeviceNotReset) {
            OnResetDevice();
        }
        if (device->TestCooperativeLevel() != gfx::Result::Ok) {
            return;
        }
    }
    // 2, 3. Nothing to draw on without a device.
    if (device == nullptr) {
        return;
    }
    if (activeCamera != nullptr) {
        activeCamera->update();
    } else {
        activeCamera = &builtInCamera;
    }
    gfx::Device& d = *device;
    // A headless game run: nobody sees the picture, so only what outlives the frame is kept
    // (the camera, the light's angle, the cleared back buffer a screenshot reads, the count).
    if (!drawScene) {
        d.Clear(gfx::kClearTarget | gfx::kClearZBuffer, kClearColor, kClearDepth, 0);
        lightAngle += kLightStep;
        if (d.Present() == gfx::Result::DeviceLost) {
            OnLostDevice();
        }
        ++renderStats.frames;
        renderStats.lastDrawCalls = 0;
        renderStats.lastTriangles = 0;
        return;
    }

    // 4. Depth, coordinate sets and filtering.
    d.SetRenderState(gfx::RenderState::ZEnable, 1);
    for (int stage = 1; stage <= kLastCoordinateStage; ++stage) {
        d.SetTextureStageState(stage, gfx::TextureStageState::TexCoordIndex,
                               static_cast<uint32_t>(stage));
    }
    for (int sampler = 0; sampler < 2; ++sampler) {
        d.SetSamplerState(sampler, gfx::SamplerState::MagFilter, gfx::kFilterAnisotropic);
        d.SetSamplerState(sampler, gfx::SamplerState::MinFilter, gfx::kFilterAnisotropic);
    }
    // 5, 6. Clear, then begin the scene.
    d.Clear(gfx::kClearTarget | gfx::kClearZBuffer, kClearColor, kClearDepth, 0);
    FrameDrawer drawer(*this);
    if (d.BeginScene() == gfx::Result::Ok) {
        drawer.StartPhases();
        const Camera& viewer = *activeCamera;
        // 7. View, projection, the circling light and the eye.
        const gfx::Matrix view = ViewMatrix(viewer);
        const gfx::Matrix projection = gfx::MatrixPerspectiveFovRH(
            viewer.fieldOfView, viewer.aspect, viewer.nearPlane, viewer.farPlane);
        const gfx::Matrix viewProjection = gfx::MatrixMultiply(view, projection);
        d.SetTransform(gfx::TransformType::View, view);
        d.SetTransform(gfx::TransformType::Projection, projection);
        if (effect != nullptr) {
            effect->SetMatrix(kParamMatView, view);
            effect->SetMatrix(kParamMatProjection, projection);
            effect->SetMatrix(kParamMatViewProjection, viewProjection);
            effect->SetVector(kParamLightPosition,
                              {kLightCircle * std::sin(lightAngle), kLightHeight,
                               kLightCircle * std::cos(lightAngle), 1});
            effect->SetVector(kParamEyePosition, {viewer.eye.x, viewer.eye.y, viewer.eye.z, 1});
        }
        lightAngle += kLightStep;

        // 8. Fixed-function material and light.
        gfx::Material material;
        material.diffuse = gfx::ColorValue{1, 1, 1, 1};
        material.ambient = gfx::ColorValue{1, 1, 1, 1};
        d.SetMaterial(material);
        gfx::Light light;
        light.type = gfx::LightType::Directional;
        light.diffuse = gfx::ColorValue{1, 1, 1, 0};
        light.ambient = gfx::ColorValue{1, 1, 1, 0};
        light.direction = gfx::Vec3Normalize(gfx::Vec3{-1, -1, -1});
        light.range = kLightRange;
        d.SetLight(0, light);
        d.LightEnable(0, true);
        d.SetRenderState(gfx::RenderState::Lighting, 1);
        d.SetRenderState(gfx::RenderState::Ambient, kAmbientColor);

        // 9. What this frame draws.
        BuildQueue();

        // 10. Texture coordinates as each stage expects them.
        d.SetTextureStageState(0, gfx::TextureStageState::TextureTransformFlags,
                               kStage0Coordinates);
        for (int stage = 1; stage <= kLastCoordinateStage; ++stage) {
            d.SetTextureStageState(stage, gfx::TextureStageState::TextureTransformFlags,
                                   kOtherStageCoordinates);
        }
        d.SetRenderState(gfx::RenderState::CullMode, gfx::kCullClockwise);
        uint32_t passes = 0;
        if (effect != nullptr && effect->Begin(passes, 0) == gfx::Result::Ok) {
            // Opaque geometry is drawn unblended and writes depth, whatever the last frame left.
            d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
            d.SetRenderState(gfx::RenderState::ZWriteEnable, 1);
            // 11. The sky's light for the lit passes.
            drawer.SetSkyLighting();

            // 12. Opaque objects in queue order, each in its toon pass; a pass begins only
            // where the kind changes.
            const gfx::Matrix objectView = ViewMatrix(viewer);
            int openPass = -1;
            for (ObjectHandle handle : queue.opaque) {
                GFXObject& object = handle->second;
                const uint32_t pass = object.bumpFromTexture && passes > kPassToonBumpFromTexture
                                          ? kPassToonBumpFromTexture
                                          : kPassToon;
                if (openPass != static_cast<int>(pass)) {
                    if (openPass >= 0) {
                        effect->EndPass();
                    }
                    openPass =
                        effect->BeginPass(pass) == gfx::Result::Ok ? static_cast<int>(pass) : -1;
                    if (openPass < 0) {
                        continue;
                    }
                }
                drawer.DrawObject(object, objectView);
            }
            if (openPass >= 0) {
                effect->EndPass();
            }
            drawer.EndPhase(kPhaseOpaque);

            // 13. Outlines: the back faces of the inflated objects.
            if (effect->BeginPass(kPassOutline) == gfx::Result::Ok) {
                d.SetRenderState(gfx::RenderState::CullMode, gfx::kCullCounterClockwise);
                for (ObjectHandle handle : queue.opaque) {
                    if (handle->second.outline > 0) {
                        drawer.DrawOutline(handle->second, objectView);
                    }
                }
                effect->EndPass();
            }
            drawer.EndPhase(kPhaseOutline);

            // The sky, behind everything: its pass puts it on the far plane, so with the depth
            // test it fills only the pixels no opaque object has covered (a software rasteriser
            // then skips the cube-map lookups of the covered ones). It writes no depth.
            if (effect->BeginPass(kPassSky) == gfx::Result::Ok) {
                d.SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
                d.SetRenderState(gfx::RenderState::ZWriteEnable, 0);
                effect->CommitChanges();
                drawer.DrawSky();
                effect->EndPass();
            }
            drawer.EndPhase(kPhaseSky);

            // 14. Billboards, blended from here on, without depth writes.
            if (effect->BeginPass(kPassQuads) == gfx::Result::Ok) {
                d.SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
                d.SetFVF(gfx::kFvfXyz | gfx::kFvfTex1);
                d.SetRenderState(gfx::RenderState::ZWriteEnable, 0);
                d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
                d.SetRenderState(gfx::RenderState::SrcBlend, gfx::kBlendSrcAlpha);
                d.SetRenderState(gfx::RenderState::DestBlend, gfx::kBlendInvSrcAlpha);
                for (BillboardHandle handle : queue.billboards) {
                    drawer.DrawBillboard(handle->second);
                }
                effect->EndPass();
            }
            drawer.EndPhase(kPhaseBillboards);

            // 15. Translucent objects, far to near.
            if (effect->BeginPass(kPassTranslucent) == gfx::Result::Ok) {
                d.SetRenderState(gfx::RenderState::CullMode, gfx::kCullClockwise);
                d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
                d.SetRenderState(gfx::RenderState::SrcBlend, gfx::kBlendSrcAlpha);
                d.SetRenderState(gfx::RenderState::DestBlend, gfx::kBlendInvSrcAlpha);
                d.SetRenderState(gfx::RenderState::ZWriteEnable, 1);
                for (ObjectHandle handle : queue.translucent) {
                    drawer.DrawObject(handle->second, objectView);
                }
                effect->EndPass();
            }
            drawer.EndPhase(kPhaseTranslucent);

            // 16. The screen sprites in the screen's own projection.
            if (effect->BeginPass(kPassQuads) == gfx::Result::Ok) {
                d.SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
                d.SetFVF(gfx::kFvfXyz | gfx::kFvfTex1);
                d.SetTransform(gfx::TransformType::View, gfx::Matrix::Identity());
                effect->SetMatrix(kParamMatWorld, gfx::Matrix::Identity());
                gfx::Matrix current;
                effect->GetMatrix(kParamMatView, current);
                effect->SetMatrix(kParamMatWorldView, current);
                effect->GetMatrix(kParamMatViewProjection, current);
                effect->SetMatrix(kParamMatWorldViewProjection, current);
                const gfx::Matrix screen = gfx::MatrixOrthoOffCenterRH(
                    0, screenWidth / screenHeight, 0, 1, -kScreenDepth, kScreenDepth);
                d.SetTransform(gfx::TransformType::Projection, screen);
                effect->SetMatrix(kParamMatProjection, screen);
                effect->SetMatrix(kParamMatViewProjection, screen);
                d.SetRenderState(gfx::RenderState::ZEnable, 0);
                effect->SetMatrix(kParamMatView, gfx::Matrix::Identity());
                effect->CommitChanges();
                d.SetTransform(gfx::TransformType::World, gfx::Matrix::Identity());
                for (auto& [key, sprite] : sprites) {
                    drawer.DrawSprite(sprite);
                }
                // 17. The texture coordinates back and blending on for what follows.
                d.SetTextureStageState(0, gfx::TextureStageState::TextureTransformFlags,
                                       kStage0CoordinatesAfter);
                d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
                d.SetRenderState(gfx::RenderState::SrcBlend, gfx::kBlendSrcAlpha);
                d.SetRenderState(gfx::RenderState::DestBlend, gfx::kBlendInvSrcAlpha);
                d.SetTransform(gfx::TransformType::View, gfx::Matrix::Identity());
                d.SetTransform(gfx::TransformType::World, gfx::Matrix::Identity());
                d.SetRenderState(gfx::RenderState::ZEnable, 1);
                effect->EndPass();
            }
            effect->End();
        }
        // 18. The texts, in list order.
        for (auto& [key, text] : texts) {
            drawer.DrawText(text);
        }
        drawer.EndPhase(kPhaseScreen);
        // 19. The scene ends.
        d.EndScene();
    }
    // 20, 21. Show the frame; a lost device is reset later.
    if (d.Present() == gfx::Result::DeviceLost) {
        OnLostDevice();
    }
    queue.opaque.clear();
    queue.translucent.clear();
    queue.billboards.clear();
    ++renderStats.frames;
    renderStats.drawCalls += drawer.drawCalls_;
    renderStats.triangles += drawer.triangles_;
    renderStats.lastDrawCalls = drawer.drawCalls_;
    renderStats.lastTriangles = drawer.triangles_;
}

void RenderFrame() {
    graphicsManager.Render();
}
