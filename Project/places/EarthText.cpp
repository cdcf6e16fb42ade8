/*
 * Draws many screen texts with few draw calls by packing the glyph quads of a group of texts into
 * one mesh. AddText queues a text and hands back its handle; Flush then turns the queue into
 * batches, laying out the quads once in font units relative to each text's anchor. From then on
 * only shader constants change: SetTextPlacement records position, scale, alpha and light per
 * text, and Update uploads them and clears them for the next frame. m_Batches and m_BatchEntities
 * run in parallel, so one batch index finds both the texts' data and the entity that draws them.
 * Colour setters act on the batches' own materials, so they have an effect only on batches that
 * Flush has already built.
 */
#include "Project/places/EarthText.h"
#include "Project/places/CaptionCovering.h"
#include "Project/places/TextBatchNumbering.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/OriginalViewportSize.h"
#include "Engine/SceneLoader.h"
#include "Engine/TextureFont.h"
#include "Engine/util.h"
#include "desktop/Text.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cstring>

namespace {

// Threshold below which a relative scale or an outline's alpha counts as zero.
constexpr float kEpsilon = 1.1920929e-7f;
// A text must exceed this alpha to count as visible; exactly 0.1 does not.
constexpr float kVisibleAlpha = 0.1f;

// One corner of a glyph quad as the vertex program reads it.
struct TextVertex {
    // x and y are font units from the text's anchor; slot is the text's index within its batch,
    // stored as a float because it travels as the third position component.
    float x, y, slot;
    std::uint32_t colour;
    float u, v;
};
// CreateBatchMesh declares the same layout by hand: 12 bytes of position, 4 of colour, 8 of
// texture coordinates. A change to the struct has to be matched there, as FillBatch copies these
// structs raw into the buffer.
static_assert(sizeof(TextVertex) == 24, "the batch vertex layout is 24 bytes");

// The vertices of a batch are laid out here before they are
// written; one Flush reuses them from batch to batch, so that the pages of a
// large buffer are taken once rather than once a batch.
struct BatchScratch {
    std::vector<TextVertex> vertices;
};
BatchScratch& Scratch() {
    // One scratch per thread; it would keep its memory for the thread's life, which is why Flush
    // replaces it with an empty one at the end.
    thread_local BatchScratch scratch;
    return scratch;
}

// The batches of a text batcher share an index buffer: the pattern of two
// triangles a quad is the same for all, and a batch draws the first six
// indices of each of its quads. A batch takes the buffer of the batch before
// when it holds enough quads, else a larger one (the batches before keep
// theirs).
Ogre::HardwareIndexBufferSharedPtr SharedIndexBuffer(std::size_t quads,
                                                     const Ogre::HardwareIndexBufferSharedPtr& previous) {
    // Six indices make one quad, so the index count gives the quads the buffer can serve.
    const std::size_t known = previous ? previous->getNumIndexes() / 6 : 0;
    if (previous && known >= quads) return previous;
    // Room for the batches to come as well: most hold far fewer characters.
    constexpr std::size_t kFirstQuads = 2048;
    // Growth doubles: after a buffer of 2048 quads, a request for 3000 gets max(3000, 4096) =
    // 4096. The inner min holds the spare room to the batch limit, but quads itself is not clamped
    // here; the caller must pass no more than kMaxBatchCharacters.
    const std::size_t capacity = std::max(
        quads, std::min(std::max(kFirstQuads, 2 * known), static_cast<std::size_t>(CEarthText::kMaxBatchCharacters)));
    Ogre::HardwareIndexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
        Ogre::HardwareIndexBuffer::IT_16BIT, 6 * capacity, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    std::vector<std::uint16_t> indices(6 * capacity);
    for (std::size_t j = 0; j < capacity; ++j) {
        // Indices are 16 bits wide, so they reach 65536 vertices, that is 16384 quads; a larger
        // capacity would make this cast wrap. Quad 1 starts at vertex 4 and gets the indices 4, 5,
        // 6, 6, 7, 4.
        const auto v = static_cast<std::uint16_t>(4 * j);
        const std::uint16_t six[6] = {v, static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + 2),
                                      static_cast<std::uint16_t>(v + 2), static_cast<std::uint16_t>(v + 3), v};
        std::memcpy(indices.data() + 6 * j, six, sizeof six);
    }
    buffer->writeData(0, indices.size() * sizeof(std::uint16_t), indices.data(), true);
    return buffer;
}

