// What a click on the geographic grid can select: a grid line, which asks its
// part whether the ray meets it, and a grid caption, tested glyph by glyph
// like every caption laid along a curve; and the link through which the grid
// parts register them with the object picker.
#pragma once

#include "Project/ui/StaticText3DPickerObject.h"
#include "Project/grid/GridPicking.h"

#include <memory>
#include <string>

class CEarthGridPart;

class CEarthGridGeomObject : public CObjectPicker::CObject, public CGridPickEntry {
public:
    // The part outlives the object.
    CEarthGridGeomObject(CEarthGridPart* part, const std::string& name, int lineIndex, int objectId);
    ~CEarthGridGeomObject() override = default;

    // The part decides in Intersect.
    bool TestBounds(const Ogre::Ray& /*ray*/, float /*x*/, float /*y*/) override { return true; }
    // The point where the ray meets the line; never while the part and its
    // main line are hidden.
    CObjectPicker::IntersectionResult Intersect(const Ogre::Ray& ray, float x, float y) override;
    Ogre::Vector3 GetPosition() override { return Ogre::Vector3::ZERO; }
    bool HasObjectID(int objectID) const override { return ids.count(objectID) > 0; }
    const std::string& GetName() const { return m_strName; }
    CEarthGridPart* GetPart() const { return m_pPart; }
    int GetLineIndex() const { return m_nLineIndex; }

private:
    CEarthGridPart* m_pPart = nullptr;
    std::string m_strName;
    int m_nLineIndex = 0;
};

// A grid caption; its own type lets the parts find their captions among
// their pick objects.
class CEarthGridTextObject : public CStaticText3DPickerObject, public CGridPickEntry {
public:
    using CStaticText3DPickerObject::CStaticText3DPickerObject;
    ~CEarthGridTextObject() override = default;

    bool HasObjectID(int objectID) const override { return ids.count(objectID) > 0; }
    bool IsCaption() const override { return true; }
    float GetBuiltScale() const override { return CStaticText3DPickerObject::GetBuiltScale(); }
    void PreparePoints() override { CStaticText3DPickerObject::PreparePoints(); }
};

// The grid's way to the picker; a null picker makes the objects and
// registers none.
class CGridPickerLink : public CGridPicking {
public:
    explicit CGridPickerLink(CObjectPicker* picker) : m_pPicker(picker) {}

    void PrepareObjects(const std::string& pattern, Ogre::SceneManager* gridScene) override;
    std::shared_ptr<CGridPickEntry> AddCaption(CStaticText3D* text, const TextHandle& handle,
                                               const std::string& name, int objectID) override;
    std::shared_ptr<CGridPickEntry> AddLine(CEarthGridPart* part, const std::string& name, int lineIndex,
                                            int objectID) override;
    void Remove(const std::shared_ptr<CGridPickEntry>& entry) override;

private:
    CObjectPicker* m_pPicker = nullptr;
};
