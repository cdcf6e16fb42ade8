/*
 * Turns a queue of texts into one textured quad per valid glyph, in a single hand-built mesh drawn
 * through one entity. The add methods only append items and count characters; Update does the
 * work: it makes larger buffers if the count calls for them, rewrites the vertices, sets the draw
 * counts and refreshes the material. The font has to be set before the buffers are created,
 * because the shadow pass is settled there. Update leaves the queue as it is, so without a Clear
 * the old texts are drawn again along with the new.
 */
#include "Engine/TextureText.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Engine/EngineRecords.h"
#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/OriginalViewportSize.h"
#include "Engine/SceneLoader.h"
#include "Engine/TextureFont.h"
#include "Engine/util.h"
#include "desktop/Text.h"

namespace {

// One vertex as the layout of the mesh holds it (32 bytes).
struct TextVertex {
    float x, y, z;           // the text's anchor point in pixels
    std::uint32_t colour;    // packed ABGR
    float u, v;              // the glyph corner in the font texture
    float offsetX, offsetY;  // the corner's offset from the anchor in pixels
};
// Vertices are assigned to the locked buffer as whole structs, so padding would shift them against
// the element offsets 0, 12, 16 and 24 that CreateBuffers declares.
static_assert(sizeof(TextVertex) == 32);

// One step of an 8-bit alpha, 1/255 or about 0.004, is far above epsilon (about 0.00000012), so a
// faint text still counts as visible.
bool IsTransparent(const Ogre::ColourValue& colour) {
    return std::fabs(colour.a) < std::numeric_limits<float>::epsilon();
}

// The material is looked up by name on each use, since the clone can be made again under the same
// name. An empty name, the state before CreateBuffers has run, gives null.
Ogre::MaterialPtr FindMaterial(const std::string& name) {
    if (name.empty()) return Ogre::MaterialPtr();
    return Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
}

}  // namespace

TextureText::TextureText() = default;

TextureText::~TextureText() {
    // The entity stays with its scene manager, which destroys it at shutdown.
    m_VertexBuffer.reset();
    m_IndexBuffer.reset();
    m_Mesh.reset();
}

// The values are stored as well as applied, because the entity may not exist yet and is replaced
// whenever the buffers grow; CreateBuffers hands them to the new one.
void TextureText::SetRenderQueueGroup(std::uint8_t group, std::uint16_t priority) {
    m_nRenderQueueGroup = group;
    m_nRenderPriority = priority;
    if (m_pEntity) m_pEntity->setRenderQueueGroupAndPriority(group, priority);
}

void TextureText::SetVisibilityFlags(std::uint32_t flags) {
    m_nVisibilityFlags = flags;
    if (m_pEntity) m_pEntity->setVisibilityFlags(flags);
}

// The entity refers to the mesh, so it is detached and destroyed before the mesh leaves its
// manager. With nothing created yet, as on the first CreateBuffers, this does nothing.
void TextureText::DestroyEntityAndMesh() {
    if (m_pEntity && m_pSceneMgr) {
        if (m_pEntity->isAttached()) m_pEntity->detachFromParent();
        m_pSceneMgr->destroyEntity(m_pEntity);
    }
    m_pEntity = nullptr;
    // The manager holds its own reference, so dropping m_Mesh alone would leave the mesh
    // registered. The singleton is null once OGRE has shut down.
    if (m_Mesh && Ogre::MeshManager::getSingletonPtr()) Ogre::MeshManager::getSingleton().remove(m_Mesh);
    m_Mesh.reset();
    m_VertexBuffer.reset();
    m_IndexBuffer.reset();
}

