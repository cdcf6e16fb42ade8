/*
 * Builds ocean current ribbons and the names along them from one scene file, then animates and
 * fades them each frame. The constructor sorts the loaded nodes into ribbons and caption path
 * points, lays the names out in a cold and a warm text batcher, and only then asks for material
 * variants and links the tuning parameters. Update scrolls the ribbon textures and fades the names
 * by the zoom scale. Ribbon materials and entities are parallel lists filled together, so one
 * index serves both. Turning, visiting and picking all work on the same caption map.
 */
#include "Project/atmosphere/Currents.h"

#include "Engine/FrameClock.h"
#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/atmosphere/ShaderConstants.h"
#include "Project/places/CaptionLayout.h"
#include "Project/ui/ObjectPicker.h"
#include "Project/ui/StaticText3DPickerObject.h"
#include "Project/materials/EarthMaterialManager.h"
#include "desktop/Text.h"
#include "platform/Random.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>

namespace {

// The name begins with "StaticText3D", so kMaterialPattern below takes in the caption material
// too.
const char* const kCaptionMaterial = "StaticText3DFog";
const char* const kTemplatePrefix = "Currents-";
const char* const kMaterialPattern = "Current.*|StaticText3D.*";
// Unlike kMaterialPattern this one is for scene nodes: the destructor removes the pick geometry
// and the nodes named "Current..." with it.
const char* const kDestroyPattern = "HCUR_.*|Current.*";
// Serves twice: it marks pick nodes in the scene file, and together with a caption's label it is
// the name looked up in the objects database.
const char* const kPickPrefix = "HCUR_";

// Searching backwards from position 0 can match only at the very start, so a text shorter than the
// prefix gives false.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A pass may be null or have no vertex program; both give null parameters, so the program is
// tested for before its parameters are fetched.
Ogre::GpuProgramParametersSharedPtr VertexParameters(Ogre::Pass* pass) {
    return pass && pass->hasVertexProgram() ? pass->getVertexProgramParameters() : nullptr;
}

// Colours every text of a batcher and lays the texts out again.
void ColourTexts(CStaticText3D* text, float r, float g, float b) {
    // With no batcher or no entries there is nothing to recolour, and the costly new layout is
    // skipped.
    if (!text || text->GetEntries().empty()) return;
    for (CStaticText3D::TextEntry& entry : text->GetEntries()) entry.colour = Ogre::ColourValue(r, g, b, 1.0f);
    text->RefreshGeometry();
}

// The share of a current its name takes: the name's own width at its letter
// size, centred in the tuned range; a range too short for the name shrinks
// the letters until it fits. Letters spread over a whole current would read
// as single letters far apart.
struct NameRange {
    float start, end, size;
};
// The width is that at letter size 1, start and end are shares of the path length. With range 0 to
// 1, size 1, width 40 and length 100 the name uses 0.4 of the path and gets 0.3 to 0.7.
NameRange FitName(float start, float end, float size, float width, float length) {
    // A range given with its end before its start counts as empty instead of negative.
    const float range = std::max(end - start, 0.0f);
    float letterSize = size;
    // The letters shrink only when the name is longer than its range. Width 40 at size 1 on a path
    // of 100 with range 0.2 to 0.4 has room for 20, so the size becomes 0.5 and the name fills the
    // range exactly.
    if (length > 0.0f && width * size > range * length) letterSize = width > 0.0f ? range * length / width : size;
    // A path without length cannot turn a width into a share, so the whole tuned range is kept and
    // the division by zero avoided.
    const float used = length > 0.0f ? width * letterSize / length : range;
    const float from = start + (range - used) / 2.0f;
    return {from, from + used, letterSize};
}

}  // namespace

