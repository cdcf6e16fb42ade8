// The sample content's captions on the globe as the program lays them out:
// the grid's names and numbers on the content's grid scene and tuning, the
// ocean currents' names along the content's currents and the rivers' names
// along the GSHHG river lines, in the content's fonts. Every caption's letters
// read in order and no caption lies over another, at full size and zoomed
// out, and so all day round as the terminator's names turn with the Sun; the
// names along the currents and rivers and the grid's captions read upright
// however the view turns.
#include "Engine/FrameClock.h"
#include "Engine/TextureFont.h"
#include "Engine/TuningControl.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/atmosphere/Currents.h"
#include "Project/atmosphere/PathCaptions.h"
#include "Project/grid/EarthGrid.h"
#include "Project/grid/GridParts.h"
#include "Project/places/CaptionCovering.h"
#include "Project/places/CaptionLayout.h"
#include "content/tools/ContentFiles.h"
#include "content/tools/CurrentsScene.h"
#include "content/tools/GridScene.h"
#include "content/tools/PickShapes.h"
#include "content/tools/RiversScene.h"
#include "desktop/Text.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/TestSupport.h"

#include "Engine/LineRenderable.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreLight.h>
#include <OgreRenderTexture.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using caption_layout::Caption;

std::string ReadFile(const fs::path& path) { return content::ReadWholeFile(path.string()); }

// One caption as drawn: its text and its glyph cells in world space.
struct Drawn {
    std::string name;
    Caption caption;
};

Drawn MakeDrawn(CStaticText3D* text, const TextHandle& handle) {
    CStaticText3D::TextEntry& entry = text->FindEntry(handle);
    const Ogre::SceneNode* node = text->GetParentNode();
    return {WideToUtf8(entry.text),
            caption_layout::MakeCaption(entry.cells, node ? node->_getFullTransform() : Ogre::Matrix4::IDENTITY)};
}

class ContentCaptionsTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        DestroyFrameClock();
        CreateFrameClock([] { return 0u; });
        GetFrameClock()->SetTime(0.0f);

        for (const auto& file : fs::directory_iterator(fs::path(CONTENT_DIR) / "materials"))
            if (file.is_regular_file()) WriteResource(file.path().filename().string(), ReadFile(file.path()));
        WriteResource("values.txt", ReadFile(fs::path(CONTENT_DIR) / "values.txt"));
        for (const char* font : {"UTF16Font.fnt", "Outline.tga", "UTF16Font_italic.fnt", "Outline_italic.tga"})
            WriteResource(font, ReadFile(fs::path(BUILT_FONTS_DIR) / font));

        std::string bytes;
        ASSERT_TRUE(content::BuildGridScene().SerializeToString(&bytes));
        WriteResource("grid.SSS", bytes);

        // The currents' caption rows; their ribbons play no part here.
        ScenePack::Scene currents = content::BuildCurrentsScene(content::MajorCurrents());
        ScenePack::Scene rows;
        for (const auto& object : currents.objects())
            if (object.properties().name().rfind("Dummy_", 0) == 0) *rows.add_objects() = object;
        ASSERT_TRUE(rows.SerializeToString(&bytes));
        WriteResource("currents.SSS", bytes);

        // The rivers' rows on the river lines, as the content build lays them.
        const std::vector<content::Segment> lines =
            content::ParseSegments(testing_support::RunProgramOutput({"gmt", "coast", "-Rd", "-Dl", "-I0", "-I1", "-I2", "-M"}));
        ASSERT_FALSE(lines.empty()) << "GMT dumps the GSHHG river lines";
        std::vector<std::vector<std::pair<double, double>>> riverRows;
        for (const content::RiverSpec& river : content::MajorRivers())
            riverRows.push_back(content::RiverCaptionRow(river, lines));
        ASSERT_TRUE(content::BuildRiversScene(content::MajorRivers(), riverRows).SerializeToString(&bytes));
        WriteResource("rivers.SSS", bytes);

        // The Earth's objects database as the content builds it, for the
        // grid's names, the currents and the rivers.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((ResourceDir() / "objects.db").c_str(), &db), SQLITE_OK);
        const fs::path objects = fs::path(CONTENT_DIR) / "objects";
        for (const std::string& sql :
             {ReadFile(objects / "schema.sql"), ReadFile(objects / "types.sql"), ReadFile(objects / "earth_places.sql"),
              content::RiversSql(content::MajorRivers(), riverRows)}) {
            char* error = nullptr;
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
            sqlite3_free(error);
        }
        sqlite3_close(db);

        MountResources();
        ASSERT_TRUE(m_Tuning.LoadFromFile("values.txt"));
        new CObjectsDB("objects.db", "en");
        ASSERT_TRUE(m_Regular.LoadFromResource("UTF16Font.fnt", "Outline.tga"));
        ASSERT_TRUE(m_Italic.LoadFromResource("UTF16Font_italic.fnt", "Outline_italic.tga"));

        // The Sun as it stands in December, for the terminator's names.
        Ogre::Light* light = SceneManager()->createLight("Sun");
        light->setType(Ogre::Light::LT_DIRECTIONAL);
        m_pSun = SceneManager()->getRootSceneNode()->createChildSceneNode();
        m_pSun->attachObject(light);
        ShineFrom(0.0f, -23.3f);

        m_Grid = std::make_unique<CEarthGrid>(SceneManager(), &m_Regular);
        m_Grid->Init("grid.SSS", &m_Tuning, "EarthGrid.", nullptr);
        m_Grid->SetAlpha(1.0f);
        m_Currents = std::make_unique<CCurrents>("currents.SSS", &m_Tuning, &m_Italic, nullptr);
        m_Rivers = std::make_unique<CPathCaptions>("Rivers", "Rivers", "rivers.SSS", &m_Tuning, &m_Italic, false);
        // As the Earth scene does: the grid's names keep clear of these.
        m_Covering.AddLayer(m_Grid.get(), CCaptionCovering::kGridRank);
        m_Covering.AddLayer(m_Currents.get(), CCaptionCovering::kPathRank);
        m_Covering.AddLayer(m_Rivers.get(), CCaptionCovering::kPathRank);
    }

    void TearDown() override {
        m_Rivers.reset();
        m_Currents.reset();
        m_Grid.reset();
        delete CObjectsDB::getSingletonPtr();
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    // The Sun over the hour angle and declination (degrees).
    void ShineFrom(float hour, float declination) {
        const float h = Ogre::Math::DegreesToRadians(hour), d = Ogre::Math::DegreesToRadians(declination);
        const Ogre::Vector3 towards(std::cos(d) * std::sin(h), -std::cos(d) * std::cos(h), std::sin(d));
        m_pSun->setDirection(-towards, Ogre::Node::TS_WORLD);
    }

    // Every caption the program draws.
    std::vector<Drawn> DrawnCaptions() {
        std::vector<Drawn> drawn;
        for (const CEarthGridPart* part : m_Grid->GetParts())
            for (const CEarthGridPart::GridCaption& caption : part->GetCaptions())
                if (!caption.leftOut) drawn.push_back(MakeDrawn(caption.text, caption.handle));
        for (const auto& [key, caption] : m_Currents->GetCaptions())
            drawn.push_back(MakeDrawn(caption.text, caption.handle));
        for (const auto& [key, caption] : m_Rivers->GetCaptions())
            drawn.push_back(MakeDrawn(caption.text, caption.handle));
        return drawn;
    }

    // Every caption reads in order and none lies over another.
    static void ExpectReadable(const std::vector<Drawn>& drawn, const std::string& when) {
        for (const Drawn& caption : drawn) {
            EXPECT_FALSE(caption.caption.cells.empty()) << when << ": \"" << caption.name << "\" has no letters";
            EXPECT_TRUE(caption_layout::ReadsInOrder(caption.caption.cells))
                << when << ": the letters of \"" << caption.name << "\" do not read in order";
        }
        for (size_t i = 0; i < drawn.size(); ++i)
            for (size_t j = i + 1; j < drawn.size(); ++j)
                EXPECT_FALSE(caption_layout::CaptionsOverlap(drawn[i].caption, drawn[j].caption))
                    << when << ": \"" << drawn[i].name << "\" lies over \"" << drawn[j].name << "\"";
    }

    static size_t Count(const std::vector<Drawn>& drawn, const std::string& name) {
        size_t count = 0;
        for (const Drawn& caption : drawn) count += caption.name == name;
        return count;
    }

    testing_support::TempDir m_Cache;
    testing_support::ScopedEnv m_CacheEnv{"XDG_CACHE_HOME", m_Cache.Path().string()};
    TuningControl m_Tuning;
    TextureFont m_Regular, m_Italic;
    Ogre::SceneNode* m_pSun = nullptr;
    CCaptionCovering m_Covering;
    std::unique_ptr<CEarthGrid> m_Grid;
    std::unique_ptr<CCurrents> m_Currents;
    std::unique_ptr<CPathCaptions> m_Rivers;
};

