/*
 * Lays strings of font glyphs along curves in the scene and draws them as batch meshes, each with
 * a material clone of its own. AddText only stores an entry and returns its handle; Build replays
 * the same numbering over the stored entries, lays out their letters and creates vertices, entity
 * and record under one batch index. Each frame SetEntryAlpha writes into the records, then
 * UpdateShaderParameters uploads the alphas and zeroes them, so a text must be given its alpha
 * again every frame. The entry list is the source of everything else: Clear drops only what was
 * derived from it, and Build can make that again.
 */
#include "Project/places/StaticText3D.h"
#include "Project/places/CaptionCovering.h"
#include "Project/places/TextBatchNumbering.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "desktop/Text.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Alphas and letter sizes up to this value count as zero.
constexpr float kEpsilon = 1.1920929e-7f;
// Limit for visibleFlags only; a text with a lower alpha above zero is still drawn.
constexpr float kVisibleAlpha = 0.1f;
constexpr const char* kGroup = "General";

// Channels are clamped and truncated, so 0.5 becomes 127. Red sits in the lowest byte, which on a
// little-endian machine gives the R, G, B, A memory order that VET_UBYTE4_NORM reads.
std::uint32_t PackColour(const Ogre::ColourValue& colour) {
    const auto channel = [](float value) {
        return static_cast<std::uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
    };
    return channel(colour.a) << 24 | channel(colour.b) << 16 | channel(colour.g) << 8 | channel(colour.r);
}

// The up direction of the letters at a path point.
Ogre::Vector3 UpAt(const Ogre::Vector3& up, const Ogre::Vector3& point) {
    // The tolerance accepts lengths between 0.99 and 1.01 as unit vectors; the zero vector, an
    // entry's default, therefore selects the direction of the point itself.
    return std::fabs(up.length() - 1.0f) < 0.01f ? up : point.normalisedCopy();
}

// Points towards the bottom of the letters: direction +X with up +Z gives -Y. If the two are
// parallel the result stays zero, and the glyph quads lose their height.
Ogre::Vector3 Across(const Ogre::Vector3& direction, const Ogre::Vector3& up) {
    Ogre::Vector3 across = direction.crossProduct(up);
    if (across.length() > 0.0f) across.normalise();
    return across;
}

// The technique the entity draws with: the one in use, else the material's first.
Ogre::Technique* TechniqueOf(Ogre::Entity* entity) {
    if (!entity || entity->getNumSubEntities() == 0) return nullptr;
    Ogre::SubEntity* sub = entity->getSubEntity(0);
    if (Ogre::Technique* technique = sub->getTechnique()) return technique;
    const Ogre::MaterialPtr& material = sub->getMaterial();
    return material && material->getNumTechniques() > 0 ? material->getTechnique(0) : nullptr;
}

// Accepts a null technique, so callers can pass on a failed lookup and test only the returned
// pass.
Ogre::Pass* NamedPass(Ogre::Technique* technique, const char* name) {
    if (!technique) return nullptr;
    for (Ogre::Pass* pass : technique->getPasses())
        if (pass->getName() == name) return pass;
    return nullptr;
}

}  // namespace

CStaticText3D::CStaticText3D(Ogre::SceneManager* sceneManager, TextureFont* font, Ogre::SceneNode* parent,
                             const std::string& outlineTexture, const std::string& materialName)
    : m_pFont(font), m_pSceneManager(sceneManager), m_pParent(parent), m_strOutlineTexture(outlineTexture),
      m_strMaterialName(materialName) {
    if (!m_pParent && m_pSceneManager) m_pParent = m_pSceneManager->getRootSceneNode();
    if (m_strOutlineTexture.empty() && m_pFont) m_strOutlineTexture = m_pFont->GetOutlineTextureName();
    if (m_pFont && m_pFont->GetTexture() && !m_pFont->GetTexture()->isLoaded()) m_pFont->GetTexture()->load();
}

