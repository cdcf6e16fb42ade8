// The ocean currents on fixture scenes with the content's materials: ribbons
// on their cloned materials, captions from rows of path points, their
// positions, pick objects and destruction, and frames in which the ribbons
// flow and the captions fade with the zoom.
#include "Project/atmosphere/Currents.h"

#include "Engine/FrameClock.h"
#include "Engine/TextureFont.h"
#include "Engine/TuningControl.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/ui/ObjectPicker.h"
#include "Project/ui/StaticText3DPickerObject.h"
#include "tests/Project/atmosphere/CaptionPathFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fx = caption_path_fixtures;

// Captions lie in the plane z = 40, seen from the camera at z = 100.
constexpr float kCaptionDepth = 40.0f;

// Fixture in which a test prepares its world in a fixed order. SetUp writes the materials, font,
// textures and database file. Start adds the scene file, mounts the folder and opens database and
// font. Make then builds the currents from all of it. Tuning values set before Make are there for
// the constructor, and later ones test how a living object follows its keys.
class CurrentsTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // A clock may be left from elsewhere, so it is dropped before a new one is created. The
        // time source stays at 0, and the tests that need a time step set it with SetFrameDelta.
        DestroyFrameClock();
        CreateFrameClock([] { return 0u; });
        for (const std::string& name : fx::ContentMaterialFiles()) WriteResource(name, fx::ReadContentFile(name));
        for (const char* name : {"Scene.material", "Scene.vert", "Scene.frag"})
            WriteResource(name, fx::ReadContentFile(name));
        WriteResource("Text3D.fnt", text3d_fixtures::FontBytes());
        WriteResource("Text3DOutline.tga", text3d_fixtures::OutlineBytes());
        WriteResource("RibbonWhite.tga", fx::WhiteTga());
        WriteResource("RibbonStripes.tga", fx::HalfStripeTga());
        // Start opens this database by its bare name, so it has to lie in the resource folder
        // before then.
        fx::WriteDatabase(ResourceDir() / "objects.db");
        // Letters of one twelfth of a text unit: lines of about ten units.
        for (const char* key : {"Alpha", "Alpha1", "North_Alpha", "Bet", "Gamma"})
            m_Tuning.SetParameter(std::string("Currents.Captions.") + key + ".Size", 0.08f);

        // With the camera at z = 100 the captions at z = 40 are 60 units away, well between the
        // clip planes at 1 and 1000.
        Camera()->setNearClipDistance(1.0f);
        Camera()->setFarClipDistance(1000.0f);
        Camera()->getParentSceneNode()->setPosition(0, 0, 100);
    }

    void TearDown() override {
        // The currents go first, because their destruction takes their pick objects out of the
        // picker and their nodes out of the scene. Picker, database and clock follow, and the base
        // class ends last.
        m_Currents.reset();
        m_Picker.reset();
        delete CObjectsDB::getSingletonPtr();
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    // The default scene: two ribbons, a pick band and rows of path points.
    static ScenePack::Scene DefaultScene() {
        ScenePack::Scene scene;
        fx::AddRibbonMaterials(scene);
        fx::AddRibbon(scene, "Current_One", "Ribbon", 30.0f, 0.0f);
        fx::AddRibbon(scene, "Current_Two", "Ribbon", 5.0f, -5.0f);
        // The other material, "Band", keeps this entity out of the ribbons, while its name links
        // it to the Alpha captions.
        fx::AddRibbon(scene, "HCUR_Alpha", "Band", 2.0f, -10.0f);
        // Points 1, 2 and 10 of one row: byte order makes 10 the second.
        fx::AddPoint(scene, "Dummy_Alpha01_1", {-30, 20, kCaptionDepth});
        fx::AddPoint(scene, "Dummy_Alpha01_2", {30, 20, kCaptionDepth});
        // The raised y of 25 marks this point, so that a test can recognise it in the middle of
        // the finished path.
        fx::AddPoint(scene, "Dummy_Alpha01_10", {0, 25, kCaptionDepth});
        // A second row for the name Alpha. As that key is already taken by Alpha01, its caption
        // gets the key Alpha1.
        fx::AddRow(scene, "Alpha02", fx::Line({-30, -20, kCaptionDepth}, {30, -20, kCaptionDepth}, 5));
        // The space in the name becomes an underscore in the caption's key, North_Alpha, but stays
        // in the pick name.
        fx::AddRow(scene, "North Alpha03", fx::Line({-30, 0, kCaptionDepth}, {30, 0, kCaptionDepth}, 5));
        // The last two characters of a row's name are cut whether or not both are digits, so Beta1
        // gives Bet, just as Alpha01 gives Alpha.
        fx::AddRow(scene, "Beta1", fx::Line({-30, -35, kCaptionDepth}, {30, -35, kCaptionDepth}, 3));
        // No object of that name: no caption.
        fx::AddRow(scene, "Nobody01", fx::Line({0, 0, 0}, {1, 0, 0}, 2));
        // A node without an attached object is no ribbon.
        fx::AddPoint(scene, "Lonely", {0, 0, 0});
        return scene;
    }

    // Has to run before Make, which loads currents.SSS and takes the font. A failed ASSERT_TRUE in
    // here leaves this function but not the calling test, which goes on to its next line.
    void Start(const ScenePack::Scene& scene = DefaultScene()) {
        WriteResource("currents.SSS", scene_fixtures::Bytes(scene));
        MountResources();
        // The pointer is not kept: the object is reached through its singleton, and TearDown
        // deletes it that way.
        new CObjectsDB("objects.db", "en");
        ASSERT_TRUE(m_Font.LoadFromResource("Text3D.fnt", "Text3DOutline.tga"));
    }

    // The returned reference is good until m_Currents is reset or replaced. make_unique builds the
    // new object before the assignment destroys the old one, so a test that wants a second set
    // resets the first beforehand; otherwise both would exist at once with the same names.
    CCurrents& Make() {
        m_Currents = std::make_unique<CCurrents>("currents.SSS", &m_Tuning, &m_Font, nullptr);
        return *m_Currents;
    }

    // A threshold instead of an exact white, since filtering and blending shift the drawn values.
    // All three channels must pass: (0.6, 0.6, 0.4) does not count.
    static bool Greyish(const Ogre::ColourValue& c) { return c.r > 0.5f && c.g > 0.5f && c.b > 0.5f; }

    // Members are destroyed in reverse order of declaration. The currents hold pointers to the
    // tuning and the font, so they are declared after both, and after the picker they may be
    // registered with.
    TuningControl m_Tuning;
    TextureFont m_Font;
    std::unique_ptr<CObjectPicker> m_Picker;
    std::unique_ptr<CCurrents> m_Currents;
};