TEST_F(ContentCaptionsTest, EveryCaptionReadsInOrderAndNoneLiesOverAnother) {
    const std::vector<Drawn> drawn = DrawnCaptions();
    ExpectReadable(drawn, "full size");

    // The grid keeps its names and the numbers of its lines.
    for (const char* name : {"Equator", "Prime Meridian", "International Date Line", "Tropic of Cancer",
                             "Arctic Circle", "0°", "90° W", "180°", "30°N", "30°S"})
        EXPECT_GT(Count(drawn, name), 0u) << name;
    EXPECT_EQ(Count(drawn, "Equator"), 4u);
    // Every current and river of the content has its name.
    EXPECT_EQ(m_Currents->GetCaptions().size(), content::MajorCurrents().size());
    EXPECT_EQ(m_Rivers->GetCaptions().size(), content::MajorRivers().size());
    for (const char* name : {"Gulf Stream", "Mississippi", "Murray", "Amazon"})
        EXPECT_EQ(Count(drawn, name), 1u) << name;

    // Zoomed out, the grid's captions shrink within their places.
    m_Grid->SetAlpha(0.5f);
    ExpectReadable(DrawnCaptions(), "zoomed out");
}

TEST_F(ContentCaptionsTest, TheTerminatorsNamesReadUprightAndGiveWayAllDayRound) {
    SceneFrame frame;
    // The Sun round the globe over a day's hours, the declination of the
    // weeks around the grid's start.
    for (int step = 0; step < 72; ++step) {
        ShineFrom(5.0f * static_cast<float>(step), -23.3f + 3.0f * std::sin(static_cast<float>(step)));
        m_Grid->UpdateFrame(frame);  // the ring turns
        m_Grid->UpdateFrame(frame);  // its names find their places
        SceneManager()->getRootSceneNode()->_update(true, false);
        ExpectReadable(DrawnCaptions(), "Sun at hour angle " + std::to_string(5 * step));
        if (HasFailure()) return;
    }
}

// Where a caption's letters stand on the screen of the camera: the middle of
// the start and of the end of each letter's cell, in pixels with y up; none
// when a corner lies behind the eye or the caption off the screen.
struct OnScreen {
    std::vector<std::pair<Ogre::Vector2, Ogre::Vector2>> letters;
};

std::optional<OnScreen> SeenBy(const Ogre::Camera& camera, const Caption& caption, float size) {
    const Ogre::Matrix4 clip = camera.getProjectionMatrix() * camera.getViewMatrix();
    const auto pixel = [&](const Ogre::Vector3& p) -> std::optional<Ogre::Vector2> {
        const Ogre::Vector4 c = clip * Ogre::Vector4(p.x, p.y, p.z, 1.0f);
        if (!(c.w > 0.0f)) return std::nullopt;
        return Ogre::Vector2((c.x / c.w * 0.5f + 0.5f) * size, (c.y / c.w * 0.5f + 0.5f) * size);
    };
    OnScreen seen;
    bool inside = false;
    for (const caption_layout::Cell& cell : caption.cells) {
        const auto from = pixel((cell.corners[0] + cell.corners[3]) * 0.5f);
        const auto to = pixel((cell.corners[1] + cell.corners[2]) * 0.5f);
        if (!from || !to) return std::nullopt;
        inside = inside || (from->x >= 0.0f && from->x <= size && from->y >= 0.0f && from->y <= size);
        seen.letters.emplace_back(*from, *to);
    }
    if (!inside || seen.letters.empty()) return std::nullopt;
    return seen;
}

