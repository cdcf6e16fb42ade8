/*
 * Gives the parts of the celestial grid their materials, line buffers, settings, captions, fading
 * and visibility, while derived classes supply sizes, points and texts through virtual methods.
 * ReadSettings comes first: it makes materials and renderables, then links keys to callbacks that
 * store a value and update what depends on it. EnsureCaptions follows, since captions are laid
 * with the stored sizes and colours, and the owner of the shared text batch builds it after that.
 * From then on UpdateFade carries the product of configured alpha and fade to the shaders and the
 * text entries.
 */
#include "Project/sky/StarrySkyGridPart.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SunPosition.h"
#include "Engine/ThickLineBuilder.h"
#include "Engine/util.h"
#include "ObjectsDB/ObjectsDB.h"
#include "desktop/Text.h"

#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMath.h>
#include <OgrePass.h>
#include <OgreRenderQueue.h>
#include <OgreRenderSystem.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr const char* kTemplateMaterial = "StarrySkyGrid";
constexpr unsigned kSpareIndices = 1002;

}  // namespace

// --- CStarrySkyGridPart ----------------------------------------------------------

CStarrySkyGridPart::CStarrySkyGridPart(Ogre::SceneManager* sceneManager, CStaticText3D* text,
                                       Ogre::SceneNode* parentNode)
    : m_pSceneManager(sceneManager), m_pParentNode(parentNode), m_pText(text) {}

CStarrySkyGridPart::~CStarrySkyGridPart() {
    // The renderables go first because they use the materials removed below. The text batch is
    // shared with other parts, so it is not deleted here and only the handles into it are dropped.
    DestroyRenderables();
    Ogre::MaterialManager* materials = Ogre::MaterialManager::getSingletonPtr();
    for (Ogre::MaterialPtr& material : m_Materials) {
        if (!material) continue;
        const std::string name = material->getName();
        // The name is copied before this reset, because the manager is asked to remove the
        // material by name once the part's own reference is gone.
        material.reset();
        if (materials) materials->remove(name, Ogre::RGN_AUTODETECT);
    }
    m_Captions.clear();
    m_PickObjects.clear();
}

void CStarrySkyGridPart::DestroyRenderables() {
    for (CLineRenderable** lines : {&m_pLines, &m_pSpecialLines}) {
        if (!*lines) continue;
        // Detached before deletion, so the scene node keeps no pointer to a dead object.
        if ((*lines)->getParentSceneNode()) (*lines)->detachFromParent();
        delete *lines;
        *lines = nullptr;
    }
}

std::string CStarrySkyGridPart::Language() {
    const CObjectsDB* db = CObjectsDB::getSingletonPtr();
    return db ? db->GetLanguage() : std::string("en");
}

// The conversion is made with a fixed 0.0 as its last argument, so the same coordinates give the
// same point at a given radius; any turning with the stars comes from the parent node.
Ogre::Vector3 CStarrySkyGridPart::SkyPoint(float rightAscension, float declination) const {
    float latitude = 0.0f, longitude = 0.0f;
    EquatorialToGeographic(latitude, longitude, rightAscension, declination, 0.0);
    Ogre::Vector3 point;
    return LatLongToPosition(point, latitude, m_fGridRadius, longitude);
}

void CStarrySkyGridPart::CreateMaterials() {
    for (Ogre::MaterialPtr& material : m_Materials) {
        // Two parts can carry the same name, as the major and minor hour circles do, so a unique
        // one is needed for the lookup below. Separate clones let each part and line kind have its
        // own alpha.
        const std::string name = UniqueName(m_strName + "Material");
        CloneMaterial(kTemplateMaterial, name, "General");
        material = Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
        Ogre::Pass* pass = FirstPass(material);
        if (pass && pass->hasVertexProgram()) SetIfDeclared(pass->getVertexProgramParameters(), "tc_scale", 0.0f);
    }
}

