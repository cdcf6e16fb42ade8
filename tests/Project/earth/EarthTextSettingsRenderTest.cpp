// Mipmap bias on the GL render system, where materials have real texture
// units and GLSL programs: the defaults, the text biases that follow the
// camera, a program that takes the bias itself, and the map setter.
//
// The first test runs the controller's first frames of this process: whether
// the camera moved in the previous frame is kept for the whole process.
#include "ObjectsDB/ObjectsDB.h"
#include "Project/earth/EarthMap.h"
#include "tests/Project/earth/EarthTestSupport.h"
#include "tests/Project/earth/PlacesDatabase.h"

#include <OgreHighLevelGpuProgram.h>
#include <OgreGpuProgramParams.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace earth_tests {
namespace {

using testing_support::RenderTest;

// The bias is chosen by material name, so the tests create materials with telling names, change
// the tuning or run a frame, and read the bias back from the texture unit.
class TextSettingsTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // The power manager is created only when there is none, and TearDown leaves it in place,
        // so later tests find it again.
        if (!GetPowerManager()) CreatePowerManager();
        CreateFrameClock([] { return 0u; });
        m_Earth = std::make_unique<TestEarth>();
        m_Earth->UseSceneManager(SceneManager());
        TuningControl& tuning = m_Earth->Tuning();
        // This is the same radius that EarthFrameTest sets. The fog reads it once a process, so a
        // different value here would make results depend on the order of the tests.
        tuning.SetParameter("Camera.Earth.OrbitRadius", 30000.0f);
        earth_tests::BuildTestCameras(*m_Earth);
    }
    void TearDown() override {
        // The controller goes first, while the materials, the database and the clock it works with
        // still exist.
        m_Earth.reset();
        for (const std::string& name : m_Materials) Ogre::MaterialManager::getSingleton().remove(name, Ogre::RGN_DEFAULT);
        // Only the map test creates a database. For the others the pointer is null and the delete
        // does nothing.
        delete CObjectsDB::getSingletonPtr();
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    // A material whose one texture unit starts with a bias no group uses.
    Ogre::MaterialPtr MakeMaterial(const std::string& name) {
        // Ogre throws when a name is created twice in a group, which is why each name is noted for
        // TearDown to remove.
        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, Ogre::RGN_DEFAULT);
        material->getTechnique(0)->getPass(0)->createTextureUnitState()->setTextureMipmapBias(9.0f);
        m_Materials.push_back(name);
        return material;
    }
    // The lookup is done afresh on each call and has no null check: the material must have been
    // made before.
    static Ogre::TextureUnitState* Unit(const std::string& name) {
        return Ogre::MaterialManager::getSingleton()
            .getByName(name, Ogre::RGN_DEFAULT)
            ->getTechnique(0)
            ->getPass(0)
            ->getTextureUnitState(0);
    }
    static float Bias(const std::string& name) { return Unit(name)->getTextureMipmapBias(); }
    // Once InitTuning has run, a changed bias key reaches the materials at once; the tests read
    // Bias right after Set.
    void Set(const std::string& name, float value) { m_Earth->Tuning().SetParameter(name, value); }

    std::unique_ptr<TestEarth> m_Earth;
    std::vector<std::string> m_Materials;
};

TEST_F(TextSettingsTest, TheFirstRestingFrameSwitchesToTheStillValuesOnce) {
    MakeMaterial("EarthText");
    MakeMaterial("Weather");
    m_Earth->InitTuning();
    Set("MipmapBias.TextStill", -0.5f);
    Set("MipmapBias.WeatherStill", -0.2f);
    // The Set calls above may already have written the still values. Putting the marker 9 back
    // makes sure that what is read after the frame was written by the frame.
    Unit("EarthText")->setTextureMipmapBias(9.0f);
    Unit("Weather")->setTextureMipmapBias(9.0f);

    m_Earth->Frame();
    EXPECT_FLOAT_EQ(Bias("EarthText"), -0.5f);
    EXPECT_FLOAT_EQ(Bias("Weather"), -0.2f);

    // Still resting: nothing is switched again.
    Unit("EarthText")->setTextureMipmapBias(9.0f);
    // The switch happens when the camera comes to rest, not in each frame at rest, so the marker
    // must survive the second frame.
    m_Earth->Frame();
    EXPECT_FLOAT_EQ(Bias("EarthText"), 9.0f);
}

TEST_F(TextSettingsTest, WithoutBiasKeysOnlyTheWeatherMarksAreSharpenedWhileStill) {
    const char* const names[] = {"Font/Caption", "EarthText", "bb2_Points 01", "Build_Tower", "Weather",
                                 "Rotation_Wheel", "Stars", "Animal_Dog", "TreeCrown", "Continent_Asia"};
    for (const char* name : names) MakeMaterial(name);
    m_Earth->InitTuning();
    // With no key set, the weather marks get -0.7 and the rest get 0. As each unit started at 9,
    // this also shows that InitTuning wrote to every one of them.
    for (const char* name : names) EXPECT_FLOAT_EQ(Bias(name), std::string(name) == "Weather" ? -0.7f : 0.0f) << name;

    // A base bias never reaches the fonts.
    Set("MipmapBias.Base", 0.5f);
    EXPECT_FLOAT_EQ(Bias("Continent_Asia"), 0.5f);
    EXPECT_FLOAT_EQ(Bias("Font/Caption"), 0.0f);

    // The camera rests: the moving text bias waits, the still one applies.
    Set("MipmapBias.TextMoving", 2.0f);
    EXPECT_FLOAT_EQ(Bias("EarthText"), 0.0f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).TextMipmapBiasMoving(), 2.0f);
    Set("MipmapBias.TextStill", -0.25f);
    EXPECT_FLOAT_EQ(Bias("EarthText"), -0.25f);
    // Fonts ignore the base bias but belong to the text group, so the still text bias reaches them
    // too.
    EXPECT_FLOAT_EQ(Bias("Font/Caption"), -0.25f);
}

