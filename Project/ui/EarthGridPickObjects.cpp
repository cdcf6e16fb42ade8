/*
 * Answers the picker's ray tests for grid lines and carries grid entries into and out of the
 * picker. Each object made here has two faces: it is registered with the picker as a CObject and
 * returned to the caller as a CGridPickEntry. Remove has to find the first face from the second.
 */
#include "Project/ui/EarthGridPickObjects.h"

#include "Project/grid/EarthGridPart.h"

CEarthGridGeomObject::CEarthGridGeomObject(CEarthGridPart* part, const std::string& name, int lineIndex,
                                           int objectId)
    : CObjectPicker::CObject(objectId), m_pPart(part), m_strName(name), m_nLineIndex(lineIndex) {}

CObjectPicker::IntersectionResult CEarthGridGeomObject::Intersect(const Ogre::Ray& ray, float /*x*/, float /*y*/) {
    CObjectPicker::IntersectionResult result;
    if (!m_pPart || !(m_pPart->IsVisible() || m_pPart->IsMainVisible())) return result;
    const CEarthGridPart::PickResult hit = m_pPart->PickTest(ray, m_nLineIndex);
    result.hit = hit.hit;
    // The point is filled in on a miss too, so it means something only when hit is set.
    result.point = ray.getOrigin() + hit.distance * ray.getDirection();
    return result;
}

void CGridPickerLink::PrepareObjects(const std::string& pattern, Ogre::SceneManager* gridScene) {
    if (m_pPicker) m_pPicker->PrepareObjects(pattern, gridScene, true);
}

std::shared_ptr<CGridPickEntry> CGridPickerLink::AddCaption(CStaticText3D* text, const TextHandle& handle,
                                                            const std::string& name, int objectID) {
    auto object = std::make_shared<CEarthGridTextObject>(text, handle, name, objectID);
    if (m_pPicker) m_pPicker->AddObject(object);
    return object;
}

std::shared_ptr<CGridPickEntry> CGridPickerLink::AddLine(CEarthGridPart* part, const std::string& name,
                                                         int lineIndex, int objectID) {
    auto object = std::make_shared<CEarthGridGeomObject>(part, name, lineIndex, objectID);
    if (m_pPicker) m_pPicker->AddObject(object);
    return object;
}

void CGridPickerLink::Remove(const std::shared_ptr<CGridPickEntry>& entry) {
    if (!m_pPicker) return;
    // CObject and CGridPickEntry are sibling bases, so the cast goes across through the full
    // object; a null entry, or one that is no picker object, gives null and is skipped.
    if (auto object = std::dynamic_pointer_cast<CObjectPicker::CObject>(entry)) m_pPicker->RemoveObject(object);
}
