// The glow of air around the globe (a flat ring that always faces the
// camera, drawn over the rim), the relief height reduction and the shade of
// the captions on the night side.
#include "Project/earth/AtmosphereShells.h"

#include "Project/earth/Earth.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SceneLoader.h"
#include "Project/atmosphere/AtmosphereRing.h"
#include "Project/atmosphere/LightingEffect.h"
#include "Project/atmosphere/ScatteringEffect.h"
#include "Project/atmosphere/Sun.h"
#include "Project/atmosphere/Water.h"
#include "Project/atmosphere/Weather.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/places/EarthText.h"
#include "desktop/Text.h"

#include <OgreBillboardSet.h>
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreRay.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

// The log lines name the operations as the scene controller's.
const char* const kCreateSimpleAtmosphere = "void CEarth::CreateSimpleAtmosphere()";

const char* const kSimpleEntity = "bb2_Atmosphere01";
const char* const kScatteringEntity = "bb2_Atmosphere02";
const char* const kScatteringMesh = "bb2_Atmosphere02_mesh";
const char* const kScatteringNode = "bb2_Atmosphere02_node";
constexpr Ogre::uint8 kAtmosphereRenderQueue = 48;
// The value of m_nMaterialMode in which the scattering ring replaces the simple one.
constexpr int kScatteringMode = 3;

// Returns an empty pointer when the entity or its first part is missing. The name is checked first
// because OGRE's getEntity throws for an unknown one.
Ogre::MaterialPtr EntityMaterial(Ogre::SceneManager* sceneManager, const char* entity) {
    if (!sceneManager->hasEntity(entity)) return {};
    Ogre::Entity* found = sceneManager->getEntity(entity);
    return found->getNumSubEntities() > 0 ? found->getSubEntity(0)->getMaterial() : Ogre::MaterialPtr();
}

// The ring as a mesh of one strip, coloured opaque white.
Ogre::MeshPtr MakeRingMesh(const AtmosphereRing& ring) {
    // The mesh name is fixed and OGRE refuses a second mesh of the same name, so an earlier ring
    // has to be removed before this is called.
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(kScatteringMesh, Ogre::RGN_DEFAULT);
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = false;
    sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_STRIP;

    // The submesh takes ownership of this object and frees it along with itself.
    sub->vertexData = new Ogre::VertexData();
    sub->vertexData->vertexCount = ring.vertices.size();
    Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
    declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    // The colour starts at byte 12, right after three floats of 4 bytes each.
    declaration->addElement(0, 12, Ogre::VET_COLOUR_ABGR, Ogre::VES_DIFFUSE);
    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    Ogre::HardwareVertexBufferSharedPtr vertices = buffers.createVertexBuffer(
        declaration->getVertexSize(0), ring.vertices.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
    struct Vertex {
        float position[3];
        Ogre::uint32 colour;
    };
    // The array is copied into the buffer byte for byte, so the struct must be as large as the
    // declared vertex: 12 bytes of position and 4 of colour. Padding or an extra member would
    // shift every vertex after the first.
    static_assert(sizeof(Vertex) == 16);
    std::vector<Vertex> data;
    data.reserve(ring.vertices.size());
    for (const Ogre::Vector3& v : ring.vertices) data.push_back({{v.x, v.y, v.z}, 0xFFFFFFFFu});
    vertices->writeData(0, data.size() * sizeof(Vertex), data.data(), true);
    sub->vertexData->vertexBufferBinding->setBinding(0, vertices);

    // Indices are 16 bits wide, matching the element size used in the copy below, so the ring can
    // address vertex numbers up to 65535.
    Ogre::HardwareIndexBufferSharedPtr indices = buffers.createIndexBuffer(
        Ogre::HardwareIndexBuffer::IT_16BIT, ring.indices.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
    indices->writeData(0, ring.indices.size() * sizeof(std::uint16_t), ring.indices.data(), true);
    sub->indexData->indexBuffer = indices;
    sub->indexData->indexCount = ring.indices.size();
    sub->indexData->indexStart = 0;

    sub->setMaterialName("ScatteringAtmosphere", Ogre::RGN_AUTODETECT);
    // The ring faces the camera from any side: it is never culled.
    mesh->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE));
    mesh->load();
    return mesh;
}

}  // namespace

