/*
 * Draws the horizon around the camera as a ring at the dip angle, a coloured band that starts at
 * the ring, and captions in a text of its own. Ring, band and captions each take their latitude
 * from DipAngle when they are built, so a new Earth radius or observer height shows only after
 * they are built again. All of them sit on one node, which Update turns so that its negative Z
 * axis points up at the camera. Update also mixes the band's colour from the Sun's height and
 * brings band and captions in line with the ring's visibility.
 */
#include "Project/sky/StarrySkyHorizon.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SunPosition.h"
#include "Engine/ThickLineBuilder.h"
#include "Engine/util.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/places/CaptionArc.h"
#include "Project/sky/StarrySkyGridPickObjects.h"
#include "desktop/Text.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgreMath.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSphere.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMinimumSegment = 0.001f;
// 72 steps of 5 degrees plus the first point again at 360 degrees, which closes the ring.
constexpr unsigned kRingPoints = 73;
// Where a hit on the ring is reported: the distance of the star sphere.
constexpr float kLineHitDistance = 3.0e8f;
// Largest difference of cosines between a point's angle from the node's
// equatorial plane and the dip angle that still hits.
constexpr float kHitTolerance = 1e-4f;
// The Sun's position this many days ahead tells whether it rises (about half an hour).
constexpr double kRisingLookAhead = 0.021;
// The captions' size follows the zoom only by steps larger than this.
constexpr float kTextScaleStep = 0.02f;
const Ogre::ColourValue kNoShadow(0.0f, 0.0f, 0.0f, 0.0f);
constexpr const char* kTextMaterial = "StaticText3DNoLighting";
// Three position floats and two texture floats, 12 + 8 bytes. It has to agree with the vertex
// declaration and with the five floats written per corner in RebuildGradient.
constexpr std::size_t kBandVertexSize = 20;

// The weight of the later colour half a phase long from `from`: 0 there, 1 at
// from + half. A phase of no length steps at `from`.
float Ramp(float s, float from, float half) {
    // The negated test also catches a negative or NaN length, so the division below is reached
    // only with a positive one.
    if (!(half > 0.0f)) return s >= from ? 1.0f : 0.0f;
    return std::clamp((s - from) / half, 0.0f, 1.0f);
}

}  // namespace

CHorizonLine::CHorizonLine(Ogre::SceneManager* sceneManager, CStaticText3D* gridText, Ogre::SceneNode* ownNode)
    : CStarrySkyGridPart(sceneManager, gridText, ownNode) {
    // Set before ReadSettings can run, because the tuning keys are made from this name.
    SetName("Horizon");
    m_nSegments = 72;
    m_bLineTexture = true;
    m_pOwnText = MakeOwnText();

    // The band gets a clone under a unique name, so the colours and alpha set on it touch no other
    // user of the template. If cloning fails, the material stays null and RebuildGradient makes no
    // band.
    const std::string name = UniqueName("Gradient");
    if (CloneMaterial(kGradientTemplate, name, Ogre::RGN_DEFAULT)) {
        CloneMaterialProperties(kGradientTemplate, name);
        m_GradientMaterial = Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_DEFAULT);
    }
}

CHorizonLine::~CHorizonLine() {
    delete m_pOwnText;
    m_pOwnText = nullptr;
    m_OwnCaptions.clear();
    // The entity goes before the material it is drawn with.
    DestroyGradient();
    if (m_GradientMaterial) {
        // The name is copied first because the part's own reference is dropped before the manager
        // is asked to remove the material. The manager may already be gone at shutdown, hence the
        // pointer test.
        const std::string name = m_GradientMaterial->getName();
        m_GradientMaterial.reset();
        if (Ogre::MaterialManager* materials = Ogre::MaterialManager::getSingletonPtr())
            materials->remove(name, Ogre::RGN_DEFAULT);
    }
}

