// The particle clouds without a window: the lattice a feed builds, the
// clouds and particles a cloudiness asks for, the queues and batches that
// carry a later feed into the field, the request cycle and what the layer
// leaves behind.
#include "Engine/FrameClock.h"
#include "Project/atmosphere/GeneratedClouds.h"
#include "Project/atmosphere/LightingEffect.h"
#include "Project/atmosphere/Weather.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

using testing_support::OgreTest;

// A feed that gives every grid point the same cloudiness in percent.
std::string UniformFeed(const std::string& percent) {
    // The stamp line is followed by 13 latitudes x 24 longitudes = 312 rows of six tab-separated
    // fields, the cloudiness being the fourth. Longitudes start at -165 because -180 would repeat
    // the meridian of 180.
    std::string text = "2019-07-01 12.00.00\n";
    for (int latitude = -90; latitude <= 90; latitude += 15)
        for (int longitude = -165; longitude <= 180; longitude += 15)
            text += std::to_string(latitude) + "\t" + std::to_string(longitude) + "\t0\t" + percent + "\t0\t0\n";
    return text;
}

// What a transfer does when it ends.
void Complete(WeatherDownload* request, const std::string& text, int status) {
    // The old buffer is freed and the new one comes from malloc, so the request can be completed
    // again and again. An empty text still gets a buffer of one byte, the terminator, which size
    // leaves out.
    std::free(request->data);
    request->data = static_cast<std::uint8_t*>(std::malloc(text.size() + 1));
    std::memcpy(request->data, text.c_str(), text.size() + 1);
    request->size = static_cast<std::uint32_t>(text.size());
    // The release store comes after data and size are written, so a reader that acquires the
    // status also sees them. The tests use 1 for a finished transfer and 0 for a failed one; a
    // request still under way holds 2.
    request->status.store(status, std::memory_order_release);
}

// Runs the layer frame by frame on two separate times: the frame clock's delta drives the fades,
// and the manual clock drives retries and hourly requests. Make creates the layer and sends its
// first request, Feed completes the pending request and runs one frame, and Frame moves the fades
// on. A layer's first good feed fills the field directly, while later changes of the grid pass
// through the add and delete queues in batches of 100.
class GeneratedCloudsTest : public OgreTest {
protected:
    void SetUp() override {
        OgreTest::SetUp();
        Ogre::MaterialManager::getSingleton().create("GeneratedClouds", kGroup);
        CreateFrameClock([] { return 0u; });
        platform::SeedRandom15(7);
        // The cloud ids are counted across layers, so without the reset they would depend on which
        // tests ran before.
        CGeneratedClouds::ResetCloudIds();
    }
    void TearDown() override {
        // The layer goes first, while the frame clock, the material and the scene manager it works
        // with still exist.
        m_pClouds.reset();
        DestroyFrameClock();
        Ogre::MaterialManager::getSingleton().remove("GeneratedClouds", kGroup);
        OgreTest::TearDown();
    }

    // The layer on the test's clock, its first request out.
    CGeneratedClouds& Make(CLightingEffect* lighting = nullptr) {
        m_pClouds.reset();  // the layers share their resource group: one at a time
        m_pClouds = std::make_unique<CGeneratedClouds>(SceneManager(), lighting);
        // The clock has to be set before Init, because Init already sends the first request and
        // the request times are measured on this clock.
        m_pClouds->SetClock(&m_Clock);
        m_pClouds->Init(&m_Tuning);
        return *m_pClouds;
    }
    // One frame of the given length.
    void Frame(float seconds = 0.0f) {
        // The delta has to be set before Update, which reads the fade's time step from the frame
        // clock. This does not move m_Clock, so frames of any length leave the retry times alone.
        GetFrameClock()->SetFrameDelta(seconds);
        m_pClouds->Update(0.0f);
    }
    // The pending request completed with a feed, read in one frame.
    void Feed(const std::string& text) {
        // A failed ASSERT leaves just this helper, not the test that called it; the test goes on
        // with a field that was not fed.
        ASSERT_TRUE(m_pClouds->IsPending());
        Complete(m_pClouds->GetRequest(), text, 1);
        Frame();
    }
    std::size_t Clouds() const {
        // Clouds still waiting in the add queue are not counted, since a cloud joins its site when
        // its batch starts.
        std::size_t count = 0;
        for (const CloudSite& site : m_pClouds->GetSites()) count += site.clouds.size();
        return count;
    }