// A set m_pSimpleAtmosphereNode marks the shell as created, so a second call only logs. If the
// scene file does not supply the entity, the pointer stays null and a later call tries again.
void AtmosphereShells::CreateSimpleAtmosphere() {
    if (m_pSimpleAtmosphereNode) {
        LogMessage(FormatString("%s: Simple atmosphere already initialized.", kCreateSimpleAtmosphere));
        return;
    }
    {
        CSceneLoader loader;
        try {
            // A failed load is logged and not passed on; whether the entity exists afterwards
            // decides if the work continues.
            loader.Load("atmosphere.SSS", m_Earth.m_pSceneMgr);
        } catch (const std::exception& error) {
            LogMessage(FormatString("%s: atmosphere.SSS: %s", kCreateSimpleAtmosphere, error.what()));
        }
    }
    if (!m_Earth.m_pSceneMgr->hasEntity(kSimpleEntity)) return;

    Ogre::Entity* entity = m_Earth.m_pSceneMgr->getEntity(kSimpleEntity);
    // The node is turned towards the camera each frame, so bounds without limits keep the ring
    // from being culled from any side.
    entity->getMesh()->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE));
    entity->getMesh()->load();
    entity->setRenderQueueGroup(kAtmosphereRenderQueue);

    if (entity->getNumSubEntities() > 0) {
        Ogre::SubEntity* sub = entity->getSubEntity(0);
        const std::string name = m_Earth.m_nMaterialMode == 2 ? "DayNightAtmosphere" : "AtmosphereSimple";
        if (!Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT)) {
            // Without its material the ring keeps the scene file's own, and the
            // shared default material stays as it is.
            if (m_MissingAtmosphereMaterials.insert(name).second)
                LogMessage(FormatString("%s: Material %s not found.", kCreateSimpleAtmosphere, name.c_str()));
            // The node is recorded on this early way out as well, so that the shell is still
            // turned, hidden and destroyed like one with its proper material.
            m_pSimpleAtmosphereNode = entity->getParentSceneNode();
            return;
        }
        // Has to come before setMaterialName, because the scene file's material can be reached
        // through the sub-entity only until it is replaced.
        if (sub->getMaterial()) CloneMaterialProperties(sub->getMaterial()->getName(), name);
        sub->setMaterialName(name, Ogre::RGN_AUTODETECT);

        if (Ogre::Pass* pass = FirstPass(Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT));
            pass && pass->hasFragmentProgram())
            SetIfDeclared(pass->getFragmentProgramParameters(), "alpha", 1.0f);

        Ogre::Technique* technique = sub->getTechnique();
        if (technique && technique->getNumPasses() > 0) {
            Ogre::Pass* pass = technique->getPass(0);
            // Adds the glow, weighted by its alpha, to a background kept in full. A glow of 0.4 at
            // alpha 0.5 over 0.3 gives 0.5, so the ring can brighten what lies behind it but not
            // darken it.
            pass->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE);
            // The first argument overrides the scene's fog for this pass, and FOG_NONE then
            // switches fog off for the ring.
            pass->setFog(true, Ogre::FOG_NONE, Ogre::ColourValue::White, 0.001f, 0.0f, 1.0f);
            pass->setDepthCheckEnabled(true);
            // The ring is still tested against depth, so nearer things hide it, but it leaves no
            // depth of its own that would cut off what is drawn later.
            pass->setDepthWriteEnabled(false);
        }
    }
    m_pSimpleAtmosphereNode = entity->getParentSceneNode();
}