// The caller owns the result. The grid's shared text lends only its font; the new text hangs on
// this part's node, so the captions turn with the ring.
CStaticText3D* CHorizonLine::MakeOwnText() const {
    return new CStaticText3D(m_pSceneManager, m_pText ? m_pText->GetFont() : nullptr, m_pParentNode, "",
                             kTextMaterial);
}

// The angle in degrees by which the visible edge of a globe lies below the level plane: acos(R /
// (R + h)), with both lengths in the same unit. For R = 6371 and h = 2 the ratio is 0.999686 and
// the dip about 1.44 degrees. A distance that is not positive gives 0, and the clamp keeps acos
// defined when a negative height pushes the ratio above 1.
float CHorizonLine::DipAngle() const {
    const float distance = m_fEarthRadius + m_fObserverHeight;
    if (!(distance > 0.0f)) return 0.0f;
    return Ogre::Math::RadiansToDegrees(std::acos(std::clamp(m_fEarthRadius / distance, -1.0f, 1.0f)));
}

void CHorizonLine::ReadSettings(TuningControl* tuning, const std::string& prefix) {
    // Needed ahead of the base call, because the caption longitudes and the Earth radius are read
    // before the base runs.
    SetTuningControl(tuning);
    const std::string K = prefix + GetName() + ".";
    for (int i = 0; i < kCaptionCount; ++i)
        AddParameterLink(K + FormatString("CaptionLongitude%i", i),
                         [this, i](float value) { m_CaptionLongitudes[i] = value; });
    m_fEarthRadius = GetParameter("EarthRadius", 0.0f);
    CStarrySkyGridPart::ReadSettings(tuning, prefix);
    m_fObserverHeight = GetParameter("Camera.StarrySky.ObserverHeight", 0.0f);
    // The base call lays the ring before the observer height is read, so the ring is laid again
    // with the dip it belongs to.
    BuildLines();

    const std::string G = K + "Gradient.";
    AddParameterLink(G + "SegmentsCount", [this](float value) {
        // Converting a negative float to an unsigned integer is undefined, so 0 and anything below
        // become 0, which means no band. Fractions are cut off: 36.9 gives 36 segments.
        m_nGradientSegments = value > 0.0f ? static_cast<std::uint32_t>(value) : 0u;
        RebuildGradient();
    });
    AddParameterLink(G + "Height", [this](float value) {
        m_fGradientHeight = value;
        RebuildGradient();
    });
    const struct {
        const char* key;
        const char* constant;
        Ogre::ColourValue* colour;
    } colours[] = {{"MorningColor", "morningColor", &m_MorningColor},
                   {"DayColor", "dayColor", &m_DayColor},
                   {"EveningColor", "eveningColor", &m_EveningColor},
                   {"NightColor", "nightColor", &m_NightColor}};
    for (const auto& c : colours) {
        const std::string key = G + c.key;
        // Pointer and literal are copied out of the table because the table ends with this call
        // while the links live on. What they point at, a member and a string literal, outlasts it.
        Ogre::ColourValue* colour = c.colour;
        const char* constant = c.constant;
        AddParameterLink(key + ".r", key + ".g", key + ".b", key + ".a",
                         [this, colour, constant](float r, float g, float b, float a) {
                             *colour = Ogre::ColourValue(r, g, b, a);
                             SetGradientColour(constant, *colour);
                         });
    }
    // These are only stored; the next Update reads them through BandColour, so no rebuild is
    // needed. The lengths are whole phases, half on each side of the centre.
    AddParameterLink(G + "Morning", G + "MorningLength", [this](float centre, float length) {
        m_fMorning = centre;
        m_fMorningLength = length;
    });
    AddParameterLink(G + "Evening", G + "EveningLength", [this](float centre, float length) {
        m_fEvening = centre;
        m_fEveningLength = length;
    });
}

void CHorizonLine::CreateRenderables() {
    // Must be set before the base call, which makes no renderable for a size of 0. With 72
    // segments the capacity is 144.
    m_nLinesSize = 2 * m_nSegments;
    CStarrySkyGridPart::CreateRenderables();
}

