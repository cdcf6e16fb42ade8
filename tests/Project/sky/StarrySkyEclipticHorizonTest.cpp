// The ecliptic and the observer's horizon in the grid the tests make: the
// ecliptic's ring, names, picks and dashes; the horizon's dip angle, band,
// colours by the Sun's height, queues, node and picks; and in real frames the
// band in its night and its day colour.
#include "Engine/GlobeGeometry.h"
#include "tests/Project/sky/StarrySkyGridPartTestAccess.h"
#include "Engine/SunPosition.h"
#include "tests/Project/sky/StarrySkyGridFixture.h"

#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace sky_grid_tests;

constexpr float kSkyRadius = 3.0e8f;

// The texture coordinates the builder wrote into a renderable's second buffer.
std::vector<Ogre::Vector2> ReadTexCoords(CLineRenderable* lines) {
    std::vector<Ogre::Vector2> coordinates;
    Ogre::RenderOperation operation;
    lines->getRenderOperation(operation);
    const Ogre::HardwareVertexBufferSharedPtr buffer = operation.vertexData->vertexBufferBinding->getBuffer(1);
    const auto* values = static_cast<const float*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    for (size_t i = 0; i < operation.vertexData->vertexCount; ++i)
        coordinates.emplace_back(values[2 * i], values[2 * i + 1]);
    buffer->unlock();
    return coordinates;
}

// A constant of a material's first pass's fragment program.
Ogre::ColourValue FragmentColour(const Ogre::MaterialPtr& material, const std::string& name) {
    Ogre::Pass* pass = FirstPass(material);
    if (!pass || !pass->hasFragmentProgram()) return Ogre::ColourValue(NAN, NAN, NAN, NAN);
    const Ogre::GpuProgramParametersSharedPtr parameters = pass->getFragmentProgramParameters();
    const Ogre::GpuConstantDefinition* definition = parameters->_findNamedConstantDefinition(name, false);
    if (!definition) return Ogre::ColourValue(NAN, NAN, NAN, NAN);
    const float* v = parameters->getFloatPointer(definition->physicalIndex);
    return Ogre::ColourValue(v[0], v[1], v[2], v[3]);
}

float FragmentFloat(const Ogre::MaterialPtr& material, const std::string& name) {
    Ogre::Pass* pass = FirstPass(material);
    if (!pass || !pass->hasFragmentProgram()) return NAN;
    const Ogre::GpuProgramParametersSharedPtr parameters = pass->getFragmentProgramParameters();
    const Ogre::GpuConstantDefinition* definition = parameters->_findNamedConstantDefinition(name, false);
    return definition ? *parameters->getFloatPointer(definition->physicalIndex) : NAN;
}

// The priority with which an object queues itself in its group.
int ObjectQueuePriority(Ogre::MovableObject* object) {
    Ogre::RenderQueue queue;
    object->_updateRenderQueue(&queue);
    auto groups = queue.getQueueGroup(object->getRenderQueueGroup())->getIterator();
    return groups.hasMoreElements() ? static_cast<int>(groups.peekNextKey()) : -1;
}

// Unit direction to where the Sun stands at the zenith, days from now.
Ogre::Vector3 SubSolarDirection(double days) {
    float latitude = 0.0f, longitude = 0.0f;
    GetSubSolarPoint(latitude, longitude, days);
    Ogre::Vector3 direction;
    return LatLongToPosition(direction, latitude, 1.0f, longitude);
}

// The point of the ecliptic that lies degrees along it from the equinox.
Ogre::Vector3 EclipticPoint(const CEclipticLine& ecliptic, float degrees) {
    return Ogre::Quaternion(Ogre::Degree(degrees), ecliptic.m_Pole) * ecliptic.m_Points[0];
}

// A direction turned by degrees away from a line, toward the axis.
Ogre::Vector3 TurnToward(const Ogre::Vector3& direction, const Ogre::Vector3& axis, float degrees) {
    const Ogre::Vector3 across = direction.crossProduct(axis).normalisedCopy();
    return Ogre::Quaternion(Ogre::Degree(degrees), -across) * direction;
}

class EclipticHorizonTest : public StarrySkyGridTest {
protected:
    void SetUp() override {
        StarrySkyGridTest::SetUp();
        m_pSunNode = SceneManager()->getRootSceneNode()->createChildSceneNode();
        m_pSun = SceneManager()->createLight("Sun");
        m_pSun->setType(Ogre::Light::LT_DIRECTIONAL);
        m_pSunNode->attachObject(m_pSun);
    }
    void TearDown() override {
        m_pGrid.reset();
        SceneManager()->destroyLight(m_pSun);
        StarrySkyGridTest::TearDown();
    }