// The order of the steps matters: the batchers exist before the captions go into them, the ribbons
// and captions before their material variants, and all of these before the links whose callbacks
// reach them.
CCurrents::CCurrents(const std::string& sceneFile, TuningControl* tuning, TextureFont* font,
                     CEarthMaterialManager* materials)
    : CTuningControlListener(tuning), m_pMaterialManager(materials) {
    Ogre::SceneManager* sceneManager = GetMainSceneManager();
    // The language becomes part of the caption parameter names, so it has to be settled before
    // BuildCaptions runs. Without a database, or with an empty answer, it is "en".
    if (CObjectsDB* db = CObjectsDB::getSingletonPtr()) m_strLanguage = db->GetLanguage();
    if (m_strLanguage.empty()) m_strLanguage = "en";

    // 1. The caption batchers, cold then warm.
    m_pColdText = std::make_unique<CStaticText3D>(sceneManager, font, nullptr, "", kCaptionMaterial);
    m_pWarmText = std::make_unique<CStaticText3D>(sceneManager, font, nullptr, "", kCaptionMaterial);
    m_pColdText->SetRenderQueueGroup(kCaptionRenderQueue);
    m_pWarmText->SetRenderQueueGroup(kCaptionRenderQueue);

    // 2. The caption colours as the tuning has them now.
    const char* const channels[3] = {"r", "g", "b"};
    for (int i = 0; i < 3; ++i) {
        m_ColdColour[i] = GetParameter(std::string("Currents.Colors.Cold.") + channels[i], 1.0f);
        m_WarmColour[i] = GetParameter(std::string("Currents.Colors.Warm.") + channels[i], 1.0f);
    }

    // 3, 4.
    if (sceneManager) {
        // BuildRibbons must come first: it loads the scene and collects the path point names that
        // BuildCaptions uses up.
        BuildRibbons(sceneFile, sceneManager);
        BuildCaptions(sceneManager);
    } else {
        LogMessage(FormatString("%s: No scene manager.", __PRETTY_FUNCTION__));
    }

    // 5. The lit variants of the ribbons and of every 3D caption batch.
    if (m_pMaterialManager) {
        // The patterns can find only materials that exist by now, which is why this waits for the
        // ribbon clones and the built caption batches. The set is applied once, after all three
        // kinds have been made.
        m_pMaterialManager->CreateScatteringMaterials(kMaterialPattern);
        m_pMaterialManager->CreateDayNightSimpleMaterials(kMaterialPattern);
        m_pMaterialManager->CreateHeightReduceMaterials(kMaterialPattern);
        m_pMaterialManager->ApplyMaterialSet();
    }

    // 6.
    GetParameter("Currents.alpha", 1.0f);
    AddParameterLink("Currents.alpha", [this](float alpha) { SetAlpha(alpha); });
    GetParameter("Currents.SpeedFactor", 1.0f);
    AddParameterLink("Currents.SpeedFactor", [this](float factor) { m_fSpeedFactor = factor; });
    AddParameterLink("Currents.Colors.ColdShadow.r", "Currents.Colors.ColdShadow.g", "Currents.Colors.ColdShadow.b",
                     [this](float r, float g, float b) {
                         m_pColdText->SetShadowColor(Ogre::ColourValue(r, g, b, 1.0f));
                     });
    AddParameterLink("Currents.Colors.WarmShadow.r", "Currents.Colors.WarmShadow.g", "Currents.Colors.WarmShadow.b",
                     [this](float r, float g, float b) {
                         m_pWarmText->SetShadowColor(Ogre::ColourValue(r, g, b, 1.0f));
                     });
    GetParameter("Currents.ScaleLimitMin", -1.0f);
    GetParameter("Currents.ScaleLimitMax", 0.0f);
    // Both limits come through one link, so the fade range is set as a pair.
    AddParameterLink("Currents.ScaleLimitMin", "Currents.ScaleLimitMax", [this](float low, float high) {
        m_fScaleLimitMin = low;
        m_fScaleLimitMax = high;
    });
    const std::string shade = "Atmosphere.Lighting.CurrentsShade.";
    AddParameterLink(shade + "Color.r", shade + "Color.g", shade + "Color.b", shade + "Strength",
                     [this](float r, float g, float b, float strength) {
                         // The strength travels as the fourth component of the shade vector,
                         // beside the three colour channels.
                         for (const CurrentMaterial& current : m_CurrentMaterials)
                             SetMaterialVariantsShaderVector4(current.material, "v4ShadeColor",
                                                              Ogre::Vector4(r, g, b, strength));
                     });
    const std::string textShade = "Atmosphere.Lighting.CurrentsTextShade.";
    AddParameterLink(textShade + "Color.r", textShade + "Color.g", textShade + "Color.b", textShade + "Strength",
                     [this](float r, float g, float b, float strength) {
                         // As with the ribbons, the strength goes in the fourth channel, here the
                         // alpha of the shade colour.
                         m_pColdText->shadeColor = Ogre::ColourValue(r, g, b, strength);
                         m_pWarmText->shadeColor = Ogre::ColourValue(r, g, b, strength);
                     });

    // 7.
    m_bInitialised = true;
}

