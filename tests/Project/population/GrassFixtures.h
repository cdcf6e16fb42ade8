// Grass fixtures: a texture manager whose textures live in memory (the
// headless root has none), a surface patch over a rectangle of the globe in
// the scene files' vertex layout, a sample of two crossed quads, and a
// "Grass" template without programs.
#pragma once

#include "Engine/GlobeGeometry.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace grass_fixtures {

// Builds the inputs of grass tests in code: textures from a colour function, materials without
// programs, and meshes from computed vertices. MakeTexture works with or without a render system,
// but without one a MemoryTextureManager must have been created first; its textures keep their
// pixels in a byte vector. MakeSurface and MakeSample make a material named after the mesh, pass
// their vertices through MakeMesh and attach the entity to a node under the scene's root. Mesh,
// entity and node share one name, which must be new to Ogre, while a material of the same name is
// replaced.
constexpr float kRadius = 18550.0f;

// Pixels in plain memory, rows of width texels.
class MemoryPixelBuffer : public Ogre::HardwarePixelBuffer {
public:
    // Declared as system memory without a shadow buffer, so a lock reaches m_Bytes directly. The
    // size follows from the format: 4 x 4 texels of PF_BYTE_RGBA take 64 bytes.
    MemoryPixelBuffer(Ogre::uint32 width, Ogre::uint32 height, Ogre::PixelFormat format)
        : HardwarePixelBuffer(width, height, 1, format, HBU_DYNAMIC, true, false),
          m_Bytes(Ogre::PixelUtil::getMemorySize(width, height, 1, format)) {}

protected:
    Ogre::PixelBox lockImpl(const Ogre::Box& box, LockOptions) override {
        // The box returned points into m_Bytes and keeps the full row pitch; nothing is copied. In
        // a texture 4 texels wide with 4 bytes each, a box from (1, 2) starts at texel 2 * 4 + 1 =
        // 9, byte 36.
        return Ogre::PixelBox(mWidth, mHeight, 1, mFormat, m_Bytes.data()).getSubVolume(box);
    }
    // Writes through a locked box are already in m_Bytes, so nothing has to be copied back.
    void unlockImpl() override {}

public:
    void blitFromMemory(const Ogre::PixelBox& source, const Ogre::Box& target) override {
        // Converts between pixel formats but does not scale, so source and target must have the
        // same extent.
        Ogre::PixelUtil::bulkPixelConversion(source, lockImpl(target, HBL_NORMAL));
    }
    void blitToMemory(const Ogre::Box& source, const Ogre::PixelBox& target) override {
        Ogre::PixelUtil::bulkPixelConversion(lockImpl(source, HBL_NORMAL), target);
    }

private:
    std::vector<std::uint8_t> m_Bytes;
};

class MemoryTexture : public Ogre::Texture {
public:
    using Ogre::Texture::Texture;
    // The same buffer whatever face and mip level are asked for. It is null until the internal
    // resources are created, and again once they are freed.
    const Ogre::HardwarePixelBufferSharedPtr& getBuffer(size_t, size_t) override { return m_Buffer; }

protected:
    void createInternalResourcesImpl() override {
        // Width, height and format are read here once, so they must be set before the resources
        // are created.
        m_Buffer = std::make_shared<MemoryPixelBuffer>(mWidth, mHeight, mFormat);
    }
    void freeInternalResourcesImpl() override { m_Buffer.reset(); }
    void prepareImpl() override {}
    void unprepareImpl() override {}
    // Pixels arrive only by blitting. Loading reads nothing and leaves what was written before it.
    void loadImpl() override {}

private:
    Ogre::HardwarePixelBufferSharedPtr m_Buffer;
};