    // The camera at the zenith direction up, the Sun's altitude sine s seen
    // from there, then one step of the horizon.
    void StandUnder(const Ogre::Vector3& up, float s) {
        const Ogre::Vector3 across = GetPerpendicularVector(up);
        const Ogre::Vector3 toSun = up * s + across * std::sqrt(std::max(0.0f, 1.0f - s * s));
        m_pSunNode->setDirection(-toSun, Ogre::Node::TS_WORLD);
        // The light reads its direction from the node as a frame leaves it.
        m_pSunNode->_update(true, false);
        Camera()->getParentSceneNode()->setPosition(up * 10.0f);
        Horizon().Update(Camera());
    }
    // Zeniths from which the Sun rises (it will soon stand higher than any
    // altitude below the zenith) or sets.
    static Ogre::Vector3 RisingZenith() { return SubSolarDirection(0.021); }
    static Ogre::Vector3 SettingZenith() { return -SubSolarDirection(0.021); }

    void SetGradientColour(const std::string& name, const Ogre::ColourValue& c) {
        const std::string key = "StarrySkyGrid.Horizon.Gradient." + name;
        m_Tuning.SetParameter(key + ".r", c.r);
        m_Tuning.SetParameter(key + ".g", c.g);
        m_Tuning.SetParameter(key + ".b", c.b);
        m_Tuning.SetParameter(key + ".a", c.a);
    }
    // Night blue, morning red, day yellow, evening green, all opaque.
    void UseTestColours() {
        SetGradientColour("NightColor", Ogre::ColourValue(0.0f, 0.0f, 1.0f, 1.0f));
        SetGradientColour("MorningColor", Ogre::ColourValue(1.0f, 0.0f, 0.0f, 1.0f));
        SetGradientColour("DayColor", Ogre::ColourValue(1.0f, 1.0f, 0.0f, 1.0f));
        SetGradientColour("EveningColor", Ogre::ColourValue(0.0f, 1.0f, 0.0f, 1.0f));
    }
    void UseObserver(float earthRadius, float height) {
        m_Tuning.SetParameter("EarthRadius", earthRadius);
        m_Tuning.SetParameter("Camera.StarrySky.ObserverHeight", height);
    }

    static size_t BandVertices(const CHorizonLine& horizon) {
        return horizon.m_pGradient->getMesh()->getSubMesh(0)->vertexData->vertexCount;
    }
    static size_t BandIndices(const CHorizonLine& horizon) {
        return horizon.m_pGradient->getMesh()->getSubMesh(0)->indexData->indexCount;
    }

    Ogre::SceneNode* m_pSunNode = nullptr;
    Ogre::Light* m_pSun = nullptr;
};

// --- the ecliptic --------------------------------------------------------------------

TEST_F(EclipticHorizonTest, TheEclipticIsOneRingAboutItsPoleCountedFromTheEquinox) {
    MakeGrid();
    CEclipticLine& ecliptic = Ecliptic();
    EXPECT_EQ(m_pGrid->FindPart("HG_Ecliptic"), &ecliptic);
    EXPECT_EQ(m_pGrid->FindPart("hg_ecliptic"), nullptr);
    EXPECT_EQ(Inside(ecliptic).SpecialLines(), nullptr);

    // The ring lies on the star sphere, across the pole, tilted against the
    // celestial equator by the obliquity; it starts at the equinox.
    const Ogre::Vector3 pole = GetEclipticPoleDirection();
    const Ogre::Vector3 equinox = ecliptic.SkyPoint(0.0f, 0.0f).normalisedCopy();
    EXPECT_NEAR(Degrees(std::acos(pole.z)), 23.44f, 0.05f);
    ASSERT_EQ(ecliptic.m_Points.size(), 73u);
    EXPECT_LT(ecliptic.m_Points.front().normalisedCopy().distance(equinox), 1e-5f);
    EXPECT_LT(ecliptic.m_Points.back().distance(ecliptic.m_Points.front()), 1e3f);
    const std::vector<LineVertex> vertices = ReadLines(Inside(ecliptic).Lines());
    ASSERT_FALSE(vertices.empty());
    for (const LineVertex& v : vertices) {
        ASSERT_NEAR(v.position.length() / kSkyRadius, 1.0f, 1e-5f);
        ASSERT_NEAR(v.position.normalisedCopy().dotProduct(pole), 0.0f, 1e-5f);
    }

    // u counts the 72 segments: 0 at the equinox, 72 when the ring closes there.
    const std::vector<Ogre::Vector2> coordinates = ReadTexCoords(Inside(ecliptic).Lines());
    ASSERT_EQ(coordinates.size(), vertices.size());
    EXPECT_FLOAT_EQ(coordinates.front().x, 0.0f);
    EXPECT_FLOAT_EQ(coordinates.back().x, 72.0f);
    EXPECT_LT(vertices.back().position.distance(vertices.front().position), 1e3f);
    float largest = 0.0f;
    for (const Ogre::Vector2& c : coordinates) largest = std::max(largest, c.x);
    EXPECT_FLOAT_EQ(largest, 72.0f);
}

