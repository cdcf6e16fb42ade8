// One continent-sized area of waving grass: copies of a small sample blade
// scattered over a hidden surface mesh by the density of the surface's first
// texture, stood upright on the globe and baked into one static mesh per cell
// of a grid laid over the surface in angle space. Inside a cell the blades go
// by patches, a finer grid of the cell, each drawn on its own so that what
// lies behind the globe or outside the view is left out. The baked cells can
// be written to the grass cache and read back from it, which is much faster
// than scattering again.
#pragma once

#include "Engine/TuningControl.h"

#include <OgreMaterial.h>
#include <OgreMesh.h>
#include <OgrePixelFormat.h>
#include <OgrePrerequisites.h>
#include <OgreTexture.h>
#include <OgreVector.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// One triangle of the surface: world positions, surface texture coordinates
// and its box in angle space (minimum A, minimum B, maximum A, maximum B).
struct GrassTriangle {
    Ogre::Vector3 p[3];
    Ogre::Vector2 t[3];
    float minA, minB, maxA, maxB;
};

// One accepted blade.
struct GrassBlade {
    float a, b;  // the angles of its root
    Ogre::Vector3 position;
    Ogre::Vector2 uv;  // surface texture coordinate under the blade
    float turn;        // radians about the blade's own axis
    float height;
    int cell;
};

// A stretch of a cell's blades drawn as one sub-entity (the one of the same
// number): its vertices and indices follow those of the patch before it, and
// its indices count from its own first vertex, so that 16 bits reach them.
struct GrassPatch {
    std::uint32_t vertexCount = 0, indexCount = 0;
    // Of its vertices, in world space; empty until the cell is filled.
    Ogre::AxisAlignedBox box;
};

// A read position inside a grass cache image in memory and the image's end.
struct GrassCacheCursor {
    const std::uint8_t* position;
    const std::uint8_t* end;
};

class CEarthGrassArea : public CTuningControlListener {
public:
    // The largest grid: 10 x 10 cells.
    static constexpr std::uint32_t kMaxCells = 100;
    // The most blades an area scatters: the sample content's areas have
    // 10000 each, scattered one area a frame in about a quarter of a second.
    static constexpr std::uint32_t kMaxGrassCount = 25000;
    // A vertex: the position (three floats), then the blade's texture
    // coordinate and the lightmap's, each as two normalised 16-bit values.
    static constexpr std::uint32_t kCellVertexSize = 20;
    // A vertex in the cache: position, blade and lightmap texture
    // coordinates, seven floats.
    static constexpr std::uint32_t kRecordVertexSize = 28;
    static constexpr std::uint32_t kMaxPatchVertices = 65536;
    // Each cell is split into kPatchSplit x kPatchSplit patches in angle
    // space (a patch of more blades than 16-bit indices reach is split again).
    static constexpr unsigned kPatchSplit = 8;

    // Scatters the sample over the surface (both stay the caller's).
    CEarthGrassArea(TuningControl* tuning, Ogre::SceneManager* sceneManager, Ogre::Entity* surface,
                    Ogre::Entity* sample);
    // Reads one area record at the cursor and moves the cursor past it. A
    // damaged record is logged and refused: the area then has no cells,
    // IsRefused() is true and the cursor stays where it was.
    CEarthGrassArea(TuningControl* tuning, Ogre::SceneManager* sceneManager, GrassCacheCursor& cursor);
    ~CEarthGrassArea() override;
    CEarthGrassArea(const CEarthGrassArea&) = delete;
    CEarthGrassArea& operator=(const CEarthGrassArea&) = delete;

    bool IsRefused() const { return m_Refused; }

    // Writes the area's cache record; only a scattered area has one. False
    // (and a log line) when there is nothing to write or the stream failed.
    bool Save(std::ostream& out) const;
    // Once the record is written: the cells keep their geometry in their
    // buffers, and the copy the record was written from goes (a rebuild
    // makes it again; until then there is nothing to write).
    void ReleaseRecordGeometry();
    // The fragment-program constant "alpha" of every cell, where declared.
    void SetShaderAlpha(float alpha);

    void LinkTuning();
    void SetupMaterial(const std::string& name);
    void UpdateShaderParameters();
    // Scatters again and rebuilds every cell; only a scattered area can.
    void Rebuild();

