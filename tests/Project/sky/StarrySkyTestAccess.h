// The tests' way inside a sky: its state that no caller reads or writes, for
// the checks of what the sky built and for the cases a test sets up by hand.
#pragma once

#include "Project/sky/StarrySky.h"

// Hands tests direct access to the private state of one sky. Each method returns a reference to a
// member of that sky rather than a copy, so a test reads what the sky built and can also assign
// through the same call. The accessor holds only a reference and no state of its own, so several
// accessors on one sky see the same values. Its methods are const, yet still give writable access,
// because constness of the accessor does not reach the sky behind the reference.
class StarrySkyTestAccess {
public:
    explicit StarrySkyTestAccess(CStarrySky& sky) : m_Sky(sky) {}

    std::list<std::shared_ptr<CStarPickObject>>& StarPickObjects() const { return m_Sky.m_StarPickObjects; }
    std::list<std::shared_ptr<CSpherePickObject>>& BodyPickObjects() const { return m_Sky.m_BodyPickObjects; }
    std::vector<StarEntry>& Stars() const { return m_Sky.m_Stars; }
    std::map<std::string, std::shared_ptr<CConstellation>>& Constellations() const { return m_Sky.m_Constellations; }
    // The reference is to the pointer itself, so a test can put another entity or null in its
    // place. Assigning swaps only the pointer; nothing is freed or detached here. The same holds
    // for the other pointer accessors below.
    Ogre::Entity*& StarrySkyModeStars() const { return m_Sky.m_pStarrySkyModeStars; }
    Ogre::Entity*& ConstellationStars() const { return m_Sky.m_pConstellationStars; }
    Ogre::Entity*& EarthModeStars() const { return m_Sky.m_pEarthModeStars; }
    CLineRenderable*& FigureLines() const { return m_Sky.m_pFigureLines; }
    CLineRenderable*& BoundaryLines() const { return m_Sky.m_pBoundaryLines; }
    float& StarrySkyMinVisibleMagnitude() const { return m_Sky.m_fStarrySkyMinVisibleMagnitude; }
    float& StarrySkyMinVisibleScale() const { return m_Sky.m_fStarrySkyMinVisibleScale; }
    float& StarrySkyMaxVisibleScale() const { return m_Sky.m_fStarrySkyMaxVisibleScale; }
    float& EarthMinVisibleMagnitude() const { return m_Sky.m_fEarthMinVisibleMagnitude; }
    float& EarthMinVisibleScale() const { return m_Sky.m_fEarthMinVisibleScale; }
    float& EarthMaxVisibleScale() const { return m_Sky.m_fEarthMaxVisibleScale; }
    float& EarthAlphaBegin() const { return m_Sky.m_fEarthAlphaBegin; }
    float& LinesWidth() const { return m_Sky.m_fLinesWidth; }
    float& LinesIndent() const { return m_Sky.m_fLinesIndent; }
    float& TwinkleSpeed() const { return m_Sky.m_fTwinkleSpeed; }
    float& TwinkleAmbient() const { return m_Sky.m_fTwinkleAmbient; }
    float& BoundariesLinesWidth() const { return m_Sky.m_fBoundariesLinesWidth; }
    float& StarsMultiplier() const { return m_Sky.m_fStarsMultiplier; }
    Ogre::ColourValue& LinesColor() const { return m_Sky.m_LinesColor; }
    Ogre::ColourValue& BoundariesColor() const { return m_Sky.m_BoundariesColor; }
    int& ConstellationsMode() const { return m_Sky.m_nConstellationsMode; }
    bool& BoundariesVisible() const { return m_Sky.m_bBoundariesVisible; }
    bool& StarsReady() const { return m_Sky.m_bStarsReady; }
    bool& ConstellationsReady() const { return m_Sky.m_bConstellationsReady; }
    CEarthObjectsGroup*& ConstellationLabels() const { return m_Sky.m_pConstellationLabels; }
    CEarthObjectsGroup*& StarLabels() const { return m_Sky.m_pStarLabels; }
    CEarthObjectsGroup*& BodyLabels() const { return m_Sky.m_pBodyLabels; }
    CObjectPicker*& Picker() const { return m_Sky.m_pPicker; }
    bool& LowQuality() const { return m_Sky.m_bLowQuality; }
    Ogre::SceneNode*& SunBodyNode() const { return m_Sky.m_pSunBodyNode; }

private:
    // Not owned: the sky has to outlive the accessor and every reference taken through it.
    CStarrySky& m_Sky;
};