// The scene manager must outlive this object, because Clear destroys the batch entities through
// it.
CStaticText3D::~CStaticText3D() {
    Clear();
    m_Entries.clear();
}

TextHandle CStaticText3D::AddText(const CSplinePath& path, const Ogre::Vector3& offset, const Ogre::Vector3& up,
                                  const std::wstring& text, const Ogre::ColourValue& colour, bool centred,
                                  float start, float end, float letterSize) {
    TextEntry entry;
    entry.text = text;
    entry.colour = colour;
    entry.path = path;
    entry.offset = offset;
    entry.up = up;
    entry.centred = centred;
    entry.start = start;
    entry.end = end;
    entry.letterSize = letterSize;
    // The entries live in a list, so the pointers that MakeGroups hands out stay valid while the
    // layout writes into them.
    m_Entries.push_back(std::move(entry));

    // An empty text is a batch break: the next text opens a new batch.
    return NextTextHandle(text.empty(), kBatchSize, m_nBatchCounter, m_nSlotCounter);
}

// The entries are grouped by the handles AddText gave them, so that batch
// records, entities and handles always agree; a batch number that no text
// got (an empty text first, or two in a row) keeps an empty record.
std::vector<CStaticText3D::Group> CStaticText3D::MakeGroups(bool logLeftOut) {
    // Starts at batch 0, slot 0, just as the member counters did for the first AddText; both sides
    // go through NextTextHandle, and that alone keeps groups and handles in step.
    std::vector<Group> groups;
    int batch = 0, slot = 0;
    bool leftOut = false;
    for (TextEntry& entry : m_Entries) {
        // An empty text must still pass through NextTextHandle, since it moves the counters on,
        // but it takes no place in a group.
        if (NextTextHandle(entry.text.empty(), kBatchSize, batch, slot).batch < 0) continue;
        if (groups.size() <= static_cast<size_t>(batch)) groups.resize(batch + 1);
        Group& group = groups[batch];
        const int characters = static_cast<int>(entry.text.size());
        // With 16380 characters already taken, a text of 5 is left out, while a later text of 4
        // still fits and fills the batch to exactly 16384.
        const bool fits = group.characters + characters <= kMaxBatchCharacters;
        // A text that does not fit keeps its place here, otherwise the index in the handles of all
        // later texts of the batch would be off by one.
        group.entries.push_back(&entry);
        group.leftOut.push_back(!fits);
        if (fits)
            group.characters += characters;
        else
            leftOut = true;
    }
    if (leftOut && logLeftOut)
        LogMessage(FormatString("%s: Texts beyond %d characters of a batch are left out.", __PRETTY_FUNCTION__,
                                kMaxBatchCharacters));
    return groups;
}

void CStaticText3D::Build() {
    Clear();
    std::vector<Group> groups = MakeGroups(true);
    m_BatchVertices.resize(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        const Group& group = groups[i];
        Ogre::Entity* entity = nullptr;
        // A batch without characters gets a null entity, which keeps m_BatchEntities parallel to
        // the records.
        if (group.characters > 0) {
            entity = CreateBatchMesh(group.characters);
            FillBatch(entity, i, group);
        } else {
            // The layout runs even without a mesh, because it sets the box and centre that are
            // copied into the record below.
            LayoutTexts(group.entries, group.leftOut, m_BatchVertices[i]);
        }
        m_BatchEntities.push_back(entity);

        TextBatch batch;
        batch.count = static_cast<int>(group.entries.size());
        for (const TextEntry* entry : group.entries) {
            batch.boxes.push_back(entry->box);
            batch.centres.push_back(entry->centre);
        }
        // All texts start with alpha 0, so nothing shows until SetEntryAlpha has been called for
        // it.
        batch.parameters.assign(batch.count, Ogre::Vector4::ZERO);
        batch.visibleFlags.assign(batch.count, false);
        m_Batches.push_back(std::move(batch));
    }
}