TEST_F(CurrentsTest, RibbonsGetDepthlessClonesOfTheBaseMaterialWithTheSecondTextureSet) {
    Start();
    CCurrents& currents = Make();

    ASSERT_EQ(currents.GetCurrentEntities().size(), 2u) << "the pick band has another material";
    ASSERT_EQ(currents.GetCurrentMaterials().size(), 2u);
    const char* const names[] = {"Current_One", "Current_Two"};
    for (size_t i = 0; i < 2; ++i) {
        Ogre::Entity* entity = currents.GetCurrentEntities()[i];
        EXPECT_EQ(entity->getName(), names[i]);
        // The clone is named after its entity. With a material of its own, a ribbon can scroll at
        // its own speed without moving the others.
        const Ogre::MaterialPtr& material = currents.GetCurrentMaterials()[i].material;
        ASSERT_TRUE(material);
        EXPECT_EQ(material->getName(), std::string(names[i]) + "_material");
        EXPECT_EQ(material->getGroup(), "Currents");
        EXPECT_EQ(entity->getSubEntity(0)->getMaterial(), material);
        Ogre::Technique* technique = material->getTechnique(0);
        EXPECT_EQ(technique->getName(), "Currents");
        Ogre::Pass* pass = technique->getPass(0);
        EXPECT_FALSE(pass->getDepthCheckEnabled());
        EXPECT_FALSE(pass->getDepthWriteEnabled());
        ASSERT_TRUE(pass->hasVertexProgram());
        const Ogre::GpuProgramParametersSharedPtr parameters = pass->getVertexProgramParameters();
        // The program's constant is looked up by name, and its physicalIndex then gives the place
        // of the value in the float buffer. The null check must come before that index is used.
        const Ogre::GpuConstantDefinition* tcSet = parameters->_findNamedConstantDefinition("tcSet");
        ASSERT_NE(tcSet, nullptr);
        EXPECT_EQ(*parameters->getFloatPointer(tcSet->physicalIndex), 1.0f);
        // Each current gets a speed of its own in the drawn range.
        const float speed = currents.GetCurrentMaterials()[i].speed;
        EXPECT_GE(speed, 0.2f);
        EXPECT_LE(speed, 0.8f);
        // The fallback of -1 lies outside the range checked above, so a missing key cannot pass:
        // the constructor must have stored the drawn speed in the tuning.
        EXPECT_EQ(m_Tuning.GetParameter(std::string("Currents.Speed.") + names[i], -1.0f).m_Value, speed);
    }
    // The tuning sets a current's speed.
    m_Tuning.SetParameter("Currents.Speed.Current_Two", 0.5f);
    // No Update runs in between, so the new value has to reach the material's record straight from
    // the tuning change.
    EXPECT_EQ(currents.GetCurrentMaterials()[1].speed, 0.5f);
}

