#include "Project/grid/GridParts.h"

#include "Engine/GlobeGeometry.h"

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
