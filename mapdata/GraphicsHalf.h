#pragma once
// The graphics side of world objects as the map data uses it: the draw records of the graphics
// manager, and the few operations that make and read them.
#include <string>

#include "graphics/GraphicsManager.h"
#include "mapdata/ListReference.h"
#include "platform/gfx/MeshData.h"

using GraphicsEntry = ObjectList::value_type;
using BillboardEntry = BillboardList::value_type;

// A new draw record in the graphics manager's object list.
inline ListReference<GraphicsEntry> GfxAddObject(const std::wstring& key) {
    return {graphicsManager.ObjectOwner(), graphicsManager.AddObject(key)};
}
// A new record in the graphics manager's billboard list.
inline ListReference<BillboardEntry> GfxAddBillboard(const std::wstring& key) {
    return {graphicsManager.BillboardOwner(), graphicsManager.AddBillboard(key)};
}
inline TextureHandle GfxLoadTexture(const std::wstring& name, const std::wstring& file) {
    return graphicsManager.LoadTexture(name, file);
}
inline MeshHandle GfxLoadMesh(const std::wstring& name, const std::wstring& file) {
    return graphicsManager.LoadMesh(name, file);
}
// The CPU copy of a loaded mesh.
inline const platform::gfx::MeshData& GfxMeshData(MeshHandle mesh) {
    return mesh->mesh->Data();
}
inline void GfxSetBump(GFXObject& object, TextureHandle bump) {
    object.SetBump(bump);
}