void AtmosphereShells::DestroySimpleAtmosphere() {
    if (!m_pSimpleAtmosphereNode) return;
    if (m_Earth.m_pSceneMgr->hasEntity(kSimpleEntity)) {
        Ogre::Entity* entity = m_Earth.m_pSceneMgr->getEntity(kSimpleEntity);
        // Mesh and material are held here in shared pointers, since they can no longer be asked
        // for once the entity is destroyed.
        const Ogre::MeshPtr mesh = entity->getMesh();
        const Ogre::MaterialPtr material =
            entity->getNumSubEntities() > 0 ? entity->getSubEntity(0)->getMaterial() : Ogre::MaterialPtr();
        // The entity goes before its mesh is removed from the manager, so nothing in the scene
        // still uses the mesh at that point.
        m_Earth.m_pSceneMgr->destroyEntity(entity);
        Ogre::MeshManager::getSingleton().remove(mesh);
        // The shell's texture is loaded for it alone.
        if (Ogre::Pass* pass = FirstPass(material); pass && pass->getNumTextureUnitStates() > 0) {
            auto& textures = Ogre::TextureManager::getSingleton();
            if (Ogre::TexturePtr texture =
                    textures.getByName(pass->getTextureUnitState(0)->getTextureName(), Ogre::RGN_AUTODETECT))
                textures.remove(texture);
        }
    }
    m_Earth.m_pSceneMgr->destroySceneNode(m_pSimpleAtmosphereNode);
    // Back to null, so that CreateSimpleAtmosphere can build the shell again.
    m_pSimpleAtmosphereNode = nullptr;
}

void AtmosphereShells::InitScattering() {
    // These calls pass a name with its default and drop the returned value. The layer and sector
    // counts arrive as arguments of the linked callback below.
    m_Earth.GetParameter("Atmosphere.Scattering.Objects.FogSectors", 100.0f);
    m_Earth.GetParameter("Atmosphere.Scattering.Objects.FogColorHeightFactor", 1.01f);
    m_Earth.GetParameter("Atmosphere.Scattering.Billboard.Layers", 40.0f);
    m_Earth.GetParameter("Atmosphere.Scattering.Billboard.Sectors", 100.0f);
    m_Earth.GetParameter("Atmosphere.Scattering.Objects.NightFogReduceFactor", 0.5f);
    m_Earth.GetParameter("Atmosphere.Scattering.Objects.NightFogReduceLimit", 0.4f);

    m_Earth.AddParameterLink("Atmosphere.Scattering.Billboard.Layers", "Atmosphere.Scattering.Billboard.Sectors",
                     "Atmosphere.Scattering.Atmosphere.OuterRadiusFactor",
                     [this](float layers, float sectors, float outerRadiusFactor) {
                         // The casts cut off fractions, so 40.9 layers become 40. Each call
                         // replaces the whole ring.
                         CreateScatteringAtmosphere(static_cast<int>(layers), static_cast<int>(sectors),
                                                    outerRadiusFactor);
                     });

    // Looked up after the link is made, because the entity exists only once the callback has run;
    // before that, the lookup gives an empty pointer. Later rings take the same material by name,
    // so it is registered just here.
    const Ogre::MaterialPtr material = EntityMaterial(m_Earth.m_pSceneMgr, kScatteringEntity);
    if (Ogre::Pass* pass = FirstPass(material); pass && pass->hasVertexProgram() && m_Earth.m_pScatteringEffect)
        m_Earth.m_pScatteringEffect->AddAtmosphereMaterial(material);

    if (m_Earth.m_pMaterialManager) {
        m_Earth.m_pMaterialManager->CreateScatteringMaterials("EarthGrid.*|StaticText.*|TimeZones.*");
        m_Earth.m_pMaterialManager->CreateDayNightSimpleMaterials("EarthGrid.*|StaticText.*|TimeZones.*");
    }
}

