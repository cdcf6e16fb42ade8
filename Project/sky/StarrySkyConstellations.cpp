// The constellations' view of the sky: the catalogue with its figures and
// outlines, the lines drawn from them, and the switch between the view round
// the globe and the starry sky.
#include "Project/sky/StarrySky.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/LineRenderable.h"
#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SunPosition.h"
#include "Engine/util.h"
#include "Project/sky/Constellation.h"
#include "Project/sky/ConstellationCatalogue.h"
#include "desktop/Text.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderOperation.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kGroup = "General";
constexpr const char* kLinesTemplate = "StarrySkyLines";

// Figure lines above the outlines in their queue group.
constexpr unsigned short kFigureLinesPriority = 30;
constexpr unsigned short kBoundaryLinesPriority = 10;

// Does nothing when the material has no technique, pass or vertex program, so CreateLines can call
// it for the plain fallback material too.
void SetPassConstant(CLineRenderable* lines, const char* name, const Ogre::ColourValue& colour) {
    Ogre::Technique* technique = lines->getTechnique();
    if (!technique || technique->getNumPasses() == 0 || !technique->getPass(0)->hasVertexProgram()) return;
    const Ogre::GpuProgramParametersSharedPtr parameters = technique->getPass(0)->getVertexProgramParameters();
    SetIfDeclared(parameters, name, colour);
}

void SetPassConstant(CLineRenderable* lines, const char* name, float value) {
    Ogre::Technique* technique = lines->getTechnique();
    if (!technique || technique->getNumPasses() == 0 || !technique->getPass(0)->hasVertexProgram()) return;
    const Ogre::GpuProgramParametersSharedPtr parameters = technique->getPass(0)->getVertexProgramParameters();
    SetIfDeclared(parameters, name, value);
}

// Writes the quads of line segments into a locked operation, never past the
// quads it was made for.
class QuadWriter {
public:
    // The capacity comes from the vertex count, four vertices to a quad. Both buffers are locked
    // with their old contents discarded, so whatever is not written afterwards is undefined; the
    // callers have to add exactly as many quads as they sized the operation for.
    explicit QuadWriter(Ogre::RenderOperation& operation) : m_Operation(operation) {
        m_Capacity = operation.vertexData->vertexCount / 4;
        m_Vertices = static_cast<float*>(
            operation.vertexData->vertexBufferBinding->getBuffer(0)->lock(Ogre::HardwareBuffer::HBL_DISCARD));
        const Ogre::HardwareIndexBufferSharedPtr& indices = operation.indexData->indexBuffer;
        m_WideIndices = indices->getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
        m_Indices = indices->lock(Ogre::HardwareBuffer::HBL_DISCARD);
    }
    // Unlocking here also covers an exception thrown while filling. The writer has to be gone
    // before the operation is drawn, which the two fill methods ensure by keeping it as a local.
    ~QuadWriter() {
        m_Operation.vertexData->vertexBufferBinding->getBuffer(0)->unlock();
        m_Operation.indexData->indexBuffer->unlock();
    }
    QuadWriter(const QuadWriter&) = delete;
    QuadWriter& operator=(const QuadWriter&) = delete;