    TuningControl m_Tuning;
    platform::ManualClock m_Clock;
    // Declared after the tuning and the clock it points to, so it would be destroyed before them
    // even without the reset in TearDown.
    std::unique_ptr<CGeneratedClouds> m_pClouds;
};

TEST_F(GeneratedCloudsTest, AnOvercastFeedFillsTheLatticeWholeAtOnce) {
    Make();
    EXPECT_TRUE(Log().Contains("Updating weather info."));
    Frame();
    EXPECT_TRUE(m_pClouds->GetSites().empty()) << "nothing before a feed";
    EXPECT_EQ(m_pClouds->GetMeshEntity(), nullptr);

    Feed(UniformFeed("100"));
    const std::vector<CloudSite>& sites = m_pClouds->GetSites();
    std::map<float, int> perRow;
    // Counting by exact float works as long as all sites of a row carry the identical latitude.
    // The map then lists the rows from south to north.
    for (const CloudSite& site : sites) ++perRow[site.latitude];
    std::vector<int> rows;
    for (const auto& [latitude, count] : perRow) rows.push_back(count);
    // The 17 rows mirror each other about the equator and add up to 2 x 184 + 36 = 404 sites,
    // thinning out towards the poles where the circles of latitude are shorter.
    EXPECT_EQ(rows, (std::vector<int>{6, 12, 17, 23, 27, 31, 33, 35, 36, 35, 33, 31, 27, 23, 17, 12, 6}));
    ASSERT_EQ(sites.size(), 404u);

    std::set<float> atlas;
    for (const CloudSite& site : sites) {
        ASSERT_EQ(site.clouds.size(), 20u) << site.latitude << ", " << site.longitude;
        for (const GeneratedCloud& cloud : site.clouds) {
            ASSERT_EQ(cloud.particles.size(), 20u);
            for (const CloudParticle& p : cloud.particles) {
                atlas.insert(p.u);
                atlas.insert(p.v);
                // The first feed does not fade in: its particles are opaque in the very frame that
                // reads it.
                EXPECT_EQ(p.alpha, 1.0f);
                ASSERT_TRUE(p.spin >= -1.0f && p.spin <= 1.0f);
                ASSERT_TRUE(p.width >= 0.75f && p.width <= 1.25f && p.height >= 0.75f && p.height <= 1.25f);
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
            }
        }
    }
    // The corners sit on thirds in both directions, a 3 x 3 atlas. Comparing whole sets also
    // demands that each third turns up somewhere in the field.
    EXPECT_EQ(atlas, (std::set<float>{0.0f, 1.0f / 3.0f, 2.0f / 3.0f}));
    // 404 sites x 20 clouds x 20 particles = 161600.
    EXPECT_TRUE(Log().Contains(": 161600 particles."));
    EXPECT_TRUE(m_pClouds->GetDeleteQueue().empty() && m_pClouds->GetAddQueue().empty());

    // The mesh: four vertices and six indices a particle, in queue 60 on the layer's node.
    Ogre::Entity* entity = m_pClouds->GetMeshEntity();
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->getRenderQueueGroup(), CGeneratedClouds::kRenderQueue);
    EXPECT_EQ(entity->getParentSceneNode(), m_pClouds->GetNode());
    const Ogre::SubMesh* sub = entity->getMesh()->getSubMesh(0);
    EXPECT_FALSE(sub->useSharedVertices);
    EXPECT_EQ(sub->vertexData->vertexCount, 161600u * 4);
    EXPECT_EQ(sub->vertexData->vertexDeclaration->getVertexSize(0), 48u);
    EXPECT_EQ(sub->indexData->indexCount, 161600u * 6);
    // 161600 x 4 = 646400 vertices, far beyond the 65536 that 16-bit indices can address.
    EXPECT_EQ(sub->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_32BIT);
    EXPECT_EQ(entity->getSubEntity(0)->getMaterial(), m_pClouds->GetPlainMaterial());
    // The switch reaches the entity that already exists, without a new feed or an Update.
    m_pClouds->SetLitMaterial(true);
    EXPECT_EQ(entity->getSubEntity(0)->getMaterial(), m_pClouds->GetLitMaterial());
}