class MemoryTextureManager : public Ogre::TextureManager {
public:
    // The resource group manager finds managers by resource type, and the texture base class
    // leaves registering to the concrete manager. The destructor undoes it, so that no pointer to
    // a dead manager stays behind.
    MemoryTextureManager() { Ogre::ResourceGroupManager::getSingleton()._registerResourceManager(mResourceType, this); }
    ~MemoryTextureManager() override {
        Ogre::ResourceGroupManager::getSingleton()._unregisterResourceManager(mResourceType);
    }
    bool isHardwareFilteringSupported(Ogre::TextureType, Ogre::PixelFormat, int, bool) override { return false; }
    // The format asked for is kept as it is, so pixels read back have the layout the caller chose.
    Ogre::PixelFormat getNativeFormat(Ogre::TextureType, Ogre::PixelFormat format, int) override { return format; }

protected:
    Ogre::Resource* createImpl(const Ogre::String& name, Ogre::ResourceHandle handle, const Ogre::String& group, bool,
                               Ogre::ManualResourceLoader*, const Ogre::NameValuePairList*) override {
        return new MemoryTexture(this, name, handle, group);
    }
};

// A texture of the size whose texel (x, y) has the colour the function gives.
inline Ogre::TexturePtr MakeTexture(const std::string& name, int width, int height, Ogre::PixelFormat format,
                                    const std::function<Ogre::ColourValue(int, int)>& colour) {
    auto& textures = Ogre::TextureManager::getSingleton();
    Ogre::TexturePtr texture;
    if (Ogre::Root::getSingleton().getRenderSystem()) {
        texture = textures.createManual(name, Ogre::RGN_DEFAULT, Ogre::TEX_TYPE_2D, width, height, 0, format);
    } else {
        // Without a render system, made by hand as createManual would.
        texture = textures.create(name, Ogre::RGN_DEFAULT, true);
        texture->setTextureType(Ogre::TEX_TYPE_2D);
        texture->setWidth(width);
        texture->setHeight(height);
        texture->setNumMipmaps(0);
        texture->setFormat(format);
        // Comes after the setters, since the buffer takes its size and format from them, and
        // before the blit below, which needs the buffer.
        texture->createInternalResources();
    }
    // Four floats a texel, row by row. The cast comes first so that the product is computed in
    // size_t rather than int.
    std::vector<float> pixels(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Ogre::ColourValue c = colour(x, y);
            // 16 bytes are the four floats r, g, b, a. At width 4, texel (1, 2) starts at float (2
            // * 4 + 1) * 4 = 36.
            std::memcpy(&pixels[(std::size_t(y) * width + x) * 4], c.ptr(), 16);
        }
    // The blit converts from floats to the texture's own format; in a byte format, a red of 0.8 is
    // stored as 204.
    texture->getBuffer(0, 0)->blitFromMemory(
        Ogre::PixelBox(width, height, 1, Ogre::PF_FLOAT32_RGBA, pixels.data()));
    return texture;
}

inline Ogre::TexturePtr Uniform(const std::string& name, float red) {
    return MakeTexture(name, 4, 4, Ogre::PF_BYTE_RGBA, [red](int, int) { return Ogre::ColourValue(red, 0.5f, 0, 1); });
}

// A material of the texture units (none for a null texture) and no programs.
inline Ogre::MaterialPtr MakeMaterial(const std::string& name, const std::vector<Ogre::TexturePtr>& units,
                                      const std::vector<std::string>& unitNames = {}) {
    auto& materials = Ogre::MaterialManager::getSingleton();
    // Ogre refuses a second material of the same name in a group, so an earlier one is removed
    // first. Whoever still holds a pointer to that one keeps the old material.
    if (materials.resourceExists(name, Ogre::RGN_DEFAULT)) materials.remove(name, Ogre::RGN_DEFAULT);
    Ogre::MaterialPtr material = materials.create(name, Ogre::RGN_DEFAULT);
    Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    // Runs to the longer list, so either may be short: no textures and two names give two named,
    // empty units.
    for (std::size_t i = 0; i < std::max(units.size(), unitNames.size()); ++i) {
        Ogre::TextureUnitState* unit = pass->createTextureUnitState();
        if (i < unitNames.size()) unit->setName(unitNames[i]);
        // A null texture still leaves its unit in place, so the units after it keep their index.
        if (i < units.size() && units[i]) unit->setTexture(units[i]);
    }
    return material;
}