// Lays the ring as one strip at latitude DipAngle in the node's frame. Point 0 is at longitude 0,
// point 1 at 5 and point 72 at 360 degrees. Without a renderable it does nothing, so
// CreateRenderables has to come first.
void CHorizonLine::BuildLines() {
    if (!m_pLines || m_nSegments == 0) return;
    const float theta = DipAngle();
    // Packed as the line builder's vertices carry colours.
    const std::uint32_t colour = m_Color.getAsABGR();
    ThickLineBuilder builder(*m_pLines, kMinimumSegment);
    for (unsigned i = 0; i < kRingPoints; ++i) {
        Ogre::Vector3 point;
        LatLongToPosition(point, theta, m_fGridRadius, static_cast<float>(i) * 360.0f / 72.0f);
        if (i == 0)
            builder.MoveTo(point, nullptr);
        else
            builder.AddPoint(point, colour, nullptr);
    }
    builder.End();
}

void CHorizonLine::DestroyGradient() {
    if (!m_pGradient) return;
    // The mesh is reached through the entity, so it is taken before the entity is destroyed. Each
    // rebuild makes a mesh under a new name, and without the removal below the manager would keep
    // every old one.
    Ogre::MeshPtr mesh = m_pGradient->getMesh();
    if (m_pGradient->getParentSceneNode()) m_pGradient->detachFromParent();
    if (m_pSceneManager) m_pSceneManager->destroyEntity(m_pGradient);
    m_pGradient = nullptr;
    if (mesh && Ogre::MeshManager::getSingletonPtr()) Ogre::MeshManager::getSingleton().remove(mesh);
}

