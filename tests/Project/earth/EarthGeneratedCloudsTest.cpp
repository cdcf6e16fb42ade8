// The clouds switch asked for the generated kind: the particle layer is made,
// kept, fed through its request record and taken away again.
#include "Project/atmosphere/GeneratedClouds.h"
#include "Project/atmosphere/Weather.h"
#include "tests/Project/earth/EarthTestSupport.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSubMesh.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace earth_tests {
namespace {

// Switches the controller's cloud layer between off, textured and generated, and checks after each
// switch which layer exists, which fog entries are registered and which Ogre resources remain. The
// generated layer gets its weather through a request record: the test plays the part of the
// transfer by filling the record and setting its status, and the layer's next Update builds the
// mesh. The material "GeneratedClouds" must exist before the layer is made and is removed only
// after the controller is gone.
class EarthGeneratedCloudsTest : public EarthFrameTest {
protected:
    void SetUp() override {
        EarthFrameTest::SetUp();
        Ogre::MaterialManager::getSingleton().create("GeneratedClouds", kGroup);
    }
    void TearDown() override {
        // The controller goes first, so no layer is left when the material is removed.
        m_Earth.reset();
        Ogre::MaterialManager::getSingleton().remove("GeneratedClouds", kGroup);
        EarthFrameTest::TearDown();
    }
    bool HasFog(const std::string& name) const { return Inside(*m_Earth).FogSettings().count(name) > 0; }
};

TEST_F(EarthGeneratedCloudsTest, TheGeneratedKindIsMadeOnAskFedByItsRecordAndSwitchedAway) {
    m_Earth->SetClouds(true, true);
    auto* clouds = dynamic_cast<CGeneratedClouds*>(Inside(*m_Earth).Clouds().get());
    ASSERT_NE(clouds, nullptr);
    EXPECT_TRUE(Inside(*m_Earth).CloudsGenerated());
    EXPECT_TRUE(HasFog("Default.Clouds") && HasFog("Scattering.Clouds"));
    // Asking again for the kind already present must not rebuild it, or its record and mesh would
    // be lost.
    m_Earth->SetClouds(true, true);
    EXPECT_EQ(Inside(*m_Earth).Clouds().get(), clouds) << "the present layer stays";

    // A transfer fills the layer's record with an overcast feed.
    std::string text = "2019-07-01 12.00.00\n";
    // 13 latitudes by 24 longitudes. Longitude starts at -165 because -180 is the same meridian as
    // 180 and would appear twice.
    for (int latitude = -90; latitude <= 90; latitude += 15)
        for (int longitude = -165; longitude <= 180; longitude += 15)
            text += std::to_string(latitude) + "\t" + std::to_string(longitude) + "\t0\t100\t0\t0\n";
    WeatherDownload* request = clouds->GetRequest();
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(request->status.load(), 2);
    // The record's buffer is handled with malloc and free, so the replacement is allocated the
    // same way. It has one byte more for the terminator, which size leaves out.
    std::free(request->data);
    request->data = static_cast<std::uint8_t*>(std::malloc(text.size() + 1));
    std::memcpy(request->data, text.c_str(), text.size() + 1);
    request->size = static_cast<std::uint32_t>(text.size());
    // Stored last: the status announces the data, so buffer and size must be complete before it
    // changes.
    request->status.store(1);
    clouds->Update(0.0f);
    Ogre::Entity* mesh = clouds->GetMeshEntity();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getRenderQueueGroup(), 60);
    EXPECT_GT(mesh->getMesh()->getSubMesh(0)->vertexData->vertexCount, 0u);
    // Names are copied now, because the layer and its objects are gone after the switch and only a
    // lookup by name can show that.
    const std::string meshName = mesh->getMesh()->getName();
    const std::string plain = clouds->GetPlainMaterial()->getName();
    const std::string lit = clouds->GetLitMaterial()->getName();

    // The textured kind takes its place: nothing of the particles is left.
    m_Earth->SetClouds(true, false);
    EXPECT_EQ(dynamic_cast<CGeneratedClouds*>(Inside(*m_Earth).Clouds().get()), nullptr);
    EXPECT_NE(dynamic_cast<CSimpleClouds*>(Inside(*m_Earth).Clouds().get()), nullptr);
    EXPECT_FALSE(Inside(*m_Earth).CloudsGenerated());
    EXPECT_TRUE(HasFog("Default.Clouds") && HasFog("Scattering.Clouds"));
    auto& materials = Ogre::MaterialManager::getSingleton();
    EXPECT_FALSE(materials.getByName(plain, Ogre::RGN_AUTODETECT));
    EXPECT_FALSE(materials.getByName(lit, Ogre::RGN_AUTODETECT));
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().getByName(meshName, Ogre::RGN_AUTODETECT));
    EXPECT_FALSE(SceneManager()->hasEntity(meshName));

    // And back, then off.
    m_Earth->SetClouds(true, true);
    // Making the layer a second time would run into name clashes if the first had left anything
    // registered.
    ASSERT_NE(dynamic_cast<CGeneratedClouds*>(Inside(*m_Earth).Clouds().get()), nullptr);
    // Off wins over the request for the generated kind, and takes the fog entries and the resource
    // group along.
    m_Earth->SetClouds(false, true);
    EXPECT_EQ(Inside(*m_Earth).Clouds().get(), nullptr);
    EXPECT_FALSE(HasFog("Default.Clouds") || HasFog("Scattering.Clouds"));
    EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Clouds"));
}

}  // namespace
}  // namespace earth_tests