void TextureText::CreateBuffers(int capacity) {
    if (!m_pSceneMgr) {
        const auto& managers = Ogre::Root::getSingleton().getSceneManagers();
        // With no scene manager at all the capacity stays 0 on a first call, so the next Update
        // with queued characters tries again.
        if (managers.empty()) return;
        m_pSceneMgr = managers.begin()->second;
    }
    DestroyEntityAndMesh();

    m_nCapacity = std::clamp(capacity, 0, kMaxCharacters);
    m_nVertexCount = 4 * m_nCapacity;
    m_nIndexCount = 6 * m_nCapacity;

    m_Mesh = Ogre::MeshManager::getSingleton().createManual(UniqueName("font_mesh"), Ogre::RGN_DEFAULT);
    Ogre::SubMesh* subMesh = m_Mesh->createSubMesh();
    subMesh->useSharedVertices = false;
    subMesh->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    subMesh->vertexData = OGRE_NEW Ogre::VertexData();
    subMesh->vertexData->vertexStart = 0;
    // Nothing is drawn until Update sets the real counts, as the new buffers hold no valid
    // vertices yet.
    subMesh->vertexData->vertexCount = 0;
    Ogre::VertexDeclaration* declaration = subMesh->vertexData->vertexDeclaration;
    // Each added element's size moves the offset on, in the order of TextVertex. The corner's
    // pixel offset travels as a second set of texture coordinates.
    std::size_t offset = 0;
    offset += declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION).getSize();
    offset += declaration->addElement(0, offset, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE).getSize();
    offset += declaration->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0).getSize();
    declaration->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 1);

    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    // A capacity of 0 still gets room for one quad, since a hardware buffer cannot be empty.
    const std::size_t vertices = std::max(m_nVertexCount, 4);
    m_VertexBuffer = buffers.createVertexBuffer(declaration->getVertexSize(0), vertices,
                                                Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE);
    subMesh->vertexData->vertexBufferBinding->setBinding(0, m_VertexBuffer);
    // The indices depend only on the capacity, so they are written once here, while the vertices
    // change with each Update.
    m_IndexBuffer = buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, std::max(m_nIndexCount, 6),
                                              Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    subMesh->indexData->indexBuffer = m_IndexBuffer;
    subMesh->indexData->indexStart = 0;
    subMesh->indexData->indexCount = 0;
    FillIndexBuffer();

    // A private copy of the template, made again whenever the templates are reloaded.
    m_strMaterialName = UniqueName(m_strMaterialBaseName);
    CloneMaterial(m_strMaterialBaseName, m_strMaterialName);
    subMesh->setMaterialName(m_strMaterialName, Ogre::RGN_DEFAULT);
    // The callback captures copies of the two names and not this object, so it can still run after
    // the text is gone.
    const std::string baseName = m_strMaterialBaseName, materialName = m_strMaterialName;
    AddNamedCallback("Font", [baseName, materialName] { CloneMaterial(baseName, materialName); });
    SetUpShadowPass();

    // Screen texts are never culled.
    m_Mesh->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE));
    // The positions are pixels, not world units, so bounds computed from them would mean nothing
    // to the culling.
    m_Mesh->_setBoundingSphereRadius(100000.0f);
    m_Mesh->load();

    m_pEntity = m_pSceneMgr->createEntity(UniqueName("font_entity"), m_Mesh->getName(), Ogre::RGN_DEFAULT);
    m_pSceneMgr->getRootSceneNode()->attachObject(m_pEntity);
    m_pEntity->setRenderQueueGroupAndPriority(m_nRenderQueueGroup, m_nRenderPriority);
    m_pEntity->setVisibilityFlags(m_nVisibilityFlags);
}

// Each quad is two triangles sharing the diagonal from corner 0 to corner 2; quad 1 gets 4, 5, 6,
// 6, 7, 4. This relies on FillVertexBuffer writing the corners in order around the box. At full
// capacity the last quad, 16383, uses vertices 65532 to 65535, which still fit 16 bits.
void TextureText::FillIndexBuffer() {
    auto* indices = static_cast<std::uint16_t*>(m_IndexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    for (int quad = 0; quad < m_nCapacity; ++quad) {
        const auto v = static_cast<std::uint16_t>(4 * quad);
        const std::uint16_t six[6] = {v, static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + 2),
                                      static_cast<std::uint16_t>(v + 2), static_cast<std::uint16_t>(v + 3), v};
        std::memcpy(indices + 6 * quad, six, sizeof six);
    }
    m_IndexBuffer->unlock();
}