void CStarrySkyGridPart::CreateLineGeometry(Ogre::RenderOperation& operation, unsigned size) {
    Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
    // Four vertices for each unit of size: a size of 200 gives 800 vertices and 1802 indices. The
    // indices have 16 bits, so a size above 16384 would have vertices they cannot reach.
    const size_t vertices = 4 * static_cast<size_t>(size);

    auto* vertexData = new Ogre::VertexData();
    vertexData->vertexStart = 0;
    Ogre::VertexDeclaration* declaration = vertexData->vertexDeclaration;
    ThickLineBuilder::DeclareThickVertex(*declaration);

    auto* indexData = new Ogre::IndexData();
    indexData->indexStart = 0;
    indexData->indexCount = vertices + kSpareIndices;
    indexData->indexBuffer = buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, vertices + kSpareIndices,
                                                       Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);

    operation.operationType = Ogre::RenderOperation::OT_TRIANGLE_STRIP;
    operation.useIndexes = true;
    operation.vertexData = vertexData;
    operation.indexData = indexData;

    vertexData->vertexCount = vertices;
    vertexData->vertexBufferBinding->setBinding(
        0, buffers.createVertexBuffer(declaration->getVertexSize(0), vertices,
                                      Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false));
    vertexData->vertexBufferBinding->setBinding(
        1, buffers.createVertexBuffer(declaration->getVertexSize(1), vertices,
                                      Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false));
}

CLineRenderable* CStarrySkyGridPart::MakeRenderable(unsigned size, const Ogre::MaterialPtr& material) {
    Ogre::RenderOperation operation;
    CreateLineGeometry(operation, size);
    auto* lines = new CLineRenderable("StarrySkyGridLines");
    lines->setRenderOperation(operation);
    if (material) lines->setMaterial(material);
    if (m_pParentNode) m_pParentNode->attachObject(lines);
    return lines;
}

void CStarrySkyGridPart::CreateRenderables() {
    // Derived classes set both sizes before calling this. A size of zero returns before anything
    // is destroyed; otherwise a repeated call replaces the old renderables.
    if (m_nLinesSize == 0) return;
    DestroyRenderables();

    m_pLines = MakeRenderable(m_nLinesSize, m_Materials[0]);
    // The normal lines never hide what lies behind them.
    if (const Ogre::MaterialPtr& material = m_pLines->getMaterial()) {
        // Loading comes first so that the supported techniques are known when the best one is
        // asked for; if there is none, the first technique is changed instead.
        material->load();
        Ogre::Technique* technique = material->getBestTechnique();
        if (!technique && material->getNumTechniques() > 0) technique = material->getTechnique(0);
        if (technique && technique->getNumPasses() > 0) technique->getPass(0)->setDepthWriteEnabled(false);
    }
    if (m_nSpecialLinesSize != 0) m_pSpecialLines = MakeRenderable(m_nSpecialLinesSize, m_Materials[1]);
}

Ogre::GpuProgramParametersSharedPtr CStarrySkyGridPart::AlphaParameters(const Ogre::MaterialPtr& material) {
    Ogre::Pass* pass = FirstPass(material);
    if (!pass) return {};
    if (pass->hasVertexProgram()) return pass->getVertexProgramParameters();
    if (pass->hasFragmentProgram()) return pass->getFragmentProgramParameters();
    return {};
}

void CStarrySkyGridPart::SetAlpha() {
    // The configured alpha and the fade are kept apart and multiplied here, so a fade does not
    // overwrite the setting: 0.8 halfway through a linear fade gives 0.4.
    for (const Ogre::MaterialPtr& material : m_Materials) {
        if (!material) continue;
        if (const Ogre::GpuProgramParametersSharedPtr parameters = AlphaParameters(material))
            SetIfDeclared(parameters, "alpha", m_fAlpha * m_Fade.GetAlpha());
    }
}

