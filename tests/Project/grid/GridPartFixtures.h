// A grid part of the tests' own: its line pattern, main line and flags set by
// the test, polylines that can be given directly, and captions placed on the
// globe in the part's own text or in the grid's shared one.
#pragma once

#include "Engine/LineRenderable.h"
#include "Project/grid/EarthGridPart.h"
#include "Project/places/StaticText3D.h"

#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreMath.h>
#include <OgreMesh.h>
#include <OgreRenderOperation.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace grid_fixtures {

// A sphere of triangles about the origin, in latitude bands, as an entity of
// the scene (longitude 0 faces -y).
inline Ogre::Entity* AddSphere(Ogre::SceneManager* scene, const std::string& resourceGroup, const std::string& name,
                               float radius, int bands, float latitudeFrom = -90.0f, float latitudeTo = 90.0f,
                               float longitudeFrom = 0.0f, float longitudeTo = 360.0f,
                               const std::string& material = "BaseWhiteNoLighting") {
    Ogre::ManualObject* manual = scene->createManualObject(name + "Builder");
    manual->begin(material, Ogre::RenderOperation::OT_TRIANGLE_LIST, Ogre::RGN_AUTODETECT);
    const int segments = 2 * bands;
    for (int i = 0; i <= bands; ++i)
        for (int j = 0; j <= segments; ++j) {
            const float latitude = Ogre::Math::DegreesToRadians(latitudeFrom + (latitudeTo - latitudeFrom) * i / bands);
            const float longitude =
                Ogre::Math::DegreesToRadians(longitudeFrom + (longitudeTo - longitudeFrom) * j / segments);
            const Ogre::Vector3 direction(std::cos(latitude) * std::sin(longitude),
                                          -std::cos(latitude) * std::cos(longitude), std::sin(latitude));
            manual->position(direction * radius);
            manual->normal(direction);
        }
    for (int i = 0; i < bands; ++i)
        for (int j = 0; j < segments; ++j) {
            const Ogre::uint32 a = i * (segments + 1) + j, b = a + segments + 1;
            manual->triangle(a, b, a + 1);
            manual->triangle(a + 1, b, b + 1);
        }
    manual->end();
    Ogre::MeshPtr mesh = manual->convertToMesh(name + "Mesh", resourceGroup);
    scene->destroyManualObject(manual);
    Ogre::Entity* entity = scene->createEntity(name, mesh);
    scene->getRootSceneNode()->createChildSceneNode()->attachObject(entity);
    return entity;
}

class TestPart : public CEarthGridPart {
public:
    struct CaptionSpec {
        Ogre::Vector3 anchor;
        bool shared = false;
    };

    TestPart(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, const std::string& name,
             const std::string& pattern, const std::string& mainGroup = "")
        : CEarthGridPart(sceneManager, sharedText, nullptr) {
        m_strName = name;
        m_strLinePattern = pattern;
        m_strMainGroupName = mainGroup;
    }

    void SetOpenLines(bool open) { m_bOpenLines = open; }
    void SetDashed(bool dashed) { m_bDashed = dashed; }
    // Appends a polyline to a group as CreateLineEntities would.
    void AddPolyline(const std::string& group, std::vector<Ogre::Vector3> points) {
        LineGroup& lines = m_LineGroups[group];
        lines.pointCount += static_cast<int>(points.size()) + (m_bOpenLines ? 0 : 1);
        lines.polylines.push_back(std::move(points));
    }
    void SetMainFlag(const std::string& group) { m_LineGroups[group].isMain = true; }
    // Culling per viewport on or off; off puts every group's whole strip back.
    void SetRunCulling(bool on) {
        m_pSceneManager->removeListener(&m_RunCulling);
        if (on) {
            m_pSceneManager->addListener(&m_RunCulling);
            return;
        }
        for (auto& [name, group] : m_LineGroups)
            if (group.renderable && !group.runs.empty())
                WriteShownRuns(group, std::vector<std::uint8_t>(group.runs.size(), 1));
    }
    // The indices a group draws now.
    static std::size_t DrawnIndices(const LineGroup& group) {
        Ogre::RenderOperation op;
        group.renderable->getRenderOperation(op);
        return op.indexData->indexCount;
    }

    // Each caption is a short text along a path through its anchor.
    std::vector<CaptionSpec> captionSpecs;
    int buildCount = 0;

    void BuildGeometry() override {
        ++buildCount;
        for (const CaptionSpec& spec : captionSpecs) {
            CStaticText3D* text = spec.shared ? m_pSharedText : m_pOwnText;
            if (!text) continue;
            CSplinePath path;
            const Ogre::Vector3 side = spec.anchor.crossProduct(Ogre::Vector3::UNIT_Z).normalisedCopy() * 20.0f;
            for (int i = 0; i <= 10; ++i) path.AddPoint(spec.anchor - side + side * (0.2f * i), false);
            GridCaption caption;
            caption.text = text;
            caption.anchor = spec.anchor;
            caption.handle = text->AddText(path, Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Z, L"HELLO",
                                           Ogre::ColourValue::White, false, 0.0f, 1.0f, 0.0f);
            m_Captions.push_back(caption);
        }
    }
    void GetCaptionPositions(std::vector<Ogre::Vector3>& /*positions*/, int /*id*/) override {}
    void CreatePickObjects(CGridPicking* picking) override {
        AddLinePickObject(picking, "HG_Test", SceneObjectID("HG_Test"));
    }
    bool IsMyHighlightName(const std::string& name) const override { return name == "HG_Test"; }
    PickResult PickTest(const Ogre::Ray& /*ray*/, int /*lineIndex*/) override { return {true, 5.0f}; }
};

}  // namespace grid_fixtures