// Each loaded node goes one of three ways: path points are noted by caption key, pick geometry is
// passed over, and entities on the base material become ribbons with a material of their own.
void CCurrents::BuildRibbons(const std::string& sceneFile, Ogre::SceneManager* sceneManager) {
    auto loader = std::make_unique<CSceneLoader>();
    loader->m_TemplatePrefix = kTemplatePrefix;
    loader->SetResourceGroup(kResourceGroup);
    // A scene that fails to load is logged and does not end the construction; what follows works
    // with whatever the loader holds by then.
    try {
        loader->Load(sceneFile, sceneManager);
    } catch (const std::exception& error) {
        LogMessage(FormatString("%s: %s: %s", __PRETTY_FUNCTION__, sceneFile.c_str(), error.what()));
    }

    // The base material: the first with two texture units, else the last.
    Ogre::MaterialPtr base;
    // The search stops at the first material with exactly two texture units. If none has two, base
    // is left at the last one seen, and it is null only when the scene created no materials.
    for (const Ogre::MaterialPtr& material : loader->m_CreatedMaterials) {
        base = material;
        const Ogre::Pass* pass = FirstPass(material);
        if (pass && pass->getNumTextureUnitStates() == 2) break;
    }
    // Without one no entity is a ribbon; the captions are still made.
    if (!base) LogMessage(FormatString("%s: %s has no base material.", __PRETTY_FUNCTION__, sceneFile.c_str()));

    for (const auto& [name, node] : loader->m_LoadedNodes) {
        if (!node) continue;
        // Nodes named "Dummy..." are never ribbons, whether or not their name gives a caption key.
        if (name.size() >= 5 && StartsWith(name, "Dummy")) {
            std::string key;
            if (multicaption::MatchPathPoint(name, key)) m_PathPointNames[key].push_back(name);
            continue;
        }
        if (StartsWith(name, kPickPrefix)) continue;
        // A node without an attached object is no ribbon.
        if (!base || node->numAttachedObjects() == 0) continue;
        auto* entity = dynamic_cast<Ogre::Entity*>(node->getAttachedObject(0));
        if (!entity || entity->getNumSubEntities() == 0) continue;
        // The material name is what tells a ribbon from the scene's other entities. It is compared
        // before the clone is assigned, since afterwards the name differs.
        if (entity->getSubEntity(0)->getMaterialName() != base->getName()) continue;

        m_CurrentEntities.push_back(entity);
        const std::string cloneName = entity->getName() + "_material";
        // Every ribbon needs its own copy because the scroll position is kept in the material; on
        // a shared one all currents would flow at the same speed.
        CloneMaterial(base->getName(), cloneName, kResourceGroup);
        Ogre::MaterialPtr clone = Ogre::MaterialManager::getSingleton().getByName(cloneName, kResourceGroup);
        if (Ogre::Pass* pass = FirstPass(clone)) {
            // The ribbons lie on the sea: drawn over it without depth.
            pass->setDepthCheckEnabled(false);
            // Without depth writes a ribbon does not hide what is drawn after it.
            pass->setDepthWriteEnabled(false);
            clone->getTechnique(0)->setName("Currents");
            SetShaderFloatIfPresent(VertexParameters(pass), "tcSet", 1.0f);
        }
        if (clone) entity->getSubEntity(0)->setMaterial(clone);

        const size_t index = m_CurrentMaterials.size();
        // The entry is added even if the clone is null, so that index i here still belongs to
        // entity i. The users of this list test the pass before they touch it.
        m_CurrentMaterials.push_back({clone, 0.0f});
        const std::string key = "Currents.Speed." + entity->getName();
        // The default speed differs from ribbon to ribbon: a draw of 0 gives 0.2, and 32767 gives
        // 0.8.
        const float speed = static_cast<float>(platform::Random15()) / 32767.0f * 0.6f + 0.2f;
        GetParameter(key, speed);
        // The link keeps the index and not a reference, because the vector may move its elements
        // as further ribbons are added.
        AddParameterLink(key, [this, index](float value) { m_CurrentMaterials[index].speed = value; });
    }
}