void CStarrySkyGridPart::ReadSettings(TuningControl* tuning, const std::string& prefix) {
    SetTuningControl(tuning);
    const std::string K = prefix + m_strName + ".";
    const std::string L = Language() + ".";

    // Materials come before the renderables that take them, and both before the links, whose
    // callbacks write to them.
    CreateMaterials();
    CreateRenderables();
    if (!tuning) {
        // Without a tuning control no links are made; the lines are built once from the values the
        // fields already hold.
        LogMessage(FormatString("%s: Tuning control isn't set.", __PRETTY_FUNCTION__));
        BuildLines();
        SetAlpha();
        return;
    }

    // The links below carry no defaults of their own, so the defaults are given here beforehand.
    tuning->GetParameter(K + "AnimationDuration", 0.3f);
    tuning->GetParameter(K + "LineWidth", 1.0f);
    tuning->GetParameter(K + "Alpha", 1.0f);
    tuning->GetParameter(K + "SpecialLineWidth", 2.0f);

    AddParameterLink(K + "LineWidth", [this](float value) {
        m_fLineWidth = value;
        if (m_pLines) m_pLines->SetLineWidth(value * m_fScaleFactor);
    });
    AddParameterLink(K + "SpecialLineWidth", [this](float value) {
        m_fSpecialLineWidth = value;
        if (m_pSpecialLines) m_pSpecialLines->SetLineWidth(value * m_fScaleFactor);
    });
    AddParameterLink(K + "Priority", [this](float value) {
        // The cast goes through int because a negative float converted directly to an unsigned
        // type is undefined. A value of 2.7 becomes 2. The group is then set again unchanged, just
        // to pass the new priority on.
        m_nPriority = static_cast<std::uint16_t>(static_cast<int>(value));
        SetRenderQueueGroup(m_nRenderQueueGroup);
    });

    // By default one above the normal priority, so within the same queue group the special lines
    // are drawn after the normal ones.
    tuning->GetParameter(K + "SpecialPriority", tuning->GetParameter(K + "Priority", 0.0f).m_Value + 1.0f);
    AddParameterLink(K + "SpecialPriority", [this](float value) {
        m_nSpecialPriority = static_cast<std::uint16_t>(static_cast<int>(value));
        SetRenderQueueGroup(m_nRenderQueueGroup);
    });

    AddParameterLink(K + "Alpha", [this](float value) {
        m_fAlpha = value;
        SetAlpha();
    });
    AddParameterLink(K + "AnimationDuration", [this](float value) { m_fAnimationDuration = value; });

    // A language without its own text keys takes the English ones.
    if (!tuning->HasParameter(K + L + "TextSize"))
        tuning->SetParameter(K + L + "TextSize", tuning->GetParameter(K + "en.TextSize", 0.0015f).m_Value);
    if (!tuning->HasParameter(K + L + "LetterSpacing"))
        tuning->SetParameter(K + L + "LetterSpacing", tuning->GetParameter(K + "en.LetterSpacing", 0.0f).m_Value);

    tuning->GetParameter(K + "TextSize", 0.0029f);
    for (const char* colour : {"TextColor", "SpecialTextColor"})
        for (const char* channel : {".r", ".g", ".b"}) tuning->GetParameter(K + colour + channel, 255.0f);
    AddParameterLink(K + "TextColor.r", K + "TextColor.g", K + "TextColor.b", [this](float r, float g, float b) {
        // Channels are given from 0 to 255 and stored from 0 to 1, so 51 becomes 0.2. Captions
        // take the colour when they are laid.
        m_TextColor = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
    });
    AddParameterLink(K + "SpecialTextColor.r", K + "SpecialTextColor.g", K + "SpecialTextColor.b",
                     [this](float r, float g, float b) {
                         m_SpecialTextColor = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
                     });

    AddParameterLink(K + L + "TextSize", K + L + "LetterSpacing", K + "TextDisplacement.x", K + "TextDisplacement.y",
                     K + "TextDisplacement.z", [this](float size, float spacing, float x, float y, float z) {
                         m_fTextSize = size;
                         m_fLetterSpacing = spacing;
                         m_TextDisplacement = Ogre::Vector3(x, y, z);
                     });

    for (const char* colour : {"Color", "SpecialColor"})
        for (const char* channel : {".r", ".g", ".b"}) tuning->GetParameter(K + colour + channel, 255.0f);
    // The line colour is written into the vertices by the builder, so a change needs the lines
    // built again, not just a shader constant.
    AddParameterLink(K + "Color.r", K + "Color.g", K + "Color.b", [this](float r, float g, float b) {
        m_Color = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
        BuildLines();
    });
    AddParameterLink(K + "SpecialColor.r", K + "SpecialColor.g", K + "SpecialColor.b",
                     [this](float r, float g, float b) {
                         m_SpecialColor = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
                         BuildLines();
                     });

    // This key has no part name in it, so parts read with the same prefix share one radius.
    AddParameterLink(prefix + "GridRadius", [this](float value) {
        m_fGridRadius = value;
        BuildLines();
    });
}

