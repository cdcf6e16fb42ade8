#include "Project/grid/EarthObjectsGroup.h"

#include "Engine/MaterialClone.h"
#include "Engine/util.h"
#include "Project/grid/EarthText.h"
#include "desktop/Text.h"

#include <OgreBillboard.h>
#include <OgreBillboardSet.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>

namespace {

// Objects closer than this angle are neighbours.
const float kNeighbourCosine = std::cos(5.0f * Ogre::Math::PI / 180.0f);

float FirstLeafValue(TuningControl* tuning, const std::string& name) {
    TuningControl::CLeaf& leaf = tuning->GetLeaf(name);
    return leaf.m_Values.empty() ? 0.0f : leaf.m_Values.front().m_Value;
}

}  // namespace

CEarthObjectsGroup::CEarthObjectsGroup() = default;

CEarthObjectsGroup::~CEarthObjectsGroup() {
    if (m_pPoints && m_pPointsSceneManager) {
        m_pPoints->detachFromParent();
        m_pPointsSceneManager->destroyBillboardSet(m_pPoints);
        if (m_pPointsNode) m_pPointsSceneManager->destroySceneNode(m_pPointsNode);
    }
    delete m_pCaptions;
}

void CEarthObjectsGroup::AddObject(const EarthObject& object) {
    EarthObject& added = m_Objects.emplace_back(object);
    if (m_pPoints) {
        added.m_pBillboard = m_pPoints->createBillboard(added.m_Position, Ogre::ColourValue::White);
        added.m_bHasBillboard = added.m_pBillboard != nullptr;
    }
    added.m_pGroup = this;
    added.m_SecondPosition = added.m_Position;
}

void CEarthObjectsGroup::Init(const std::string& kind, TuningControl* tuning) {
    SetTuningControl(tuning);
    m_strKind = kind;
    if (!tuning) return;
    LinkParameters();
    m_fEarthRadius = FirstLeafValue(tuning, "EarthRadius");
    m_fTextLineInterval = FirstLeafValue(tuning, "TextLineInterval");
}

void CEarthObjectsGroup::LinkParameters() {
    const std::string k = "Objects." + m_strKind;
    AddParameterLink(k + ".Scale.StartDisappearing", k + ".Scale.EndDisappearing", [this](float start, float end) {
        m_fStartDisappearing = start;
        m_fEndDisappearing = end;
    });
    AddParameterLink(k + ".Scale.StartDisappearing2", k + ".Scale.EndDisappearing2", [this](float start, float end) {
        m_fStartDisappearing2 = start;
        m_fEndDisappearing2 = end;
    });
    AddParameterLink(k + ".Scale.MinimalVisibleScale", [this](float value) { m_fMinimalVisibleScale = value; });
    AddParameterLink(k + ".Name.Shift.x", k + ".Name.Shift.y", [this](float x, float y) { SetNameShift({x, y}); });
    AddParameterLink(k + ".Scale.BaseScaleMax", [this](float value) { m_BaseScale = {0.0f, value}; });
    GetParameter(k + ".MinimalVisibleAlpha", 0.01f);
    AddParameterLink(k + ".MinimalVisibleAlpha", [this](float value) { m_fMinimalVisibleAlpha = value; });
    AddParameterLink(k + ".BillboardSize", [this](float value) { m_fBillboardSize = value; });
    AddParameterLink("Objects.ShadowColor.r", "Objects.ShadowColor.g", "Objects.ShadowColor.b",
                     [this](float r, float g, float b) {
                         m_ShadowColour = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
                         if (m_pCaptions) m_pCaptions->SetShadowColor(m_ShadowColour);
                     });
    AddParameterLink(k + ".Name.ColorGeo.r", k + ".Name.ColorGeo.g", k + ".Name.ColorGeo.b",
                     [this](float r, float g, float b) {
                         m_NameColour = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
                     });
    AddParameterLink(k + ".Name.Size.Min", k + ".Name.Size.Max", [this](float low, float high) {
        m_fNameSizeMin = low;
        m_fNameSizeMax = high;
    });
    m_bUppercase = GetParameter(k + ".Uppercase", 0.0f) > 0.5f;
    GetParameter(k + ".CoverageScale.Min", 0.5f);
    GetParameter(k + ".CoverageScale.Max", 0.85f);
    AddParameterLink(k + ".CoverageScale.Min", k + ".CoverageScale.Max", [this](float low, float high) {
        m_fCoverageScaleMin = low;
        m_fCoverageScaleMax = high;
    });
    GetParameter(k + ".CoverageAnimationSpeed", 5.0f);
    AddParameterLink(k + ".CoverageAnimationSpeed", [this](float value) { m_fCoverageAnimationSpeed = value; });
    GetParameter(k + ".MinVisibleAlpha", 0.05f);
    AddParameterLink(k + ".MinVisibleAlpha", [this](float value) { m_fMinVisibleAlpha = value; });
    AddParameterLink(k + ".LightFactor", [this](float value) { m_fLightFactor = value; });
}