    // The quad from a to b: b and a along the segment's direction, then a
    // and b against it, so that the program widens them to either side.
    void Add(const Ogre::Vector3& a, const Ogre::Vector3& b) {
        if (m_Count >= m_Capacity) return;
        Ogre::Vector3 u = b - a;
        if (u.length() > 0.0f) u.normalise();
        const Ogre::Vector3 corners[4] = {b, a, a, b};
        const Ogre::Vector3 normals[4] = {u, u, -u, -u};
        for (int k = 0; k < 4; ++k) {
            // Six floats, 24 bytes, position then direction: the layout InitLineQuads declares.
            // The two must change together.
            const float vertex[6] = {corners[k].x, corners[k].y, corners[k].z, normals[k].x, normals[k].y, normals[k].z};
            std::memcpy(m_Vertices + (m_Count * 4 + k) * 6, vertex, sizeof(vertex));
        }
        const std::uint32_t base = static_cast<std::uint32_t>(m_Count * 4);
        // Two triangles share the diagonal between the first and third corner. The third quad,
        // with m_Count at 2, has base 8 and gets the indices 8, 9, 10 and 8, 10, 11.
        const std::uint32_t quad[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
        for (int i = 0; i < 6; ++i) {
            // Narrowing to 16 bits loses nothing, because InitLineQuads picks that type only when
            // the highest index is at most 65535.
            if (m_WideIndices)
                static_cast<std::uint32_t*>(m_Indices)[m_Count * 6 + i] = quad[i];
            else
                static_cast<std::uint16_t*>(m_Indices)[m_Count * 6 + i] = static_cast<std::uint16_t>(quad[i]);
        }
        ++m_Count;
    }

private:
    Ogre::RenderOperation& m_Operation;
    std::size_t m_Capacity = 0;
    std::size_t m_Count = 0;
    float* m_Vertices = nullptr;
    void* m_Indices = nullptr;
    bool m_WideIndices = false;
};

}  // namespace

// Goes through latitude and longitude to a point on the sphere of kSphereRadius. The last argument
// stays at 0.0, the value CEclipticLine::EquinoxPoint also passes, which keeps the figures and the
// ecliptic in one frame.
Ogre::Vector3 CStarrySky::SkyPoint(float rightAscension, float declination) {
    float latitude = 0.0f, longitude = 0.0f;
    EquatorialToGeographic(latitude, longitude, rightAscension, declination, 0.0);
    Ogre::Vector3 point;
    LatLongToPosition(point, latitude, kSphereRadius, longitude);
    return point;
}

// InitStars has to come first, since the figures are lists of indices into m_Stars. The order of
// the steps matters too: loading fills m_Constellations, attaching looks entities up in it, and
// the lines are built from its figures and outlines. An exception while loading leaves before
// m_bConstellationsReady is set.
void CStarrySky::InitConstellations(Ogre::SceneManager* sceneManager) {
    if (!m_bStarsReady) {
        LogMessage(FormatString("%s: CStarrySky::InitStars should be called first.", __PRETTY_FUNCTION__));
        return;
    }
    LoadConstellations();
    AttachConstellationEntities(sceneManager);
    CreateStarsMesh();
    CreateConstellationStarsMesh();
    CreateConstellationLines();
    CreateBoundaryLines();
    if (m_pBoundaryLines) m_pBoundaryLines->setVisible(m_bBoundariesVisible);
    m_bConstellationsReady = true;
    UpdateVisibility();
}

void CStarrySky::DestroyConstellations() {
    m_bConstellationsReady = false;
    UpdateVisibility();
    RemoveLines(m_pBoundaryLines);
    RemoveLines(m_pFigureLines);
    RemoveStarEntity(m_pStarrySkyModeStars);
    RemoveStarEntity(m_pConstellationStars);
    m_Constellations.clear();
}

// Before InitConstellations no geometry is built; the stored mode takes effect there. Afterwards
// the star meshes and figure lines are rebuilt, while the boundary lines stay, because the
// outlines do not depend on the mode.
void CStarrySky::SetConstellationsMode(int mode) {
    m_nConstellationsMode = mode;
    if (m_bConstellationsReady) {
        CreateStarsMesh();
        CreateConstellationStarsMesh();
        CreateConstellationLines();
    }
    // The pick objects and labels follow the figure set in use.
    if (m_pPicker) {
        RemovePickObjects();
        DestroyLabels(false);
        if (m_bConstellationsReady) {
            CreatePickObjects(m_pPicker);
            CreateLabels();
        }
    }
}