TEST_F(CurrentsTest, RowsOfPathPointsBecomeCaptionsNamedWithoutTheirNumbers) {
    Start();
    CCurrents& currents = Make();

    std::vector<std::string> keys;
    for (const auto& [key, caption] : currents.GetCaptions()) keys.push_back(key);
    // The captions iterate in sorted key order, which is why Alpha1 comes before Bet although its
    // row and Beta1's are unrelated.
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "Alpha1", "Bet", "North_Alpha"}))
        << "Nobody01 has no object in the database";

    const CCurrents::CurrentCaption& alpha = currents.GetCaptions().at("Alpha");
    EXPECT_EQ(alpha.pickName, "HCUR_Alpha");
    EXPECT_EQ(alpha.objectId, 1);
    // Points _1, _10, _2 in that order, or from the far end where the name
    // reads that way.
    const auto& points = alpha.path.GetPoints();
    // Indices 0 and 4 are the added control points, so the scene's own points sit at 1, 2 and 3.
    ASSERT_EQ(points.size(), 5u) << "three points between two control points";
    const Ogre::Vector3 first(-30, 20, kCaptionDepth), last(30, 20, kCaptionDepth);
    // The middle point stays at index 2 when the path is reversed, so it can be checked without
    // knowing the direction.
    EXPECT_EQ(points[2].position, Ogre::Vector3(0, 25, kCaptionDepth));
    EXPECT_TRUE((points[1].position == first && points[3].position == last) ||
                (points[1].position == last && points[3].position == first));

    // The number that makes the key unique does not enter the pick name or the object id: both
    // Alpha rows lead to the same band and to object 1.
    EXPECT_EQ(currents.GetCaptions().at("Alpha1").pickName, "HCUR_Alpha");
    EXPECT_EQ(currents.GetCaptions().at("Alpha1").objectId, 1);
    EXPECT_EQ(currents.GetCaptions().at("North_Alpha").pickName, "HCUR_North Alpha");
    EXPECT_EQ(currents.GetCaptions().at("Bet").pickName, "HCUR_Bet");

    // The cold current's caption is in the cold batcher, the others warm.
    EXPECT_EQ(currents.GetCaptions().at("North_Alpha").text, currents.GetColdText());
    EXPECT_EQ(currents.GetCaptions().at("Alpha").text, currents.GetWarmText());
    // A handle is valid for the batcher that its caption names in text. The drawn string belongs
    // to the object and differs from the scene's name.
    EXPECT_EQ(currents.GetColdText()->FindEntry(currents.GetCaptions().at("North_Alpha").handle).text, L"ABBA");

    // The path points are gone; the ribbons and pick bands stay.
    EXPECT_FALSE(SceneManager()->hasSceneNode("Dummy_Alpha01_1"));
    // The points of a row that got no caption are removed as well.
    EXPECT_FALSE(SceneManager()->hasSceneNode("Dummy_Nobody01_1"));
    EXPECT_TRUE(SceneManager()->hasSceneNode("HCUR_Alpha"));
}