void CEarthObjectsGroup::CreatePoints(Ogre::SceneManager* sceneManager, const FloatRect& uv, int textureNumber) {
    if (!sceneManager) return;
    const std::string materialName = FormatString("bb2_Points %02lu", static_cast<unsigned long>(textureNumber));
    auto& materials = Ogre::MaterialManager::getSingleton();
    Ogre::MaterialPtr material = materials.getByName(materialName, Ogre::RGN_AUTODETECT);
    if (!material && CloneMaterial("Points", materialName, Ogre::RGN_DEFAULT)) {
        material = materials.getByName(materialName, Ogre::RGN_AUTODETECT);
        Ogre::Pass* pass = material ? material->getTechnique(0)->getPass(0) : nullptr;
        if (pass && pass->getNumTextureUnitStates() > 0)
            pass->getTextureUnitState(0)->setTextureName(FormatString("Points%02i.tga", textureNumber),
                                                         Ogre::TEX_TYPE_2D);
    }
    if (material) {
        material->setCullingMode(Ogre::CULL_NONE);
        material->setDepthWriteEnabled(false);
    }

    m_pPointsSceneManager = sceneManager;
    m_pPoints = sceneManager->createBillboardSet(UniqueName("Billboard"), kPointPoolSize);
    if (material) m_pPoints->setMaterial(material);
    m_pPoints->setDefaultDimensions(m_fBillboardSize, m_fBillboardSize);
    m_pPoints->setTextureCoords({Ogre::FloatRect(uv.left, uv.top, uv.right, uv.bottom)});
    m_pPointsNode = sceneManager->getRootSceneNode()->createChildSceneNode();
    m_pPointsNode->attachObject(m_pPoints);
    m_pPoints->setRenderQueueGroup(kPointsRenderQueue);
}

void CEarthObjectsGroup::CreateCaptions(const std::string& materialName) {
    delete m_pCaptions;
    m_pCaptions = nullptr;
    if (!m_pFont) return;

    m_pCaptions = new CEarthText(GetMainSceneManager(), m_pFont, m_strOutlineTexture, materialName);
    for (EarthObject& object : m_Objects) {
        if (!object.m_bCaptioned) {
            object.m_TextHandle.batch = -1;
            continue;
        }
        const auto style = m_IndividualStyles.find(&object);
        const Ogre::ColourValue colour =
            object.m_bOwnStyle && style != m_IndividualStyles.end() ? style->second.colour : m_NameColour;
        object.m_TextHandle = m_pCaptions->AddText(object.m_Label, colour, m_nTextFlags, object.m_bCaptionOnLeft);
    }
    m_pCaptions->Flush();
    m_pCaptions->SetShadowColor(m_ShadowColour);
    m_pCaptions->SetRenderQueueGroup(m_nRenderQueueGroup);
}

void CEarthObjectsGroup::CollectNeighbours(CEarthObjectsGroup& other) {
    for (EarthObject& a : m_Objects) {
        for (EarthObject& b : other.m_Objects) {
            if (&a == &b) continue;
            if (b.m_Position.squaredLength() > 1.0f) {
                Ogre::Vector3 da = a.m_Position, db = b.m_Position;
                if (da.length() > 0.0f) da.normalise();
                if (db.length() > 0.0f) db.normalise();
                if (da.dotProduct(db) < kNeighbourCosine) continue;
            }
            a.m_Neighbours.push_back(&b);
        }
    }
}

void CEarthObjectsGroup::SetShadowColour(const Ogre::ColourValue& colour) {
    m_ShadowColour = colour;
    if (m_pCaptions) m_pCaptions->SetShadowColor(colour);
}

void CEarthObjectsGroup::AddCoveringObject(std::shared_ptr<CCoveringObject> object) {
    m_CoveringObjects.push_back(object);
}

int CEarthObjectsGroup::UpdateFading(float /*cameraScale*/, bool /*testMarks*/, bool /*runTest*/, bool /*animate*/) {
    return 0;
}

void CEarthObjectsGroup::Update(const Ogre::Camera* /*mainCamera*/, Ogre::Camera* /*camera*/,
                                const Ogre::Matrix4& /*world*/, bool /*hidden*/, bool /*showMinor*/) {}

EarthObject* CEarthObjectsGroup::FindObjectByController(const Ogre::Controller<Ogre::Real>* controller) {
    if (!controller) return nullptr;
    const auto it = std::find_if(m_Objects.begin(), m_Objects.end(),
                                 [&](const EarthObject& object) { return object.m_pController == controller; });
    return it == m_Objects.end() ? nullptr : &*it;
}