// Replaces the band as a whole. The old one is destroyed first, so an early return for zero
// segments, a missing material or too many segments leaves no band.
void CHorizonLine::RebuildGradient() {
    DestroyGradient();
    const std::uint32_t n = m_nGradientSegments;
    if (n == 0 || !m_pSceneManager) return;
    // Without its material the band would be drawn plain white.
    if (!m_GradientMaterial) return;
    // 16-bit indices address four vertices a segment.
    if (4ull * n > 65536ull) {
        // The largest band has 16384 segments, whose last vertex is number 65535.
        LogMessage(FormatString("%s: %u segments are more than a band can hold.", __PRETTY_FUNCTION__,
                                static_cast<unsigned>(n)));
        return;
    }

    const std::string name = UniqueName("Horizon");
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, Ogre::RGN_DEFAULT);
    Ogre::SubMesh* subMesh = mesh->createSubMesh();
    subMesh->useSharedVertices = false;
    subMesh->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    // The submesh owns this vertex data and frees it, because shared vertices are turned off.
    subMesh->vertexData = new Ogre::VertexData();
    subMesh->vertexData->vertexStart = 0;
    subMesh->vertexData->vertexCount = 4 * static_cast<size_t>(n);
    Ogre::VertexDeclaration* declaration = subMesh->vertexData->vertexDeclaration;
    declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    declaration->addElement(0, 12, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    Ogre::HardwareVertexBufferSharedPtr vertices = buffers.createVertexBuffer(
        kBandVertexSize, 4 * static_cast<size_t>(n), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
    subMesh->vertexData->vertexBufferBinding->setBinding(0, vertices);
    Ogre::HardwareIndexBufferSharedPtr indices = buffers.createIndexBuffer(
        Ogre::HardwareIndexBuffer::IT_16BIT, 6 * static_cast<size_t>(n), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
        false);
    subMesh->indexData->indexBuffer = indices;
    subMesh->indexData->indexStart = 0;
    subMesh->indexData->indexCount = 6 * static_cast<size_t>(n);

    const float theta = DipAngle();
    // The band runs from the ring's latitude to a lower one. A dip of 1.44 and a height of 10 give
    // latitudes from 1.44 to -8.56, with v going from 0 at the ring to 1 at the far edge.
    const float top = theta - m_fGradientHeight;
    std::vector<float> vertexData;
    vertexData.reserve(4 * static_cast<size_t>(n) * 5);
    std::vector<std::uint16_t> indexData;
    indexData.reserve(6 * static_cast<size_t>(n));
    const auto add = [&](float latitude, float longitude, float u, float v) {
        Ogre::Vector3 point;
        LatLongToPosition(point, latitude, m_fGridRadius, longitude);
        vertexData.insert(vertexData.end(), {point.x, point.y, point.z, u, v});
    };
    // Each segment has four corners of its own, so u can run from 0 to 1 across every one. With n
    // = 36, segment 1 spans longitudes 10 to 20, uses vertices 4 to 7 and adds the indices 4, 5,
    // 6, 6, 7, 4.
    for (std::uint32_t s = 0; s < n; ++s) {
        const float lambda0 = static_cast<float>(s) * 360.0f / static_cast<float>(n);
        const float lambda1 = lambda0 + 360.0f / static_cast<float>(n);
        add(theta, lambda0, 0.0f, 0.0f);
        add(theta, lambda1, 1.0f, 0.0f);
        add(top, lambda1, 1.0f, 1.0f);
        add(top, lambda0, 0.0f, 1.0f);
        const auto first = static_cast<std::uint16_t>(4 * s);
        for (const int k : {0, 1, 2, 2, 3, 0}) indexData.push_back(static_cast<std::uint16_t>(first + k));
    }
    vertices->writeData(0, vertexData.size() * sizeof(float), vertexData.data(), true);
    indices->writeData(0, indexData.size() * sizeof(std::uint16_t), indexData.data(), true);

    subMesh->setMaterialName(m_GradientMaterial->getName(), m_GradientMaterial->getGroup());
    // Never culled, like the lines: the camera stands on the globe, far from
    // the node's origin, which its near plane leaves out.
    mesh->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE), false);
    mesh->_setBoundingSphereRadius(m_fGridRadius);
    mesh->load();

    m_pGradient = m_pSceneManager->createEntity(name, mesh);
    if (m_pParentNode) m_pParentNode->attachObject(m_pGradient);
    // The band's own queue, also when it is rebuilt after the queues were set.
    m_pGradient->setRenderQueueGroupAndPriority(kBandQueue, kBandPriority);
    // A new entity starts out visible, so a band rebuilt while the horizon is hidden would
    // otherwise show until the next Update.
    m_pGradient->setVisible(m_pLines ? m_pLines->isVisible() : IsVisible());
}

// Null when there is no pass or no fragment program; callers have to test the result before
// setting a constant.
Ogre::GpuProgramParametersSharedPtr CHorizonLine::GradientParameters() const {
    Ogre::Pass* pass = FirstPass(m_GradientMaterial);
    if (!pass || !pass->hasFragmentProgram()) return {};
    return pass->getFragmentProgramParameters();
}

void CHorizonLine::SetGradientColour(const char* constant, const Ogre::ColourValue& colour) {
    if (const Ogre::GpuProgramParametersSharedPtr parameters = GradientParameters())
        SetIfDeclared(parameters, constant, colour);
}

// The ring is dimmed by the fade and the part's alpha, the band by the fade alone, since its tuned
// colours bring an alpha of their own. A fade of 0.5 with a part alpha of 0.6 gives 0.3 for the
// ring and 0.5 for the band.
void CHorizonLine::SetAlpha() {
    for (const Ogre::MaterialPtr& material : m_Materials) {
        Ogre::Pass* pass = FirstPass(material);
        if (pass && pass->hasVertexProgram())
            SetIfDeclared(pass->getVertexProgramParameters(), "alpha", GetFadeAlpha() * GetPartAlpha());
    }
    if (const Ogre::GpuProgramParametersSharedPtr parameters = GradientParameters())
        SetIfDeclared(parameters, "alpha", GetFadeAlpha());
}

