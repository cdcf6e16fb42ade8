// Captions along the scene's paths on fixture scenes with the content's
// materials: rows of path points to captions named by their group, the
// per-language keys and the published end, outlines, pick objects and the
// scene content the group takes with it.
#include "Project/atmosphere/PathCaptions.h"

#include "Engine/TextureFont.h"
#include "Engine/TuningControl.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/ui/ObjectPicker.h"
#include "Project/ui/StaticText3DPickerObject.h"
#include "tests/Project/atmosphere/CaptionPathFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fx = caption_path_fixtures;

// Writes a small scene, the font, the materials and a database as resources, then leaves the
// building of the captions to Make(). A test can therefore set tuning keys first and have them
// read during construction, or set them afterwards to see a live change.
class PathCaptionsTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        for (const std::string& name : fx::ContentMaterialFiles()) WriteResource(name, fx::ReadContentFile(name));
        WriteResource("Text3D.fnt", text3d_fixtures::FontBytes());
        WriteResource("Text3DOutline.tga", text3d_fixtures::OutlineBytes());
        // Only the file is made here. Make() opens it, because the language is chosen at that
        // point.
        fx::WriteDatabase(ResourceDir() / "objects.db");

        ScenePack::Scene scene;
        // Six points of curve R, number 01, and a second curve R.
        fx::AddRow(scene, "R01", fx::Line({-30, 20, 40}, {30, 20, 40}, 6), 0);
        // R01 and R02 both lose their number and become "R", so the second caption has to take the
        // key "R1".
        fx::AddRow(scene, "R02", fx::Line({-30, -20, 40}, {30, -20, 40}, 3), 0);
        fx::AddRow(scene, "S01", fx::Line({-30, 0, 40}, {30, 0, 40}, 3), 0);
        // A name with "_" is looked up as it is.
        fx::AddRow(scene, "Side_Way01", fx::Line({-30, -35, 40}, {30, -35, 40}, 3), 0);
        // The database has no entry for this name, so the row must be logged and left out.
        fx::AddRow(scene, "Unknown01", fx::Line({0, 0, 0}, {10, 0, 0}, 2), 0);
        // Both points on one spot.
        fx::AddRow(scene, "Flat01", {{1, 1, 40}, {1, 1, 40}}, 0);
        // The scene is turned into bytes here, so a row added later would not reach the file.
        WriteResource("routes.SSS", scene_fixtures::Bytes(scene));
        MountResources();
        ASSERT_TRUE(m_Font.LoadFromResource("Text3D.fnt", "Text3DOutline.tga"));
        // The size of the whole group, used by captions that have no usable size of their own.
        m_Tuning.SetParameter("Routes.Size", 0.1f);
    }

    void TearDown() override {
        // The captions go first because their destruction takes their pick objects out of the
        // picker, which must still exist then.
        m_Captions.reset();
        m_Picker.reset();
        // Make() creates the database with a bare new and nothing else owns it. Deleting a null
        // pointer does nothing, so a test without a database would pass through here too.
        delete CObjectsDB::getSingletonPtr();
        RenderTest::TearDown();
    }

    CPathCaptions& Make(const std::string& language = "en", const std::string& name = "G", bool helpers = true) {
        // An existing database is kept together with its language, so a second call with another
        // language has no effect on it unless the test deletes the database first.
        if (!CObjectsDB::getSingletonPtr()) new CObjectsDB("objects.db", language);
        // The assignment destroys an earlier group only after the new one is built. References
        // obtained from the earlier group end there.
        m_Captions = std::make_unique<CPathCaptions>("Routes", name, "routes.SSS", &m_Tuning, &m_Font, helpers);
        return *m_Captions;
    }

    // The default of -100 lies far from the values the tests expect, so a key that was never
    // published fails the comparison.
    float Value(const std::string& name) { return m_Tuning.GetParameter(name, -100.0f).m_Value; }

    // The tuning values, the font and the picker are declared ahead of the captions that use them,
    // so they are destroyed later.
    TuningControl m_Tuning;
    TextureFont m_Font;
    std::unique_ptr<CObjectPicker> m_Picker;
    std::unique_ptr<CPathCaptions> m_Captions;
};