TEST_F(TextSettingsTest, ThemeValuesWinOverTheBaseOnesWhenTheThemeIsApplied) {
    MakeMaterial("Stars");
    MakeMaterial("Animal_Dog");
    Set("MipmapBias.Stars", 0.3f);
    Set("MipmapBias.Animals", 0.3f);
    auto theme = std::make_unique<TuningControl>();
    // The theme sets only one of the two keys. The fallback works key by key: the animals take
    // -0.4 from the theme, while the stars keep the base value 0.3.
    theme->SetParameter("MipmapBias.Animals", -0.4f);
    m_Earth->UseThemeTuning(std::move(theme));

    // Handing over the theme's tuning only stores it, so the values have to be applied explicitly.
    m_Earth->GetTextSettings().ApplyMipmapBiasSettings();
    EXPECT_FLOAT_EQ(Bias("Stars"), 0.3f);
    EXPECT_FLOAT_EQ(Bias("Animal_Dog"), -0.4f);
}

TEST_F(TextSettingsTest, AProgramDeclaringTheBiasTakesItAndItsUnitsTakeNone) {
    auto& programs = Ogre::HighLevelGpuProgramManager::getSingleton();
    // The two programs built with this differ only in the mipmapBias uniform and its use, so a
    // different outcome for their materials comes from that declaration.
    const auto makeProgram = [&programs](const std::string& name, const std::string& source) {
        Ogre::HighLevelGpuProgramPtr program =
            programs.createProgram(name, Ogre::RGN_DEFAULT, "glsl", Ogre::GPT_FRAGMENT_PROGRAM);
        program->setSource(source);
        program->load();
        return program;
    };
    makeProgram("BiasedText", "#version 120\nuniform sampler2D tex;\nuniform float mipmapBias;\n"
                              "void main() { gl_FragColor = texture2D(tex, gl_TexCoord[0].xy, mipmapBias); }\n");
    makeProgram("PlainText", "#version 120\nuniform sampler2D tex;\n"
                             "void main() { gl_FragColor = texture2D(tex, gl_TexCoord[0].xy); }\n");
    MakeMaterial("EarthTextBiased")->getTechnique(0)->getPass(0)->setFragmentProgram("BiasedText");
    MakeMaterial("EarthTextPlain")->getTechnique(0)->getPass(0)->setFragmentProgram("PlainText");

    m_Earth->GetTextSettings().SetMipmapBias(-0.6f, 1);
    // GL adds the bias of the unit to the one passed to texture2D. With -0.6 in both places the
    // picture would be sampled with -1.2, so the unit must go to 0.
    EXPECT_FLOAT_EQ(Bias("EarthTextBiased"), 0.0f);
    EXPECT_FLOAT_EQ(Bias("EarthTextPlain"), -0.6f);
    const Ogre::GpuProgramParametersSharedPtr parameters =
        Ogre::MaterialManager::getSingleton()
            .getByName("EarthTextBiased", Ogre::RGN_DEFAULT)
            ->getTechnique(0)
            ->getPass(0)
            ->getFragmentProgramParameters();
    const Ogre::GpuConstantDefinition* bias = parameters->_findNamedConstantDefinition("mipmapBias");
    // The lookup gives null when the program has no such constant. The definition's physical index
    // is the position of the value in the parameters' float buffer.
    ASSERT_NE(bias, nullptr);
    EXPECT_FLOAT_EQ(*parameters->getFloatPointer(bias->physicalIndex), -0.6f);

    // TearDown removes only materials, so the programs have to be taken out of their manager here.
    programs.remove("BiasedText", Ogre::RGN_DEFAULT);
    programs.remove("PlainText", Ogre::RGN_DEFAULT);
}

TEST_F(TextSettingsTest, AMapChangeRunsThePickableTypesAgain) {
    // The file has to be written before the resources are mounted and the database opens it by
    // name.
    WritePlacesDatabase(ResourceDir() / "objects.db");
    MountResources();
    // The object is reached through its singleton pointer, and TearDown deletes it through the
    // same pointer.
    new CObjectsDB("objects.db", "en");
    Inside(*m_Earth).ThemeName() = "Orbisle";
    Inside(*m_Earth).EarthMap().reset(new CEarthMap());
    // The geographical map comes first so that the country type is seen to be absent before the
    // political map brings it in.
    m_Earth->SetMapType(EarthMapType::Geographical);
    EXPECT_FALSE(Inside(*m_Earth).PickableTypes().allowed.contains(kCountryType));
    m_Earth->SetMapType(EarthMapType::Political);
    EXPECT_TRUE(Inside(*m_Earth).PickableTypes().allowed.contains(kCountryType));
    EXPECT_TRUE(Inside(*m_Earth).CaptionsDirty());
}

}  // namespace
}  // namespace earth_tests