// Lays the same label once at each tuned longitude, along the ring. It only queues the texts and
// appends to m_OwnCaptions, so EnsureCaptions clears the old ones first and calls Build
// afterwards.
void CHorizonLine::BuildCaptions() {
    if (!m_pOwnText) return;
    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    const std::wstring label = db ? db->GetSceneObjectLabel(kSceneName, false) : Utf8ToWide(kSceneName);
    const float w = m_pOwnText->MeasureText(label, true);
    // The number of gaps between letters: a label of 7 characters has 6. The test for an empty
    // label keeps the unsigned size() - 1 from wrapping round.
    const float characters = label.empty() ? 0.0f : static_cast<float>(label.size() - 1);
    const float length = (characters * m_fLetterSpacing + w) * m_fTextSize;
    const float theta = DipAngle();
    const float cosTheta = std::cos(Ogre::Math::DegreesToRadians(theta));
    // A text the font cannot measure is stretched over its path.
    const float letterSize = w > 0.0f ? MeasureCaptionArc(w * m_fTextSize, m_fGridRadius, theta) / w : 0.0f;

    for (const float longitude : m_CaptionLongitudes) {
        CSplinePath path;
        // Five points centred on the caption's longitude, length x cosTheta degrees apart. At
        // longitude 90 with a spacing of 3 they lie at 84, 87, 90, 93 and 96.
        for (int j = 0; j <= 4; ++j) {
            Ogre::Vector3 point;
            LatLongToPosition(point, theta, m_fGridRadius,
                              longitude + static_cast<float>(j - 2) * length * cosTheta);
            path.AddPoint(point, false);
        }
        Ogre::Vector3 centre;
        if (!path.GetPoint(path.GetLength() * 0.5f, centre)) LatLongToPosition(centre, theta, m_fGridRadius, longitude);
        // The point on the ring serves only for the direction: its negated unit vector makes the
        // text face the node's origin. The recorded anchor is the middle of the path.
        Ogre::Vector3 middle;
        LatLongToPosition(middle, theta, m_fGridRadius, longitude);
        const TextHandle handle = m_pOwnText->AddText(path, m_TextDisplacement, -middle.normalisedCopy(), label,
                                                      m_TextColor, true, 0.0f, 1.0f, letterSize);
        m_OwnCaptions.push_back({centre, handle});
    }
}

// Unlike the base, this lays the captions out anew on every call. Old captions go together with
// their text, and a fresh text is made before anything is queued.
void CHorizonLine::EnsureCaptions() {
    if (!m_OwnCaptions.empty()) {
        m_OwnCaptions.clear();
        delete m_pOwnText;
        m_pOwnText = MakeOwnText();
        // The pick objects still point at the deleted text and are moved to the new one. They keep
        // their handles, so the captions have to be laid in the same number and order as before.
        for (const std::shared_ptr<CObjectPicker::CObject>& object : GetPickObjects())
            if (auto* caption = dynamic_cast<CStarrySkyGridTextObject*>(object.get())) caption->m_pText = m_pOwnText;
    }
    BuildCaptions();
    if (!m_pOwnText) return;
    m_pOwnText->Build();
    m_pOwnText->SetShadowColor(kNoShadow);
    // The new text has not been given a queue yet. One group after the ring's draws the captions
    // over it.
    if (m_pLines) m_pOwnText->SetRenderQueueGroup(static_cast<std::uint8_t>(m_pLines->getRenderQueueGroup() + 1));
}

// The group passed in is ignored: ring, captions and band have fixed queues, which keep their
// drawing order whatever the grid asks for.
void CHorizonLine::SetRenderQueueGroup(std::uint8_t) {
    m_nRenderQueueGroup = kLinesQueue;
    if (m_pLines) m_pLines->setRenderQueueGroupAndPriority(kLinesQueue, m_nPriority);
    if (m_pSpecialLines) m_pSpecialLines->setRenderQueueGroupAndPriority(kLinesQueue, m_nSpecialPriority);
    if (m_pOwnText) m_pOwnText->SetRenderQueueGroup(kCaptionsQueue);
    if (m_pGradient) m_pGradient->setRenderQueueGroupAndPriority(kBandQueue, kBandPriority);
}