void CStarrySkyGridPart::EnsureCaptions() {
    // Repeated calls do not lay captions twice. A part that lays none simply finds its list empty
    // again.
    if (m_Captions.empty()) BuildCaptions();
}

void CStarrySkyGridPart::SetRenderQueueGroup(std::uint8_t group) {
    m_nRenderQueueGroup = group;
    if (m_pLines) m_pLines->setRenderQueueGroupAndPriority(group, m_nPriority);
    if (m_pSpecialLines) m_pSpecialLines->setRenderQueueGroupAndPriority(group, m_nSpecialPriority);
}

CStarrySkyGridPart::HitResult CStarrySkyGridPart::HitTest(const Ogre::Ray&, int) { return {}; }

bool CStarrySkyGridPart::OwnsPickObject(int objectId) {
    for (const std::shared_ptr<CObjectPicker::CObject>& object : m_PickObjects)
        if (object && object->ids.count(objectId)) return true;
    return false;
}

void CStarrySkyGridPart::SetScaleFactor(float factor) {
    // The factor is kept beside the configured widths and applied to them, not to the current
    // width, so calls do not add up: a width of 2 at factor 1.5 is 3, and back at factor 1 it is
    // 2.
    m_fScaleFactor = factor;
    if (m_pLines) m_pLines->SetLineWidth(m_fLineWidth * factor);
    if (m_pSpecialLines) m_pSpecialLines->SetLineWidth(m_fSpecialLineWidth * factor);
}

void CStarrySkyGridPart::UpdateFade() {
    if (m_Fade.IsRunning()) {
        // A fade of no length is done at once.
        if (m_Fade.Advance(m_FadeClock.Advance(), m_fAnimationDuration)) {
            // Lines are hidden only once a fade-out has finished; hiding them earlier would cut
            // the fade short.
            if (!m_Fade.IsFadingIn()) {
                m_bVisible = false;
                if (m_pLines) m_pLines->setVisible(false);
                if (m_pSpecialLines) m_pSpecialLines->setVisible(false);
            }
        }
        SetAlpha();
    }
    if (m_pText && !m_Captions.empty() && m_bVisible)
        for (const Caption& caption : m_Captions)
            if (!caption.leftOut) m_pText->SetEntryAlpha(m_fAlpha * m_Fade.GetAlpha(), caption.handle);
}

void CStarrySkyGridPart::SetVisible(bool visible, bool animated) {
    if (animated) {
        m_Fade.Start(visible, m_FadeClock.Advance());
    } else {
        m_Fade.SetAlpha(1.0f);
    }
    // A fade-in has to show the lines at once, or there would be nothing to see fading. An
    // animated hide skips this and leaves the switching off to UpdateFade.
    if (visible || !animated) {
        m_bVisible = visible;
        if (m_pLines) m_pLines->setVisible(visible);
        if (m_pSpecialLines) m_pSpecialLines->setVisible(visible);
    }
}