// The "Grass" template: units "Diffuse" and "Lightmap", alpha test greater 128.
inline void MakeGrassTemplate() {
    Ogre::MaterialPtr grass = MakeMaterial("Grass", {}, {"Diffuse", "Lightmap"});
    // Alpha must exceed 128 of 255, about 0.502, so a texel at exactly half is dropped.
    grass->getTechnique(0)->getPass(0)->setAlphaRejectSettings(Ogre::CMPF_GREATER, 128);
}

// MakeSurface reads indices32 and vertexSize; MakeSample reads indices32 and uvScale, its vertex
// size being fixed.
struct MeshOptions {
    bool indices32 = false;   // a layout the grass does not take
    // Position 12, normal 12 and texture coordinates 8 bytes. A larger size adds zeroed padding; a
    // smaller one would make the records overlap and the last run past the buffer.
    std::uint32_t vertexSize = 32;
    float uvScale = 1.0f;     // the sample's texture coordinates times this
};

// A mesh with one sub-mesh of the vertex records (written at the given size,
// position first and the texture coordinates at uvOffset) and indices.
inline Ogre::MeshPtr MakeMesh(const std::string& name, const std::vector<Ogre::Vector3>& positions,
                              const std::vector<Ogre::Vector2>& uvs, const std::vector<std::uint32_t>& indices,
                              std::uint32_t vertexSize, std::size_t uvOffset, bool indices32,
                              const std::string& material) {
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, Ogre::RGN_DEFAULT);
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = false;
    sub->vertexData = new Ogre::VertexData();
    sub->vertexData->vertexCount = positions.size();
    Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
    declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    // An offset beyond 12 leaves room for a normal between position and texture coordinates: 24
    // puts it in bytes 12 to 23, while 12 means no normal at all.
    if (uvOffset > 12) declaration->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
    declaration->addElement(0, uvOffset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
    std::vector<std::uint8_t> bytes(positions.size() * vertexSize, 0);
    Ogre::AxisAlignedBox bounds;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        std::memcpy(&bytes[k * vertexSize], positions[k].ptr(), 12);
        if (uvOffset > 12) {
            // The direction from the origin, which is the ground's normal for a patch of a globe
            // centred there.
            const Ogre::Vector3 normal = positions[k].normalisedCopy();
            std::memcpy(&bytes[k * vertexSize + 12], normal.ptr(), 12);
        }
        std::memcpy(&bytes[k * vertexSize + uvOffset], uvs[k].ptr(), 8);
        bounds.merge(positions[k]);
    }
    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    auto vertexBuffer = buffers.createVertexBuffer(vertexSize, positions.size(), Ogre::HardwareBuffer::HBU_STATIC);
    vertexBuffer->writeData(0, bytes.size(), bytes.data(), true);
    sub->vertexData->vertexBufferBinding->setBinding(0, vertexBuffer);
    auto indexBuffer = buffers.createIndexBuffer(
        indices32 ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT, indices.size(),
        Ogre::HardwareBuffer::HBU_STATIC);
    if (indices32) {
        indexBuffer->writeData(0, indices.size() * 4, indices.data(), true);
    } else {
        // Indices are cut to 16 bits, so they must stay below 65536. A surface patch fits up to
        // 255 steps, which make 256 * 256 = 65536 vertices.
        std::vector<std::uint16_t> shorts(indices.begin(), indices.end());
        indexBuffer->writeData(0, shorts.size() * 2, shorts.data(), true);
    }
    sub->indexData->indexBuffer = indexBuffer;
    sub->indexData->indexCount = indices.size();
    sub->setMaterialName(material, Ogre::RGN_DEFAULT);
    // Ogre does not work out the bounds of a manual mesh; with the box left empty, the entity
    // would be culled.
    mesh->_setBounds(bounds);
    mesh->load();
    return mesh;
}