std::vector<Ogre::Vector3> CHorizonLine::GetCaptionPositions() {
    std::vector<Ogre::Vector3> positions;
    if (!m_pOwnText) return positions;
    for (const Caption& caption : m_OwnCaptions)
        positions.push_back(m_pOwnText->GetEntryBox(caption.handle).getCenter());
    return positions;
}

// Has to follow EnsureCaptions, since it makes one object per recorded caption. The objects are
// kept even without a picker, and a further call adds to those already held. The ring uses the
// object type that does not turn with the stars.
void CHorizonLine::CreatePickObjects(CObjectPicker* picker) {
    for (const Caption& caption : m_OwnCaptions) {
        auto object = std::make_shared<CStarrySkyGridTextObject>(m_pOwnText, caption.handle, kSceneName,
                                                                 m_fGridRadius, SceneObjectIDs(kSceneName));
        AddPickObject(object);
        if (picker) picker->AddObject(object);
    }
    auto line = std::make_shared<CStarrySkyNoRotationGridGeomObject>(kSceneName, this);
    AddPickObject(line);
    if (picker) picker->AddObject(line);
}

// Takes the ray's crossing with the grid sphere and compares the cosine of its angle from the
// node's equatorial plane with that of the dip. There is a single ring, so the line index is not
// used.
CStarrySkyGridPart::HitResult CHorizonLine::HitTest(const Ogre::Ray& ray, int) {
    if (!IsVisible()) return {};
    const auto [found, t] = Ogre::Math::intersects(ray, Ogre::Sphere(Ogre::Vector3::ZERO, m_fGridRadius), false);
    if (!found) return {};
    const Ogre::Vector3 p = ray.getPoint(t);
    const Ogre::Vector3 a = m_pParentNode ? m_pParentNode->getOrientation().zAxis() : Ogre::Vector3::UNIT_Z;
    // With a unit axis this is p with its part along the axis removed, the projection onto the
    // equatorial plane. The dot product of d and k below is therefore the cosine of p's latitude.
    const Ogre::Vector3 r = a.crossProduct(p).crossProduct(a);
    const Ogre::Vector3 d = p.length() > 0.0f ? p.normalisedCopy() : p;
    const Ogre::Vector3 k = r.length() > 0.0f ? r.normalisedCopy() : r;
    const float cosTheta = std::cos(Ogre::Math::DegreesToRadians(DipAngle()));
    // Because cosines are compared, the width of the hit zone depends on the dip: at 0 degrees it
    // reaches about 0.81 degrees from the plane, at 1.44 it covers roughly 1.18 to 1.65.
    if (std::fabs(cosTheta - d.dotProduct(k)) > kHitTolerance) return {};
    return {true, kLineHitDistance};
}

// The value sets the size of the captions, not their opacity, which Update writes per entry. It is
// compared with the last size applied, so small changes add up until they pass the step: from
// 0.50, a value of 0.51 is ignored and 0.53 rebuilds the geometry.
void CHorizonLine::SetCaptionAlpha(float alpha) {
    if (!m_pOwnText) return;
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    if (std::fabs(a - m_pOwnText->scale) > kTextScaleStep) {
        m_pOwnText->scale = a;
        m_pOwnText->RefreshGeometry();
    }
    m_pOwnText->SetShadowColor(kNoShadow);
}

