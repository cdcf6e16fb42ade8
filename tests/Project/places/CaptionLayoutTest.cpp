// Whether captions on the globe can be read: the reading direction of a path,
// letters that turn back or lie on each other, a zigzag smoothed into a
// readable name and a hairpin that no smoothing saves, two captions that
// cross, and a caption turned around for a view that shows it backwards.
#include "Project/places/CaptionLayout.h"

#include "Engine/TextureFont.h"
#include "tests/Project/places/StaticText3DFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreAxisAlignedBox.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The texts lie about the point of the globe at latitude 0, longitude 0
// (on -y), where east is +x and north +z.
constexpr float kRadius = 10000.0f;

Ogre::Vector3 OnGlobe(float east, float north) { return Ogre::Vector3(east, -kRadius, north); }

CSplinePath PathThrough(const std::vector<Ogre::Vector3>& points) {
    CSplinePath path;
    for (const Ogre::Vector3& point : points) path.AddPoint(point, false);
    return path;
}

CSplinePath Straight(const Ogre::Vector3& from, const Ogre::Vector3& to) {
    return text3d_fixtures::StraightPath(from, to, 21);
}

class CaptionLayoutTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        WriteResource("Text3D.fnt", text3d_fixtures::FontBytes());
        WriteResource("Text3DOutline.tga", text3d_fixtures::OutlineBytes());
        MountResources();
        ASSERT_TRUE(m_Font.LoadFromResource("Text3D.fnt", "Text3DOutline.tga"));
        m_Text = std::make_unique<CStaticText3D>(SceneManager(), &m_Font, nullptr, "", "BaseWhite");
    }
    void TearDown() override {
        m_Text.reset();
        RenderTest::TearDown();
    }

    // "HELLO" from the path's start in letters of one world unit per text
    // unit: about 460 long and 122 high.
    CStaticText3D::TextEntry Entry(const CSplinePath& path) {
        CStaticText3D::TextEntry entry;
        entry.text = L"HELLO";
        entry.path = path;
        entry.letterSize = 1.0f;
        FitRange(entry);
        return entry;
    }
    void FitRange(CStaticText3D::TextEntry& entry) {
        entry.start = 0.0f;
        entry.end = m_Text->MeasureText(entry.text, true) / entry.path.GetLength();
    }
    std::vector<caption_layout::Cell> LayOut(CStaticText3D::TextEntry& entry) {
        std::vector<CStaticText3D::TextVertex> vertices;
        m_Text->LayoutTexts({&entry}, {}, vertices);
        return entry.cells;
    }
    bool Fit(CStaticText3D::TextEntry& entry) {
        return caption_layout::FitToPath(*m_Text, entry, [this](CStaticText3D::TextEntry& e) { FitRange(e); });
    }

    TextureFont m_Font;
    std::unique_ptr<CStaticText3D> m_Text;
};

TEST_F(CaptionLayoutTest, TextsReadLeftToRightOrUpwardsAndPathsTurnToDoSo) {
    struct Case {
        const char* name;
        Ogre::Vector3 from, to;
        bool readsForward;
    };
    const Case cases[] = {
        {"eastwards", OnGlobe(-600, 0), OnGlobe(600, 0), true},
        {"westwards", OnGlobe(600, 0), OnGlobe(-600, 0), false},
        {"northwards", OnGlobe(0, -600), OnGlobe(0, 600), true},
        {"southwards", OnGlobe(0, 600), OnGlobe(0, -600), false},
        {"south-east, more east", OnGlobe(-600, 300), OnGlobe(600, -300), true},
        {"north-west, more west", OnGlobe(600, -300), OnGlobe(-600, 300), false},
        {"a little west of north", OnGlobe(100, -600), OnGlobe(-100, 600), true},
    };
    for (const Case& c : cases) {
        CStaticText3D::TextEntry entry = Entry(Straight(c.from, c.to));
        const std::vector<caption_layout::Cell> cells = LayOut(entry);
        ASSERT_EQ(cells.size(), 5u) << c.name;
        EXPECT_EQ(caption_layout::ReadsInOrder(cells), c.readsForward) << c.name;
        // Turned to read forwards, every one of them reads.
        entry.path = caption_layout::ReadingPath(entry.path);
        EXPECT_TRUE(caption_layout::ReadsInOrder(LayOut(entry))) << c.name;
    }
}

TEST_F(CaptionLayoutTest, AZigzagIsSmoothedIntoAReadableNameAndAHairpinLeavesItOut) {
    // A zigzag of steep teeth, a third of a line high, along an eastward path.
    std::vector<Ogre::Vector3> teeth;
    for (int i = 0; i <= 24; ++i) teeth.push_back(OnGlobe(-600.0f + 50.0f * i, i % 2 ? 40.0f : 0.0f));
    CStaticText3D::TextEntry zigzag = Entry(PathThrough(teeth));
    EXPECT_FALSE(caption_layout::ReadsInOrder(LayOut(zigzag))) << "letters turned every way on the teeth";
    ASSERT_TRUE(Fit(zigzag));
    EXPECT_TRUE(caption_layout::ReadsInOrder(zigzag.cells));
    EXPECT_EQ(zigzag.cells.size(), 5u);

    // A path that turns straight back within the name's length: the letters
    // past the turn would run backwards however the turn is rounded.
    CStaticText3D::TextEntry hairpin =
        Entry(PathThrough({OnGlobe(-300, 0), OnGlobe(0, 0), OnGlobe(0, 40), OnGlobe(-300, 40)}));
    EXPECT_FALSE(caption_layout::ReadsInOrder(LayOut(hairpin)));
    EXPECT_FALSE(Fit(hairpin));
}