// Every caption of `now` that faces the eye and lies on the screen reads
// upright: its letters in order, left to right or upwards where it runs
// nearly up and down the screen (a few degrees past that before it turns),
// no letter against it. Counts each one seen.
void ExpectUprightInView(const Ogre::Camera& camera, const std::vector<Drawn>& now, const std::string& view,
                         std::map<std::string, int>& seenTimes) {
    constexpr float kScreen = 1000.0f;
    const Ogre::Vector3 eye = camera.getDerivedPosition();
    for (const Drawn& name : now) {
        if (!(name.caption.centre.dotProduct(eye - name.caption.centre) > 0.0f)) continue;
        const std::optional<OnScreen> seen = SeenBy(camera, name.caption, kScreen);
        if (!seen) continue;
        const std::string when = "\"" + name.name + "\" seen " + view;
        EXPECT_TRUE(caption_layout::LettersInOrder(name.caption.cells)) << when << ": letters out of order";
        const Ogre::Vector2 way = seen->letters.back().second - seen->letters.front().first;
        const float angle = Ogre::Math::ATan2(way.y, way.x).valueDegrees();
        const bool upright = angle > -75.0f - 12.0f && angle < 105.0f + 12.0f;
        EXPECT_TRUE(upright) << when << ": reads at " << angle << " degrees from left to right";
        ++seenTimes[name.name];
        for (const auto& [from, to] : seen->letters)
            EXPECT_GT((to - from).dotProduct(way), 0.0f) << when << ": a letter runs backwards";
    }
}

// The rolls of a view: north up, turned round its axis in steps, upside down
// half-way, and back again the other way.
std::vector<int> Rolls() {
    std::vector<int> rolls;
    for (int roll = 0; roll <= 360; roll += 30) rolls.push_back(roll);
    for (int roll = 330; roll >= -360; roll -= 30) rolls.push_back(roll);
    return rolls;
}

// Puts the eye above a point of the globe, rolled by the degrees given from
// north up.
void LookDownOn(Ogre::SceneNode* eye, const Ogre::Vector3& centre, float distance, int roll) {
    const Ogre::Vector3 back = centre.normalisedCopy();
    Ogre::Vector3 north = Ogre::Vector3::UNIT_Z - back * back.z;
    if (north.isZeroLength()) north = back.perpendicular();
    north.normalise();
    const Ogre::Vector3 up = Ogre::Quaternion(Ogre::Degree(static_cast<float>(roll)), back) * north;
    eye->setPosition(back * distance);
    eye->setOrientation(Ogre::Quaternion(up.crossProduct(back), up, back));
}

TEST_F(ContentCaptionsTest, NamesAlongCurrentsAndRiversReadUprightInEveryView) {
    const float radius = 18550.0f;
    Camera()->setFarClipDistance(radius * 10.0f);
    Camera()->setFOVy(Ogre::Degree(40.0f));
    Ogre::SceneNode* eye = Camera()->getParentSceneNode();

    const auto names = [&] {
        std::vector<Drawn> drawn;
        for (const auto& [key, caption] : m_Currents->GetCaptions())
            drawn.push_back(MakeDrawn(caption.text, caption.handle));
        for (const auto& [key, caption] : m_Rivers->GetCaptions())
            drawn.push_back(MakeDrawn(caption.text, caption.handle));
        return drawn;
    };
    const std::vector<Drawn> targets = names();
    ASSERT_EQ(targets.size(), content::MajorCurrents().size() + content::MajorRivers().size());

    // How often each name was seen, to show that every one was looked at.
    std::map<std::string, int> seenTimes;
    for (const Drawn& target : targets)
        for (const int roll : Rolls()) {
            LookDownOn(eye, target.caption.centre, radius * 1.8f, roll);
            SceneManager()->getRootSceneNode()->_update(true, false);
            m_Currents->TurnUpright(Camera()->getViewMatrix());
            m_Rivers->TurnUpright(Camera()->getViewMatrix());
            ExpectUprightInView(*Camera(), names(),
                                "from above \"" + target.name + "\" rolled " + std::to_string(roll) + " degrees",
                                seenTimes);
            if (HasFailure()) return;
        }
    for (const Drawn& name : targets) EXPECT_GT(seenTimes[name.name], 0) << name.name;
}

