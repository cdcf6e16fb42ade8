// One continent-sized patch of waving grass: copies of a small sample blade
// scattered over a hidden surface mesh by the density of the surface's first
// texture, stood upright on the globe and baked into one static mesh per cell
// of a grid laid over the surface in angle space. The baked cells can be
// written to the grass cache and read back from it, which is much faster than
// scattering again.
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
    Ogre::Vector3 position;
    Ogre::Vector2 uv;  // surface texture coordinate under the blade
    float turn;        // radians about the blade's own axis
    float height;
    int cell;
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
    static constexpr std::uint32_t kCellVertexSize = 28;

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
        std::vector<float> vertices;  // 7 floats a vertex
        std::vector<std::uint32_t> indices;
    };

    void ResetDefaults();
    bool ExtractSurfaceTriangles(Ogre::Entity* surface);
    bool SampleLayoutUsable() const;
    void DistributeBlades(std::vector<GrassBlade>& blades);
    bool HitSurface(float a, float b, const Ogre::Vector3& direction, Ogre::Vector3& position,
                    Ogre::Vector2& uv) const;
    Ogre::Entity* CreateCellEntity(std::uint32_t vertexCount, std::uint32_t indexCount);
    void BuildCellGeometry(const std::vector<GrassBlade>& blades, int cell);
    void FillCellFromCache(Ogre::Entity* entity, const std::uint8_t* vertices, std::uint32_t vertexCount,
                           const std::uint8_t* indices, std::uint32_t indexCount);
    void WriteCell(Ogre::Entity* entity, const CellGeometry& geometry);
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