TEST_F(GeneratedCloudsTest, TheCloudinessSetsCloudsASiteAndParticlesACloud) {
    // A site gets 20 x cloudiness clouds, cut to a whole number: 4% gives 0.8 and so none, 6%
    // gives 1.2 and so one, 50% gives 10. The particles do not shrink in proportion: a cloud at 6%
    // still has 6 of the 20 it has at 100%.
    const struct {
        const char* percent;
        std::size_t clouds;     // at every site
        std::size_t particles;  // in every cloud
    } cases[] = {{"0", 0, 0}, {"4", 0, 0}, {"6", 1, 6}, {"50", 10, 13}, {"100", 20, 20}};
    for (const auto& c : cases) {
        Make();
        Feed(UniformFeed(c.percent));
        // The lattice does not depend on the cloudiness: all 404 sites exist even when none of
        // them holds a cloud.
        ASSERT_EQ(m_pClouds->GetSites().size(), 404u);
        for (const CloudSite& site : m_pClouds->GetSites()) {
            ASSERT_EQ(site.clouds.size(), c.clouds) << c.percent << "%";
            for (const GeneratedCloud& cloud : site.clouds) ASSERT_EQ(cloud.particles.size(), c.particles);
        }
        EXPECT_EQ(m_pClouds->GetMeshEntity() != nullptr, c.clouds > 0) << "no mesh without particles";
    }
}

TEST_F(GeneratedCloudsTest, ABatchFadesInOverOneSecondOfFrameTime) {
    Make();
    // A cloudless first feed builds the bare sites. Without it the change below would be the first
    // filling, which skips the queues this test is about.
    Feed(UniformFeed("0"));
    m_pClouds->Grid() = CloudinessGrid{};
    for (auto& row : m_pClouds->Grid().values)
        for (float& value : row) value = 0.5f;
    // The grid was written directly, so the comparison of wanted and present clouds has to be
    // started by hand. 0.5 asks for 10 clouds at each of the 404 sites, where none stand yet.
    m_pClouds->UpdateClouds();
    EXPECT_EQ(m_pClouds->GetAddQueue().size(), 404u * 10);
    EXPECT_TRUE(Log().Contains("Need to add 4040 and delete 0 clouds."));

    Frame(0.25f);  // the first batch starts
    ASSERT_EQ(m_pClouds->GetAddingBatch().size(), 100u);
    EXPECT_EQ(m_pClouds->GetAddQueue().size(), 3940u);
    // A copy, not a reference, because the batch's contents change when the next batch starts. It
    // pairs the index of the site with the id of the cloud.
    const CGeneratedClouds::CloudRef first = m_pClouds->GetAddingBatch().front();
    // Finds the cloud by its id on each call instead of keeping a pointer into the site's vector,
    // which may move as clouds are added. The -1 for a missing cloud matches no expected alpha.
    const auto alpha = [&] {
        for (const GeneratedCloud& cloud : m_pClouds->GetSites()[first.first].clouds)
            if (cloud.id == first.second) return cloud.particles.front().alpha;
        return -1.0f;
    };
    EXPECT_EQ(alpha(), 0.0f);
    // The alpha shown is the batch's time before the present frame is added: the frame after the
    // start still shows 0, the next two 0.25 and 0.5. The fourth completes 4 x 0.25 = 1 second and
    // ends the batch.
    for (float expected : {0.0f, 0.25f, 0.5f}) {
        Frame(0.25f);
        EXPECT_FLOAT_EQ(alpha(), expected);
        EXPECT_FALSE(Log().Contains("Added 100"));
        EXPECT_NE(m_pClouds->GetMeshEntity(), nullptr) << "the mesh follows the fade";
    }
    Frame(0.25f);  // one second: the batch ends and the next starts
    EXPECT_TRUE(Log().Contains("Added 100, going to delete 0 clouds."));
    EXPECT_EQ(alpha(), 1.0f) << "a cloud faded in stands whole";
    EXPECT_EQ(m_pClouds->GetAddQueue().size(), 3840u);
    // The 100 clouds of the finished batch and the 100 of the one just started, which are in their
    // sites though still transparent.
    EXPECT_EQ(Clouds(), 200u);
}

