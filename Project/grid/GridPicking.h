// What the grid parts ask of the object picker. The picker stands on a floor
// above the grid, so the grid sees it through this interface; the picker's
// side (Project/ui/EarthGridPickObjects.h) makes the pick objects of the
// grid's lines and captions and registers them.
#pragma once

#include <OgrePrerequisites.h>

#include "Project/places/StaticText3D.h"

#include <memory>
#include <string>

class CEarthGridPart;

// One pick object a grid part registered, as the part sees it.
class CGridPickEntry {
public:
    virtual ~CGridPickEntry() = default;
    virtual bool HasObjectID(int objectID) const = 0;
    // A caption's pick points follow its text's scale.
    virtual bool IsCaption() const { return false; }
    // The text scale the caption's pick points were made for.
    virtual float GetBuiltScale() const { return 1.0f; }
    virtual void PreparePoints() {}
};

class CGridPicking {
public:
    virtual ~CGridPicking() = default;
    // Registers one pick object for every entity of the grid scene whose
    // whole name matches, with a copy of its triangles.
    virtual void PrepareObjects(const std::string& pattern, Ogre::SceneManager* gridScene) = 0;
    // Makes and registers the pick object of a caption or of a part's line.
    virtual std::shared_ptr<CGridPickEntry> AddCaption(CStaticText3D* text, const TextHandle& handle,
                                                       const std::string& name, int objectID) = 0;
    virtual std::shared_ptr<CGridPickEntry> AddLine(CEarthGridPart* part, const std::string& name, int lineIndex,
                                                    int objectID) = 0;
    // Unregisters a pick object made here.
    virtual void Remove(const std::shared_ptr<CGridPickEntry>& entry) = 0;
};