// Builds the scattering ring anew from its three measures and the globe's radius. Entity, mesh and
// node have fixed names, so the old ones must be gone before new ones can be created under the
// same names.
void AtmosphereShells::CreateScatteringAtmosphere(int layers, int sectors, float outerRadiusFactor) {
    if (m_Earth.m_pSceneMgr->hasEntity(kScatteringEntity)) {
        Ogre::Entity* entity = m_Earth.m_pSceneMgr->getEntity(kScatteringEntity);
        // Detached first, and the mesh pointer fetched before the entity is destroyed, so that
        // each object is released while nothing else refers to it.
        if (m_pScatteringAtmosphereNode) m_pScatteringAtmosphereNode->detachObject(entity);
        const Ogre::MeshPtr mesh = entity->getMesh();
        m_Earth.m_pSceneMgr->destroyEntity(entity);
        Ogre::MeshManager::getSingleton().remove(mesh);
        if (m_pScatteringAtmosphereNode) m_Earth.m_pSceneMgr->destroySceneNode(m_pScatteringAtmosphereNode);
        m_pScatteringAtmosphereNode = nullptr;
    }

    const AtmosphereRing ring = BuildAtmosphereRing(layers, sectors, outerRadiusFactor, m_Earth.earthSphere.getRadius());
    const Ogre::MeshPtr mesh = MakeRingMesh(ring);

    Ogre::Entity* entity = m_Earth.m_pSceneMgr->createEntity(kScatteringEntity, mesh);
    entity->setRenderQueueGroup(kAtmosphereRenderQueue);
    m_pScatteringAtmosphereNode = m_Earth.m_pSceneMgr->getRootSceneNode()->createChildSceneNode(kScatteringNode);
    m_pScatteringAtmosphereNode->attachObject(entity);
    // Shown only in its own mode: the per-frame update turns the shell of the
    // current mode, and without a simple shell it stops before the visibility.
    m_pScatteringAtmosphereNode->setVisible(m_Earth.m_nMaterialMode == kScatteringMode && m_Earth.ThemeShowsGlobe(), true);

    // The entity is new, so the alpha that depends on the zoom is worked out again for the present
    // scale.
    m_Earth.UpdateScaleDependentAlpha(m_Earth.m_fZoomScale.load());
}

// Turns the ring of the current mode towards the camera, shows that ring alone and hands the
// camera distance to its shader. It is meant to run each frame, since both the orientation and the
// shader values follow the camera.
void AtmosphereShells::UpdateAtmosphere() {
    if (!m_Earth.m_pMainCamera) return;
    const Ogre::Vector3 position = m_Earth.m_pMainCamera->getDerivedPosition();
    const float distance = position.length();
    // The globe's centre is the origin, so the opposite of the camera position points at it. The
    // length check avoids dividing by zero when the camera stands at the centre.
    Ogre::Vector3 forward = -position;
    if (distance > 0.0f) forward /= distance;
    const Ogre::Vector3 up = m_Earth.m_pMainCamera->getDerivedUp();
    Ogre::Vector3 x = forward.crossProduct(up);
    if (x.length() > 0.0f) x.normalise();
    // Built from the other two axes, so the three stand at right angles even when the camera is
    // tilted. For a camera at (0, 0, 10) with Y up, forward is -Z, x is X and z is Y.
    Ogre::Vector3 z = x.crossProduct(forward);
    if (z.length() > 0.0f) z.normalise();

    const bool scattering = m_Earth.m_nMaterialMode == kScatteringMode;
    Ogre::SceneNode* node = scattering ? m_pScatteringAtmosphereNode : m_pSimpleAtmosphereNode;
    // Without a ring for the current mode nothing below runs, so the visibility of the other ring
    // stays as it was.
    if (!node) return;
    // The ring lies in its local XZ plane: local Y looks at the globe.
    node->setOrientation(Ogre::Quaternion(x, forward, z));

    const bool globe = m_Earth.ThemeShowsGlobe();
    // Both rings are set on each pass, so a change of mode hides the one that was shown before.
    if (m_pScatteringAtmosphereNode) m_pScatteringAtmosphereNode->setVisible(scattering && globe, true);
    if (m_pSimpleAtmosphereNode) m_pSimpleAtmosphereNode->setVisible(!scattering && globe, true);

    Ogre::Pass* pass = FirstPass(EntityMaterial(m_Earth.m_pSceneMgr, scattering ? kScatteringEntity : kSimpleEntity));
    if (!pass || !pass->hasVertexProgram()) return;
    const Ogre::GpuProgramParametersSharedPtr parameters = pass->getVertexProgramParameters();
    const float radius = m_Earth.earthSphere.getRadius();
    SetIfDeclared(parameters, "v3AngleContortion", AtmosphereAngleContortion(radius, distance));
    // The simple ring uses the globe's own height factor. The scattering ring uses the relief
    // reduction while that is on, and 1 otherwise.
    const float height = !scattering ? m_Earth.m_fAtmosphereHeightFactor : m_bHeightReduction ? m_fHeightReductionFactor : 1.0f;
    SetIfDeclared(parameters, "heightParameters", Ogre::Vector4(radius, height, 0.0f, 0.0f));
}