TEST_F(GeneratedCloudsTest, ASiteLoweredTwiceQueuesItsLastCloudAgainAndItGoesOnce) {
    Make();
    Feed(UniformFeed("12"));  // two clouds a site
    ASSERT_EQ(Clouds(), 808u);
    const auto setAll = [&](float value) {
        for (auto& row : m_pClouds->Grid().values)
            for (float& v : row) v = value;
    };
    // 20 x 0.06 = 1.2 leaves one of the two clouds wanted, so each site queues one removal.
    setAll(0.06f);
    m_pClouds->UpdateClouds();
    setAll(0.0f);
    // No frame has run since the first lowering, so both clouds still stand and two more removals
    // are queued at each site: 1 + 2 = 3 entries for two clouds.
    m_pClouds->UpdateClouds();
    // Each site: its first cloud, then its second, then its second again.
    const std::vector<CGeneratedClouds::CloudRef>& queue = m_pClouds->GetDeleteQueue();
    ASSERT_EQ(queue.size(), 404u * 3);
    std::map<CGeneratedClouds::CloudRef, int> times;
    for (const auto& ref : queue) ++times[ref];
    const CloudSite& site = m_pClouds->GetSites()[5];
    EXPECT_EQ(times[CGeneratedClouds::CloudRef(5, site.clouds[0].id)], 1);
    EXPECT_EQ(times[CGeneratedClouds::CloudRef(5, site.clouds[1].id)], 2);

    Ogre::Entity* before = nullptr;
    // 1212 entries at 100 a batch make 13 batches, and a frame of one second is long enough to end
    // one. The limit of 40 keeps a field that never empties from hanging the test.
    for (int frame = 0; frame < 40 && Clouds() > 0; ++frame) {
        Frame(1.0f);
        before = m_pClouds->GetMeshEntity();
    }
    EXPECT_EQ(Clouds(), 0u);
    Frame(1.0f);
    EXPECT_TRUE(Log().Contains("Finished. 0 particles."));
    EXPECT_TRUE(m_pClouds->GetDeleteQueue().empty() && m_pClouds->GetDeletingBatch().empty());
    EXPECT_EQ(m_pClouds->GetMeshEntity(), before) << "the last mesh stays when every particle is gone";
    ASSERT_NE(before, nullptr);

    // Idle queues run no batches and log nothing more.
    const int finished = Log().Count("Finished.");
    for (int frame = 0; frame < 5; ++frame) Frame(1.0f);
    EXPECT_EQ(Log().Count("Finished."), finished);
}

TEST_F(GeneratedCloudsTest, FailedTransfersAreRetriedAndGivenUpAfterTheThird) {
    Make();
    ASSERT_NE(m_pClouds->GetRequest(), nullptr);
    EXPECT_EQ(m_pClouds->GetRequest()->status.load(), 2);
    for (int failure = 1; failure <= 3; ++failure) {
        // The text plays no part here; the status of 0 is what marks the transfer as failed.
        Complete(m_pClouds->GetRequest(), "", 0);
        Frame();
        EXPECT_EQ(Log().Count("Weather update failed."), failure);
        EXPECT_EQ(m_pClouds->GetFailureCount(), failure);
        EXPECT_FALSE(m_pClouds->IsPending());
        m_Clock.Advance(std::chrono::seconds(29));
        Frame();
        EXPECT_FALSE(m_pClouds->IsPending()) << "the retry waits 30 s";
        // 29 + 2 = 31 seconds passes the wait of 30. After the third failure no request follows,
        // however long the wait.
        m_Clock.Advance(std::chrono::seconds(2));
        Frame();
        EXPECT_EQ(m_pClouds->IsPending(), failure < 3);
    }
    EXPECT_TRUE(Log().Contains("Giving up."));
    EXPECT_FALSE(m_pClouds->IsActive());
    m_Clock.Advance(std::chrono::hours(5));
    Frame();
    EXPECT_FALSE(m_pClouds->IsPending());
    // The first request and two retries. The five hours also show that giving up stops the hourly
    // request.
    EXPECT_EQ(Log().Count("Updating weather info."), 3);
}

TEST_F(GeneratedCloudsTest, AnUnreadableFeedIsLoggedNotCountedAndRetriedSoon) {
    Make();
    // One real failure first brings the count to 1, so that a later 2 would mean the unreadable
    // feed was counted and a 0 that it was taken for a success.
    Complete(m_pClouds->GetRequest(), "", 0);
    Frame();
    m_Clock.Advance(std::chrono::seconds(31));
    Frame();
    ASSERT_TRUE(m_pClouds->IsPending());

    // The transfer itself succeeds with 1, but the carriage return at the end of the first line
    // spoils the time stamp. The log shows it escaped as \x0d.
    Complete(m_pClouds->GetRequest(), "2019-07-01 12.00.00\r\n50\t50\t0\t50\t0\t0\n", 1);
    Frame();
    EXPECT_TRUE(Log().Contains("The cloudiness feed does not begin with a time stamp: \"2019-07-01 12.00.00\\x0d\""));
    EXPECT_EQ(m_pClouds->GetFailureCount(), 1) << "neither counted nor reset";
    EXPECT_FALSE(m_pClouds->LastFeedGood());
    EXPECT_TRUE(m_pClouds->GetSites().empty());
    m_Clock.Advance(std::chrono::seconds(31));
    Frame();
    ASSERT_TRUE(m_pClouds->IsPending()) << "the retry time, not the hour";

    // A good feed clears the count, and the next one is an hour away.
    Feed(UniformFeed("32") + "oops\n");
    EXPECT_EQ(m_pClouds->GetFailureCount(), 0);
    EXPECT_EQ(m_pClouds->GetSites().size(), 404u);
    EXPECT_TRUE(Log().Contains(": oops"));
    m_Clock.Advance(std::chrono::seconds(3599));
    Frame();
    EXPECT_FALSE(m_pClouds->IsPending());
    // 3599 + 2 = 3601 seconds, just past the hour.
    m_Clock.Advance(std::chrono::seconds(2));
    Frame();
    EXPECT_TRUE(m_pClouds->IsPending());

    // That next feed reaches the field through the queues.
    Feed(UniformFeed("42"));
    EXPECT_EQ(m_pClouds->GetAddingBatch().size(), 100u);
    EXPECT_EQ(m_pClouds->GetAddQueue().size(), 404u * 2 - 100);
}