void CCurrents::BuildCaptions(Ogre::SceneManager* sceneManager) {
    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    // Each key stands for one captioned stretch. Its marker nodes are used up first, so they leave
    // the scene even when the stretch ends up without a caption.
    for (auto& [key, names] : m_PathPointNames) {
        // Sorted as text, so the names themselves must put the points in order along the path:
        // "02" comes before "10", but "2" would come after it.
        std::sort(names.begin(), names.end());
        CSplinePath path;
        for (const std::string& name : names) {
            // Ogre throws when asked for a scene node it does not know, so a missing point is
            // skipped and the path is made of the rest.
            if (!sceneManager->hasSceneNode(name)) continue;
            Ogre::SceneNode* node = sceneManager->getSceneNode(name);
            path.AddPoint(node->_getDerivedPosition(), false);
            // Only the position is needed, and it has been read in world space, so the marker can
            // go.
            DestroySceneNodeTree(node);
        }

        const std::string label = multicaption::BaseName(key);
        std::string underscored = label;
        std::replace(underscored.begin(), underscored.end(), ' ', '_');
        // Stretches of one current can share a label, yet each needs its own tuning parameters.
        // The key is made unique against the captions added so far; a stretch left out below takes
        // no key.
        const std::string captionKey =
            multicaption::UniqueKey(underscored, [this](const std::string& k) { return m_Captions.count(k) > 0; });

        // The database name uses the label with its spaces, not the underscored form that serves
        // the parameter keys.
        const std::string pickName = kPickPrefix + label;
        if (!db) continue;
        const std::unordered_set<int> ids = db->GetSceneObjectIDs(pickName);
        if (ids.empty()) continue;
        // A path that has no length has nowhere to put its letters.
        if (!(path.GetLength() > 0.0f)) {
            LogMessage(FormatString("%s: %s has no length.", __PRETTY_FUNCTION__, key.c_str()));
            continue;
        }
        // An unordered set has no fixed first element, so the choice is definite only where a pick
        // name has a single id.
        const int id = *ids.begin();
        const std::wstring text = db->GetObjectInfo(id, true).label;

        const std::string prefix = "Currents.Captions." + captionKey + ".";
        const float dz = GetParameter(prefix + "Displacement.z", 0.0f);
        const float dy = GetParameter(prefix + "Displacement.y", 0.0f);
        const float dx = GetParameter(prefix + "Displacement.x", 0.0f);
        // Where a name starts and ends is tuned per language, since its length changes with the
        // translation; size and displacement are shared by all languages.
        const float start = GetParameter(prefix + "Start." + m_strLanguage, 0.0f);
        const float end = GetParameter(prefix + "End." + m_strLanguage, 1.0f);
        const float size = GetParameter(prefix + "Size", 1.0f);

        // The value 1 marks a cold current; every other value puts the name among the warm ones.
        CStaticText3D* batcher = db->GetObjectCustonProp(id) == 1 ? m_pColdText.get() : m_pWarmText.get();
        // The name reads in order along the current, smoothed where the
        // current bends too sharply for its letters, or is left out.
        CStaticText3D::TextEntry fitted;
        fitted.text = text;
        fitted.path = path;
        fitted.offset = Ogre::Vector3(dx, dy, dz);
        const float width = batcher->MeasureText(text, true);
        // Passed to FitToPath as a function because smoothing can change the path and so its
        // length; the range is then worked out from the path the entry has at that moment.
        const auto fitRange = [&](CStaticText3D::TextEntry& entry) {
            const NameRange range = FitName(start, end, size, width, entry.path.GetLength());
            entry.start = range.start;
            entry.end = range.end;
            entry.letterSize = range.size;
        };
        if (!caption_layout::FitToPath(*batcher, fitted, fitRange)) {
            LogMessage(FormatString("%s: %s bends too sharply for its name.", __PRETTY_FUNCTION__, key.c_str()));
            continue;
        }
        // The fitted path and range are used here, not the ones read above. White is only a
        // placeholder colour: the cold and warm colour links set the real one for the whole
        // batcher.
        const TextHandle handle =
            batcher->AddText(fitted.path, fitted.offset, Ogre::Vector3::ZERO, text, Ogre::ColourValue::White, false,
                             fitted.start, fitted.end, fitted.letterSize);
        // The caption only borrows the batcher; m_pColdText and m_pWarmText own the two. The
        // smoothed path is stored, the same one the letters stand on.
        m_Captions[captionKey] = CurrentCaption{batcher, handle, fitted.path, id, pickName};
    }

    // Built once, after the last name has been added to either batcher.
    m_pColdText->Build();
    m_pWarmText->Build();
    // The shadows start fully transparent; the shadow links in the constructor give them a colour
    // with alpha 1.
    m_pColdText->SetShadowColor(Ogre::ColourValue(0.0f, 0.0f, 0.0f, 0.0f));
    m_pWarmText->SetShadowColor(Ogre::ColourValue(0.0f, 0.0f, 0.0f, 0.0f));

    // Linked in a separate pass, when the map is complete and both batchers are built, as the
    // callbacks need both.
    for (const auto& [key, caption] : m_Captions) LinkCaption(key);
    LinkColours(m_pColdText.get(), "Currents.Colors.Cold.");
    LinkColours(m_pWarmText.get(), "Currents.Colors.Warm.");
    m_PathPointNames.clear();

    for (const auto& [key, caption] : m_Captions)
        m_PickObjects.push_back(
            std::make_shared<CStaticText3DPickerObject>(caption.text, caption.handle, caption.pickName, caption.objectId));
}