// Backslash and underscore break a line just as a newline does, so neither can appear as a drawn
// character. Measuring and layout both rely on this one test, which keeps their line counts equal.
bool IsLineBreak(wchar_t c) { return c == L'\n' || c == L'\\' || c == L'_'; }

void SetDeclared(const Ogre::GpuProgramParametersSharedPtr& parameters, const char* name,
                 const Ogre::ColourValue& colour) {
    SetIfDeclared(parameters, name, colour);
}

// Writes at most what the declared array holds.
void SetDeclaredArray(const Ogre::GpuProgramParametersSharedPtr& parameters, const char* name, const float* values,
                      std::size_t count, std::size_t multiple) {
    // A constant the program does not declare is skipped, so the same call serves passes with
    // different programs.
    const Ogre::GpuConstantDefinition* definition =
        FindDeclaredConstant(parameters, name);
    if (!definition || count == 0) return;
    const std::size_t capacity = definition->arraySize;
    // count is in array elements and multiple is the number of floats in each. With 30 texts and
    // an array of 20, the first 20 elements are written and nothing past the array is touched.
    parameters->setNamedConstant(name, values, std::min(count, capacity), multiple);
}

Ogre::MaterialPtr EntityMaterial(Ogre::Entity* entity) {
    // The batch meshes have a single submesh, so the first sub-entity's material is the whole
    // batch's material. A null entity, as kept for a batch without a mesh, gives a null pointer.
    if (!entity || entity->getNumSubEntities() == 0) return Ogre::MaterialPtr();
    return entity->getSubEntity(0)->getMaterial();
}

}  // namespace

CEarthText::CEarthText(Ogre::SceneManager* sceneManager, TextureFont* font, const std::string& outlineTexture,
                       const std::string& materialName)
    : m_pFont(font), m_pSceneManager(sceneManager), m_strOutlineTexture(outlineTexture),
      m_strMaterialName(materialName) {
    if (m_pFont) {
        if (const Ogre::TexturePtr& texture = m_pFont->GetTexture()) texture->load();
        // A font that reports no positive line height leaves the member at its initial value;
        // SetTextPlacement divides by it, so it must never become zero.
        if (m_pFont->GetLineHeight() > 0) m_fLineHeight = static_cast<float>(m_pFont->GetLineHeight());
    }
    m_fLineSpacing = m_fLineHeight;
    m_fLetterSpacing = 0.0f;
}

CEarthText::~CEarthText() {
    RemoveFlushMaterial();
    for (Ogre::Entity* entity : m_BatchEntities) {
        if (!entity) continue;
        // Mesh and material are fetched first because both are reached through the entity, which
        // is destroyed before they are removed from their managers. The shared index buffer needs
        // no care here: each mesh holds it by shared pointer.
        const Ogre::MeshPtr mesh = entity->getMesh();
        const Ogre::MaterialPtr material = EntityMaterial(entity);
        entity->detachFromParent();
        if (m_pSceneManager) m_pSceneManager->destroyEntity(entity);
        if (mesh) Ogre::MeshManager::getSingleton().remove(mesh);
        if (material) Ogre::MaterialManager::getSingleton().remove(material);
    }
}

void CEarthText::RemoveFlushMaterial() {
    // The manager holds its own reference, so resetting the member alone would leave the material
    // registered.
    if (m_FlushMaterial) Ogre::MaterialManager::getSingleton().remove(m_FlushMaterial);
    m_FlushMaterial.reset();
}

// The handle is worked out before any mesh exists, from counters that must advance just as Flush
// later groups the queue: a new batch after kBatchSize texts or after an empty text. Until Flush
// has built that batch, FindBatch finds nothing for the handle.
TextHandle CEarthText::AddText(const std::wstring& text, const Ogre::ColourValue& colour, int alignFlags,
                               bool rightAligned) {
    m_Queue.push_back({text, colour, alignFlags, rightAligned});
    // An empty text is a batch break: the next text opens a new batch.
    return NextTextHandle(text.empty(), kBatchSize, m_nBatchCounter, m_nSlotCounter);
}