TEST_F(EclipticHorizonTest, TheEclipticsNamesLieOnItAtTheirLongitudes) {
    // Without longitudes in the tuning files the four names lie on top of
    // each other at the equinox.
    MakeGrid();
    ASSERT_EQ(Inside(Ecliptic()).Captions().size(), 4u);
    for (const CStarrySkyGridPart::Caption& caption : Inside(Ecliptic()).Captions()) {
        EXPECT_LT(caption.anchor.distance(Ecliptic().m_Points[0]), 1e3f);
        EXPECT_EQ(m_pGrid->m_pText->FindEntry(caption.handle).text, L"ECLIPTIC");
    }

    const float longitudes[] = {45.0f, 135.0f, 225.0f, 315.0f};
    for (int i = 0; i < 4; ++i)
        m_Tuning.SetParameter("StarrySkyGrid.Ecliptic.CaptionLongitude" + std::to_string(i), longitudes[i]);
    m_Tuning.SetParameter("StarrySkyGrid.Ecliptic.en.TextSize", 0.01f);
    MakeGrid();
    const std::vector<CStarrySkyGridPart::Caption>& captions = Inside(Ecliptic()).Captions();
    ASSERT_EQ(captions.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const Ogre::Vector3 expected = EclipticPoint(Ecliptic(), longitudes[i]);
        EXPECT_LT(captions[i].anchor.distance(expected) / kSkyRadius, 1e-5f) << i;
        // The text's path runs along the ring through its anchor.
        const std::vector<Ogre::Vector3> path = PathPoints(captions[i]);
        ASSERT_EQ(path.size(), 5u);
        EXPECT_LT(path[2].distance(captions[i].anchor) / kSkyRadius, 1e-5f);
        EXPECT_GT(path[0].distance(path[4]) / kSkyRadius, 1e-4f);
        for (const Ogre::Vector3& point : path)
            EXPECT_NEAR(point.normalisedCopy().dotProduct(Ecliptic().m_Pole), 0.0f, 1e-5f);
    }
    EXPECT_EQ(Ecliptic().GetCaptionPositions().size(), 4u);
}

TEST_F(EclipticHorizonTest, AClickWithinHalfADegreeOfTheEclipticHitsIt) {
    MakeGrid();
    CEclipticLine& ecliptic = Ecliptic();
    const Ogre::Vector3 on = EclipticPoint(ecliptic, 40.0f).normalisedCopy();
    const struct {
        float degreesOff;
        bool hit;
    } cases[] = {{0.0f, true}, {0.5f, true}, {-0.5f, true}, {1.0f, false}, {-1.0f, false}, {30.0f, false}};
    for (const auto& c : cases) {
        const Ogre::Ray ray(Ogre::Vector3::ZERO, TurnToward(on, ecliptic.m_Pole, c.degreesOff));
        const CStarrySkyGridPart::HitResult hit = ecliptic.HitTest(ray, 0);
        EXPECT_EQ(hit.hit, c.hit) << c.degreesOff;
        EXPECT_FLOAT_EQ(hit.distance, c.hit ? 3.0e8f : 0.0f) << c.degreesOff;
    }

    // Through its pick objects: the names, then the line, with the
    // database's ids.
    ecliptic.CreatePickObjects(nullptr);
    ASSERT_EQ(ecliptic.GetPickObjects().size(), 5u);
    auto name = std::dynamic_pointer_cast<CStarrySkyGridTextObject>(ecliptic.GetPickObjects().front());
    ASSERT_TRUE(name);
    EXPECT_EQ(name->GetName(), "HG_Ecliptic");
    auto line = std::dynamic_pointer_cast<CStarrySkyGridGeomObject>(ecliptic.GetPickObjects().back());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->ids, (std::unordered_set<int>{202}));
    EXPECT_TRUE(ecliptic.OwnsPickObject(202));
    const Ogre::Ray ray(Ogre::Vector3::ZERO, on);
    EXPECT_TRUE(line->Intersect(ray, 0.0f, 0.0f).hit);

    // Faded out, it is never hit.
    m_pGrid->SetVisible(false, true);
    AdvanceSeconds(1.0f);
    UpdateFades();
    EXPECT_FALSE(ecliptic.IsVisible());
    EXPECT_FALSE(ecliptic.HitTest(ray, 0).hit);
    EXPECT_FALSE(line->Intersect(ray, 0.0f, 0.0f).hit);
    ecliptic.RemovePickObjects(nullptr);
}