TEST_F(CurrentsTest, CaptionPositionsComeInKeyOrderFromTheLastBuild) {
    Start();
    CCurrents& currents = Make();

    const std::vector<Ogre::Vector3> alpha = currents.GetCaptionPositions(1);
    // Alpha and Alpha1 share object id 1, so one id yields two positions, in the order of their
    // keys.
    ASSERT_EQ(alpha.size(), 2u);
    const CStaticText3D::TextBatch* first = currents.GetWarmText()->FindBatch(currents.GetCaptions().at("Alpha").handle);
    ASSERT_NE(first, nullptr);
    // The handle's index selects the caption's centre within the batch that FindBatch returns for
    // it.
    EXPECT_EQ(alpha[0], first->centres[currents.GetCaptions().at("Alpha").handle.index]);
    EXPECT_GT(alpha[0].y, 15.0f) << "the upper row";
    EXPECT_LT(alpha[1].y, -15.0f) << "the lower row";
    EXPECT_TRUE(currents.GetCaptionPositions(99).empty());

    // A later change moves the letters but not the built centres.
    m_Tuning.SetParameter("Currents.Captions.Alpha.Displacement.y", 50.0f);
    EXPECT_EQ(currents.GetWarmText()->FindEntry(currents.GetCaptions().at("Alpha").handle).offset.y, 50.0f);
    // Without an Update the batch is not built again, so the positions still equal those read
    // before the offset changed.
    EXPECT_EQ(currents.GetCaptionPositions(1), alpha);
}

TEST_F(CurrentsTest, ColourAndSizeKeysActOnTheirCaptionsAfterConstruction) {
    // Set before construction, so the constructor has to read the value itself instead of waiting
    // for a change.
    m_Tuning.SetParameter("Currents.Colors.Cold.b", 0.5f);
    Start();
    CCurrents& currents = Make();
    const auto& north = currents.GetCaptions().at("North_Alpha");
    const auto& alpha = currents.GetCaptions().at("Alpha");
    // Just blue was set; the other channels keep their default of 1.
    EXPECT_EQ(north.text->FindEntry(north.handle).colour, Ogre::ColourValue(1, 1, 0.5f, 1));
    EXPECT_EQ(alpha.text->FindEntry(alpha.handle).colour, Ogre::ColourValue::White);
    EXPECT_FLOAT_EQ(alpha.text->FindEntry(alpha.handle).letterSize, 0.08f);

    m_Tuning.SetParameter("Currents.Captions.Alpha.Size", 0.05f);
    // The key ends in the language with which Start opened the database.
    m_Tuning.SetParameter("Currents.Captions.Alpha.Start.en", 0.25f);
    const CStaticText3D::TextEntry& entry = alpha.text->FindEntry(alpha.handle);
    EXPECT_FLOAT_EQ(entry.letterSize, 0.05f);
    // The name at its own width, centred in the range from the start to the
    // end (1): its letters are not spread over the whole range.
    const float share = alpha.text->MeasureText(entry.text, true) * 0.05f / entry.path.GetLength();
    // The share is the text width at size 0.05 divided by the path length. If it were 0.1, the
    // range from 0.25 to 1 would leave 0.65 over, 0.325 on either side, and the name would run
    // from 0.575 to 0.675.
    EXPECT_NEAR(entry.end - entry.start, share, 1e-5f);
    EXPECT_NEAR(entry.start - 0.25f, 1.0f - entry.end, 1e-5f);
    EXPECT_GT(entry.start, 0.25f);
    m_Tuning.SetParameter("Currents.Colors.Warm.r", 0.0f);
    EXPECT_EQ(alpha.text->FindEntry(alpha.handle).colour, Ogre::ColourValue(0, 1, 1, 1));
}

TEST_F(CurrentsTest, BatchesDrawWithoutTheirOutlinePassInTheCaptionQueue) {
    Start();
    CCurrents& currents = Make();
    for (CStaticText3D* text : {currents.GetColdText(), currents.GetWarmText()}) {
        EXPECT_EQ(text->GetRenderQueueGroup(), 52);
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(text->m_BatchEntities.empty());
        for (Ogre::Entity* entity : text->m_BatchEntities) {
            ASSERT_NE(entity, nullptr);
            Ogre::Technique* technique = entity->getSubEntity(0)->getMaterial()->getTechnique(0);
            for (Ogre::Pass* pass : technique->getPasses()) EXPECT_NE(pass->getName(), "Shadow");
        }
    }
}