bool CEarthText::HasGlyph(wchar_t c) const {
    // The range test comes before the cast to 16 bits, which would otherwise wrap: 0x10041 would
    // be taken for 0x41, the letter A.
    if (!m_pFont || c < 0 || c > 0xFFFF) return false;
    if (m_pFont->GetGlyphIndex(static_cast<std::uint16_t>(c)) == TextureFont::kNoGlyph) return false;
    return m_pFont->GetGlyph(c).valid;
}

// Adds up advances, letter spacing and kerning, and returns the widest line or just the first. The
// spacing after a line's last glyph is counted too. Two glyphs with advances 10 and 8, a kerning
// of -1 and no spacing measure 17. Characters without a glyph add nothing.
float CEarthText::MeasureLineWidth(const std::wstring& text, bool firstLineOnly) const {
    float widest = 0.0f, width = 0.0f;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (IsLineBreak(c)) {
            if (firstLineOnly) return width;
            widest = std::max(widest, width);
            width = 0.0f;
            continue;
        }
        if (!HasGlyph(c)) continue;
        const TextureFont::Glyph& glyph = m_pFont->GetGlyph(c);
        width += glyph.advance + m_fLetterSpacing;
        if (i + 1 < text.size()) {
            // Kerning is stored with the left glyph, keyed by the character that follows it.
            const auto kerning = glyph.kerning.find(text[i + 1]);
            if (kerning != glyph.kerning.end()) width += kerning->second;
        }
    }
    // The last line has no break after it, so it is compared here.
    return firstLineOnly ? width : std::max(widest, width);
}

float CEarthText::MeasureTextHeight(const std::wstring& text) const {
    // Each break adds one line spacing and the last line adds a full line height: two breaks with
    // both values at 20 give 60. A text without breaks still has one line height.
    const auto breaks = std::count_if(text.begin(), text.end(), IsLineBreak);
    return static_cast<float>(breaks) * m_fLineSpacing + m_fLineHeight;
}

// Empties the queue into batches, appending to those of earlier calls so that old handles stay
// valid. Each pass of the outer loop makes exactly one entry in m_BatchEntities and one in
// m_Batches.
void CEarthText::Flush() {
    int leftOut = 0;
    m_bFlushMaterialMade = false;
    while (!m_Queue.empty()) {
        std::vector<QueuedText> group;
        while (!m_Queue.empty() && group.size() < static_cast<std::size_t>(kBatchSize)) {
            QueuedText queued = std::move(m_Queue.front());
            m_Queue.pop_front();
            // The empty text is consumed as a separator and takes no slot. If the group is still
            // empty at this point, a batch of zero texts is stored all the same, so that later
            // batches keep their index.
            if (queued.text.empty()) break;
            group.push_back(std::move(queued));
        }

        std::size_t characters = 0;
        // An upper bound for the quads, since line breaks and characters without a glyph are
        // counted but not drawn: "AB\nC" reserves four quads and fills at most three.
        for (const QueuedText& queued : group) characters += queued.text.size();
        Ogre::Entity* entity = nullptr;
        // A font without glyphs (not loaded) draws nothing: no mesh for it.
        if (characters > 0 && m_pFont && !m_pFont->GetGlyphs().empty() && m_pSceneManager) {
            entity = CreateBatchMesh(static_cast<int>(std::min<std::size_t>(characters, kMaxBatchCharacters)));
            if (entity) leftOut += FillBatch(entity, group);
        }
        // A null entity is stored too; dropping it would shift the following batches against their
        // data.
        m_BatchEntities.push_back(entity);
        // The new batch brings materials that the cached shade targets do not include.
        m_bShadeTargetsValid = false;

        ScreenTextBatch batch;
        batch.count = static_cast<int>(group.size());
        for (const QueuedText& queued : group) {
            // Sizes are taken once with the current spacing and stay unscaled; GetTextRect
            // multiplies them by the placed scale.
            batch.sizes.emplace_back(MeasureLineWidth(queued.text, false), MeasureTextHeight(queued.text));
            batch.layouts.emplace_back(queued.alignFlags, queued.rightAligned);
        }
        // A zero vector means scale 0 and alpha 0, the state of a text that has not been placed.
        batch.parameters.assign(batch.count, Ogre::Vector4::ZERO);
        batch.lastParameters.assign(batch.count, Ogre::Vector4::ZERO);
        batch.light.assign(batch.count, 0.0f);
        batch.visibleFlags.assign(batch.count, false);
        m_Batches.push_back(std::move(batch));
    }
    // The batches draw with their own clones, so the shared source is no longer needed.
    RemoveFlushMaterial();
    Scratch() = BatchScratch();
    if (leftOut > 0)
        LogMessage(FormatString("%s: %d characters beyond a batch's %d were left out.", __PRETTY_FUNCTION__, leftOut,
                                kMaxBatchCharacters));
}