TEST_F(EclipticHorizonTest, TheDashesStretchOverDashLengthSegmentsOnOnePictureUnit) {
    const auto dashUnits = [](const Ogre::MaterialPtr& material) {
        int units = 0;
        Ogre::Pass* pass = FirstPass(material);
        for (unsigned short i = 0; pass && i < pass->getNumTextureUnitStates(); ++i)
            if (pass->getTextureUnitState(i)->getTextureName() == "Dash.png") ++units;
        return units;
    };
    MakeGrid();
    for (const Ogre::MaterialPtr& material : Inside(Ecliptic()).Materials()) {
        EXPECT_FLOAT_EQ(VertexConstant(material, "tc_scale"), 5.0f);
        EXPECT_EQ(dashUnits(material), 1);
    }
    // The other parts draw their lines whole.
    EXPECT_FLOAT_EQ(VertexConstant(Inside(Parallels()).Materials()[0], "tc_scale"), 0.0f);

    // Later values take the unit that is there.
    for (const float length : {2.5f, 8.0f}) {
        m_Tuning.SetParameter("StarrySkyGrid.Ecliptic.DashLength", length);
        for (const Ogre::MaterialPtr& material : Inside(Ecliptic()).Materials()) {
            EXPECT_FLOAT_EQ(VertexConstant(material, "tc_scale"), length);
            EXPECT_EQ(dashUnits(material), 1) << length;
        }
    }
}

TEST_F(EclipticHorizonTest, TheEclipticIsDrawnDashedOnTheStarSphere) {
    SetColour("StarrySkyGrid.Ecliptic.Color", 255, 0, 0);
    m_Tuning.SetParameter("StarrySkyGrid.Ecliptic.LineWidth", 3.0f);
    // Its names off: only the line.
    m_Tuning.SetParameter("StarrySkyGrid.Ecliptic.CaptionLongitude0", 180.0f);
    m_Tuning.SetParameter("StarrySkyGrid.Ecliptic.CaptionLongitude1", 180.0f);
    m_Tuning.SetParameter("StarrySkyGrid.Ecliptic.CaptionLongitude2", 180.0f);
    m_Tuning.SetParameter("StarrySkyGrid.Ecliptic.CaptionLongitude3", 180.0f);
    MakeGrid();
    for (CStarrySkyGridPart* part : m_pGrid->m_Parts)
        if (part != &Ecliptic()) part->SetVisible(false, false);
    for (CStarrySkyGridPart* part : m_pGrid->m_Parts) part->SetRenderQueueGroup(43);
    CEclipticLine& ecliptic = Ecliptic();
    // From the centre along the ecliptic at 30 degrees, its pole up: the line
    // runs across the middle of the view.
    Camera()->setNearClipDistance(10000.0f);
    Camera()->setFarClipDistance(3.3e8f);
    Ogre::SceneNode* node = Camera()->getParentSceneNode();
    node->setPosition(Ogre::Vector3::ZERO);
    node->setFixedYawAxis(true, ecliptic.m_Pole);
    node->lookAt(EclipticPoint(ecliptic, 30.0f), Ogre::Node::TS_WORLD);

    const auto redRows = [&](const Ogre::Image& frame, size_t x) {
        for (size_t y = frame.getHeight() / 2 - 4; y <= frame.getHeight() / 2 + 4; ++y) {
            const Ogre::ColourValue c = PixelAt(frame, x, y);
            if (c.r > 0.5f && c.g < 0.3f && c.b < 0.3f) return true;
        }
        return false;
    };
    const auto redColumns = [&](const Ogre::Image& frame) {
        size_t count = 0;
        for (size_t x = 0; x < frame.getWidth(); ++x) count += redRows(frame, x) ? 1 : 0;
        return count;
    };
    Ogre::Image frame = RenderFrame();
    if (const char* dir = std::getenv("ORBISLE_TEST_SCREENSHOTS")) frame.save(std::string(dir) + "/ecliptic.png");
    const size_t dashed = redColumns(frame);
    // Dashes: drawn across part of the view, with gaps.
    EXPECT_GT(dashed, frame.getWidth() / 5);
    EXPECT_LT(dashed, frame.getWidth() * 9 / 10);

    // Whole when the dashes are as long as the ring.
    m_Tuning.SetParameter("StarrySkyGrid.Ecliptic.DashLength", 0.0f);
    frame = RenderFrame();
    EXPECT_GT(redColumns(frame), frame.getWidth() * 9 / 10);
}

// --- the horizon ---------------------------------------------------------------------