void CStaticText3D::RemoveTexts() {
    Clear();
    m_Entries.clear();
    // The counters have to go back together with the entries: MakeGroups always counts from zero,
    // and new handles would otherwise name batches it does not make.
    m_nSlotCounter = 0;
    m_nBatchCounter = 0;
}

void CStaticText3D::RefreshGeometry() {
    if (m_Batches.empty()) return;
    std::vector<Group> groups = MakeGroups(false);
    // Texts added since the last Build may yield more groups than there are meshes. The loop stops
    // at the existing entities, so those texts wait for the next Build.
    m_BatchVertices.resize(std::max(groups.size(), m_BatchVertices.size()));
    for (size_t i = 0; i < groups.size() && i < m_BatchEntities.size(); ++i) {
        if (m_BatchEntities[i])
            FillBatch(m_BatchEntities[i], i, groups[i]);
        else
            LayoutTexts(groups[i].entries, groups[i].leftOut, m_BatchVertices[i]);
    }
}

const TextureFont::Glyph* CStaticText3D::GlyphOf(wchar_t code) const {
    // The font is asked with a 16-bit code. Without the range check a wide character such as
    // 0x10041 would be cut to 0x0041 and drawn as the letter A.
    if (!m_pFont || code < 0 || code > 0xFFFF) return nullptr;
    if (m_pFont->GetGlyphIndex(static_cast<std::uint16_t>(code)) == TextureFont::kNoGlyph) return nullptr;
    const TextureFont::Glyph& glyph = m_pFont->GetGlyph(code);
    return glyph.valid ? &glyph : nullptr;
}

// Sums advances and the kerning of each pair; characters without a glyph add nothing. Advances of
// 40 and 30 with a kerning of -2 give 68 pixels, which at a line height of 61 scale to 68 * 122 /
// 61 = 136 text units.
float CStaticText3D::MeasureText(const std::wstring& text, bool scaled) const {
    float width = 0.0f;
    for (size_t i = 0; i < text.size(); ++i) {
        const TextureFont::Glyph* glyph = GlyphOf(text[i]);
        if (!glyph) continue;
        width += glyph->advance;
        if (i + 1 < text.size()) {
            const auto kern = glyph->kerning.find(text[i + 1]);
            if (kern != glyph->kerning.end()) width += kern->second;
        }
    }
    width = std::max(width, 0.0f);
    if (scaled && m_pFont && m_pFont->GetLineHeight() > 0)
        width *= kTextUnitsPerLine / static_cast<float>(m_pFont->GetLineHeight());
    return width;
}