// Hands one height factor to everything that follows the relief: shader parameters, materials,
// picking, placed objects and water. Off means a factor of 1, which leaves heights as they are.
void AtmosphereShells::SetHeightReduction(bool on) {
    m_fHeightReductionFactor = on ? m_Earth.GetParameter("HeightReductionFactor", 0.3f) : 1.0f;

    if (m_Earth.m_pScatteringEffect) {
        m_Earth.m_pScatteringEffect->SetHeightReductionFactor(m_fHeightReductionFactor);
        m_Earth.m_pScatteringEffect->UpdateParameters();
    }
    if (m_Earth.m_pMaterialManager) {
        // The flag is set first, so that the two update calls after it already work with the new
        // state.
        m_Earth.m_pMaterialManager->m_bHeightReduction = on;
        m_Earth.m_pMaterialManager->UpdateHeightParameters();
        m_Earth.m_pMaterialManager->ApplyMaterialSet();
    }
    // Captions, spheres and geometry follow the relief.
    if (m_Earth.m_pPicker) m_Earth.m_pPicker->SetHeightScale(m_fHeightReductionFactor);

    for (CEarthObjectsGroup& group : m_Earth.m_ObjectGroups) {
        group.m_fHeightFactor = m_fHeightReductionFactor;
        const float base = group.GetEarthRadius();
        for (EarthObject& object : group.GetObjects()) {
            const Ogre::Vector3& p = object.m_Position;
            const float length = p.length();
            // Scales only the part above the globe's radius and keeps the direction. With a radius
            // of 100, an object at 110 and a factor of 0.3, the new distance is 103. m_Position
            // itself is not changed, so a factor of 1 brings back the full height. An object at
            // the centre has no direction and keeps its position.
            object.m_SecondPosition = length > 0.0f ? p / length * ((length - base) * m_fHeightReductionFactor + base) : p;
            if (object.m_pSceneNode)
                object.m_pSceneNode->setPosition(group.m_bFixedPosition ? p : object.m_SecondPosition);
        }
        // The objects have moved, so bounds worked out from their earlier positions no longer fit.
        group.InvalidateBounds();
    }
    if (m_Earth.m_pWater) m_Earth.m_pWater->SetHeightReduction(on);
    // UpdateAtmosphere reads this flag together with the factor to choose the height it gives the
    // scattering ring's shader.
    m_bHeightReduction = on;
}