TEST_F(CurrentsTest, AScrollStepMovesTheSecondUnitAndTheProgramsOffset) {
    Start();
    CCurrents& currents = Make();
    // The speed is drawn at construction, so the test fixes it to get a step it can calculate.
    m_Tuning.SetParameter("Currents.Speed.Current_One", 0.5f);
    m_Tuning.SetParameter("Currents.SpeedFactor", 2.0f);
    GetFrameClock()->SetFrameDelta(0.25f);

    currents.Update(1.5f);  // 1.5 x 0.5 x 2 x 0.25
    const Ogre::MaterialPtr& material = currents.GetCurrentMaterials()[0].material;
    // Unit 1 is the second texture unit, the one that scrolls. The pointer is used again after the
    // next Update, as scrolling changes the unit in place.
    const Ogre::TextureUnitState* unit = material->getTechnique(0)->getPass(0)->getTextureUnitState(1);
    EXPECT_FLOAT_EQ(unit->getTextureVScroll(), 0.375f);
    const Ogre::GpuProgramParametersSharedPtr parameters =
        material->getTechnique(0)->getPass(0)->getVertexProgramParameters();
    const Ogre::GpuConstantDefinition* scroll = parameters->_findNamedConstantDefinition("texture_scroll_v");
    ASSERT_NE(scroll, nullptr);
    // The step must arrive in both places, the texture unit and the vertex program, with the same
    // value.
    EXPECT_FLOAT_EQ(*parameters->getFloatPointer(scroll->physicalIndex), 0.375f);

    // Hidden ribbons stand still.
    currents.SetVisible(false, true);
    // A visible ribbon would move on by 1 x 0.5 x 2 x 0.25 = 0.25, to 0.625.
    currents.Update(1.0f);
    EXPECT_FLOAT_EQ(unit->getTextureVScroll(), 0.375f);
    EXPECT_FALSE(currents.GetCurrentEntities()[0]->getVisible());
}

TEST_F(CurrentsTest, VisibilityReachesRibbonsAndEveryCaptionBatch) {
    Start();
    CCurrents& currents = Make();
    EXPECT_TRUE(currents.IsVisible());
    // The first argument is for the ribbons, the second for the captions. IsVisible reports the
    // ribbons alone.
    currents.SetVisible(true, false);
    EXPECT_TRUE(currents.IsVisible());
    EXPECT_FALSE(currents.AreCaptionsVisible());
    for (CStaticText3D* text : {currents.GetColdText(), currents.GetWarmText()}) {
        EXPECT_FALSE(text->visible);
        for (Ogre::Entity* entity : text->m_BatchEntities) EXPECT_FALSE(entity->getVisible());
    }
    for (Ogre::Entity* entity : currents.GetCurrentEntities()) EXPECT_TRUE(entity->getVisible());
    currents.SetVisible(false, true);
    EXPECT_FALSE(currents.IsVisible());
    // Captions are shown even while the ribbons are hidden, so neither switch overrides the other.
    for (Ogre::Entity* entity : currents.GetWarmText()->m_BatchEntities) EXPECT_TRUE(entity->getVisible());
}

TEST_F(CurrentsTest, ASceneWithoutMaterialsStillGetsItsCaptionsAndAFlatRowIsSkipped) {
    // AddRibbonMaterials is not called here, so the scene has no base material to clone.
    ScenePack::Scene scene;
    fx::AddRow(scene, "Gamma01", fx::Line({-30, 0, kCaptionDepth}, {30, 0, kCaptionDepth}, 4));
    // Every point of this row lies on one spot: the curve has no length.
    fx::AddRow(scene, "Alpha01", {{5, 5, kCaptionDepth}, {5, 5, kCaptionDepth}});
    Start(scene);
    // Cleared after Start, so the messages found below come from the construction of the currents.
    Log().Clear();
    CCurrents& currents = Make();

    EXPECT_TRUE(currents.GetCurrentEntities().empty());
    EXPECT_TRUE(Log().Contains("currents.SSS has no base material."));
    EXPECT_TRUE(Log().Contains("Alpha01 has no length."));
    ASSERT_EQ(currents.GetCaptions().size(), 1u);
    EXPECT_EQ(currents.GetCaptions().begin()->first, "Gamma");
}