TEST_F(GeneratedCloudsTest, NewScaleLimitsKeepTheCameraScaleOfThePresentFade) {
    Make();
    m_pClouds->SetZoom(0.25f);  // limits 1 and 0
    // The fade is the scale's place between the limits, (0.25 - 1) / (0 - 1) = 0.75.
    EXPECT_FLOAT_EQ(m_pClouds->GetZoomFade(), 0.75f);
    m_Tuning.SetParameter("Clouds.ScaleLimit.Min", 2.0f);
    // The scale of 0.25 is kept and placed between the new limits: (0.25 - 2) / (0 - 2) = 0.875.
    // Keeping the old fade instead would leave it wrong until the next SetZoom.
    EXPECT_FLOAT_EQ(m_pClouds->GetZoomFade(), 0.875f);
    // Beyond the limits the fade is clamped to 0 or 1. Equal limits leave no span to divide by and
    // act as a step: 0 below the limit, 1 from the limit on.
    const struct {
        float minimum, maximum, scale, fade;
    } cases[] = {{0, 1, -1, 0}, {0, 1, 0.5f, 0.5f}, {0, 1, 2, 1}, {0.5f, 0.5f, 0.4f, 0}, {0.5f, 0.5f, 0.5f, 1}};
    for (const auto& c : cases) {
        m_pClouds->SetScaleLimits(c.minimum, c.maximum);
        m_pClouds->SetZoom(c.scale);
        EXPECT_FLOAT_EQ(m_pClouds->GetZoomFade(), c.fade) << c.minimum << " " << c.maximum << " " << c.scale;
    }
}

TEST_F(GeneratedCloudsTest, DestructionLeavesNoGroupMaterialMeshOrNode) {
    CLightingEffect lighting(&m_Tuning);
    // Taken before the layer exists, so that its one node can be told apart from whatever else the
    // scene holds.
    const auto nodes = SceneManager()->getRootSceneNode()->numChildren();
    Make(&lighting);
    Feed(UniformFeed("100"));
    EXPECT_EQ(SceneManager()->getRootSceneNode()->numChildren(), nodes + 1);
    ASSERT_NE(m_pClouds->GetMeshEntity(), nullptr);
    // The lit material alone is handed to the lighting effect, and the layer has to withdraw it
    // when it is destroyed; the list would otherwise keep a material that is gone.
    EXPECT_TRUE(lighting.HasMaterial(m_pClouds->GetLitMaterial()));
    EXPECT_FALSE(lighting.HasMaterial(m_pClouds->GetPlainMaterial()));
    // The names are copied while the objects exist, since they can no longer be asked after the
    // reset.
    const std::string plain = m_pClouds->GetPlainMaterial()->getName();
    const std::string lit = m_pClouds->GetLitMaterial()->getName();
    const std::string mesh = m_pClouds->GetMeshEntity()->getMesh()->getName();
    m_pClouds.reset();
    EXPECT_TRUE(lighting.GetMaterials().empty());
    EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Clouds"));
    auto& materials = Ogre::MaterialManager::getSingleton();
    EXPECT_FALSE(materials.getByName(plain, Ogre::RGN_AUTODETECT));
    EXPECT_FALSE(materials.getByName(lit, Ogre::RGN_AUTODETECT));
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().getByName(mesh, Ogre::RGN_AUTODETECT));
    EXPECT_FALSE(SceneManager()->hasEntity(mesh));
    EXPECT_EQ(SceneManager()->getRootSceneNode()->numChildren(), nodes);
}

}  // namespace