void AtmosphereShells::UpdateCaptionShade() {
    // Read at the first call and kept for the rest of the run, because the variable is static.
    static const float shadePower = m_Earth.GetParameter("Atmosphere.Lighting.TextShadePower", 2.0f);

    // White leaves the captions unshaded. It stays in material mode 1, when the camera, the sun or
    // the lighting effect is missing, and when the centre of the view misses the globe.
    Ogre::ColourValue shade = Ogre::ColourValue::White;
    if (m_Earth.m_nMaterialMode != 1 && m_Earth.m_pMainCamera && m_Earth.m_pSun && m_Earth.m_pLightingEffect) {
        // One point stands for the whole view: where the ray through the middle of the viewport
        // meets the globe. All captions get the shade that belongs there.
        const Ogre::Ray ray = m_Earth.m_pMainCamera->getCameraToViewportRay(0.5f, 0.5f);
        Ogre::Vector3 hit;
        bool found = false;
        // With the eye inside the sphere the eye's own position is used, since the point where the
        // ray leaves could lie on the far side of the globe.
        if (m_Earth.earthSphere.intersects(ray.getOrigin())) {
            hit = ray.getOrigin();
            found = true;
        } else if (const auto [hits, at] = ray.intersects(m_Earth.earthSphere); hits) {
            hit = ray.getPoint(at);
            found = true;
        }
        if (found) {
            const Ogre::Vector3 normal = hit.normalisedCopy();
            // The dot product is 1 where the sun stands overhead and -1 on the opposite side.
            // Clarity sets how steeply light turns to dark, and the offset shifts the border
            // between them.
            const float t = m_Earth.m_pSun->GetDirection().dotProduct(normal) * m_Earth.m_pLightingEffect->GetTerminatorClarity() +
                            m_Earth.m_pLightingEffect->GetTerminatorOffset();
            const Ogre::Vector4 textShade = m_Earth.m_pLightingEffect->GetTextShade();
            // The clamp keeps the base of the power between 0 and 1. Full daylight gives 0 and
            // full night gives textShade.w. With t at 0.5, a power of 2 and a w of 0.8, o is 0.2.
            const float o = textShade.w * std::pow(1.0f - std::clamp(t, 0.0f, 1.0f), shadePower);
            // Blends from white to the shade colour by o. An o of 0.2 and a shade component of 0.5
            // give 0.8 + 0.1 = 0.9.
            shade = Ogre::ColourValue((1.0f - o) + o * textShade.x, (1.0f - o) + o * textShade.y,
                                      (1.0f - o) + o * textShade.z, 1.0f);
        }
    }
    m_CaptionShadeColour[0] = shade.r;
    m_CaptionShadeColour[1] = shade.g;
    m_CaptionShadeColour[2] = shade.b;
    m_CaptionShadeColour[3] = shade.a;

    if (m_Earth.m_bPlaceNames) {
        for (CEarthObjectsGroup& group : m_Earth.m_ObjectGroups) {
            CEarthText* captions = group.GetCaptions();
            // A group without captions is passed over whole, so its points are not shaded either.
            if (!captions) continue;
            captions->SetShadeColor(shade);
            if (Ogre::BillboardSet* points = group.GetPoints())
                if (Ogre::Pass* pass = FirstPass(points->getMaterial()); pass && pass->hasVertexProgram())
                    SetIfDeclared(pass->getVertexProgramParameters(), "shadeColor", shade);
        }
    }
    // Weather gets the same shade whether or not place names are shown, as long as it is visible
    // itself.
    if (m_Earth.m_pWeather && m_Earth.m_bWeatherVisible) m_Earth.m_pWeather->SetShadeColor(shade);
}

void AtmosphereShells::SetSimpleAtmosphereBillboardAlpha(float alpha) {
    Ogre::SceneManager* sceneManager = m_Earth.m_pSceneMgr;
    // The simple shell may not have been created yet or may have been destroyed; the value is then
    // dropped, and a shell created later with its own material starts at an alpha of 1.
    if (!sceneManager || !sceneManager->hasEntity(kSimpleEntity)) return;
    Ogre::Pass* pass = FirstPass(sceneManager->getEntity(kSimpleEntity));
    // A program that does not use the value does not declare it.
    if (pass && pass->hasFragmentProgram()) SetIfDeclared(pass->getFragmentProgramParameters(), "alpha", alpha);
}