void CHorizonLine::ForEachCaption(const CCaptionLayer::Visit& visit) const {
    // The base visits m_Captions; the horizon's captions are kept in m_OwnCaptions and need a
    // visit of their own.
    CStarrySkyGridPart::ForEachCaption(visit);
    const bool shown = IsVisible() && m_pOwnText && m_pOwnText->visible;
    VisitCaptions(m_pOwnText, m_OwnCaptions, shown ? GetFadeAlpha() * GetPartAlpha() : 0.0f, visit);
}

// Mixes night, twilight and day by the Sun's height s, with pure twilight at the centre. With a
// centre of 0 and a length of 0.2, s = -0.05 gives half night and half twilight, s = 0.05 half
// twilight and half day, and from 0.1 upwards it is day. A length of 0 jumps from night to day at
// the centre.
Ogre::ColourValue CHorizonLine::BandColour(float s, bool rising) const {
    const float centre = rising ? m_fMorning : m_fEvening;
    const float half = (rising ? m_fMorningLength : m_fEveningLength) * 0.5f;
    const Ogre::ColourValue& twilight = rising ? m_MorningColor : m_EveningColor;
    if (s < centre) {
        const float t = Ramp(s, centre - half, half);
        return twilight * t + m_NightColor * (1.0f - t);
    }
    const float t = Ramp(s, centre, half);
    return m_DayColor * t + twilight * (1.0f - t);
}

void CHorizonLine::ShowOwnText(bool visible) {
    if (!m_pOwnText || m_pOwnText->visible == visible) return;
    // CStarrySkyGridTextObject::TestBounds reads this flag, so captions hidden here cannot be
    // picked either.
    m_pOwnText->visible = visible;
    for (Ogre::Entity* entity : m_pOwnText->m_BatchEntities)
        if (entity) entity->setVisible(visible);
}

void CHorizonLine::Update(Ogre::Camera* camera) {
    // Stays zero without a camera or with one at the origin. The node then keeps its orientation,
    // and the Sun's height below comes out as 0 and not rising.
    Ogre::Vector3 up = Ogre::Vector3::ZERO;
    if (camera) {
        up = camera->getDerivedPosition();
        if (up.length() > 0.0f) {
            up.normalise();
            if (m_pParentNode) m_pParentNode->setOrientation(Ogre::Vector3::NEGATIVE_UNIT_Z.getRotationTo(up));
        }
    }

    if (m_pSceneManager && m_pSceneManager->hasLight("Sun")) {
        const Ogre::Light* sun = m_pSceneManager->getLight("Sun");
        // The light's direction points away from the Sun, so its negative points towards it. With
        // a unit up vector, s is the sine of the Sun's altitude: 1 overhead, 0.5 at 30 degrees, 0
        // on the level plane.
        const float s = up.dotProduct(-sun->getDerivedDirection());
        float latitude = 0.0f, longitude = 0.0f;
        GetSubSolarPoint(latitude, longitude, kRisingLookAhead);
        Ogre::Vector3 ahead;
        LatLongToPosition(ahead, latitude, 1.0f, longitude);
        // The Sun is rising if its height will be greater after the look-ahead of 0.021 days,
        // about 30 minutes. Both sides are dot products of unit vectors with up, so they compare
        // directly.
        const bool rising = ahead.dotProduct(up) > s;
        m_BandColor = BandColour(s, rising);
        SetGradientColour("color", m_BandColor);
    }

    // The ring's drawn state leads, so band and captions stay through a fade-out and vanish with
    // the ring. The part's own flag stands in when there is no ring.
    const bool shown = m_pLines ? m_pLines->isVisible() : IsVisible();
    if (m_pGradient) m_pGradient->setVisible(shown);
    ShowOwnText(shown);

    if (IsVisible() && !m_OwnCaptions.empty() && m_pOwnText) {
        // Written on every call while the part is visible, because a running fade keeps changing
        // the alpha.
        for (const Caption& caption : m_OwnCaptions) m_pOwnText->SetEntryAlpha(GetFadeAlpha() * GetPartAlpha(), caption.handle);
        m_pOwnText->UpdateShaderParameters();
    }
}