TEST_F(ContentCaptionsTest, GridCaptionsReadUprightInEveryViewAndKeepClear) {
    const float radius = 18550.0f;
    Camera()->setFarClipDistance(radius * 10.0f);
    Camera()->setFOVy(Ogre::Degree(40.0f));
    Ogre::SceneNode* eye = Camera()->getParentSceneNode();

    const auto gridCaptions = [&] {
        std::vector<Drawn> drawn;
        for (const CEarthGridPart* part : m_Grid->GetParts())
            for (const CEarthGridPart::GridCaption& caption : part->GetCaptions())
                if (!caption.leftOut) drawn.push_back(MakeDrawn(caption.text, caption.handle));
        return drawn;
    };
    std::vector<Drawn> paths;
    for (const auto& [key, caption] : m_Currents->GetCaptions()) paths.push_back(MakeDrawn(caption.text, caption.handle));
    for (const auto& [key, caption] : m_Rivers->GetCaptions()) paths.push_back(MakeDrawn(caption.text, caption.handle));

    // Views above each of the grid's names once; the numbers around them are
    // seen on the way.
    std::vector<Drawn> targets;
    std::set<std::string> looked;
    for (const Drawn& caption : gridCaptions())
        if (caption.name.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos &&
            looked.insert(caption.name).second)
            targets.push_back(caption);

    std::map<std::string, int> seenTimes;
    for (const Drawn& target : targets)
        for (const int roll : Rolls()) {
            LookDownOn(eye, target.caption.centre, radius * 1.8f, roll);
            SceneManager()->getRootSceneNode()->_update(true, false);
            m_Grid->TurnCaptionsUpright(Camera()->getViewMatrix());
            const std::vector<Drawn> now = gridCaptions();
            const std::string view = "from above \"" + target.name + "\" rolled " + std::to_string(roll) + " degrees";
            ExpectUprightInView(*Camera(), now, view, seenTimes);
            // Turned in their bands, those in sight still lie over no other
            // caption.
            for (size_t i = 0; i < now.size(); ++i) {
                if (!SeenBy(*Camera(), now[i].caption, 1000.0f)) continue;
                for (size_t j = 0; j < now.size(); ++j)
                    if (j != i)
                        EXPECT_FALSE(caption_layout::CaptionsOverlap(now[i].caption, now[j].caption))
                            << view << ": \"" << now[i].name << "\" lies over \"" << now[j].name << "\"";
                for (const Drawn& path : paths)
                    EXPECT_FALSE(caption_layout::CaptionsOverlap(now[i].caption, path.caption))
                        << view << ": \"" << now[i].name << "\" lies over \"" << path.name << "\"";
            }
            if (HasFailure()) return;
        }
    for (const char* name : {"Equator", "Prime Meridian", "International Date Line", "Tropic of Cancer",
                             "Tropic of Capricorn", "Arctic Circle", "Antarctic Circle", "0°", "30°N"})
        EXPECT_GT(seenTimes[name], 0) << name;
}

// The space between two neighbouring letters at half their height, in line
// heights: the gap from the end of one letter's cell to the start of the next.
float SpaceBetween(const caption_layout::Cell& a, const caption_layout::Cell& b) {
    const Ogre::Vector3 end = (a.corners[1] + a.corners[2]) * 0.5f;
    const Ogre::Vector3 start = (b.corners[0] + b.corners[3]) * 0.5f;
    return end.distance(start) / (a.corners[3] - a.corners[0]).length();
}