// Moves a pen distance m along each entry's path. At every glyph it takes the path point P and
// direction d, derives the up vector U and the across vector C, and spans a flat quad in the plane
// of d and C. The results go to the vertices and to the entry's cells, box and centre; batch
// records are not touched.
void CStaticText3D::LayoutTexts(const std::vector<TextEntry*>& group, const std::vector<bool>& leftOut,
                                std::vector<TextVertex>& vertices) {
    vertices.clear();
    const float v = scale;
    const float lh = m_pFont && m_pFont->GetLineHeight() > 0 ? static_cast<float>(m_pFont->GetLineHeight()) : 1.0f;
    const Ogre::Vector2 pad = m_pFont ? m_pFont->GetPadding() : Ogre::Vector2::ZERO;
    float slot = 0.0f;
    // The slot counts entries, not drawn texts, because the vertex program uses it to pick the
    // alpha stored under the handle's index. A left-out text therefore uses up its number too.
    for (size_t t = 0; t < group.size(); ++t, slot += 1.0f) {
        TextEntry& e = *group[t];
        const bool drawn = t >= leftOut.size() || !leftOut[t];
        const size_t n = e.text.size();
        const float L = e.path.GetLength();
        const float W = MeasureText(e.text, true);
        const bool fixedSize = e.letterSize > kEpsilon;
        const float sigma = fixedSize ? e.letterSize : 1.0f;

        // Distance of the first letter along the path. For a centred text over a whole path of
        // length 1000 at scale 0.8 it is 0.2 * 1000 / 2 = 100, so the 800 long text runs from 100
        // to 900.
        const float m0 = e.start * L + (e.centred ? (1.0f - v) * L / 2.0f : 0.0f);
        const float R = (e.end - e.start) * L * v;
        // World length of one text unit. A stretched text divides its range by its width: 800 over
        // 400 units gives 2. A text of zero width gets 0 instead of a division by zero.
        const float u = fixedSize ? v * sigma : (W > 0.0f ? R / W : 0.0f);
        // World length of one font pixel: with u = 2 and a line height of 61 it is 2 * 122 / 61 =
        // 4.
        const float k = u * kTextUnitsPerLine / lh;
        // A text of fixed letter size fills its range by spacing instead. A range of 1000, 400
        // units of size 2 and 11 characters leave 200 for 10 gaps, so 20 each at scale 1. The gap
        // turns negative, drawing the letters together, when the text is longer than its range.
        const float g = fixedSize && n > 1 ? v * ((e.end - e.start) * L - W * sigma) / static_cast<float>(n - 1) : 0.0f;
        const Ogre::Vector3 o = e.offset * u;

        // A first letter beyond the path stands at its start.
        Ogre::Vector3 P = Ogre::Vector3::ZERO, d = Ogre::Vector3::UNIT_X;
        if (e.path.GetPoint(0.0f, P)) d = e.path.GetLastDirection();

        float m = m0;
        wchar_t previous = 0;
        const float big = std::numeric_limits<float>::max();
        Ogre::Vector3 lo(big, big, big), hi(-big, -big, -big);
        const std::uint32_t colour = PackColour(e.colour);
        e.cells.clear();
        for (size_t i = 0; i < n; ++i) {
            const wchar_t c = e.text[i];
            const TextureFont::Glyph* glyph = GlyphOf(c);
            // A character without a glyph moves neither the pen nor previous, so the next glyph is
            // kerned against the last one that was found.
            if (!glyph) continue;
            float kern = 0.0f;
            if (previous != 0) {
                if (const TextureFont::Glyph* before = GlyphOf(previous)) {
                    const auto found = before->kerning.find(c);
                    if (found != before->kerning.end()) kern = found->second;
                }
            }
            previous = c;

            Ogre::Vector3 point;
            // When the path has no point at m, the last point and direction stay in force, so
            // letters that run past the end stand on the last point reached.
            if (e.path.GetPoint(m, point)) {
                P = point;
                d = e.path.GetLastDirection();
            }
            const Ogre::Vector3 U = UpAt(e.up, P);
            const Ogre::Vector3 C = Across(d, U);
            // The quad starts before the glyph's own offset by the font's padding. Kerning shifts
            // this quad here and also the pen below, so the following letters move along with it.
            const float xx = (kern + glyph->xOffset - pad.x) * k + o.x;
            const float yy = (glyph->yOffset - pad.y) * k + o.y;
            const Ogre::Vector3 A = P + d * xx + C * yy + U * o.z;
            const Ogre::Vector3 B = A + d * (glyph->width * k);
            const Ogre::Vector3 Dc = A + C * (glyph->height * k);
            const Ogre::Vector3 Cc = B + C * (glyph->height * k);
            // A left-out text still runs through the whole loop for the sake of its pen distance
            // and centre, but gets no quads and no cells.
            if (drawn) {
                // Start-top, end-top, end-bottom, start-bottom: the texture corners of the glyph
                // are paired by the same index, and the index pattern in FillBatch relies on this
                // order.
                const Ogre::Vector3 corners[4] = {A, B, Cc, Dc};
                for (int j = 0; j < 4; ++j) {
                    vertices.push_back({corners[j].x, corners[j].y, corners[j].z, slot, colour, glyph->corners[j].x,
                                        glyph->corners[j].y});
                    lo.makeFloor(corners[j]);
                    hi.makeCeil(corners[j]);
                }
                // The cell is measured by advance and line height and leaves out glyph offset and
                // padding, unlike the quad above.
                const Ogre::Vector3 top = P + d * (kern * k + o.x) + C * o.y + U * o.z;
                const Ogre::Vector3 along = d * (glyph->advance * k), across = C * (lh * k);
                e.cells.push_back({{top, top + along, top + along + across, top + across}});
            }
            // The gap before a full stop that ends the text is cut to 0.3 of the normal one, so a
            // gap of 20 becomes 6 and the stop stays close to its word.
            const bool finalStop = i + 2 == n && e.text[i + 1] == L'.';
            m += (kern + glyph->advance) * k + (finalStop ? 0.3f * g : g);
        }

        // Without a drawn glyph the limits keep their starting values with lo above hi, which is
        // no valid box; a point at the origin takes its place.
        if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z)
            e.box = Ogre::AxisAlignedBox(Ogre::Vector3::ZERO, Ogre::Vector3::ZERO);
        else
            e.box = Ogre::AxisAlignedBox(lo, hi);

        Ogre::Vector3 Pc = P, dc = d;
        // The centre is taken at the middle of the distance the pen covered, lowered by half a
        // line. If the path has no point there, the last letter's point and direction serve
        // instead.
        if (Ogre::Vector3 point; e.path.GetPoint((m0 + m) / 2.0f, point)) {
            Pc = point;
            dc = e.path.GetLastDirection();
        }
        const Ogre::Vector3 Uc = UpAt(e.up, Pc);
        const Ogre::Vector3 Cc = Across(dc, Uc);
        e.centre = Pc + dc * o.x + Cc * (lh * k / 2.0f + o.y) + Uc * o.z;
    }
}