TEST_F(EclipticHorizonTest, TheRingLiesAtTheDipAngleBelowTheObserversPlane) {
    const struct {
        float earthRadius;
        float height;
        float dip;
    } cases[] = {{6371.0f, 0.0f, 0.0f}, {6371.0f, 2.0f, 1.4354f}, {18550.0f, 100.0f, 5.935f},
                 // Nothing that makes sense: a flat horizon, no division by zero.
                 {0.0f, 0.0f, 0.0f}, {-5.0f, 2.0f, 0.0f}};
    for (const auto& c : cases) {
        UseObserver(c.earthRadius, c.height);
        MakeGrid();
        CHorizonLine& horizon = Horizon();
        EXPECT_NEAR(horizon.DipAngle(), c.dip, 0.002f) << c.earthRadius << " " << c.height;
        // The node's +Z points at the nadir: the ring lies on that side.
        const std::vector<LineVertex> vertices = ReadLines(Inside(horizon).Lines());
        ASSERT_FALSE(vertices.empty());
        for (const LineVertex& v : vertices) {
            ASSERT_NEAR(v.position.length(), kRadius, 1.0f);
            ASSERT_NEAR(Degrees(std::asin(v.position.z / v.position.length())), c.dip, 0.01f);
        }
    }
    // Read once: a later height shows only when the settings are read again.
    m_Tuning.SetParameter("Camera.StarrySky.ObserverHeight", 2.0f);
    EXPECT_NEAR(Horizon().DipAngle(), 0.0f, 1e-6f);
}

TEST_F(EclipticHorizonTest, TheBandHasFourVerticesAndSixIndicesASegment) {
    UseObserver(6371.0f, 2.0f);
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.Height", 10.0f);
    MakeGrid();
    CHorizonLine& horizon = Horizon();
    EXPECT_EQ(horizon.m_pGradient, nullptr);
    const struct {
        float count;
        size_t vertices;
    } cases[] = {{36.0f, 144}, {0.0f, 0}, {0.9f, 0}, {72.0f, 288}};
    for (const auto& c : cases) {
        m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.SegmentsCount", c.count);
        if (c.vertices == 0) {
            EXPECT_EQ(horizon.m_pGradient, nullptr) << c.count;
            continue;
        }
        ASSERT_NE(horizon.m_pGradient, nullptr) << c.count;
        EXPECT_EQ(BandVertices(horizon), c.vertices);
        EXPECT_EQ(BandIndices(horizon), c.vertices / 4 * 6);
        EXPECT_EQ(horizon.m_pGradient->getParentSceneNode(), m_pGrid->m_pHorizonNode);
        EXPECT_EQ(horizon.m_pGradient->getSubEntity(0)->getMaterial(), horizon.m_GradientMaterial);
    }

    // A new height makes the band again; the old mesh is gone.
    const std::string old = horizon.m_pGradient->getMesh()->getName();
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.Height", 20.0f);
    ASSERT_NE(horizon.m_pGradient, nullptr);
    EXPECT_EQ(BandVertices(horizon), 288u);
    EXPECT_NE(horizon.m_pGradient->getMesh()->getName(), old);
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists(old, Ogre::RGN_DEFAULT));
}

TEST_F(EclipticHorizonTest, TheBandTakesItsColourFromTheSunsHeight) {
    UseObserver(6371.0f, 2.0f);
    UseTestColours();
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.Morning", 0.0f);
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.MorningLength", 0.2f);
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.Evening", 0.1f);
    // An evening of no length: the colour steps at its middle.
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.EveningLength", 0.0f);
    MakeGrid();
    CHorizonLine& horizon = Horizon();
    const Ogre::ColourValue night(0, 0, 1, 1), morning(1, 0, 0, 1), day(1, 1, 0, 1), evening(0, 1, 0, 1);

    const struct {
        bool rising;
        float s;
        Ogre::ColourValue colour;
    } cases[] = {
        {true, -0.1f, night},
        {true, -0.05f, night * 0.5f + morning * 0.5f},
        {true, 0.0f, morning},
        {true, 0.05f, morning * 0.5f + day * 0.5f},
        {true, 0.1f, day},
        {true, -0.9f, night},
        {false, 0.099f, night},
        {false, 0.101f, day},
        {false, 0.5f, day},
    };
    for (const auto& c : cases) {
        StandUnder(c.rising ? RisingZenith() : SettingZenith(), c.s);
        EXPECT_TRUE(ColourNear(horizon.m_BandColor, c.colour, 0.01f)) << (c.rising ? "rising " : "setting ") << c.s;
        EXPECT_TRUE(ColourNear(FragmentColour(horizon.m_GradientMaterial, "color"), c.colour, 0.01f)) << c.s;
    }
    // With the evening's colour between: a real evening.
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.EveningLength", 0.2f);
    StandUnder(SettingZenith(), 0.1f);
    EXPECT_TRUE(ColourNear(horizon.m_BandColor, evening, 0.01f));

    // Without a Sun the colour stays as it was.
    SceneManager()->destroyLight(m_pSun);
    m_pSun = SceneManager()->createLight("Moon");
    Horizon().Update(Camera());
    EXPECT_TRUE(ColourNear(horizon.m_BandColor, evening, 0.01f));
}

