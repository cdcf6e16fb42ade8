// What lies under a click: pick objects stand for objects-database ids and
// answer a cheap bounds test and an exact test against the picking ray; the
// picker asks all of them, ranks the hits and cycles through overlapping
// buildings on repeated clicks at one spot.
#pragma once

#include "Engine/TuningControl.h"

#include <OgreAxisAlignedBox.h>
#include <OgreColourValue.h>
#include <OgrePrerequisites.h>
#include <OgreQuaternion.h>
#include <OgreRay.h>
#include <OgreVector.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CEarthObjectsGroup;
class CEarthText;
struct EarthObject;

// What GetKind reports; the picker treats spheres and captions apart.
enum PickObjectKind : int {
    kPickGeneric = 0,
    kPickGeometry = 1,
    kPickSphere = 2,
    kPickScreenCaption = 3,
    kPickCaption3D = 4,
};

class CObjectPicker : public CTuningControlListener {
public:
    struct IntersectionResult {
        bool hit = false;
        Ogre::Vector3 point = Ogre::Vector3::ZERO;
    };

    // A coloured segment of the pick geometry, for debugging.
    struct DebugLine {
        Ogre::Vector3 from;
        Ogre::Vector3 to;
        Ogre::ColourValue colour;
    };
    static std::vector<DebugLine>& DebugLines();

    // Base of everything a click can select.
    class CObject {
    public:
        explicit CObject(int objectID);
        explicit CObject(const std::unordered_set<int>& objectIDs);
        virtual ~CObject() = default;
        CObject(const CObject&) = delete;
        CObject& operator=(const CObject&) = delete;

        // Cheap pre-test; x, y is the click in viewport pixels.
        virtual bool TestBounds(const Ogre::Ray& ray, float x, float y) = 0;
        virtual IntersectionResult Intersect(const Ogre::Ray& ray, float x, float y) = 0;
        // The anchor point in world space.
        virtual Ogre::Vector3 GetPosition() = 0;
        // Relief exaggeration: a point at distance L from the centre moves to
        // (L - earthRadius) * heightScale + earthRadius.
        virtual void SetHeightScale(float /*earthRadius*/, float /*heightScale*/) {}
        virtual int GetKind() const { return kPickGeneric; }
        virtual void AddDebugLines() {}

        std::unordered_set<int> ids;
        // The object type of every id, fixed at construction.
        std::map<int, int> idToType;

    private:
        void ResolveTypes();
    };

    // The triangles of a mesh, copied or following a live node.
    class CGeomObject : public CObject {
    public:
        // Copies the geometry of the entity's mesh and its node's transform.
        CGeomObject(Ogre::Entity* entity, const std::unordered_set<int>& objectIDs);
        // Takes the geometry of the entity and follows the node's transform.
        CGeomObject(Ogre::Entity* entity, Ogre::Node* node, const std::unordered_set<int>& objectIDs);

        bool TestBounds(const Ogre::Ray& ray, float x, float y) override;
        // The first triangle hit in index order, not the nearest.
        IntersectionResult Intersect(const Ogre::Ray& ray, float x, float y) override;
        Ogre::Vector3 GetPosition() override;
        void SetHeightScale(float earthRadius, float heightScale) override {
            m_EarthRadius = earthRadius;
            m_HeightScale = heightScale;
        }
        int GetKind() const override { return kPickGeometry; }
        void AddDebugLines() override;

        const std::vector<Ogre::Vector3>& Vertices() const { return m_Vertices; }
        const std::vector<std::uint32_t>& Indices() const { return m_Indices; }
        const Ogre::AxisAlignedBox& LocalBounds() const { return m_LocalBounds; }
        Ogre::Node* GetNode() const { return m_pNode; }
        // The shape of an area of the globe (a continent, an ocean, a lake, an
        // island): the places in it are picked before it.
        void SetArea(bool area) { m_bArea = area; }
        bool IsArea() const { return m_bArea; }

    private:
        void ExtractGeometry(Ogre::Entity* entity);
        Ogre::Matrix4 WorldTransform() const;
        // Every vertex in world space, height-scaled when asked.
        std::vector<Ogre::Vector3> WorldVertices(bool heightScaled) const;
        Ogre::Vector3 Scaled(const Ogre::Vector3& point) const;
        bool HeightScaling() const;

        std::vector<Ogre::Vector3> m_Vertices;
        std::vector<std::uint32_t> m_Indices;
        float m_EarthRadius = 0.0f;
        float m_HeightScale = 1.0f;
        Ogre::Vector3 m_Position = Ogre::Vector3::ZERO;
        Ogre::Vector3 m_Scale = Ogre::Vector3::UNIT_SCALE;
        Ogre::Quaternion m_Orientation = Ogre::Quaternion::IDENTITY;
        Ogre::AxisAlignedBox m_LocalBounds;
        Ogre::Node* m_pNode = nullptr;
        bool m_bArea = false;
    };

    // A sphere about a point object; its radius follows the zoom.
    class CSphereObject : public CObject {
    public:
        CSphereObject(int objectID, EarthObject* entry, float radius);

        bool TestBounds(const Ogre::Ray& ray, float x, float y) override;
        // A hit reports the centre, not the point on the sphere.
        IntersectionResult Intersect(const Ogre::Ray& ray, float x, float y) override;
        Ogre::Vector3 GetPosition() override { return m_Centre; }
        void SetHeightScale(float earthRadius, float heightScale) override;
        int GetKind() const override { return kPickSphere; }