// Builds an empty mesh with room for the given number of characters, and a hidden entity for it.
// The vertex and index counts stay zero until FillBatch sets them. Callers must have checked the
// scene manager and the font, as both are used without a test on this path.
Ogre::Entity* CEarthText::CreateBatchMesh(int characters) {
    const std::string name = UniqueName("EarthText");
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, Ogre::RGN_DEFAULT);
    Ogre::SubMesh* subMesh = mesh->createSubMesh();
    subMesh->useSharedVertices = false;
    subMesh->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    subMesh->vertexData = OGRE_NEW Ogre::VertexData();
    subMesh->vertexData->vertexStart = 0;
    subMesh->vertexData->vertexCount = 0;
    Ogre::VertexDeclaration* declaration = subMesh->vertexData->vertexDeclaration;
    std::size_t offset = 0;
    // The order and types must match TextVertex: x, y and slot, then the packed colour, then u and
    // v.
    offset += declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION).getSize();
    offset += declaration->addElement(0, offset, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE).getSize();
    declaration->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);

    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    const std::size_t quads = static_cast<std::size_t>(std::max(characters, 1));
    subMesh->vertexData->vertexBufferBinding->setBinding(
        0, buffers.createVertexBuffer(declaration->getVertexSize(0), 4 * quads,
                                      Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE));
    Ogre::HardwareIndexBufferSharedPtr previous;
    // Walks back to the nearest batch that has a mesh, skipping null entries, to offer its index
    // buffer for reuse.
    for (auto it = m_BatchEntities.rbegin(); it != m_BatchEntities.rend() && !previous; ++it)
        if (*it) previous = (*it)->getMesh()->getSubMesh(0)->indexData->indexBuffer;
    subMesh->indexData->indexBuffer = SharedIndexBuffer(quads, previous);
    subMesh->indexData->indexStart = 0;
    subMesh->indexData->indexCount = 0;

    // Every batch draws with a private copy of the material this Flush
    // prepared: the batches' shader constants (where their texts stand) differ.
    if (!m_bFlushMaterialMade) {
        m_FlushMaterial = PrepareBatchMaterial();
        m_bFlushMaterialMade = true;
    }
    if (m_FlushMaterial) {
        const std::string materialName = UniqueName("EarthTextMaterial");
        CloneWithOwnSamplers(m_FlushMaterial, materialName, Ogre::RGN_DEFAULT);
        subMesh->setMaterialName(materialName, Ogre::RGN_DEFAULT);
    }

    // Screen texts are never culled.
    mesh->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE));
    mesh->_setBoundingSphereRadius(100000.0f);
    mesh->load();

    Ogre::Entity* entity = m_pSceneManager->createEntity(name, name, Ogre::RGN_DEFAULT);
    m_pSceneManager->getRootSceneNode()->attachObject(entity);
    entity->setRenderQueueGroup(m_nRenderQueueGroup);
    // Stays hidden until Update sees a visible text in the batch.
    entity->setVisible(false);
    return entity;
}

