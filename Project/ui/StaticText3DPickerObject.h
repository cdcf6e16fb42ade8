// A caption laid along a curve, made pickable: the exact shape is a band that
// follows the text along its path, a triangle strip with a bottom and a top
// point for every half character.
#pragma once

#include "Project/ui/ObjectPicker.h"
#include "Project/places/StaticText3D.h"

#include <string>
#include <vector>

class CStaticText3DPickerObject : public CObjectPicker::CObject {
public:
    CStaticText3DPickerObject(CStaticText3D* text, const TextHandle& handle, const std::string& name, int objectId);
    ~CStaticText3DPickerObject() override = default;

    // Quick test: the caption is shown, was visible in the last frame and the
    // ray meets its box.
    bool TestBounds(const Ogre::Ray& ray, float x, float y) override;
    // The first triangle of the strip that the ray crosses, from either side.
    CObjectPicker::IntersectionResult Intersect(const Ogre::Ray& ray, float x, float y) override;
    Ogre::Vector3 GetPosition() override { return m_Centre; }
    void SetHeightScale(float earthRadius, float heightScale) override {
        m_fEarthRadius = earthRadius;
        m_fHeightScale = heightScale;
    }
    int GetKind() const override { return kPickCaption3D; }
    // The edges of the strip's triangles into the picker's debug lines.
    void AddDebugLines() override;
    virtual const std::string& GetName() const { return m_strName; }

    // Builds the strip again for the text's current scale; owners call it
    // when the scale moved by more than 0.01 since the last build.
    void PreparePoints();

    const std::vector<Ogre::Vector3>& GetPoints() const { return m_Points; }
    float GetBuiltScale() const { return m_fBuiltScale; }
    float GetEarthRadius() const { return m_fEarthRadius; }
    float GetHeightScale() const { return m_fHeightScale; }

private:
    // Heights above the globe's surface multiplied by the height scale.
    Ogre::Vector3 TransformPoint(const Ogre::Vector3& point) const;
    bool Shown() const;

    CStaticText3D* m_pText = nullptr;
    TextHandle m_Handle;
    std::string m_strName;
    Ogre::Vector3 m_Centre = Ogre::Vector3::ZERO;
    std::vector<Ogre::Vector3> m_Points;
    float m_fEarthRadius = 0.0f;
    float m_fHeightScale = 1.0f;
    float m_fBuiltScale = 1.0f;
};
