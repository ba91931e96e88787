/*
 * Gives tests references straight into a manager's own members. The constructor binds them all
 * from one manager, and from then on a read or write through the probe acts on that manager at
 * once, with no copy and no check in between.
 */
#pragma once
// Test access to a graphics manager's private state: `GraphicsManagerProbe(manager).field`
// reads or writes the field of that name. For tests and benchmarks only; game code goes
// through the manager's operations.
#include <list>
#include <memory>

#include "graphics/GraphicsManager.h"

// Holds nothing but references, so it must not outlive the manager it was built from and cannot be
// reassigned to another. The manager has to befriend this struct, or the constructor could not
// reach the private fields.
struct GraphicsManagerProbe {
    explicit GraphicsManagerProbe(GraphicsManager& m)
        : sky(m.sky),
          builtInCamera(m.builtInCamera),
          textures(m.textures),
          cubeTextures(m.cubeTextures),
          meshes(m.meshes),
          fonts(m.fonts),
          objects(m.objects),
          billboards(m.billboards),
          sprites(m.sprites),
          texts(m.texts),
          activeCamera(m.activeCamera),
          device(m.device),
          effect(m.effect),
          screenWidth(m.screenWidth),
          screenHeight(m.screenHeight),
          windowedWidth(m.windowedWidth),
          windowedHeight(m.windowedHeight),
          refreshRate(m.refreshRate),
          fullScreen(m.fullScreen),
          deviceLost(m.deviceLost),
          queue(m.queue),
          lightAngle(m.lightAngle),
          sharedSprite(m.sharedSprite),
          quadVertexBuffer(m.quadVertexBuffer),
          quadVertexBufferExists(m.quadVertexBufferExists),
          drawScene(m.drawScene) {}

    SkyEnvironment& sky;
    Camera& builtInCamera;
    std::list<TextureEntry>& textures;
    std::list<TextureEntry>& cubeTextures;
    std::list<MeshEntry>& meshes;
    std::list<FontEntry>& fonts;
    ObjectList& objects;
    BillboardList& billboards;
    SpriteList& sprites;
    TextList& texts;
    // Refers to the pointer itself: assigning here replaces the manager's pointer, while writing
    // through builtInCamera changes a camera's contents.
    Camera*& activeCamera;
    // Ownership stays with the manager; resetting or moving from this pointer takes the device
    // away from it.
    std::unique_ptr<platform::gfx::Device>& device;
    std::unique_ptr<platform::gfx::Effect>& effect;
    float& screenWidth;
    float& screenHeight;
    unsigned& windowedWidth;
    unsigned& windowedHeight;
    unsigned& refreshRate;
    bool& fullScreen;
    bool& deviceLost;
    RenderQueue& queue;
    float& lightAngle;
    std::unique_ptr<platform::gfx::Sprite>& sharedSprite;
    std::unique_ptr<platform::gfx::VertexBuffer>& quadVertexBuffer;
    bool& quadVertexBufferExists;
    bool& drawScene;
};