// Clones the named material and sets up everything the batches have in common: font texture,
// outline and screen size. Returns null when the clone fails, in which case the batches keep the
// mesh's default material. m_pFont must not be null.
Ogre::MaterialPtr CEarthText::PrepareBatchMaterial() {
    const std::string materialName = UniqueName("EarthTextBatchSource");
    Ogre::MaterialPtr material;
    if (CloneMaterial(m_strMaterialName, materialName))
        material = Ogre::MaterialManager::getSingleton().getByName(materialName, Ogre::RGN_AUTODETECT);
    if (material) {
        Ogre::Technique* technique = material->getNumTechniques() > 0 ? material->getTechnique(0) : nullptr;
        Ogre::Pass* main = technique ? technique->getPass("Main") : nullptr;
        if (main && main->getNumTextureUnitStates() > 0) {
            Ogre::TextureUnitState* unit = main->getTextureUnitState(0);
            if (m_pFont->GetTexture())
                unit->setTexture(m_pFont->GetTexture());
            else
                unit->setTextureName(m_pFont->GetTextureName(), Ogre::TEX_TYPE_2D);
        }

        // The outline texture, resolved and loaded once for the batches of the Flush.
        const std::string outline =
            m_strOutlineTexture.empty() ? m_pFont->GetOutlineTextureName() : m_strOutlineTexture;
        // Stays empty, or is emptied again, when there is no outline name, no file is found or
        // loading throws; an empty value below means that the text gets no outline.
        std::string resolved;
        if (!outline.empty()) {
            CSceneLoader loader;
            if (loader.FindTexture(outline, resolved) && Ogre::TextureManager::getSingletonPtr()) {
                try {
                    Ogre::TextureManager::getSingleton().load(resolved, Ogre::RGN_AUTODETECT);
                } catch (const Ogre::Exception& e) {
                    LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, e.getDescription().c_str()));
                    resolved.clear();
                }
            } else {
                resolved.clear();
            }
        }
        Ogre::Pass* shadow = technique ? technique->getPass("Shadow") : nullptr;
        if (shadow && !resolved.empty() && shadow->getNumTextureUnitStates() > 0)
            shadow->getTextureUnitState(0)->setTextureName(resolved, Ogre::TEX_TYPE_2D);
        else if (shadow)
            technique->removePass(shadow->getIndex());  // without an outline it would draw boxes

        // The outline is drawn before the glyphs over it.
        CCaptionCovering::ReadableOverOutline(technique);

        // The reference screen size is written once.
        const OriginalViewportSize& size = EarthTextViewportSize();
        const Ogre::Vector4 viewport(size.width, size.height, size.invWidth, size.invHeight);
        if (technique)
            for (unsigned short i = 0; i < technique->getNumPasses(); ++i) {
                // The count is read after the Shadow pass may have been removed, so the index
                // stays in range. Constants set on this source are carried over by the clones.
                Ogre::Pass* pass = technique->getPass(i);
                if (!pass->hasVertexProgram()) continue;
                const Ogre::GpuProgramParametersSharedPtr parameters = pass->getVertexProgramParameters();
                if (DeclaresConstant(parameters, "original_viewport_size"))
                    parameters->setNamedConstant("original_viewport_size", viewport);
            }
    }
    return material;
}