        EarthObject* GetEntry() const { return m_pEntry; }
        void SetRadius(float radius) { m_Radius = radius; }
        float GetRadius() const { return m_Radius; }

    private:
        EarthObject* m_pEntry = nullptr;
        float m_Radius = 0.0f;
        Ogre::Vector3 m_Centre = Ogre::Vector3::ZERO;
    };

    // The screen rectangle of a caption; a click in it selects the object
    // and reports the globe point under the cursor.
    class CTextObject : public CObject {
    public:
        CTextObject(int objectID, CEarthText* text, EarthObject* entry, float globeRadius);

        bool TestBounds(const Ogre::Ray&, float, float) override { return true; }
        IntersectionResult Intersect(const Ogre::Ray& ray, float x, float y) override;
        Ogre::Vector3 GetPosition() override;
        int GetKind() const override { return kPickScreenCaption; }

    private:
        CEarthText* m_pText = nullptr;
        EarthObject* m_pEntry = nullptr;
        float m_GlobeRadius = 0.0f;
    };

    // Weight of an object type for the ranking.
    struct TypeWeight {
        int weight = 0;
        int splineBonus = 0;
    };

    // One reported objects-database id.
    struct SelectionResult {
        int objectID = 0;
        int typeID = 0;
        float size = 0.0f;
        Ogre::Vector3 point = Ogre::Vector3::ZERO;
        int bonus = 0;
        std::shared_ptr<CObject> object;
    };

    CObjectPicker(Ogre::Camera* camera, TuningControl* tuning);
    ~CObjectPicker() override = default;
    CObjectPicker(const CObjectPicker&) = delete;
    CObjectPicker& operator=(const CObjectPicker&) = delete;

    // Turns the entities whose whole name matches into registered geometry
    // pick objects and takes the entities out of the scene.
    std::vector<std::shared_ptr<CObject>> PrepareObjects(const std::string& pattern, Ogre::SceneManager* sceneManager,
                                                         bool removeNodes);
    // A sphere for every object of the group that has no pick object yet (or
    // only geometry while it has a point mark).
    std::vector<std::shared_ptr<CObject>> CreateSphereObjects(CEarthObjectsGroup& group);
    void AddObject(const std::shared_ptr<CObject>& object);
    // The relief's height factor: stored for later objects and passed to every
    // registered one with "EarthRadius" as AddObject reads it.
    void SetHeightScale(float heightScale);
    // Removes one registration of the object.
    void RemoveObject(const std::shared_ptr<CObject>& object);
    // x, y in 0..1 of the viewport; zoom 0..1. The first result is the
    // selection.
    std::vector<SelectionResult> Pick(float x, float y, float zoom, bool snapToSphere);
    void SetTypeEnabled(int typeID, bool enabled);
    std::vector<std::shared_ptr<CObject>> FindObjectsWithId(int objectID) const;
    void SetRadius(float radius) { m_fRadius = radius; }
    void SetRadiusMaxZoom(float radius) { m_fRadiusMaxZoom = radius; }

    const std::vector<std::shared_ptr<CObject>>& GetObjects() const { return m_Objects; }
    std::vector<SelectionResult>& CycleList() { return m_CycleList; }
    float GetEarthRadius() const { return m_fEarthRadius; }
    float GetCurrentSphereRadius() const { return m_fCurrentSphereRadius; }
    const Ogre::Ray& GetRay() const { return m_Ray; }
    // The weight of a type; a type without a row weighs 0.
    TypeWeight& WeightOf(int typeID) { return m_Weights[typeID]; }

    // Values read once a process; tests start them afresh.
    static void ResetProcessValuesForTests();

    Ogre::SceneManager* m_pSceneManager = nullptr;
    bool m_bSkyMode = false;
    bool m_bSpheresEnabled = true;
    float m_fRadiusScale = 1.0f;
    float m_fHeightScale = 1.0f;
    float m_fPixelTolerance = 1.0f;

private:
    std::vector<SelectionResult> FindHits(const Ogre::Ray& ray);
    // The hits in the result order: best first.
    std::vector<SelectionResult> Ranked(std::vector<SelectionResult> hits);
    // How far from the click, seen from the camera, the place of a point mark
    // or of an area lies (radians); nothing for other hits.
    std::optional<float> PlaceAngle(const SelectionResult& result) const;
    // a before b in the result order; placeAngle as above, by object id.
    bool Before(const SelectionResult& a, const SelectionResult& b,
                const std::unordered_map<int, float>& placeAngle);
    int Score(const SelectionResult& result) { return WeightOf(result.typeID).weight + result.bonus; }
    float DistanceFromCamera(const Ogre::Vector3& point) const;
    float ViewportWidth() const;
    float ViewportHeight() const;

    Ogre::Camera* m_pCamera = nullptr;
    std::vector<std::shared_ptr<CObject>> m_Objects;
    std::vector<SelectionResult> m_CycleList;
    std::unordered_set<int> m_DisabledTypes;
    float m_fRadius = 200.0f;
    float m_fCurrentSphereRadius = 0.0f;
    float m_fRadiusMaxZoom = 0.0f;
    float m_fLastX = -10.0f;
    float m_fLastY = -10.0f;
    float m_fEarthRadius = 0.0f;
    Ogre::Ray m_Ray{Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Z};
    std::map<int, TypeWeight> m_Weights;
};