// A name along a river or a current keeps its letters together where its
// path bends, read along the path or turned round from its far end (as a
// view upside down shows it): no two neighbours stand apart by more than a
// sliver at their middle height ("Nige r").
TEST_F(ContentCaptionsTest, NamesAlongCurrentsAndRiversKeepTheirLettersTogether) {
    struct Name {
        std::string key;
        CStaticText3D* text;
        CStaticText3D::TextEntry* entry;
    };
    std::vector<Name> names;
    for (const auto& [key, caption] : m_Currents->GetCaptions())
        names.push_back({key, caption.text, &caption.text->FindEntry(caption.handle)});
    for (const auto& [key, caption] : m_Rivers->GetCaptions())
        names.push_back({key, caption.text, &caption.text->FindEntry(caption.handle)});
    ASSERT_EQ(names.size(), content::MajorCurrents().size() + content::MajorRivers().size());

    std::vector<CStaticText3D::TextVertex> scratch;
    for (const auto& [key, text, entry] : names) {
        CStaticText3D::TextEntry turned = *entry;
        caption_layout::TurnAround(turned);
        text->LayoutTexts({&turned}, {}, scratch);
        for (const auto& [way, cells] : {std::make_pair("along its path", entry->cells),
                                         std::make_pair("turned round", turned.cells)}) {
            ASSERT_GE(cells.size(), 2u) << key;
            std::string seen = WideToUtf8(entry->text.substr(0, 1));
            float widest = 0.0f;
            for (size_t i = 0; i + 1 < cells.size(); ++i) {
                const float space = SpaceBetween(cells[i], cells[i + 1]);
                widest = std::max(widest, space);
                seen += (space > 0.15f ? " " : "") + WideToUtf8(entry->text.substr(i + 1, 1));
            }
            EXPECT_LE(widest, 0.15f) << key << " " << way << " reads \"" << seen << "\"";
        }
    }
}