Ogre::Entity* CStaticText3D::CreateBatchMesh(int characters) {
    const std::string name = UniqueName("StaticText3D");
    // Four vertices per character: the largest batch of 16384 has 65536, whose last index 65535
    // just fits the 16-bit index buffer.
    const size_t vertexCount = static_cast<size_t>(characters) * 4;
    const size_t indexCount = static_cast<size_t>(characters) * 6;

    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, kGroup);
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = false;
    sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    sub->vertexData = new Ogre::VertexData();
    Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
    size_t offset = 0;
    // Order and sizes must match TextVertex, 16 + 4 + 8 = 28 bytes. The position has four floats
    // because its w carries the slot number.
    offset += declaration->addElement(0, offset, Ogre::VET_FLOAT4, Ogre::VES_POSITION).getSize();
    offset += declaration->addElement(0, offset, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE).getSize();
    declaration->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    Ogre::HardwareVertexBufferSharedPtr vertexBuffer =
        buffers.createVertexBuffer(sizeof(TextVertex), vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
    sub->vertexData->vertexBufferBinding->setBinding(0, vertexBuffer);
    sub->vertexData->vertexStart = 0;
    sub->vertexData->vertexCount = vertexCount;
    sub->indexData->indexBuffer = buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, indexCount,
                                                            Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
    sub->indexData->indexStart = 0;
    sub->indexData->indexCount = indexCount;

    const std::string materialName = UniqueName("StaticText3DMaterial");
    // Each batch needs its own copy, since the alphas are set as constants on the passes; batches
    // sharing one material would overwrite each other's values.
    CloneMaterial(m_strMaterialName, materialName, kGroup);
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(materialName, kGroup);
    Ogre::Technique* technique = material && material->getNumTechniques() > 0 ? material->getTechnique(0) : nullptr;
    if (Ogre::Pass* main = NamedPass(technique, "Main")) {
        if (main->getNumTextureUnitStates() > 0 && m_pFont && m_pFont->GetTexture())
            main->getTextureUnitState(0)->setTexture(m_pFont->GetTexture());
    }
    if (Ogre::Pass* shadow = NamedPass(technique, "Shadow")) {
        auto& textures = Ogre::TextureManager::getSingleton();
        const Ogre::uint32 mipmaps = textures.getDefaultNumMipmaps();
        // The default is raised only for the outline, which is loaded with MIP_DEFAULT and so gets
        // a full mipmap chain. Ogre's exceptions are caught inside, so the old value is put back
        // after a failed load as well.
        textures.setDefaultNumMipmaps(Ogre::MIP_UNLIMITED);
        CSceneLoader loader;
        loader.FindTexture(m_strOutlineTexture, m_strOutlineTexture);
        Ogre::TexturePtr outline;
        if (!m_strOutlineTexture.empty()) {
            try {
                outline = textures.getByName(m_strOutlineTexture, Ogre::RGN_AUTODETECT);
                auto& groups = Ogre::ResourceGroupManager::getSingleton();
                if (!outline && groups.resourceExistsInAnyGroup(m_strOutlineTexture))
                    outline = textures.load(m_strOutlineTexture, groups.findGroupContainingResource(m_strOutlineTexture),
                                            Ogre::TEX_TYPE_2D, Ogre::MIP_DEFAULT, 1.0f);
            } catch (const Ogre::Exception& e) {
                LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, e.getDescription().c_str()));
            }
        }
        textures.setDefaultNumMipmaps(mipmaps);
        if (shadow->getNumTextureUnitStates() > 0) {
            if (outline)
                shadow->getTextureUnitState(0)->setTexture(outline);
            else if (!m_strOutlineTexture.empty())
                shadow->getTextureUnitState(0)->setTextureName(m_strOutlineTexture, Ogre::TEX_TYPE_2D);
        }
    }

    // The outline is drawn before the letters over it.
    CCaptionCovering::ReadableOverOutline(technique);

    sub->setMaterialName(materialName, kGroup);
    // Infinite bounds keep the entity from being culled, and RefreshGeometry can move the letters
    // without having to adjust them.
    mesh->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE), false);
    mesh->_setBoundingSphereRadius(100000.0f);
    mesh->load();

    // Entity and mesh share one name, and the mesh is looked up by it in kGroup, so it must
    // already be registered there.
    Ogre::Entity* entity = m_pSceneManager->createEntity(name, name, kGroup);
    if (m_pParent) m_pParent->attachObject(entity);
    entity->setRenderQueueGroup(m_nRenderQueueGroup);
    return entity;
}