TEST_F(EclipticHorizonTest, TheNodesMinusZFollowsTheCamerasZenith) {
    MakeGrid();
    Ogre::SceneNode* node = m_pGrid->m_pHorizonNode;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getParentSceneNode(), SceneManager()->getRootSceneNode());
    EXPECT_NE(node, m_pSkyNode);
    for (const Ogre::Vector3& position :
         {Ogre::Vector3(0, 0, 50), Ogre::Vector3(0, 0, -50), Ogre::Vector3(100, -200, 300), Ogre::Vector3(-1, 0, 0)}) {
        Camera()->getParentSceneNode()->setPosition(position);
        Horizon().Update(Camera());
        EXPECT_LT((node->getOrientation() * Ogre::Vector3::NEGATIVE_UNIT_Z).distance(position.normalisedCopy()), 1e-5f)
            << position;
    }
    // A camera at the very centre has no zenith: the node stays as it was.
    const Ogre::Quaternion before = node->getOrientation();
    Camera()->getParentSceneNode()->setPosition(Ogre::Vector3::ZERO);
    Horizon().Update(Camera());
    EXPECT_TRUE(node->getOrientation().equals(before, Ogre::Radian(1e-6f)));
}

TEST_F(EclipticHorizonTest, WhateverGroupIsAskedTheHorizonKeepsItsQueues) {
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Priority", 3.0f);
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.Height", 10.0f);
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.SegmentsCount", 12.0f);
    MakeGrid();
    CHorizonLine& horizon = Horizon();
    horizon.SetVisible(true, false);
    for (const std::uint8_t group : {std::uint8_t{0}, std::uint8_t{43}, std::uint8_t{200}}) {
        horizon.SetRenderQueueGroup(group);
        EXPECT_EQ(Inside(horizon).Lines()->getRenderQueueGroup(), 98) << int(group);
        EXPECT_EQ(QueuePriority(Inside(horizon).Lines()), 3);
        EXPECT_EQ(horizon.m_pOwnText->GetRenderQueueGroup(), 99);
        ASSERT_NE(horizon.m_pGradient, nullptr);
        EXPECT_EQ(horizon.m_pGradient->getRenderQueueGroup(), 96);
        EXPECT_EQ(ObjectQueuePriority(horizon.m_pGradient), 10);
    }
    // A band made again keeps its queue.
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.SegmentsCount", 24.0f);
    EXPECT_EQ(horizon.m_pGradient->getRenderQueueGroup(), 96);
    EXPECT_EQ(ObjectQueuePriority(horizon.m_pGradient), 10);
    // The rest of the grid takes the group it is given.
    Parallels().SetRenderQueueGroup(43);
    EXPECT_EQ(Inside(Parallels()).Lines()->getRenderQueueGroup(), 43);
}

TEST_F(EclipticHorizonTest, TheBandFadesWithTheLinesButWithoutTheirAlpha) {
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Alpha", 0.6f);
    MakeGrid();
    CHorizonLine& horizon = Horizon();
    EXPECT_FLOAT_EQ(VertexConstant(Inside(horizon).Materials()[0], "alpha"), 0.6f);
    EXPECT_FLOAT_EQ(FragmentFloat(horizon.m_GradientMaterial, "alpha"), 1.0f);
    horizon.SetVisible(false, true);
    AdvanceSeconds(0.15f);
    horizon.UpdateFade();
    EXPECT_NEAR(VertexConstant(Inside(horizon).Materials()[0], "alpha"), 0.3f, 0.01f);
    EXPECT_NEAR(VertexConstant(Inside(horizon).Materials()[1], "alpha"), 0.3f, 0.01f);
    EXPECT_NEAR(FragmentFloat(horizon.m_GradientMaterial, "alpha"), 0.5f, 0.01f);
    AdvanceSeconds(0.3f);
    horizon.UpdateFade();
    EXPECT_FALSE(horizon.IsVisible());
    EXPECT_FLOAT_EQ(FragmentFloat(horizon.m_GradientMaterial, "alpha"), 0.0f);
}