// Turns each text of the group into quads around its own anchor at (0, 0) and writes them to the
// batch's buffers. Returns how many glyphs did not fit. The group must be in queue order, because
// slot has to equal the handle's index.
int CEarthText::FillBatch(Ogre::Entity* entity, const std::vector<QueuedText>& group) {
    Ogre::SubMesh* subMesh = entity->getMesh()->getSubMesh(0);
    const Ogre::HardwareVertexBufferSharedPtr vertexBuffer = subMesh->vertexData->vertexBufferBinding->getBuffer(0);
    const std::size_t capacity = vertexBuffer->getNumVertices() / 4;

    // Laid out on the CPU first, then written in one piece.
    std::vector<TextVertex>& vertices = Scratch().vertices;
    vertices.clear();
    vertices.reserve(4 * capacity);
    const float lh = m_fLineHeight;
    const Ogre::Vector2 pad = m_pFont->GetPadding();
    int leftOut = 0;
    float slot = 0.0f;
    for (const QueuedText& queued : group) {
        const std::wstring& text = queued.text;
        const bool centred = (queued.alignFlags & AlignCentreHorizontal) != 0;
        // Horizontal centring wins when both it and right alignment are asked for.
        const bool right = queued.rightAligned && !centred;
        // Half widths: hMax of the widest line, h1 of the first. They place the first line here;
        // each line break recomputes the offset for the line after it.
        const float hMax = MeasureLineWidth(text, false) / 2.0f;
        const float h1 = MeasureLineWidth(text, true) / 2.0f;
        const float height = MeasureTextHeight(text);
        float x0 = 0.0f, y0 = 0.0f, xs = 0.0f, ys = 0.0f;
        if (centred) {
            // x0 is the left edge of the whole block and xs the pen within it. With a widest line
            // of 100 and a first line of 60, x0 is -50 and xs is 20, so the line runs from -30 to
            // 30.
            x0 = -hMax;
            xs = hMax - h1;
        } else if (right) {
            // The same widths right-aligned: x0 is -100 and xs is 40, so the line runs from -60 to
            // 0 and ends at the anchor.
            x0 = -2.0f * hMax;
            xs = 2.0f * (hMax - h1);
        }
        // Centring wins over bottom alignment. With neither flag the top of the last line lands on
        // the anchor: three lines of 20 give a height of 60 and start at -40, so their tops are
        // -40, -20 and 0. GetTextRect repeats these cases and must change along with them.
        if (queued.alignFlags & AlignCentreVertical)
            y0 = -height / 2.0f;
        else if (queued.alignFlags & AlignBottom)
            y0 = -height;
        else
            ys = -(height - lh);

        const std::uint32_t colour = queued.colour.getAsABGR();
        const TextureFont::Glyph* previous = nullptr;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const wchar_t c = text[i];
            if (IsLineBreak(c)) {
                // Half the width of the next line, measured from the rest of the text up to its
                // next break.
                const float hn = MeasureLineWidth(text.substr(i + 1), true) / 2.0f;
                xs = centred ? hMax - hn : right ? 2.0f * (hMax - hn) : 0.0f;
                ys += m_fLineSpacing;
                continue;
            }
            if (!HasGlyph(c)) continue;
            const TextureFont::Glyph& glyph = m_pFont->GetGlyph(c);
            float kern = 0.0f;
            if (previous) {
                const auto entry = previous->kerning.find(c);
                if (entry != previous->kerning.end()) kern = entry->second;
            }
            if (vertices.size() / 4 < capacity) {
                // The glyph's offset is taken from the pen and the font's padding subtracted,
                // which moves the quad but not the pen.
                const float x = x0 + xs + kern + glyph.xOffset - pad.x;
                const float y = y0 + ys + glyph.yOffset - pad.y;
                const float corners[4][2] = {
                    {x, y}, {x + glyph.width, y}, {x + glyph.width, y + glyph.height}, {x, y + glyph.height}};
                for (int k = 0; k < 4; ++k)
                    vertices.push_back({corners[k][0], corners[k][1], slot, colour, glyph.corners[k].x,
                                        glyph.corners[k].y});
            } else {
                // Past what 16-bit indices reach: left out, never wrapped.
                ++leftOut;
            }
            // The pen moves on for glyphs that were left out as well, so layout does not depend on
            // the capacity.
            xs += kern + glyph.advance + m_fLetterSpacing;
            previous = &glyph;
        }
        // Counted for every text, even one that drew no glyph; otherwise the texts after it would
        // read their neighbour's parameters.
        slot += 1.0f;
    }

    const std::size_t quads = vertices.size() / 4;
    if (quads > 0) vertexBuffer->writeData(0, vertices.size() * sizeof(TextVertex), vertices.data(), true);
    // Set even when nothing was written, so an empty batch draws nothing.
    subMesh->vertexData->vertexCount = vertices.size();

    // Picks the first part of the shared index buffer: three quads use 12 vertices and 18 indices.
    subMesh->indexData->indexCount = 6 * quads;
    return leftOut;
}

// The gate for all handle lookups: a negative, too large or not yet flushed handle gives null, and
// callers then do nothing or return a zero result.
const CEarthText::ScreenTextBatch* CEarthText::FindBatch(const TextHandle& handle) const {
    if (handle.batch < 0 || static_cast<size_t>(handle.batch) >= m_Batches.size()) return nullptr;
    const ScreenTextBatch& batch = m_Batches[handle.batch];
    if (handle.index < 0 || handle.index >= batch.count) return nullptr;
    return &batch;
}