// When the reader returns false the file is given up and the last problem is logged as the cause.
// When it returns true there may still be problems; these are logged and the records are used.
void CStarrySky::LoadConstellations() {
    std::vector<std::uint8_t> bytes;
    LoadStringsFromFile("constellations.bin", bytes);  // a missing file reaches the caller
    std::vector<ConstellationRecord> records;
    std::vector<std::string> problems;
    const bool read = ReadConstellationRecords(bytes.data(), bytes.size(), m_Stars.size(), records, problems);
    if (!read) {
        LogMessage(FormatString("%s: \"constellations.bin\" is damaged (%s); the sky shows no constellations.",
                                __PRETTY_FUNCTION__, problems.empty() ? "" : problems.back().c_str()));
        return;
    }
    for (const std::string& problem : problems)
        LogMessage(FormatString("%s: \"constellations.bin\": %s.", __PRETTY_FUNCTION__, problem.c_str()));

    for (ConstellationRecord& record : records) {
        // The prefix makes the key equal to the entity name that AttachConstellationEntities looks
        // up: a record named Vela becomes CON_Vela.
        const std::string key = "CON_" + record.name;
        auto constellation = std::make_shared<CConstellation>(key, m_pSceneManager, this);
        // A key met before keeps its first constellation.
        m_Constellations.emplace(key, constellation);
        // For a repeated key emplace changes nothing, so the figures and outline go into an object
        // the map does not hold, and the first entry keeps its data.
        constellation->m_Figures = std::move(record.figures);
        constellation->m_AltFigures = std::move(record.altFigures);
        for (const auto& [rightAscension, declination] : record.boundary)
            constellation->AddBoundaryPoint(rightAscension, declination);
    }
}

void CStarrySky::AttachConstellationEntities(Ogre::SceneManager* fileScene) {
    std::vector<Ogre::Entity*> entities;
    if (fileScene) {
        auto objects = fileScene->getMovableObjectIterator("Entity");
        while (objects.hasMoreElements()) entities.push_back(static_cast<Ogre::Entity*>(objects.getNext()));
    }
    // Sorting by name makes the order of attaching, and of the log lines, independent of how the
    // scene manager stores its objects.
    std::sort(entities.begin(), entities.end(),
              [](const Ogre::Entity* a, const Ogre::Entity* b) { return a->getName() < b->getName(); });
    for (Ogre::Entity* entity : entities) {
        const auto found = m_Constellations.find(entity->getName());
        if (found == m_Constellations.end()) {
            LogMessage(FormatString("%s: The entity \"%s\" is no constellation; it is left out.", __PRETTY_FUNCTION__,
                                    entity->getName().c_str()));
            continue;
        }
        found->second->AttachImage(m_TuningControl, entity, m_pSkyNode);
    }
    for (const auto& [key, constellation] : m_Constellations)
        if (!constellation->m_HasImage) constellation->ComputeLabelPoint();

    // Constellations that were one once: looking at the parts lights the
    // whole one's picture. A missing one is left out.
    const std::pair<const char*, const char*> links[] = {{"CON_Carina", "CON_Puppis"},
                                                         {"CON_Carina", "CON_Vela"},
                                                         {"CON_Ophiuchus", "CON_Serpens Caput"},
                                                         {"CON_Ophiuchus", "CON_Serpens Cauda"}};
    for (const auto& [whole, part] : links) {
        // The link runs one way, from whole to part: CON_Carina lists CON_Puppis and CON_Vela, and
        // neither lists it back. The lookups use find because operator[] would insert an empty
        // pointer for a missing key.
        const auto to = m_Constellations.find(whole);
        const auto from = m_Constellations.find(part);
        if (to != m_Constellations.end() && from != m_Constellations.end())
            to->second->m_Companions.push_back(from->second);
    }
}

// Takes the member itself by reference and sets it to null, so a second call does nothing and the
// create methods can begin with it. Detaching comes before the delete so that the scene node is
// not left with a dead pointer.
void CStarrySky::RemoveLines(CLineRenderable*& lines) {
    if (!lines) return;
    if (lines->isAttached()) lines->detachFromParent();
    delete lines;
    lines = nullptr;
}