TEST_F(PathCaptionsTest, RowsBecomeCaptionsNamedByTheirGroup) {
    // Drops messages from the set-up, so that the two warnings checked below come from building
    // the captions.
    Log().Clear();
    CPathCaptions& captions = Make();

    std::vector<std::string> keys;
    for (const auto& [key, caption] : captions.GetCaptions()) keys.push_back(key);
    // Six rows give four captions: the unknown name and the curve without length are missing.
    EXPECT_EQ(keys, (std::vector<std::string>{"R", "R1", "S", "Side_Way"}));

    // A plain base name is looked up with the group's name in front, so R01 and R02 both become
    // "G_R" and share object 11. "Side_Way" already contains "_" and gets no prefix.
    const struct {
        const char* key;
        const char* name;
        int objectId;
        int customProperty;
        const wchar_t* label;
    } cases[] = {
        {"R", "G_R", 11, 0, L"HALO"},
        {"R1", "G_R", 11, 0, L"HALO"},
        {"S", "G_S", 12, 3, L"BALL"},
        {"Side_Way", "Side_Way", 13, 0, L"HOLA"},
    };
    for (const auto& c : cases) {
        const CPathCaptions::PathCaption& caption = captions.GetCaptions().at(c.key);
        EXPECT_EQ(caption.name, c.name) << c.key;
        EXPECT_EQ(caption.objectId, c.objectId) << c.key;
        EXPECT_EQ(caption.customProperty, c.customProperty) << c.key;
        EXPECT_EQ(caption.text->FindEntry(caption.handle).text, c.label) << c.key;
        EXPECT_EQ(caption.length, static_cast<int>(std::wcslen(c.label))) << c.key;
    }
    // Six points between two control points.
    EXPECT_EQ(captions.GetCaptions().at("R").path.GetPoints().size(), 8u);
    EXPECT_TRUE(Log().Contains("G_Unknown not found."));
    EXPECT_TRUE(Log().Contains("G_Flat has no length."));
    // The path points are input only, and no node of theirs may be left in the scene.
    EXPECT_FALSE(SceneManager()->hasSceneNode("Dummy_R01_0"));
    // Object 11 has a caption on each of the two R curves, hence two positions. An id without
    // captions gives an empty list.
    EXPECT_EQ(captions.GetCaptionPositions(11).size(), 2u);
    EXPECT_TRUE(captions.GetCaptionPositions(1).empty());
}

TEST_F(PathCaptionsTest, CaptionsOfObjectsWithACustomPropertyFadeOnlyWhileShown) {
    CPathCaptions& captions = Make();
    // Fully faded in: the camera scale at the end of the range.
    m_Tuning.SetParameter("Routes.ScaleLimitMin", -1.0f);
    // With limits of -1 and 0, a camera scale of 0 gives full opacity and one of -1 gives none.
    m_Tuning.SetParameter("Routes.ScaleLimitMax", 0.0f);
    captions.cameraScale = 0.0f;
    // Reads the flag at the caption's index within its batch. A caption that has no batch counts
    // as hidden.
    const auto shown = [&](const char* key) {
        const CPathCaptions::PathCaption& caption = captions.GetCaptions().at(key);
        const CStaticText3D::TextBatch* batch = caption.text->FindBatch(caption.handle);
        return batch && batch->visibleFlags[caption.handle.index];
    };
    for (const bool custom : {false, true}) {
        captions.showCustomCaptions = custom;
        // The scale and the switch are plain values, and this call applies them to the texts.
        captions.UpdateFading();
        EXPECT_TRUE(shown("R")) << custom;
        // "S" belongs to an object of custom property 3.
        EXPECT_EQ(shown("S"), custom);
    }
    // Faded out by the camera scale, neither shows.
    captions.cameraScale = -1.0f;
    // The switch is still true from the last round of the loop, so "S" can be hidden only by the
    // scale.
    captions.UpdateFading();
    EXPECT_FALSE(shown("R"));
    EXPECT_FALSE(shown("S"));
}