// Holds for one frame only, since Update clears the parameters after uploading them; a text that
// should stay on screen has to be placed again before each Update.
void CEarthText::SetTextPlacement(float scale, const TextHandle& handle, const float position[2], float alpha,
                                  float light) {
    if (!FindBatch(handle)) return;
    ScreenTextBatch& batch = m_Batches[handle.batch];
    // scale is the wanted line height, while the vertices are in font units: a scale of 40 with a
    // line height of 20 gives a factor of 2.
    const float relativeScale = scale / m_fLineHeight;
    batch.parameters[handle.index] = Ogre::Vector4(position[0], position[1], relativeScale, alpha);
    batch.light[handle.index] = light;
    batch.placed = true;
    const bool visible = relativeScale > kEpsilon && alpha > kVisibleAlpha;
    batch.visibleFlags[handle.index] = visible;
    // Only ever raised here, so one hidden text cannot switch off a batch in which another is
    // visible. Update lowers it.
    if (visible) batch.active = true;
}

// Ends the frame's placements: shows and feeds the batches with a visible text, hides the others,
// then starts the next frame empty. The upload has to come before the swap, which moves the
// parameters away.
void CEarthText::Update() {
    for (std::size_t j = 0; j < m_Batches.size(); ++j) {
        ScreenTextBatch& batch = m_Batches[j];
        Ogre::Entity* entity = j < m_BatchEntities.size() ? m_BatchEntities[j] : nullptr;
        if (entity && batch.active) {
            entity->setVisible(true);
            const Ogre::MaterialPtr material = EntityMaterial(entity);
            Ogre::Technique* technique =
                material && material->getNumTechniques() > 0 ? material->getTechnique(0) : nullptr;
            if (technique)
                for (unsigned short i = 0; i < technique->getNumPasses(); ++i) {
                    Ogre::Pass* pass = technique->getPass(i);
                    if (!pass->hasVertexProgram()) continue;
                    const Ogre::GpuProgramParametersSharedPtr parameters = pass->getVertexProgramParameters();
                    // Element 0 exists here: active is set only through a valid handle, so the
                    // batch has at least one text. Each text takes four floats: x, y, scale and
                    // alpha.
                    SetDeclaredArray(parameters, "text_parameters", batch.parameters[0].ptr(), batch.parameters.size(),
                                     4);
                    SetDeclaredArray(parameters, "light", batch.light.data(), batch.light.size(), 1);
                }
        } else if (entity) {
            entity->setVisible(false);
        }
        batch.active = false;
        // A batch untouched for two frames holds zeros in both.
        // (Both hold a value for each text of the batch: the swap is the copy.)
        if (batch.placed || batch.lastPlaced) {
            batch.lastParameters.swap(batch.parameters);
            std::fill(batch.parameters.begin(), batch.parameters.end(), Ogre::Vector4::ZERO);
        }
        batch.lastPlaced = batch.placed;
        batch.placed = false;
    }
}

// The size is in font units, without the placed scale.
Ogre::Vector2 CEarthText::GetTextSize(const TextHandle& handle) const {
    const ScreenTextBatch* batch = FindBatch(handle);
    return batch ? batch->sizes[handle.index] : Ogre::Vector2::ZERO;
}

// Tells the outcome of the latest placement; Update does not reset these flags.
bool CEarthText::IsTextVisible(const TextHandle& handle) const {
    const ScreenTextBatch* batch = FindBatch(handle);
    return batch && batch->visibleFlags[handle.index];
}

// Gives the rectangle as left, top, width and height from the parameters of the last Update, so a
// placement made since then does not show yet. A text that was not placed in that frame has scale
// 0 and yields an empty rectangle.
Ogre::Vector4 CEarthText::GetTextRect(const TextHandle& handle) const {
    const ScreenTextBatch* batch = FindBatch(handle);
    if (!batch) return Ogre::Vector4::ZERO;
    const Ogre::Vector4& placed = batch->lastParameters[handle.index];
    const float k = placed.z;
    const float width = batch->sizes[handle.index].x * k;
    const float height = batch->sizes[handle.index].y * k;
    const auto [flags, rightAligned] = batch->layouts[handle.index];

    float left = placed.x;
    if (flags & AlignCentreHorizontal)
        left -= width / 2;
    else if (rightAligned)
        left -= width;

    float top = placed.y;
    if (flags & AlignCentreVertical)
        top -= height / 2;
    else if (flags & AlignBottom)
        top -= height;
    else
        top -= height - m_fLineHeight * k;
    // The line height is scaled like the rest: with a height of 60, a line of 20 and a factor of
    // 2, top is y - (120 - 40) = y - 80.
    return {left, top, width, height};
}