TEST_F(EclipticHorizonTest, TheHorizonsNamesAreItsOwnAndLaidOutAgainOnAFreshBatch) {
    UseObserver(6371.0f, 2.0f);
    for (int i = 0; i < 4; ++i)
        m_Tuning.SetParameter("StarrySkyGrid.Horizon.CaptionLongitude" + std::to_string(i), 90.0f * i);
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.en.TextSize", 0.01f);
    MakeGrid();
    CHorizonLine& horizon = Horizon();
    EXPECT_EQ(m_pGrid->FindPart("HG_Horizon"), &horizon);
    EXPECT_EQ(m_pGrid->m_pHorizon, &horizon);
    // Not in the grid's batch, which the sky node turns.
    EXPECT_TRUE(Inside(horizon).Captions().empty());
    ASSERT_EQ(horizon.m_OwnCaptions.size(), 4u);
    EXPECT_EQ(horizon.m_pOwnText->GetParentNode(), m_pGrid->m_pHorizonNode);
    for (size_t i = 0; i < 4; ++i) {
        const CStarrySkyGridPart::Caption& caption = horizon.m_OwnCaptions[i];
        EXPECT_EQ(horizon.m_pOwnText->FindEntry(caption.handle).text, L"HORIZON");
        // The centre lies on the ring at the caption's longitude.
        Ogre::Vector3 expected;
        LatLongToPosition(expected, horizon.DipAngle(), kRadius, 90.0f * static_cast<float>(i));
        EXPECT_LT(caption.anchor.distance(expected), 1.0f) << i;
    }

    // Laid out again: a new batch, and the names' pick objects follow it.
    horizon.CreatePickObjects(nullptr);
    ASSERT_EQ(horizon.GetPickObjects().size(), 5u);
    horizon.EnsureCaptions();
    EXPECT_EQ(horizon.m_OwnCaptions.size(), 4u);
    EXPECT_EQ(horizon.m_pOwnText->GetEntries().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        auto name = std::dynamic_pointer_cast<CStarrySkyGridTextObject>(horizon.GetPickObjects()[i]);
        ASSERT_TRUE(name);
        EXPECT_EQ(name->m_pText, horizon.m_pOwnText);
        EXPECT_EQ(name->GetName(), "HG_Horizon");
    }
    EXPECT_EQ(horizon.GetCaptionPositions().size(), 4u);
    horizon.RemovePickObjects(nullptr);

    // The zoom sizes them with the grid's names, in steps.
    for (const auto& [alpha, scale] : {std::pair{0.5f, 0.5f}, std::pair{0.51f, 0.5f}, std::pair{2.0f, 1.0f}}) {
        m_pGrid->SetAlpha(alpha);
        EXPECT_FLOAT_EQ(horizon.m_pOwnText->scale, scale) << alpha;
    }
}

TEST_F(EclipticHorizonTest, AHiddenHorizonHidesItsBandAndNamesAndIsNeverHit) {
    UseObserver(6371.0f, 2.0f);
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.Height", 10.0f);
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.SegmentsCount", 12.0f);
    MakeGrid();
    CHorizonLine& horizon = Horizon();
    horizon.CreatePickObjects(nullptr);
    auto line = std::dynamic_pointer_cast<CStarrySkyNoRotationGridGeomObject>(horizon.GetPickObjects().back());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->ids, (std::unordered_set<int>{203}));
    // The ring stays put while the stars turn: the pick does not undo their turn.
    g_SkyInverseRotation = Ogre::Quaternion(Ogre::Degree(70.0f), Ogre::Vector3::UNIT_X);
    const Ogre::Vector3 zenith = Ogre::Vector3(1.0f, 2.0f, 2.0f).normalisedCopy();
    Camera()->getParentSceneNode()->setPosition(zenith * 10.0f);

    const auto rayAt = [&](float degreesBelow) {
        // Toward the ring's longitude 30 in the node's frame, turned to the world.
        Ogre::Vector3 local;
        LatLongToPosition(local, degreesBelow, 1.0f, 30.0f);
        return Ogre::Ray(Ogre::Vector3::ZERO, m_pGrid->m_pHorizonNode->getOrientation() * local);
    };
    const struct {
        bool shown;
        float degreesBelow;
        bool hit;
    } cases[] = {{false, 1.4354f, false}, {true, 1.4354f, true}, {true, 1.3f, true},
                 {true, 2.5f, false},     {true, 0.0f, false},   {true, 45.0f, false}};
    for (const auto& c : cases) {
        horizon.SetVisible(c.shown, false);
        horizon.Update(Camera());
        EXPECT_EQ(horizon.m_pGradient->isVisible(), c.shown);
        EXPECT_EQ(horizon.m_pOwnText->visible, c.shown);
        for (Ogre::Entity* entity : horizon.m_pOwnText->m_BatchEntities)
            if (entity) {
                EXPECT_EQ(entity->isVisible(), c.shown);
            }
        const CStarrySkyGridPart::HitResult hit = horizon.HitTest(rayAt(c.degreesBelow), 0);
        EXPECT_EQ(hit.hit, c.hit) << c.shown << " " << c.degreesBelow;
        EXPECT_EQ(line->Intersect(rayAt(c.degreesBelow), 0.0f, 0.0f).hit, c.hit) << c.degreesBelow;
        if (c.hit) {
            EXPECT_FLOAT_EQ(hit.distance, 3.0e8f);
        }
    }
    // The grid's own show and hide leave the horizon alone.
    m_pGrid->SetVisible(false, false);
    EXPECT_TRUE(horizon.IsVisible());
    g_SkyInverseRotation = Ogre::Quaternion::IDENTITY;
    horizon.RemovePickObjects(nullptr);
}