TEST_F(CurrentsTest, DestructionTakesTheSceneContentGroupAndPickObjectsAway) {
    Start();
    m_Picker = std::make_unique<CObjectPicker>(Camera(), &m_Tuning);
    // The count is taken first because the test does not rely on a new picker being empty.
    const size_t before = m_Picker->GetObjects().size();
    CCurrents& currents = Make();
    currents.RegisterPickObjects(m_Picker.get());
    // One pick object for each of the four captions, even though Alpha and Alpha1 share a pick
    // name.
    ASSERT_EQ(currents.GetPickObjects().size(), 4u);
    EXPECT_EQ(m_Picker->GetObjects().size(), before + 4);
    EXPECT_EQ(currents.GetPickObjects().front()->GetName(), "HCUR_Alpha");

    // The picker is still alive here, so the destructor can take the four objects out of it.
    m_Currents.reset();
    EXPECT_EQ(m_Picker->GetObjects().size(), before);
    EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Currents"));
    for (const char* node : {"Current_One", "Current_Two", "HCUR_Alpha"})
        EXPECT_FALSE(SceneManager()->hasSceneNode(node)) << node;
    EXPECT_TRUE(SceneManager()->getMovableObjects("Entity").empty()) << "no ribbon and no caption batch is left";

    // A second set builds again from a clean slate, once the node that is
    // none of the currents' is gone.
    SceneManager()->destroySceneNode("Lonely");
    // Ogre refuses a second scene node of the same name, so this load works once the first set's
    // nodes and the leftover one are gone.
    CCurrents& again = Make();
    EXPECT_EQ(again.GetCurrentEntities().size(), 2u);
    EXPECT_EQ(again.GetCaptions().size(), 4u);
}

// ---- Frames ----

TEST_F(CurrentsTest, TheRibbonsStripesFlowBetweenFrames) {
    ScenePack::Scene scene;
    fx::AddRibbonMaterials(scene);
    fx::AddRibbon(scene, "Current_One", "Ribbon", 60.0f, 0.0f);
    Start(scene);
    CCurrents& currents = Make();
    m_Tuning.SetParameter("Currents.Speed.Current_One", 0.5f);
    // With a frame delta of 0 the step is 0 whatever the speed, so the first frame shows the
    // texture unscrolled.
    GetFrameClock()->SetFrameDelta(0.0f);
    currents.Update(1.0f);

    // The top half of the texture is opaque white, the bottom half clear.
    Ogre::Image frame = RenderFrame();
    const size_t middle = frame.getWidth() / 2;
    // One sample in the middle of each half, far from the edge where the stripes meet and
    // filtering mixes them.
    const size_t upper = frame.getHeight() / 4, lower = 3 * frame.getHeight() / 4;
    EXPECT_TRUE(Greyish(PixelAt(frame, middle, upper)));
    EXPECT_FALSE(Greyish(PixelAt(frame, middle, lower)));

    // Half a stripe period later the halves have changed places.
    GetFrameClock()->SetFrameDelta(1.0f);
    // The texture repeats, so after half its height the clear part stands where the white part
    // was.
    currents.Update(1.0f);
    frame = RenderFrame();
    EXPECT_FALSE(Greyish(PixelAt(frame, middle, upper)));
    EXPECT_TRUE(Greyish(PixelAt(frame, middle, lower)));

    // The alpha key fades the whole ribbon.
    m_Tuning.SetParameter("Currents.alpha", 0.0f);
    frame = RenderFrame();
    // The lower sample was lit in the frame before, so its darkness now shows the fade. The upper
    // one was dark already and would prove nothing.
    EXPECT_FALSE(Greyish(PixelAt(frame, middle, lower)));
}

TEST_F(CurrentsTest, CaptionsShowAtScaleZeroAndAreGoneFullyZoomedOut) {
    ScenePack::Scene scene;
    fx::AddRow(scene, "Gamma01", fx::Line({-40, 0, kCaptionDepth}, {40, 0, kCaptionDepth}, 9));
    // Nearly twice the 0.08 used elsewhere, so that the letters cover enough pixels to be counted.
    m_Tuning.SetParameter("Currents.Captions.Gamma.Size", 0.15f);
    Start(scene);
    CCurrents& currents = Make();
    // Renders a new frame on each call and counts its bright pixels; a true result adds 1. The
    // scene holds no ribbon, so the light comes from the caption.
    const auto count = [this] {
        const Ogre::Image frame = RenderFrame();
        int lit = 0;
        for (size_t y = 0; y < frame.getHeight(); ++y)
            for (size_t x = 0; x < frame.getWidth(); ++x) lit += Greyish(PixelAt(frame, x, y));
        return lit;
    };

    // The new scale is followed by an Update before the frame is counted, so that the captions'
    // fade can take it up.
    currents.scale = 0.0f;
    currents.Update(1.0f);
    EXPECT_GT(count(), 20) << "the caption's letters";
    currents.scale = -1.0f;
    currents.Update(1.0f);
    EXPECT_EQ(count(), 0);
}

}  // namespace