void CCurrents::LinkCaption(const std::string& key) {
    const std::string prefix = "Currents.Captions." + key + ".";
    AddParameterLink(prefix + "Displacement.x", prefix + "Displacement.y", prefix + "Displacement.z",
                     [this, key](float x, float y, float z) {
                         // While the constructor is still running the callback does nothing; the
                         // names were laid out from these same parameters. Later changes go
                         // through.
                         if (!m_bInitialised) return;
                         // The caption is looked up by key at each change. Captions stay in the
                         // map until the destructor, so at() finds it.
                         const CurrentCaption& caption = m_Captions.at(key);
                         // A name may at the moment be laid out from the far end of its path,
                         // while the tuned values refer to the unturned layout, so the entry is
                         // not edited directly.
                         multicaption::ChangeUnturned(caption, [&](CStaticText3D::TextEntry& entry) {
                             entry.offset = Ogre::Vector3(x, y, z);
                         });
                         caption.text->RefreshGeometry();
                     });
    AddParameterLink(prefix + "Start." + m_strLanguage, prefix + "End." + m_strLanguage, prefix + "Size",
                     [this, key](float start, float end, float size) {
                         if (!m_bInitialised) return;
                         const CurrentCaption& caption = m_Captions.at(key);
                         multicaption::ChangeUnturned(caption, [&](CStaticText3D::TextEntry& entry) {
                             // The same fit as at construction, measured on the entry's own text
                             // and path, so a new size or range still centres the name and shrinks
                             // it where it is too long.
                             const NameRange range = FitName(start, end, size,
                                                             caption.text->MeasureText(entry.text, true),
                                                             entry.path.GetLength());
                             entry.start = range.start;
                             entry.end = range.end;
                             entry.letterSize = range.size;
                         });
                         caption.text->RefreshGeometry();
                     });
}

void CCurrents::LinkColours(CStaticText3D* text, const std::string& base) {
    AddParameterLink(base + "r", base + "g", base + "b",
                     [text](float r, float g, float b) { ColourTexts(text, r, g, b); });
}

// The alpha has to reach three places, because a ribbon may be drawn by fixed-function blending,
// by a material variant or by the programs of its own material.
void CCurrents::SetAlpha(float alpha) {
    for (const CurrentMaterial& current : m_CurrentMaterials) {
        Ogre::Pass* pass = FirstPass(current.material);
        // The texture's alpha is multiplied by the manual value: 0.8 in the texture with alpha 0.5
        // gives 0.4. A material without texture units is left as it is.
        if (pass && pass->getNumTextureUnitStates() > 0)
            pass->getTextureUnitState(0)->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_MANUAL,
                                                            1.0f, alpha, 0.0f);
        SetMaterialVariantsShaderFloat(current.material, "alpha", alpha);
        // The programs of the ribbon's own material take the alpha as the
        // fixed-function blend would.
        SetMaterialShaderFloat(current.material, "alpha", alpha);
    }
}

// The texts and scene nodes go before the resource group that holds their materials. The entity
// pointers are stale once the nodes are destroyed, so that list is only cleared and not followed.
CCurrents::~CCurrents() {
    m_pColdText.reset();
    m_pWarmText.reset();
    DestroySceneNodesMatching(kDestroyPattern);
    if (m_pMaterialManager) m_pMaterialManager->RemoveDeletedObjects();
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    // Ogre throws on destroying an unknown group, hence the test.
    if (groups.resourceGroupExists(kResourceGroup)) groups.destroyResourceGroup(kResourceGroup);
    // A picker that was registered must still exist at this point, as its objects are taken out
    // one by one.
    if (m_pPicker)
        for (const auto& object : m_PickObjects) m_pPicker->RemoveObject(object);
    m_PickObjects.clear();
    m_Captions.clear();
    m_CurrentMaterials.clear();
    m_CurrentEntities.clear();
}