void CStaticText3D::FillBatch(Ogre::Entity* entity, size_t batch, const Group& group) {
    std::vector<TextVertex>& vertices = m_BatchVertices[batch];
    LayoutTexts(group.entries, group.leftOut, vertices);

    Ogre::SubMesh* sub = entity->getMesh()->getSubMesh(0);
    Ogre::HardwareVertexBufferSharedPtr vertexBuffer = sub->vertexData->vertexBufferBinding->getBuffer(0);
    // A refresh after a text changed its string must not write past the mesh.
    const size_t capacity = vertexBuffer->getNumVertices() / 4;
    // The mesh was sized for the characters counted by Build; a longer string loses its last quads
    // until the next Build.
    const size_t quads = std::min(vertices.size() / 4, capacity);
    if (quads > 0) {
        void* data = vertexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD);
        std::memcpy(data, vertices.data(), quads * 4 * sizeof(TextVertex));
        vertexBuffer->unlock();
    }

    Ogre::IndexData* indexData = sub->indexData;
    const size_t indexCount = indexData->indexBuffer->getNumIndexes();
    // Only the quads just written are drawn, so after a text got shorter the remains of the old
    // vertices do not show.
    indexData->indexCount = quads * 6;
    auto* indices = static_cast<std::uint16_t*>(indexData->indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    // Locking with discard gives up the old contents, so the indices are written again for the
    // whole capacity. Quad 2 has base 8 and gets 8, 9, 10 and 10, 11, 8.
    for (size_t j = 0; j * 6 + 5 < indexCount; ++j) {
        const auto base = static_cast<std::uint16_t>(4 * j);
        const std::uint16_t quad[6] = {base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2),
                                       static_cast<std::uint16_t>(base + 2), static_cast<std::uint16_t>(base + 3), base};
        std::memcpy(indices + j * 6, quad, sizeof quad);
    }
    indexData->indexBuffer->unlock();
}