bool CStarrySkyGridPart::IsCameraOppositeAxis(const Ogre::Vector3& axis) const {
    Ogre::Vector3 c = m_CameraPosition;
    if (c.length() > 0.0f) c.normalise();
    // Works out the angle between the axis and the direction to the camera, from 0 to pi. A camera
    // on the negative axis gives pi and true; one exactly at right angles gives false, as does one
    // at the origin, where both arguments are 0.
    const float angle = std::atan2(axis.crossProduct(c).length(), axis.dotProduct(c));
    return angle > Ogre::Math::HALF_PI;
}

TextHandle CStarrySkyGridPart::AddCaption(const std::vector<Ogre::Vector3>& points, const Ogre::Vector3& anchor,
                                          const std::wstring& text, const Ogre::ColourValue& colour, bool centred,
                                          float letterSize) {
    // The third point is used below, so shorter paths are refused with a handle of -1 and nothing
    // is recorded.
    if (!m_pText || points.size() < 3) return TextHandle{-1, 0};
    CSplinePath path;
    for (const Ogre::Vector3& point : points) path.AddPoint(point, false);
    // The minus sign turns the direction back towards the centre, so the text faces a viewer
    // inside the sphere.
    const Ogre::Vector3 facing = -points[2].normalisedCopy();
    const TextHandle handle =
        m_pText->AddText(path, m_TextDisplacement, facing, text, colour, centred, 0.0f, 1.0f, letterSize);
    m_Captions.push_back({anchor, handle});
    return handle;
}

void CStarrySkyGridPart::VisitCaptions(CStaticText3D* text, const std::vector<Caption>& captions, float alpha,
                                       const CCaptionLayer::Visit& visit) {
    if (!text) return;
    const Ogre::SceneNode* node = text->GetParentNode();
    // The cells are passed on untransformed together with the node's full transform, so the
    // visitor has to apply it; without a node it is the identity.
    const Ogre::Matrix4 transform = node ? node->_getFullTransform() : Ogre::Matrix4::IDENTITY;
    for (const Caption& caption : captions)
        if (!caption.leftOut && text->FindBatch(caption.handle))
            visit(text->FindEntry(caption.handle).cells, transform, alpha);
}

void CStarrySkyGridPart::LeaveOutCaptionsOver(std::vector<caption_layout::Caption>& kept) {
    if (!m_pText) return;
    // The part's own captions are gathered apart and added to kept only after the loop, so they
    // are compared with those of parts handled before and not with each other. A caption that is
    // left out is not added and therefore blocks no other. The text batch must have been built by
    // then.
    std::vector<caption_layout::Caption> own;
    for (Caption& caption : m_Captions) {
        if (!m_pText->FindBatch(caption.handle)) continue;
        caption_layout::Caption laid = caption_layout::MakeCaption(m_pText->FindEntry(caption.handle).cells);
        caption.leftOut = std::any_of(kept.begin(), kept.end(), [&laid](const caption_layout::Caption& other) {
            return caption_layout::CaptionsOverlap(laid, other);
        });
        if (!caption.leftOut) own.push_back(std::move(laid));
    }
    kept.insert(kept.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
}

void CStarrySkyGridPart::ForEachCaption(const CCaptionLayer::Visit& visit) const {
    const bool shown = m_bVisible && m_pText && m_pText->visible;
    // A hidden part still reports its captions, but with alpha 0, so the visitor must look at the
    // alpha.
    VisitCaptions(m_pText, m_Captions, shown ? m_fAlpha * m_Fade.GetAlpha() : 0.0f, visit);
}

void CStarrySkyGridPart::HideWithFullAlpha() {
    m_fAlpha = 1.0f;
    SetAlpha();
    m_bVisible = false;
    if (m_pLines) m_pLines->setVisible(false);
    if (m_pSpecialLines) m_pSpecialLines->setVisible(false);
}

void CStarrySkyGridPart::RemovePickObjects(CObjectPicker* picker) {
    // The picker is told first, because this list is the part's record of what it registered.
    // Without a picker only the part's own references are dropped.
    if (picker)
        for (const std::shared_ptr<CObjectPicker::CObject>& object : m_PickObjects) picker->RemoveObject(object);
    m_PickObjects.clear();
}