// Hidden ribbons keep their scroll position and go on from it when shown again; hidden captions
// keep their last alpha.
void CCurrents::Update(float animationSpeed) {
    if (m_bCurrentsVisible) {
        const FrameClock* clock = GetFrameClock();
        // Without a frame clock the step is 0 and the ribbons stand still.
        const float delta = clock ? clock->GetFrameDelta() : 0.0f;
        for (size_t i = 0; i < m_CurrentMaterials.size(); ++i) {
            Ogre::Pass* pass = FirstPass(m_CurrentMaterials[i].material);
            if (!pass || pass->getNumTextureUnitStates() < 2) continue;
            Ogre::TextureUnitState* unit = pass->getTextureUnitState(1);
            // The step is the product of scene speed, ribbon speed, common factor and frame time:
            // 1 x 0.5 x 1 x 0.02 s moves the texture by 0.01.
            const float scroll = multicaption::ScrollStep(
                unit->getTextureVScroll(), animationSpeed * m_CurrentMaterials[i].speed * m_fSpeedFactor * delta);
            unit->setTextureVScroll(scroll);

            Ogre::Entity* entity = m_CurrentEntities[i];
            if (entity->getNumSubEntities() == 0) continue;
            // The technique in use may belong to a material variant and not to the clone scrolled
            // above, so its vertex program is given the same scroll value.
            Ogre::Technique* technique = entity->getSubEntity(0)->getTechnique();
            if (technique && technique->getNumPasses() > 0)
                SetShaderFloatIfPresent(VertexParameters(technique->getPass(0)), "texture_scroll_v", scroll);
        }
    }
    if (m_bCaptionsVisible) {
        const float alpha = multicaption::ScaleFade(scale, m_fScaleLimitMin, m_fScaleLimitMax);
        // Kept so that ForEachCaption can report the alpha of the last update.
        m_fDrawnAlpha = alpha;
        // The alpha is set name by name through its handle; the shader parameters are then updated
        // once per batcher.
        for (const auto& [key, caption] : m_Captions) caption.text->SetEntryAlpha(alpha, caption.handle);
        m_pColdText->UpdateShaderParameters();
        m_pWarmText->UpdateShaderParameters();
    }
}

void CCurrents::SetVisible(bool currents, bool captions) {
    m_bCurrentsVisible = currents;
    m_bCaptionsVisible = captions;
    for (CStaticText3D* text : {m_pColdText.get(), m_pWarmText.get()}) {
        // A batcher already in the wanted state is skipped. The comparison is with its own flag,
        // so the flag and its entities have to change together.
        if (text->visible == captions) continue;
        text->visible = captions;
        for (Ogre::Entity* entity : text->m_BatchEntities)
            if (entity) entity->setVisible(captions);
    }
    for (Ogre::Entity* entity : m_CurrentEntities) entity->setVisible(currents);
}

bool CCurrents::TurnUpright(const Ogre::Matrix4& view) {
    // The pick strips are worked out again only if a name turned, so a frame without a turn does
    // not pay for it.
    if (!multicaption::TurnUpright(m_Captions, view)) return false;
    PreparePickStrips();
    return true;
}

void CCurrents::PreparePickStrips() {
    for (const auto& object : m_PickObjects) object->PreparePoints();
}

std::vector<Ogre::Vector3> CCurrents::GetCaptionPositions(int objectId) {
    return multicaption::CaptionCentres(m_Captions, objectId);
}

void CCurrents::RegisterPickObjects(CObjectPicker* picker) {
    // Remembered for the destructor, which removes the pick objects from the picker given last;
    // null means there is nothing to remove.
    m_pPicker = picker;
    if (!picker) return;
    for (const auto& object : m_PickObjects) picker->AddObject(object);
}

void CCurrents::ForEachCaption(const Visit& visit) const {
    // Hidden captions are still visited, but with alpha 0, since the stored alpha is not reset
    // when they are hidden. The filter accepts every caption.
    multicaption::VisitCaptions(m_Captions, m_bCaptionsVisible ? m_fDrawnAlpha : 0.0f,
                                [](const CurrentCaption&) { return true; }, visit);
}