const std::vector<CStaticText3D::TextVertex>& CStaticText3D::GetBatchVertices(size_t batch) const {
    // A static empty vector, so that an unknown batch also yields a reference that stays valid.
    static const std::vector<TextVertex> kNone;
    return batch < m_BatchVertices.size() ? m_BatchVertices[batch] : kNone;
}

const CStaticText3D::TextBatch* CStaticText3D::FindBatch(const TextHandle& handle) const {
    if (handle.batch < 0 || static_cast<size_t>(handle.batch) >= m_Batches.size()) return nullptr;
    const TextBatch& batch = m_Batches[handle.batch];
    // Checked against the record of the last Build, so the handle of a text added since then finds
    // nothing, even if its batch exists.
    if (handle.index < 0 || handle.index >= batch.count) return nullptr;
    return &batch;
}

void CStaticText3D::SetEntryAlpha(float alpha, const TextHandle& handle) {
    if (!FindBatch(handle)) return;
    TextBatch& batch = m_Batches[handle.batch];
    batch.parameters[handle.index].x = alpha;
    // An alpha of 0.05 makes the batch active, yet the text does not count as visible. The flag is
    // not cleared with the alphas after a frame; it stays until the next call for this text.
    batch.visibleFlags[handle.index] = alpha > kVisibleAlpha;
    if (alpha > kEpsilon) batch.active = true;
}

void CStaticText3D::UpdateShaderParameters() {
    for (size_t j = 0; j < m_Batches.size() && j < m_BatchEntities.size(); ++j) {
        Ogre::Entity* entity = m_BatchEntities[j];
        if (!entity) continue;
        TextBatch& batch = m_Batches[j];
        // No text of this batch got an alpha above zero since the last update, so the whole entity
        // is hidden and its constants need no upload.
        if (!batch.active) {
            entity->setVisible(false);
            continue;
        }
        entity->setVisible(visible);
        Ogre::Technique* technique = TechniqueOf(entity);
        if (!technique) continue;
        // Also with a lit variant the material sets put on the batch.
        CCaptionCovering::ReadableOverOutline(technique);
        for (Ogre::Pass* pass : technique->getPasses()) {
            if (!pass->hasVertexProgram()) continue;
            const Ogre::GpuProgramParametersSharedPtr& parameters = pass->getVertexProgramParameters();
            if (const Ogre::GpuConstantDefinition* definition =
                    FindDeclaredConstant(parameters, "text_parameters")) {
                // The count is in groups of four floats, one per text, and is limited to the array
                // the program declares. A batch of 30 texts uploads 30; no vertex carries a higher
                // slot.
                const size_t count = std::min<size_t>(batch.parameters.size(), definition->arraySize);
                if (count > 0) parameters->setNamedConstant("text_parameters", batch.parameters[0].ptr(), count, 4);
            }
            SetIfDeclared(parameters, "v4ShadeColor", shadeColor);
        }
    }
    // This loop is separate because the one above skips batches without an entity, and their flags
    // and alphas have to be reset as well.
    for (TextBatch& batch : m_Batches) {
        batch.active = false;
        std::fill(batch.parameters.begin(), batch.parameters.end(), Ogre::Vector4::ZERO);
    }
}