// Expects an operation whose buffers are already filled and unlocked. The caller keeps the
// returned object in a member and frees it through RemoveLines. The material has to be set before
// the pass settings, because these go to the technique of the material in use.
CLineRenderable* CStarrySky::CreateLines(const std::string& name, const std::string& material,
                                         Ogre::RenderOperation& operation, float width,
                                         const Ogre::ColourValue& colour, unsigned short priority) {
    auto* lines = new CLineRenderable(name);
    // Without the template the lines are drawn plain.
    const bool cloned = CloneMaterial(kLinesTemplate, material, kGroup);
    lines->setMaterial(cloned ? material : std::string("BaseWhiteNoLighting"));
    lines->m_LineWidth = width;
    lines->m_ScaleFactor = m_fScaleFactor;
    lines->ApplyLineWidth();
    lines->setRenderOperation(operation);
    lines->setVisible(true);
    m_pSkyNode->attachObject(lines);
    lines->setRenderQueueGroupAndPriority(kLinesQueue, priority);
    if (Ogre::Technique* technique = lines->getTechnique(); technique && technique->getNumPasses() > 0) {
        Ogre::Pass* pass = technique->getPass(0);
        // Blending lets the alpha constant fade the lines. With depth checking off, drawing order
        // decides what covers what, hence the queue priorities; with depth writing off, the lines
        // hide nothing drawn after them.
        pass->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
        pass->setDepthCheckEnabled(false);
        pass->setDepthWriteEnabled(false);
    }
    SetPassConstant(lines, "color", colour);
    // The frame's update shows them in the constellations' view only.
    SetPassConstant(lines, "alpha", 0.0f);
    return lines;
}

// The old lines go first, so that mode 0 or a set without segments leaves m_pFigureLines null
// instead of showing the previous figures.
void CStarrySky::CreateConstellationLines() {
    RemoveLines(m_pFigureLines);
    if (!m_pSceneManager || !m_pSkyNode) return;
    std::vector<std::vector<int>> polylines;
    std::size_t segments = 0;
    if (m_nConstellationsMode != 0)
        for (const auto& [key, constellation] : m_Constellations)
            for (const std::vector<int>& polyline : constellation->FigureSet(m_nConstellationsMode)) {
                polylines.push_back(polyline);
                // Five stars make four segments. The size check keeps an empty polyline from
                // wrapping size() - 1 round to a huge number. The sum has to match what
                // FillFigureLineQuads writes.
                if (polyline.size() >= 2) segments += polyline.size() - 1;
            }
    if (segments == 0) return;

    Ogre::RenderOperation operation;
    InitLineQuads(operation, static_cast<int>(segments));
    FillFigureLineQuads(operation, polylines);
    m_pFigureLines = CreateLines("StarrySkyLine", "ConstellationsLines", operation, m_fLinesWidth, m_LinesColor,
                                 kFigureLinesPriority);
}

void CStarrySky::CreateBoundaryLines() {
    RemoveLines(m_pBoundaryLines);
    if (!m_pSceneManager || !m_pSkyNode) return;
    std::size_t quads = 0;
    // An outline is closed, so it needs as many quads as it has points, one more than an open
    // polyline of the same length.
    for (const auto& [key, constellation] : m_Constellations) quads += constellation->m_Boundary.size();
    // No outline at all: no lines, rather than empty buffers.
    if (quads == 0) return;

    Ogre::RenderOperation operation;
    InitLineQuads(operation, static_cast<int>(quads));
    FillBoundaryLineQuads(operation);
    m_pBoundaryLines = CreateLines("BoundariesLine", "BoundariesLines", operation, m_fBoundariesLinesWidth,
                                   m_BoundariesColor, kBoundaryLinesPriority);
}