// The outline texture goes into the pass "Shadow"; a font without one, or
// whose outline texture is missing, draws no shadow.
void TextureText::SetUpShadowPass() {
    // The change is made to this text's own clone, so the template keeps its pass.
    Ogre::MaterialPtr material = FindMaterial(m_strMaterialName);
    if (!material || material->getNumTechniques() == 0) return;
    Ogre::Technique* technique = material->getTechnique(0);
    Ogre::Pass* shadow = technique->getPass("Shadow");
    if (!shadow) return;
    const std::string outline = m_pFont ? m_pFont->GetOutlineTextureName() : std::string();
    if (!outline.empty()) {
        std::string resolved;
        CSceneLoader loader;
        if (loader.FindTexture(outline, resolved) && shadow->getNumTextureUnitStates() > 0) {
            shadow->getTextureUnitState(0)->setTextureName(resolved, Ogre::TEX_TYPE_2D);
            return;
        }
    }
    // Left in place, the pass would draw with whatever texture the template names.
    technique->removePass(shadow->getIndex());
}

int TextureText::WidthInPixels(float width) {
    // A font's advances are whatever its file says: the sum may pass what an
    // int holds, or not be a number at all.
    if (std::isnan(width)) return 0;
    // As a float the largest int rounds up to 2147483648, one more than an int holds, so equality
    // has to be caught too: converting an out-of-range float to int is undefined.
    if (width >= static_cast<float>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (width <= static_cast<float>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(width);
}

int TextureText::AddText(float x, float y, const std::wstring& text, const Ogre::ColourValue& colour, float scale,
                         bool measure, float dx, float dy) {
    if (IsTransparent(colour)) return 0;
    m_Items.push_back({text, x, y, colour, scale, dx, dy});
    // Characters without a valid glyph are counted as well, so the count is an upper bound on the
    // quads Update needs.
    m_nCharCount += static_cast<int>(text.size());
    return measure ? WidthInPixels(GetTextWidth(scale, text)) : 0;
}

int TextureText::AddText(float x, float y, const std::string& text, const Ogre::ColourValue& colour, float scale,
                         float dx, float dy) {
    std::wstring wide;
    wide.reserve(text.size());
    // Going through unsigned char keeps bytes from 0x80 up positive where char is signed: 0xE9
    // becomes 233, not a negative value.
    for (char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return AddText(x, y, wide, colour, scale, true, dx, dy);
}

void TextureText::AddAlignedText(float x, float y, float alignX, float alignY, const std::wstring& text,
                                 const Ogre::ColourValue& colour, float scale) {
    if (IsTransparent(colour)) return;
    const float width = GetTextWidth(scale, text);
    const float height = (m_pFont ? static_cast<float>(m_pFont->GetLineHeight()) : 0.0f) * scale;
    // The shift is taken off the position and also stored, so that FillVertexBuffer can restore
    // the anchor. A text 100 pixels wide, centred (alignX 0.5) at x = 400, is queued with x = 350
    // and dx = 50; its anchor is 400 again, and its corner offsets count from -50.
    const float dx = width * alignX, dy = height * alignY;
    m_Items.push_back({text, x - dx, y - dy, colour, scale, dx, dy});
    m_nCharCount += static_cast<int>(text.size());
}

// Sums the advances, each with the kerning towards the next character: advances 10 and 8 with
// kerning -1 at scale 2 give (10 - 1) * 2 + 8 * 2 = 34. The last character counts with its
// advance, not with the width of its box.
float TextureText::GetTextWidth(float scale, const std::wstring& text) const {
    if (!m_pFont) return 0.0f;
    float width = 0.0f;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const TextureFont::Glyph& glyph = m_pFont->GetGlyph(text[i]);
        if (!glyph.valid) continue;
        float advance = glyph.advance;
        if (i + 1 < text.size()) {
            auto kerning = glyph.kerning.find(text[i + 1]);
            if (kerning != glyph.kerning.end()) advance += kerning->second;
        }
        width += advance * scale;
    }
    return width;
}

void TextureText::Update() {
    // The buffers grow (never shrink) once a frame's texts no longer fit.
    if (m_nCharCount > 0 && m_nCharCount >= m_nCapacity && m_nCapacity < kMaxCharacters)
        CreateBuffers(std::min(m_nCharCount + kCapacityStep, kMaxCharacters));
    if (!m_pEntity || !m_Mesh) return;

    // The quads really written set the draw range, not the character count, so unwritten vertices
    // behind them are not drawn.
    m_nDrawnQuads = FillVertexBuffer();
    Ogre::SubMesh* subMesh = m_Mesh->getSubMesh(0);
    subMesh->vertexData->vertexCount = 4 * static_cast<std::size_t>(m_nDrawnQuads);
    subMesh->indexData->indexCount = 6 * static_cast<std::size_t>(m_nDrawnQuads);

    SetMaterialConstants();
    m_pEntity->setVisible(m_nCharCount > 0);
}

int TextureText::FillVertexBuffer() {
    if (!m_VertexBuffer || !m_pFont || m_nCapacity == 0) return 0;
    // Discard returns memory with undefined contents, so all texts are written again from the
    // first vertex.
    auto* vertex = static_cast<TextVertex*>(m_VertexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    int quads = 0, dropped = 0;
    for (const Item& item : m_Items) {
        const std::uint32_t colour = item.colour.getAsABGR();
        const float anchorX = item.x + item.dx, anchorY = item.y + item.dy;
        // The pen runs in unscaled font pixels; the scale is applied when the corners are
        // computed.
        float pen = 0.0f;
        const TextureFont::Glyph* previous = nullptr;
        for (wchar_t c : item.text) {
            const TextureFont::Glyph& glyph = m_pFont->GetGlyph(c);
            if (!glyph.valid) continue;
            float kerning = 0.0f;
            // Kerning is stored with the left glyph of a pair, hence the look back. The pen takes
            // it up as well, so that later glyphs move along.
            if (previous) {
                auto entry = previous->kerning.find(c);
                if (entry != previous->kerning.end()) kerning = entry->second;
            }
            if (quads == m_nCapacity) {
                // Beyond what 16-bit indices reach: left out, never wrapped onto other quads.
                ++dropped;
            } else {
                // The anchor already includes dx and dy, so both are taken off here to bring the
                // glyph back to the item's x and y.
                const float left = (glyph.xOffset + pen + kerning) * item.scale - item.dx;
                const float top = glyph.yOffset * item.scale - item.dy;
                const float right = left + glyph.width * item.scale;
                const float bottom = top + glyph.height * item.scale;
                const float offsets[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
                for (int corner = 0; corner < 4; ++corner)
                    *vertex++ = {anchorX, anchorY, -1.0f, colour, glyph.corners[corner].x, glyph.corners[corner].y,
                                 offsets[corner][0], offsets[corner][1]};
                ++quads;
            }
            pen += kerning + glyph.advance;
            previous = &glyph;
        }
    }
    m_VertexBuffer->unlock();
    if (dropped > 0)
        LogMessage(FormatString("%s: %d characters beyond the batch's %d were not drawn.", __PRETTY_FUNCTION__,
                                dropped, m_nCapacity));
    return quads;
}

void TextureText::SetMaterialConstants() {
    Ogre::MaterialPtr material = FindMaterial(m_strMaterialName);
    if (!material || material->getNumTechniques() == 0) return;
    Ogre::Technique* technique = material->getTechnique(0);

    Ogre::Pass* main = technique->getPass("Main");
    if (main && main->getNumTextureUnitStates() > 0 && m_pFont && !m_pFont->GetTextureName().empty()) {
        Ogre::TextureUnitState* unit = main->getTextureUnitState(0);
        if (unit->getTextureName() != m_pFont->GetTextureName())
            unit->setTextureName(m_pFont->GetTextureName(), Ogre::TEX_TYPE_2D);
        // Set on each Update, so a new SetFiltering value takes effect without new buffers.
        unit->setTextureFiltering(m_Filtering);
    }

    // Every pass places its quads alike: the shadow pass shares the main one's program.
    const OriginalViewportSize& size = TextureTextViewportSize();
    for (unsigned short i = 0; i < technique->getNumPasses(); ++i) {
        Ogre::Pass* pass = technique->getPass(i);
        if (!pass->hasVertexProgram()) continue;
        const Ogre::GpuProgramParametersSharedPtr& params = pass->getVertexProgramParameters();
        // OGRE throws when a constant is set that the program does not declare, hence the check
        // first.
        if (DeclaresConstant(params, "original_viewport_size"))
            params->setNamedConstant("original_viewport_size",
                                     Ogre::Vector4(size.width, size.height, size.invWidth, size.invHeight));
        if (DeclaresConstant(params, "anchor_position"))
            params->setNamedConstant("anchor_position", Ogre::Vector2(0.5f, 0.5f));
    }
}

// Only the queue is emptied: the mesh keeps showing the last committed texts until the next
// Update, which hides the entity if nothing was added.
void TextureText::Clear() {
    m_Items.clear();
    m_nCharCount = 0;
}