// The end follows from start + ((letters - 1) * spacing + width * size) / curve length. The width
// is measured for unscaled letters, which is why it is multiplied by the size.
TEST_F(PathCaptionsTest, TheLettersEndWhereTheirWidthAndSpacingReachAndEnglishPublishesIt) {
    m_Tuning.SetParameter("Routes.Captions.S.en.Start", 0.1f);
    CPathCaptions& captions = Make();
    const CPathCaptions::PathCaption& s = captions.GetCaptions().at("S");
    // Held by reference, so the checks after a key change see the new values without another
    // lookup.
    const CStaticText3D::TextEntry& entry = s.text->FindEntry(s.handle);
    const float length = s.path.GetLength();
    EXPECT_FLOAT_EQ(s.width, s.text->MeasureText(L"BALL", true));
    EXPECT_FLOAT_EQ(entry.start, 0.1f);
    EXPECT_FLOAT_EQ(entry.letterSize, 0.1f) << "the group's size";
    EXPECT_NEAR(entry.end - entry.start, s.width * 0.1f / length, 1e-5f);
    EXPECT_NEAR(Value("Routes.Captions.S.en.End"), entry.end, 1e-5f);

    // Spacing adds three gaps to the four letters and moves the published end.
    m_Tuning.SetParameter("Routes.Captions.S.en.LetterSpacing", 2.0f);
    // Four letters have three gaps, so a spacing of 2 adds 6 units, divided by the curve length
    // because start and end are fractions of it.
    EXPECT_NEAR(entry.end - entry.start, (3 * 2.0f + s.width * 0.1f) / length, 1e-5f);
    EXPECT_NEAR(Value("Routes.Captions.S.en.End"), entry.end, 1e-5f);
    // A size of nothing is taken as unset.
    m_Tuning.SetParameter("Routes.Captions.R.en.Size", 0.0f);
    delete CObjectsDB::getSingletonPtr();
    // This replaces the group that s and entry refer to, so neither may be used from here on.
    CPathCaptions& again = Make();
    const CPathCaptions::PathCaption& r = again.GetCaptions().at("R");
    EXPECT_FLOAT_EQ(r.text->FindEntry(r.handle).letterSize, 0.1f);
}

// The German caption starts from the English start and size, here 0.2 and 0.05, ahead of the
// group's 0.1. No end is published, neither under its own language nor under English.
TEST_F(PathCaptionsTest, ALanguageWithoutValuesTakesTheEnglishOnesAndPublishesNothing) {
    m_Tuning.SetParameter("Routes.Captions.R.en.Start", 0.2f);
    m_Tuning.SetParameter("Routes.Captions.R.en.Size", 0.05f);
    CPathCaptions& captions = Make("de");
    const CPathCaptions::PathCaption& r = captions.GetCaptions().at("R");
    const CStaticText3D::TextEntry& entry = r.text->FindEntry(r.handle);
    EXPECT_EQ(entry.text, L"HALLO");
    EXPECT_FLOAT_EQ(entry.start, 0.2f);
    EXPECT_FLOAT_EQ(entry.letterSize, 0.05f);
    // Value() would give -100 if the German key had not been created.
    EXPECT_FLOAT_EQ(Value("Routes.Captions.R.de.Start"), 0.2f) << "created from the English value";
    EXPECT_FALSE(m_Tuning.HasParameter("Routes.Captions.R.en.End"));
    EXPECT_FALSE(m_Tuning.HasParameter("Routes.Captions.R.de.End"));

    // The German keys move the German caption.
    m_Tuning.SetParameter("Routes.Captions.R.de.Start", 0.4f);
    EXPECT_FLOAT_EQ(entry.start, 0.4f);
    EXPECT_FALSE(m_Tuning.HasParameter("Routes.Captions.R.en.End"));
}