void CEarthText::SetShadowColor(const Ogre::ColourValue& colour) {
    m_ShadowColor = colour;
    for (Ogre::Entity* entity : m_BatchEntities) {
        const Ogre::MaterialPtr material = EntityMaterial(entity);
        Ogre::Technique* technique = material ? material->getBestTechnique() : nullptr;
        // With a single pass there is no outline to colour, either from the start or because an
        // earlier transparent colour removed it.
        if (!technique || technique->getNumPasses() < 2) continue;
        Ogre::Pass* shadow = technique->getPass("Shadow");
        if (!shadow) continue;
        if (shadow->hasFragmentProgram()) {
            SetDeclared(shadow->getFragmentProgramParameters(), "shadowColor", colour);
        } else if (shadow->getNumTextureUnitStates() > 0) {
            // Without a fragment program the colour replaces the texture's through the fixed
            // texture stage; the alpha operation is left as it is.
            shadow->getTextureUnitState(0)->setColourOperationEx(Ogre::LBX_SOURCE1, Ogre::LBS_MANUAL,
                                                                 Ogre::LBS_MANUAL, colour, colour);
        }
        // A transparent outline is no outline: the pass goes for good.
        if (colour.a <= kEpsilon) {
            technique->removePass(0);
            // The cached targets may still hold the parameters of the removed pass.
            m_bShadeTargetsValid = false;
        }
    }
}

void CEarthText::SetShadeColor(const Ogre::ColourValue& colour) {
    // Owners give the shade every frame: the constants are looked up once,
    // and written only when the shade or the batches' materials change.
    if (m_bShadeTargetsValid && colour == m_ShadeColor) return;
    m_ShadeColor = colour;
    // The search may leave the flag false, in which case the next call searches and writes again
    // even for an unchanged shade.
    if (!m_bShadeTargetsValid) FindShadeTargets();
    for (const ShadeTarget& target : m_ShadeTargets)
        target.parameters->_writeRawConstant(target.index, colour, target.size);
}

void CEarthText::FindShadeTargets() {
    m_ShadeTargets.clear();
    // Set first, because the loop below takes it back when a material has no usable technique yet.
    m_bShadeTargetsValid = true;
    const auto add = [this](const Ogre::GpuProgramParametersSharedPtr& parameters) {
        const Ogre::GpuConstantDefinition* definition =
            parameters ? parameters->_findNamedConstantDefinition("shadeColor", false) : nullptr;
        if (definition && definition->isFloat())
            m_ShadeTargets.push_back({parameters, definition->physicalIndex, definition->elementSize});
    };
    for (Ogre::Entity* entity : m_BatchEntities) {
        const Ogre::MaterialPtr material = EntityMaterial(entity);
        Ogre::Technique* technique = material ? material->getBestTechnique() : nullptr;
        if (!technique) {
            // Not compiled yet: looked for again next time.
            if (material) m_bShadeTargetsValid = false;
            continue;
        }
        for (unsigned short i = 0; i < technique->getNumPasses(); ++i) {
            Ogre::Pass* pass = technique->getPass(i);
            // Both programs of a pass may declare the constant, and each then gets its own target.
            if (pass->hasVertexProgram()) add(pass->getVertexProgramParameters());
            if (pass->hasFragmentProgram()) add(pass->getFragmentProgramParameters());
        }
    }
}

void CEarthText::SetRenderQueueGroup(std::uint8_t group) {
    // Kept for the batches of a later Flush, which read it in CreateBatchMesh; the loop moves the
    // present ones.
    m_nRenderQueueGroup = group;
    for (Ogre::Entity* entity : m_BatchEntities)
        if (entity) entity->setRenderQueueGroup(group);
}