TEST_F(CaptionLayoutTest, CaptionsThatCrossOverlapAndCaptionsSideBySideDoNot) {
    CStaticText3D::TextEntry east = Entry(Straight(OnGlobe(-250, 0), OnGlobe(250, 0)));
    CStaticText3D::TextEntry north = Entry(Straight(OnGlobe(0, -250), OnGlobe(0, 250)));
    CStaticText3D::TextEntry below = Entry(Straight(OnGlobe(-250, -130), OnGlobe(250, -130)));
    CStaticText3D::TextEntry apart = Entry(Straight(OnGlobe(-250, -123), OnGlobe(250, -123)));
    const caption_layout::Caption a = caption_layout::MakeCaption(LayOut(east));
    const caption_layout::Caption b = caption_layout::MakeCaption(LayOut(north));
    const caption_layout::Caption c = caption_layout::MakeCaption(LayOut(below));
    const caption_layout::Caption d = caption_layout::MakeCaption(LayOut(apart));
    EXPECT_TRUE(caption_layout::CaptionsOverlap(a, b));
    EXPECT_TRUE(caption_layout::CaptionsOverlap(b, a));
    EXPECT_FALSE(caption_layout::CaptionsOverlap(a, c)) << "a line below";
    EXPECT_FALSE(caption_layout::CaptionsOverlap(a, d)) << "lines a unit apart";
    // Moved by a transform, the same captions apart.
    Ogre::Matrix4 far;
    far.makeTrans(0, 0, 2000);
    EXPECT_FALSE(caption_layout::CaptionsOverlap(caption_layout::MakeCaption(LayOut(north), far), a));
}

TEST_F(CaptionLayoutTest, ATurnedCaptionKeepsItsBandAndTurnsWhereTheViewShowsItBackwards) {
    CStaticText3D::TextEntry entry = Entry(Straight(OnGlobe(-300, 0), OnGlobe(300, 0)));
    entry.offset = Ogre::Vector3(10.0f, -61.0f, 0.0f);
    const auto box = [](const std::vector<caption_layout::Cell>& cells) {
        Ogre::AxisAlignedBox around;
        for (const caption_layout::Cell& cell : cells)
            for (const Ogre::Vector3& corner : cell.corners) around.merge(corner);
        return around;
    };
    const std::vector<caption_layout::Cell> along = LayOut(entry);
    const CStaticText3D::TextEntry original = entry;

    // Read from the other end: the same stretch and band, its letters in
    // order, running west.
    caption_layout::TurnAround(entry);
    const std::vector<caption_layout::Cell> turned = LayOut(entry);
    ASSERT_EQ(turned.size(), along.size());
    EXPECT_TRUE(caption_layout::LettersInOrder(turned));
    EXPECT_LT((turned.back().corners[1] - turned.front().corners[0]).x, 0.0f);
    EXPECT_LT(box(turned).getMinimum().distance(box(along).getMinimum()), 2.0f);
    EXPECT_LT(box(turned).getMaximum().distance(box(along).getMaximum()), 2.0f);
    // Turned again, it is the caption it was.
    caption_layout::TurnAround(entry);
    EXPECT_FLOAT_EQ(entry.start, original.start);
    EXPECT_FLOAT_EQ(entry.end, original.end);
    EXPECT_EQ(entry.offset, original.offset);
    EXPECT_EQ(entry.path.GetPoints().size(), original.path.GetPoints().size());
    EXPECT_LT(box(LayOut(entry)).getMinimum().distance(box(along).getMinimum()), 1e-3f);

    // Seen from outside the globe with the view turned so that the caption,
    // which runs east, runs at an angle on the screen (degrees from left to
    // right, up positive). It turns when it reads backwards by more than a
    // little: right to left, or downwards within 15 degrees of straight down.
    struct Case {
        float angle;
        bool backwards;
    };
    for (const Case& c : {Case{0, false}, Case{60, false}, Case{90, false}, Case{110, false}, Case{125, true},
                          Case{180, true}, Case{-95, true}, Case{-70, false}}) {
        const float a = Ogre::Degree(c.angle).valueRadians();
        const Ogre::Vector3 right(std::cos(a), 0.0f, -std::sin(a)), up(std::sin(a), 0.0f, std::cos(a));
        Ogre::Matrix4 view = Ogre::Matrix4::IDENTITY;
        view.makeInverseTransform(Ogre::Vector3(0.0f, -3.0f * kRadius, 0.0f), Ogre::Vector3::UNIT_SCALE,
                                  Ogre::Quaternion(right, up, right.crossProduct(up)));
        EXPECT_EQ(caption_layout::ReadsBackwardsInView(along, Ogre::Matrix4::IDENTITY, view), c.backwards)
            << "at " << c.angle << " degrees";
    }
    // Nor does a caption behind the eye, which looks away from the globe.
    for (const float angle : {0.0f, 180.0f}) {
        Ogre::Matrix4 rolled = Ogre::Matrix4::IDENTITY;
        rolled.makeInverseTransform(Ogre::Vector3(0.0f, -3.0f * kRadius, 0.0f), Ogre::Vector3::UNIT_SCALE,
                                    Ogre::Quaternion(Ogre::Degree(angle), Ogre::Vector3::UNIT_Y) *
                                        Ogre::Quaternion(Ogre::Vector3::NEGATIVE_UNIT_X, Ogre::Vector3::UNIT_Z,
                                                         Ogre::Vector3::UNIT_Y));
        EXPECT_FALSE(caption_layout::ReadsBackwardsInView(along, Ogre::Matrix4::IDENTITY, rolled)) << angle;
    }
}

}  // namespace