TEST_F(PathCaptionsTest, NoShadowRemovesTheOutlinePassOfBothTexts) {
    // Moves "S" into the second text, which otherwise does not exist, so that both texts can be
    // checked.
    m_Tuning.SetParameter("Routes.Captions.S.UseAlternativeShade", 1.0f);
    m_Tuning.SetParameter("Routes.HasShadow", 0.0f);
    CPathCaptions& captions = Make();
    ASSERT_NE(captions.GetAlternativeText(), nullptr);
    EXPECT_EQ(captions.GetCaptions().at("S").text, captions.GetAlternativeText());
    for (CStaticText3D* text : {captions.GetMainText(), captions.GetAlternativeText()}) {
        EXPECT_EQ(text->GetRenderQueueGroup(), 52);
        // Without batches the loop below would check nothing and still pass.
        ASSERT_FALSE(text->m_BatchEntities.empty());
        for (Ogre::Entity* entity : text->m_BatchEntities)
            for (Ogre::Pass* pass : entity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPasses())
                EXPECT_NE(pass->getName(), "Shadow");
    }
    // The outline colour keys cannot bring it back.
    m_Tuning.SetParameter("Routes.ShadowColor.r", 1.0f);
    for (Ogre::Entity* entity : captions.GetMainText()->m_BatchEntities)
        for (Ogre::Pass* pass : entity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPasses())
            EXPECT_NE(pass->getName(), "Shadow");
}

TEST_F(PathCaptionsTest, WithShadowsTheMainTextKeepsItsOutline) {
    CPathCaptions& captions = Make();
    EXPECT_EQ(captions.GetAlternativeText(), nullptr);
    // One outline pass in any of the batches is enough, and no shadow key is set, so this is the
    // default.
    bool outline = false;
    for (Ogre::Entity* entity : captions.GetMainText()->m_BatchEntities)
        for (Ogre::Pass* pass : entity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPasses())
            outline = outline || pass->getName() == "Shadow";
    EXPECT_TRUE(outline);
}

TEST_F(PathCaptionsTest, DestructionTakesTheGroupsNodesResourcesAndPickObjects) {
    // The group's name is a pattern's text, not a pattern.
    SceneManager()->getRootSceneNode()->createChildSceneNode("G.Route_gone");
    // Read as a regular expression, the dot in "G.Route" would match the "x" as well and this node
    // would be removed by mistake.
    SceneManager()->getRootSceneNode()->createChildSceneNode("GxRoute_kept");
    m_Picker = std::make_unique<CObjectPicker>(Camera(), &m_Tuning);
    // The picker may hold objects of its own, so the counts are compared with this one and not
    // with zero.
    const size_t before = m_Picker->GetObjects().size();
    CPathCaptions& captions = Make("en", "G.Route");
    captions.RegisterPickObjects(m_Picker.get());
    EXPECT_EQ(m_Picker->GetObjects().size(), before + captions.GetPickObjects().size());
    ASSERT_FALSE(captions.GetPickObjects().empty());

    // Everything checked below has to be done by the destructor alone.
    m_Captions.reset();
    EXPECT_EQ(m_Picker->GetObjects().size(), before);
    EXPECT_FALSE(SceneManager()->hasSceneNode("G.Route_gone"));
    EXPECT_TRUE(SceneManager()->hasSceneNode("GxRoute_kept"));
    EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Routes"));
    EXPECT_TRUE(SceneManager()->getMovableObjects("Entity").empty());
}

TEST_F(PathCaptionsTest, WithoutHelpersThereAreNoPickObjectsOrNames) {
    CPathCaptions& captions = Make("en", "G", false);
    EXPECT_TRUE(captions.GetPickObjects().empty());
    // The caption itself still exists, as at() would throw otherwise. Only its name is left empty.
    EXPECT_TRUE(captions.GetCaptions().at("R").name.empty());
    // Hiding reaches every batch of the text.
    captions.SetVisible(false);
    for (Ogre::Entity* entity : captions.GetMainText()->m_BatchEntities) EXPECT_FALSE(entity->getVisible());
}

}  // namespace