TEST_F(EclipticHorizonTest, WithoutItsMaterialTheHorizonDrawsNoBandAndSetsNothingOnIt) {
    Ogre::MaterialManager::getSingleton().remove("HorizonGradient", Ogre::RGN_AUTODETECT);
    UseObserver(6371.0f, 2.0f);
    UseTestColours();
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.Height", 10.0f);
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.SegmentsCount", 36.0f);
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.MorningLength", 0.2f);
    MakeGrid();
    CHorizonLine& horizon = Horizon();
    EXPECT_FALSE(horizon.m_GradientMaterial);
    EXPECT_EQ(horizon.m_pGradient, nullptr);
    horizon.SetVisible(true, true);
    AdvanceSeconds(0.1f);
    horizon.UpdateFade();
    StandUnder(RisingZenith(), 0.1f);
    // The lines still fade and the colour is still worked out.
    EXPECT_NEAR(VertexConstant(Inside(horizon).Materials()[0], "alpha"), horizon.GetFadeAlpha(), 1e-6f);
    EXPECT_TRUE(ColourNear(horizon.m_BandColor, Ogre::ColourValue(1, 1, 0, 1), 0.01f));
}

TEST_F(EclipticHorizonTest, TheBandShowsTheNightColourThenTheDayColourOnceTheSunHasRisen) {
    UseObserver(6371.0f, 2.0f);
    UseTestColours();
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.Morning", 0.0f);
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.MorningLength", 0.2f);
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.Height", 20.0f);
    m_Tuning.SetParameter("StarrySkyGrid.Horizon.Gradient.SegmentsCount", 72.0f);
    MakeGrid();
    for (CStarrySkyGridPart* part : m_pGrid->m_Parts) part->SetRenderQueueGroup(43);
    m_pGrid->m_pText->SetRenderQueueGroup(44);
    // Only the horizon, as the camera on the ground sees it.
    m_pGrid->SetVisible(false, false);
    CHorizonLine& horizon = Horizon();
    horizon.SetVisible(true, false);

    // Standing where the Sun will rise, looking level toward the ring's
    // longitude 90 (away from the names at longitude 0).
    const Ogre::Vector3 zenith = RisingZenith();
    Camera()->setNearClipDistance(0.5f);
    Camera()->setFarClipDistance(100000.0f);
    StandUnder(zenith, -0.5f);
    Ogre::Vector3 local;
    LatLongToPosition(local, 0.0f, kRadius, 90.0f);
    const Ogre::Vector3 ahead = m_pGrid->m_pHorizonNode->getOrientation() * local;
    Ogre::SceneNode* camera = Camera()->getParentSceneNode();
    camera->setFixedYawAxis(true, zenith);
    camera->lookAt(ahead, Ogre::Node::TS_WORLD);

    // The screen row of a point some degrees above the level view.
    const auto rowAbove = [&](float degrees, size_t height) {
        const Ogre::Vector3 axis = ahead.crossProduct(zenith).normalisedCopy();
        const Ogre::Vector3 point = Ogre::Quaternion(Ogre::Degree(degrees), axis) * ahead;
        const Ogre::Vector3 clip = Camera()->getProjectionMatrix() * (Camera()->getViewMatrix() * point);
        return static_cast<size_t>((1.0f - clip.y) * 0.5f * static_cast<float>(height));
    };
    const auto bandPixel = [&](const Ogre::Image& frame) {
        return PixelAt(frame, frame.getWidth() / 2, rowAbove(1.0f, frame.getHeight()));
    };

    Ogre::Image frame = RenderFrame();
    if (const char* dir = std::getenv("ORBISLE_TEST_SCREENSHOTS")) frame.save(std::string(dir) + "/horizon_night.png");
    // Night blue at the ring, faded a little by the band's height.
    const Ogre::ColourValue nightPixel = bandPixel(frame);
    EXPECT_GT(nightPixel.b, 0.6f) << nightPixel;
    EXPECT_LT(nightPixel.r, 0.1f) << nightPixel;
    EXPECT_LT(nightPixel.g, 0.1f) << nightPixel;
    // Below the ring nothing is drawn.
    const auto groundPixel = [&](const Ogre::Image& image) {
        return PixelAt(image, image.getWidth() / 2, rowAbove(-5.0f, image.getHeight()));
    };
    EXPECT_LT(groundPixel(frame).b, 0.1f) << groundPixel(frame);

    // The Sun has risen: day yellow.
    StandUnder(zenith, 0.5f);
    frame = RenderFrame();
    if (const char* dir = std::getenv("ORBISLE_TEST_SCREENSHOTS")) frame.save(std::string(dir) + "/horizon_day.png");
    const Ogre::ColourValue dayPixel = bandPixel(frame);
    EXPECT_GT(dayPixel.r, 0.6f) << dayPixel;
    EXPECT_GT(dayPixel.g, 0.6f) << dayPixel;
    EXPECT_LT(dayPixel.b, 0.1f) << dayPixel;

    // Faded out, the band is gone.
    horizon.SetVisible(false, false);
    horizon.Update(Camera());
    frame = RenderFrame();
    EXPECT_TRUE(ColourNear(bandPixel(frame), groundPixel(frame), 0.05f));
}

}  // namespace
