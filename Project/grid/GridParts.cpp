#include "Project/grid/GridParts.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/LineRenderable.h"

#include <OgreLight.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

CEarthGridMeridians::CEarthGridMeridians(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                         GridHeightMap* heightMap)
    : CEarthGridPart(sceneManager, sharedText, heightMap) {
    m_strName = "Meridians";
    m_strLinePattern = "m_([^_]+)(_[0-9]+)?";
    m_strMainGroupName = "Prime";
    m_bOpenLines = true;
}

bool CEarthGridMeridians::IsMyHighlightName(const std::string& name) const { return name == "HG_Prime Meridian"; }

CEarthGridParallels::CEarthGridParallels(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                         GridHeightMap* heightMap)
    : CEarthGridPart(sceneManager, sharedText, heightMap) {
    m_strName = "Parallels";
    m_strLinePattern = "p_([^_]+)(_[sn][0-9]+)?";
    m_strMainGroupName = "Equator";
}

bool CEarthGridParallels::IsMyHighlightName(const std::string& name) const { return name == "HG_Equator"; }

CEarthGridPolarCircle::CEarthGridPolarCircle(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                             GridHeightMap* heightMap)
    : CEarthGridPart(sceneManager, sharedText, heightMap) {
    m_strName = "PolarCircles";
    m_strLinePattern = "pc_(.*)";
}

bool CEarthGridPolarCircle::IsMyHighlightName(const std::string& name) const {
    return name == m_strNorthName || name == m_strSouthName;
}

CEarthGridTropic::CEarthGridTropic(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                   GridHeightMap* heightMap)
    : CEarthGridPolarCircle(sceneManager, sharedText, heightMap) {
    m_strName = "Tropics";
    m_strLinePattern = "t_(.*)";
    m_fCircleLatitude = 23.4378f;
    m_bDashed = true;
    m_strNorthName = "HG_Tropic of Cancer";
    m_strSouthName = "HG_Tropic of Capricorn";
}

void CEarthGridTropic::ReadTuning(TuningControl* tuning, const std::string& prefix) {
    CEarthGridPolarCircle::ReadTuning(tuning, prefix);
    if (!tuning) return;
    const std::string key = prefix + m_strName + ".DashLength";
    GetParameter(key, 5.0f);
    AddParameterLink(key, [this](float length) {
        m_fDashLength = length;
        ApplyDashes();
    });
}

void CEarthGridTropic::CreateLineRenderables() {
    CEarthGridPart::CreateLineRenderables();
    ApplyDashes();
}

void CEarthGridTropic::ApplyDashes() {
    for (auto& [name, group] : m_LineGroups) {
        if (!group.material || group.material->getNumTechniques() == 0 ||
            group.material->getTechnique(0)->getNumPasses() == 0)
            continue;
        Ogre::Pass* pass = group.material->getTechnique(0)->getPass(0);
        Ogre::TextureUnitState* unit =
            pass->getNumTextureUnitStates() > 0 ? pass->getTextureUnitState(0) : pass->createTextureUnitState();
        unit->setTextureName("Dash.png", Ogre::TEX_TYPE_2D);
        unit->setTextureFiltering(Ogre::TFO_NONE);
        unit->setNumMipmaps(0);
        unit->setColourOperationEx(Ogre::LBX_SOURCE1, Ogre::LBS_DIFFUSE, Ogre::LBS_TEXTURE);
        unit->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_CURRENT);
        unit->setTextureAddressingMode(Ogre::TextureUnitState::TAM_WRAP);
        if (pass->hasVertexProgram()) {
            const Ogre::GpuProgramParametersSharedPtr& parameters = pass->getVertexProgramParameters();
            if (parameters->_findNamedConstantDefinition("tc_scale", false))
                parameters->setNamedConstant("tc_scale", m_fDashLength);
        }
    }
}

CInternationalDateLine::CInternationalDateLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                               GridHeightMap* heightMap)
    : CEarthGridPart(sceneManager, sharedText, heightMap) {
    m_strName = "IDL";
    m_strLinePattern = "IDL";
    m_strMainGroupName = "Lines";
    m_bOpenLines = true;
}

bool CInternationalDateLine::IsMyHighlightName(const std::string& name) const { return name == "HG_IDL"; }

CTerminatorLine::CTerminatorLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                 GridHeightMap* heightMap)
    : CEarthGridPart(sceneManager, sharedText, heightMap) {
    m_strName = "Terminator";
    m_strMainGroupName = "Line";
}

bool CTerminatorLine::IsMyHighlightName(const std::string& name) const { return name == "HG_Terminator"; }

void CTerminatorLine::CreateLineEntities(Ogre::SceneManager* /*gridScene*/) {
    // A ring of 120 points round the equator of the part's own frame; the
    // part's node turns it to face the Sun.
    LineGroup& group = m_LineGroups[m_strMainGroupName];
    group.pointCount = kRingPoints + 1;
    group.polylines.assign(1, std::vector<Ogre::Vector3>(kRingPoints));
    for (int i = 0; i < kRingPoints; ++i) {
        const float longitude = static_cast<float>(i) * 360.0f / kRingPoints;
        LatLongToPosition(group.polylines[0][i], 0.0f, m_fEarthRadius, longitude);
    }
}

void CTerminatorLine::Update(Ogre::Camera* camera) {
    CEarthGridPart::Update(camera);
    if (!m_pSceneManager || !m_pNode || !m_pSceneManager->hasLight("Sun")) return;
    // The node's Z axis along the sunlight, its Y axis towards the north.
    Ogre::Vector3 s = m_pSceneManager->getLight("Sun")->getDerivedDirection();
    if (s.length() > 0.0f) s.normalise();
    Ogre::Vector3 y = s.crossProduct(Ogre::Vector3::UNIT_Z).crossProduct(s);
    if (y.length() > 0.0f) y.normalise();
    const Ogre::Vector3 x = y.crossProduct(s);
    m_pNode->setOrientation(Ogre::Quaternion(x, y, s));
}