// A patch of steps x steps quads over the rectangle at the radius; texture
// u runs west to east and v north to south over it.
inline Ogre::Entity* MakeSurface(Ogre::SceneManager* scene, const std::string& name, float south, float north,
                                 float west, float east, const Ogre::TexturePtr& density,
                                 const Ogre::TexturePtr& lightmap, int steps = 4, const MeshOptions& options = {}) {
    std::vector<Ogre::Vector3> positions;
    std::vector<Ogre::Vector2> uvs;
    std::vector<std::uint32_t> indices;
    for (int j = 0; j <= steps; ++j)
        for (int i = 0; i <= steps; ++i) {
            const float u = float(i) / steps, v = float(j) / steps;
            // v = 0 is the north edge. From 10 north to 10 south in 4 steps, row 1 has v = 0.25
            // and lies at latitude 5.
            const float latitude = north + (south - north) * v, longitude = west + (east - west) * u;
            Ogre::Vector3 position;
            // The radius stands between latitude and longitude in this call; all are floats, so a
            // swap would compile.
            LatLongToPosition(position, latitude, kRadius, longitude);
            positions.push_back(position);
            uvs.emplace_back(u, v);
        }
    for (int j = 0; j < steps; ++j)
        for (int i = 0; i < steps; ++i) {
            // Corners of a quad: a north-west, b north-east, c south-west, d south-east. With 4
            // steps a row has 5 vertices, so j = 1, i = 2 gives 7, 8, 12 and 13, and the triangles
            // 7, 12, 8 and 8, 12, 13. Both run counter-clockwise with north up and east to the
            // right.
            const std::uint32_t a = j * (steps + 1) + i, b = a + 1, c = a + steps + 1, d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    // Density goes to unit 0 and the light map to unit 1. The material is made before the mesh,
    // which refers to it by name.
    MakeMaterial(name + "Material", {density, lightmap});
    Ogre::MeshPtr mesh = MakeMesh(name, positions, uvs, indices, options.vertexSize, 24, options.indices32,
                                  name + "Material");
    Ogre::Entity* entity = scene->createEntity(name, mesh);
    // The new node has no transform of its own, so the mesh's coordinates are also those of the
    // scene.
    scene->getRootSceneNode()->createChildSceneNode(name)->attachObject(entity);
    return entity;
}

// Two crossed quads of unit height and width, standing on z = 0; v is 0 at
// the tips and 1 at the roots.
inline Ogre::Entity* MakeSample(Ogre::SceneManager* scene, const std::string& name, const Ogre::TexturePtr& blade,
                                const MeshOptions& options = {}) {
    const std::vector<Ogre::Vector3> positions = {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 0, 1}, {-0.5f, 0, 1},
                                                  {0, -0.5f, 0}, {0, 0.5f, 0}, {0, 0.5f, 1}, {0, -0.5f, 1}};
    std::vector<Ogre::Vector2> uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
    // At a scale of 2 the roots get v = 2 while the tips stay at 0, so the texture coordinates
    // leave the range 0 to 1.
    for (Ogre::Vector2& uv : uvs) uv *= options.uvScale;
    // Each quad is split along the diagonal from its first to its third vertex: 0 to 2, and 4 to
    // 6.
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    MakeMaterial(name + "Material", {blade});
    // 20 bytes a vertex: position 12, then texture coordinates 8 at offset 12, so MakeMesh writes
    // no normals.
    Ogre::MeshPtr mesh = MakeMesh(name, positions, uvs, indices, 20, 12, options.indices32, name + "Material");
    Ogre::Entity* entity = scene->createEntity(name, mesh);
    scene->getRootSceneNode()->createChildSceneNode(name)->attachObject(entity);
    return entity;
}

}  // namespace grass_fixtures