void CStarrySky::InitLineQuads(Ogre::RenderOperation& operation, int quadCount) {
    // A negative count becomes zero here; the cast alone would turn it into a huge size.
    const std::size_t quads = static_cast<std::size_t>(std::max(quadCount, 0));
    operation.operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    operation.useIndexes = true;
    auto* vertexData = new Ogre::VertexData();
    operation.vertexData = vertexData;
    vertexData->vertexStart = 0;
    vertexData->vertexCount = quads * 4;
    Ogre::VertexDeclaration* declaration = vertexData->vertexDeclaration;
    declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    declaration->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    vertexData->vertexBufferBinding->setBinding(
        0, buffers.createVertexBuffer(24, quads * 4, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false));
    auto* indexData = new Ogre::IndexData();
    operation.indexData = indexData;
    // 16-bit indices while they reach every vertex.
    const bool wide = quads * 4 > 65536;
    // 16384 quads have 65536 vertices, numbered up to 65535, and still fit 16 bits; 16385 quads
    // have 65540 and need 32.
    indexData->indexBuffer = buffers.createIndexBuffer(
        wide ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT, quads * 6,
        Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
    indexData->indexStart = 0;
    indexData->indexCount = quads * 6;
}

void CStarrySky::FillFigureLineQuads(Ogre::RenderOperation& operation,
                                     const std::vector<std::vector<int>>& polylines) const {
    QuadWriter writer(operation);
    for (const std::vector<int>& polyline : polylines) {
        for (std::size_t i = 1; i < polyline.size(); ++i) {
            // An index outside m_Stars makes at() throw; a negative one becomes huge in the cast
            // and throws too.
            const StarRecord& from = m_Stars.at(static_cast<std::size_t>(polyline[i - 1])).m_Record;
            const StarRecord& to = m_Stars.at(static_cast<std::size_t>(polyline[i])).m_Record;
            if (!from.IsUsable() || !to.IsUsable()) {
                // A star drawn nowhere: a quad of no size keeps the count.
                writer.Add(Ogre::Vector3::ZERO, Ogre::Vector3::ZERO);
                continue;
            }
            const Ogre::Vector3 a = SkyPoint(from.rightAscension, from.declination);
            const Ogre::Vector3 b = SkyPoint(to.rightAscension, to.declination);
            Ogre::Vector3 u = b - a;
            const float length = u.length();
            if (length > 0.0f) u /= length;
            // A segment shorter than the indent comes out with its ends
            // swapped.
            const float indent = std::min(length, m_fLinesIndent);
            // The indent leaves a gap at either star. With m_fLinesIndent at 30, a segment 100
            // long is drawn from 30 to 70, and one 50 long from 30 back to 20. One 20 long has its
            // indent cut to 20 and runs from b to a.
            writer.Add(a + u * indent, b - u * indent);
        }
    }
}

void CStarrySky::FillBoundaryLineQuads(Ogre::RenderOperation& operation) const {
    QuadWriter writer(operation);
    for (const auto& [key, constellation] : m_Constellations) {
        const std::vector<Ogre::Vector3>& outline = constellation->m_Boundary;
        // The first turn joins the last point to the first, which closes the outline. Three points
        // give 2-0, 0-1 and 1-2; a single point gives a quad from itself to itself, so the count
        // still equals the outline's size.
        for (std::size_t k = 0; k < outline.size(); ++k)
            writer.Add(outline[k == 0 ? outline.size() - 1 : k - 1], outline[k]);
    }
}

// Reads the name from the first texture unit of each picture's first pass and skips constellations
// without one. A texture shared by several pictures appears once, because the result is a set.
std::set<std::string> CStarrySky::GetImageTextureNames() const {
    std::set<std::string> names;
    for (const auto& [key, constellation] : m_Constellations) {
        Ogre::Pass* pass = FirstPass(constellation->m_Image.m_Entity);
        if (!pass || pass->getNumTextureUnitStates() == 0) continue;
        const std::string& name = pass->getTextureUnitState(0)->getTextureName();
        if (!name.empty()) names.insert(name);
    }
    return names;
}