// Finds the entry by counting through the list again, so the cost grows with the number of texts.
// Making a text empty, or filling an empty one, through the returned reference shifts the handles
// of the texts after it.
CStaticText3D::TextEntry& CStaticText3D::FindEntry(const TextHandle& handle) {
    int batch = 0, slot = 0;
    for (TextEntry& entry : m_Entries) {
        const TextHandle place = NextTextHandle(entry.text.empty(), kBatchSize, batch, slot);
        if (place.batch >= 0 && place.batch == handle.batch && place.index == handle.index) return entry;
    }
    return m_Entries.front();
}

void CStaticText3D::SetShadowColor(const Ogre::ColourValue& colour) {
    for (Ogre::Entity* entity : m_BatchEntities) {
        Ogre::Technique* technique = TechniqueOf(entity);
        // A technique with a single pass is left alone, so the removal below cannot take its last
        // pass.
        if (!technique || technique->getNumPasses() < 2) continue;
        Ogre::Pass* shadow = NamedPass(technique, "Shadow");
        if (!shadow) continue;
        // Sets the colour on the texture unit for drawing without a fragment program; a program
        // gets the same colour through its shadowColor constant.
        if (shadow->getNumTextureUnitStates() > 0)
            shadow->getTextureUnitState(0)->setColourOperationEx(Ogre::LBX_SOURCE1, Ogre::LBS_MANUAL, Ogre::LBS_MANUAL,
                                                                 colour, colour, 0.0f);
        if (shadow->hasFragmentProgram()) {
            const Ogre::GpuProgramParametersSharedPtr& parameters = shadow->getFragmentProgramParameters();
            SetIfDeclared(parameters, "shadowColor", colour);
        }
        // This has to come last, as the pass must not be used once it is removed. Later calls then
        // find no Shadow pass and skip the batch.
        if (colour.a <= kEpsilon) technique->removePass(shadow->getIndex());
    }
}

void CStaticText3D::SetRenderQueueGroup(std::uint8_t group) {
    // Kept in the member too, because CreateBatchMesh gives it to the entities of later builds.
    m_nRenderQueueGroup = group;
    for (Ogre::Entity* entity : m_BatchEntities)
        if (entity) entity->setRenderQueueGroup(group);
}

Ogre::AxisAlignedBox CStaticText3D::GetEntryBox(const TextHandle& handle) const {
    const TextBatch* batch = FindBatch(handle);
    if (!batch) return Ogre::AxisAlignedBox();
    Ogre::AxisAlignedBox box = batch->boxes[handle.index];
    // The layout works in the parent node's space. The transformed box encloses the turned one, so
    // it can be larger than the text itself.
    if (m_pParent) box.transform(m_pParent->_getFullTransform());
    return box;
}

void CStaticText3D::Clear() {
    for (TextBatch& batch : m_Batches) batch.parameters.clear();
    m_Batches.clear();
    m_BatchVertices.clear();
    for (Ogre::Entity* entity : m_BatchEntities) {
        if (!entity) continue;
        const Ogre::MeshPtr mesh = entity->getMesh();
        const std::string meshName = mesh->getName();
        // The name comes from the submesh, which still refers to the clone made for this batch
        // even when the entity has since been given another material.
        const std::string materialName = mesh->getNumSubMeshes() > 0 ? mesh->getSubMesh(0)->getMaterialName() : "";
        entity->detachFromParent();
        // The entity goes first, since it uses the mesh and material that are removed after it;
        // their names were copied above for that purpose.
        m_pSceneManager->destroyEntity(entity);
        Ogre::MeshManager::getSingleton().remove(meshName, kGroup);
        if (!materialName.empty() && Ogre::MaterialManager::getSingleton().resourceExists(materialName, kGroup))
            Ogre::MaterialManager::getSingleton().remove(materialName, kGroup);
    }
    m_BatchEntities.clear();
}
