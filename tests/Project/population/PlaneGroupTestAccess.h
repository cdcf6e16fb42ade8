// The tests' way inside a plane group: the tuning values a case sets by hand
// and the scene state that no caller of the group reads.
#pragma once

#include "Project/population/PlaneGroup.h"

class CPlaneGroupTestAccess {
public:
    explicit CPlaneGroupTestAccess(const CPlaneGroup& group) : m_Group(const_cast<CPlaneGroup&>(group)) {}

    CPlaneGroup::Tuning& Tuning() const { return m_Group.m_Tuning; }
    Ogre::SceneManager*& SceneManager() const { return m_Group.m_pSceneManager; }
    CEarthMaterialManager*& MaterialManager() const { return m_Group.m_pMaterialManager; }
    std::function<void(CPlane*)>& OnPlaneCreated() const { return m_Group.m_OnPlaneCreated; }
    Ogre::MaterialPtr& TraceMaterial() const { return m_Group.m_TraceMaterial; }
    std::uint8_t& TraceRenderQueue() const { return m_Group.m_TraceRenderQueue; }
    std::uint32_t& TraceCapacity() const { return m_Group.m_TraceCapacity; }
    bool& Enabled() const { return m_Group.m_bEnabled; }
    bool& Stopping() const { return m_Group.m_bStopping; }

private:
    CPlaneGroup& m_Group;
};

inline CPlaneGroupTestAccess Inside(const CPlaneGroup& group) { return CPlaneGroupTestAccess(group); }