// The content's grid drawn alone, seen from above each of its names with the
// captions hidden: no line runs across the letters of a caption the grid
// draws, and every caption keeps a little space from the line it names (the
// "0°" under the equator, the prime meridian's name beside its meridian).
TEST_F(ContentCaptionsTest, GridLinesKeepOffTheGridsCaptions) {
    constexpr unsigned kSize = 700;
    constexpr float kRadius = 18550.0f;
    Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().createManual(
        "GridView", kGroup, Ogre::TEX_TYPE_2D, kSize, kSize, 0, Ogre::PF_BYTE_RGBA, Ogre::TU_RENDERTARGET);
    Ogre::RenderTarget* target = texture->getBuffer()->getRenderTarget();
    target->setAutoUpdated(false);
    Ogre::Camera* camera = SceneManager()->createCamera("GridView");
    camera->setAspectRatio(1.0f);
    camera->setFOVy(Ogre::Degree(40.0f));
    camera->setNearClipDistance(100.0f);
    camera->setFarClipDistance(kRadius * 10.0f);
    Ogre::SceneNode* eye = SceneManager()->getRootSceneNode()->createChildSceneNode();
    eye->attachObject(camera);
    Ogre::Viewport* viewport = target->addViewport(camera);
    viewport->setBackgroundColour(Ogre::ColourValue::Black);
    viewport->setClearEveryFrame(true);
    viewport->setOverlaysEnabled(false);

    // The lines alone; the terminator's ring turns with the Sun across the
    // others and is left out.
    const auto hide = [](CStaticText3D* text) {
        if (text)
            for (Ogre::Entity* entity : text->m_BatchEntities)
                if (entity) entity->setVisible(false);
    };
    hide(m_Grid->GetSharedText());
    for (CEarthGridPart* part : m_Grid->GetParts()) {
        hide(part->GetOwnText());
        if (part->CaptionsMove())
            for (const auto& [name, group] : part->GetLineGroups())
                if (group.renderable) group.renderable->setVisible(false);
    }
    m_Currents.reset();
    m_Rivers.reset();

    // The captions the grid draws where they stand, with their cells grown
    // by a tenth of a line height on every side.
    struct Checked {
        std::string name;
        Ogre::Vector3 centre;
        std::vector<std::array<Ogre::Vector3, 4>> areas;
    };
    std::vector<Checked> captions;
    std::vector<Ogre::Vector3> views;
    for (const CEarthGridPart* part : m_Grid->GetParts()) {
        if (part->CaptionsMove()) continue;
        for (const CEarthGridPart::GridCaption& caption : part->GetCaptions()) {
            if (caption.leftOut) continue;
            const Drawn drawn = MakeDrawn(caption.text, caption.handle);
            Checked checked{drawn.name, drawn.caption.centre, {}};
            for (const caption_layout::Cell& cell : drawn.caption.cells) {
                const Ogre::Vector3 along = cell.corners[1] - cell.corners[0];
                const Ogre::Vector3 across = cell.corners[3] - cell.corners[0];
                const Ogre::Vector3 grow = along.normalisedCopy() * (0.1f * across.length()), down = across * 0.1f;
                checked.areas.push_back({cell.corners[0] - grow - down, cell.corners[1] + grow - down,
                                         cell.corners[2] + grow + down, cell.corners[3] - grow + down});
            }
            if (drawn.name.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
                views.push_back(drawn.caption.centre);
            captions.push_back(std::move(checked));
        }
    }
    ASSERT_GT(views.size(), 10u);

    std::map<std::string, int> looked;
    for (const Ogre::Vector3& view : views) {
        LookDownOn(eye, view, kRadius * 1.8f, 0);
        SceneManager()->getRootSceneNode()->_update(true, false);
        target->update(false);
        Ogre::Image frame(Ogre::PF_BYTE_RGBA, kSize, kSize);
        target->copyContentsToMemory(frame.getPixelBox(), frame.getPixelBox());
        const Ogre::Matrix4 clip = camera->getProjectionMatrix() * camera->getViewMatrix();
        const Ogre::Vector3 from = camera->getDerivedPosition();
        size_t lit = 0;
        for (unsigned y = 0; y < kSize; ++y)
            for (unsigned x = 0; x < kSize; ++x) {
                const Ogre::ColourValue c = frame.getColourAt(x, y, 0);
                lit += c.r + c.g + c.b > 0.15f ? 1 : 0;
            }
        ASSERT_GT(lit, kSize * 3u) << "the lines are drawn";

        for (const Checked& caption : captions) {
            // Facing the eye, well inside the view.
            const Ogre::Vector3 toEye = (from - caption.centre).normalisedCopy();
            if (!(caption.centre.normalisedCopy().dotProduct(toEye) > 0.7f)) continue;
            std::string crossed;
            bool inView = true;
            std::vector<std::array<Ogre::Vector2, 4>> quads;
            for (const auto& area : caption.areas) {
                std::array<Ogre::Vector2, 4> quad;
                for (size_t k = 0; k < 4; ++k) {
                    const Ogre::Vector4 p = clip * Ogre::Vector4(area[k].x, area[k].y, area[k].z, 1.0f);
                    quad[k] = Ogre::Vector2((p.x / p.w * 0.5f + 0.5f) * kSize, (0.5f - p.y / p.w * 0.5f) * kSize);
                    inView = inView && p.w > 0.0f && quad[k].x > 0.0f && quad[k].y > 0.0f &&
                             quad[k].x < static_cast<float>(kSize) && quad[k].y < static_cast<float>(kSize);
                }
                quads.push_back(quad);
            }
            if (!inView) continue;
            ++looked[caption.name];
            size_t over = 0;
            for (const auto& quad : quads) {
                float left = kSize, right = 0.0f, top = kSize, bottom = 0.0f;
                for (const Ogre::Vector2& corner : quad) {
                    left = std::min(left, corner.x), right = std::max(right, corner.x);
                    top = std::min(top, corner.y), bottom = std::max(bottom, corner.y);
                }
                for (unsigned y = static_cast<unsigned>(top); y <= static_cast<unsigned>(bottom); ++y)
                    for (unsigned x = static_cast<unsigned>(left); x <= static_cast<unsigned>(right); ++x) {
                        const Ogre::Vector2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
                        int positive = 0, negative = 0;
                        for (size_t j = 0; j < 4; ++j) {
                            const float side = (quad[(j + 1) % 4] - quad[j]).crossProduct(p - quad[j]);
                            positive += side > 0.0f, negative += side < 0.0f;
                        }
                        if (positive && negative) continue;
                        const Ogre::ColourValue c = frame.getColourAt(x, y, 0);
                        over += c.r + c.g + c.b > 0.15f ? 1 : 0;
                    }
            }
            EXPECT_EQ(over, 0u) << "a line drawn over \"" << caption.name << "\" (" << over << " pixels)";
        }
        if (HasFailure()) break;
    }
    for (const char* name : {"Prime Meridian", "International Date Line", "Equator", "Tropic of Capricorn",
                             "Arctic Circle", "0°", "30°N", "90° W"})
        EXPECT_GT(looked[name], 0) << name;
    target->removeAllViewports();
    SceneManager()->destroyCamera(camera);
    Ogre::TextureManager::getSingleton().remove(texture);
}

}  // namespace