    // The cell of a point in angle space; points on the far borders belong
    // to the last row or column.
    int CellIndexAt(float a, float b) const;
    // The patch of a point inside the given cell's part of the angle grid,
    // 0 to kPatchSplit^2 - 1, row-major; points beyond its borders belong to
    // its nearest patch.
    int PatchIndexAt(int cell, float a, float b) const;
    // The same for a kPatchSplit x kPatchSplit grid over the given box in
    // angle space.
    static int PatchIndexIn(float minA, float minB, float maxA, float maxB, float a, float b);
    // The surface point and texture coordinate on the ray from the globe's
    // centre towards the angles (A, B); false when the ray meets no triangle.
    bool FindSurfacePoint(float a, float b, Ogre::Vector3& position, Ogre::Vector2& uv) const;
    // The red channel (0..1) of the density texel under (u, v) while the
    // density texture is locked for a scatter; 0 otherwise.
    float SampleDensity(float u, float v) const;
    // The surface texture coordinate under a point; (0, 0) off the surface.
    Ogre::Vector2 SurfaceUVAt(const Ogre::Vector3& point) const;

    // The angles of a direction from the globe's centre, and back.
    static void AnglesOf(const Ogre::Vector3& direction, float& a, float& b);
    static Ogre::Vector3 DirectionOf(float a, float b);

    std::string m_Name;
    Ogre::SceneManager* m_pSceneManager = nullptr;
    Ogre::MaterialPtr m_Material;
    // Row-major, m_VerticalSubdivs rows of m_HorizontalSubdivs; null for an
    // empty cell.
    std::vector<Ogre::Entity*> m_Cells;
    // The patches of each cell, one for each of its sub-entities; none for an
    // empty cell.
    std::vector<std::vector<GrassPatch>> m_CellPatches;
    std::vector<GrassTriangle> m_Triangles;
    float m_MinA, m_MaxA, m_MinB, m_MaxB;

    Ogre::TexturePtr m_DensityTexture;
    Ogre::TexturePtr m_LightmapTexture;
    Ogre::MeshPtr m_SampleMesh;

    unsigned m_GrassCount = 10000;
    unsigned m_VerticalSubdivs = 2;
    unsigned m_HorizontalSubdivs = 3;

    Ogre::Vector4 m_WaveDistort{5.0f, 5.0f, 0.0f, 0.0f};
    Ogre::Vector4 m_LightDistort{0.0001f, 0.0001f, 0.0f, 0.0f};
    Ogre::Vector4 m_WaveDirX{-0.004f, 0.001f, 0.005f, 0.008f};
    Ogre::Vector4 m_WaveDirY{0.004f, 0.001f, 0.005f, -0.002f};
    Ogre::Vector4 m_WaveSpeed{0.3f, 0.3f, 0.3f, 0.3f};

    float m_TotalScale = 100.0f;
    float m_ScaleDelta = 0.15f;
    float m_MinScale = 0.5f;

    bool m_Visible = true;

private:
    // What a scattered cell holds, kept to write the cache from (the cell's
    // own buffers are write-only).
    struct CellGeometry {
        std::vector<std::uint8_t> vertices;  // kCellVertexSize bytes a vertex
        std::vector<std::uint16_t> indices;
        std::vector<GrassPatch> patches;
    };

    void ResetDefaults();
    bool ExtractSurfaceTriangles(Ogre::Entity* surface);
    bool SampleLayoutUsable() const;
    bool SampleCoordinatesInRange() const;
    void DistributeBlades(std::vector<GrassBlade>& blades);
    bool HitSurface(float a, float b, const Ogre::Vector3& direction, Ogre::Vector3& position,
                    Ogre::Vector2& uv) const;
    // A cell of the patches with its buffers filled from the vertices (of
    // kCellVertexSize bytes) and the 16-bit indices; the patches get their
    // boxes.
    Ogre::Entity* CreateCell(std::vector<GrassPatch>& patches, const std::uint8_t* vertices,
                             const std::uint8_t* indices);
    void BuildCellGeometry(const std::vector<GrassBlade>& blades, int cell);
    // The cell of a cache record's vertices (seven floats each) and 32-bit
    // indices, split into patches: a triangle goes to the patch of its first
    // vertex's angles on a grid over the box of those angles.
    void MakeCellFromRecord(int cell, const std::vector<float>& vertices, const std::vector<std::uint32_t>& indices);
    void DestroyCells();
    bool ReadRecord(GrassCacheCursor& cursor);

    // Set while a scatter holds the density texture locked.
    Ogre::PixelBox m_DensityBox;
    bool m_DensityLocked = false;
    bool m_SurfaceUsable = false;
    bool m_Refused = false;
    std::string m_BladeTextureName;
    std::vector<CellGeometry> m_CellGeometry;
};
