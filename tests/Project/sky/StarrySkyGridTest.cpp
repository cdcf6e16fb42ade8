// The celestial grid made by the tests on the content's materials, a font
// and a small objects database of their own: the keys and what they rebuild,
// the lines of the four parts, the captions, the fades, the equator's picks,
// and in a real frame the equator drawn across the view.
#include "tests/Project/sky/StarrySkyGridFixture.h"
#include "tests/Project/sky/StarrySkyGridPartTestAccess.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace sky_grid_tests;

// Both ends belong to the range when the step lands on them, and the values in without are left
// out. Range(15, 345, 15, {90, 180, 270}) walks 23 values and returns 20, and Range(0, 355, 5)
// returns 72.
std::set<int> Range(int from, int to, int step, const std::set<int>& without = {}) {
    std::set<int> values;
    for (int v = from; v <= to; v += step)
        if (!without.count(v)) values.insert(v);
    return values;
}

// The helpers return sets of whole degrees, so a comparison checks which circles and points exist
// and not how often a vertex repeats. A circle that is missing or one too many changes the set.
TEST_F(StarrySkyGridTest, FourPartsDrawTheirCirclesWithTheConstructionValues) {
    MakeGrid();
    ASSERT_EQ(m_pGrid->m_Parts.size(), 6u);
    std::set<int> notMultiplesOf15;
    for (int v = 0; v < 360; v += 5)
        if (v % 15 != 0) notMultiplesOf15.insert(v);

    // Hour circles: 20 normal ones, the four at multiples of 90 special.
    EXPECT_EQ(RightAscensions(Meridians(), Inside(Meridians()).Lines()), Range(15, 345, 15, {90, 180, 270}));
    EXPECT_EQ(RightAscensions(Meridians(), Inside(Meridians()).SpecialLines()), (std::set<int>{0, 90, 180, 270}));
    // The points of an hour circle stand 36 degrees apart: -90, -54, -18, 18, 54, 90. The two ends
    // are pulled in to 88, so the hour circles stop short of the poles.
    EXPECT_EQ(Declinations(Meridians(), Inside(Meridians()).Lines()), (std::set<int>{-88, -54, -18, 18, 54, 88}));
    EXPECT_EQ(RightAscensions(MinorMeridians(), Inside(MinorMeridians()).Lines()), notMultiplesOf15);
    // The full turn in steps of 5 gives 72 right ascensions. The 24 multiples of 15 belong to the
    // major part, which leaves 48, so the two parts draw no hour circle twice.
    EXPECT_EQ(RightAscensions(MinorMeridians(), Inside(MinorMeridians()).Lines()).size(), 48u);
    EXPECT_EQ(Inside(MinorMeridians()).SpecialLines(), nullptr);

    // Declination circles: 12 with the ±90 ones at ±88, the equator special.
    EXPECT_EQ(Declinations(Parallels(), Inside(Parallels()).Lines()),
              (std::set<int>{-88, -75, -60, -45, -30, -15, 15, 30, 45, 60, 75, 88}));
    EXPECT_EQ(Declinations(Parallels(), Inside(Parallels()).SpecialLines()), (std::set<int>{0}));
    // The equator has a point every 5 degrees and ends at 355, as 360 would be the same right
    // ascension as 0.
    EXPECT_EQ(RightAscensions(Parallels(), Inside(Parallels()).SpecialLines()), Range(0, 355, 5));
    std::set<int> minorDeclinations;
    for (int v = -85; v <= 85; v += 5)
        if (v % 15 != 0) minorDeclinations.insert(v);
    // From -85 to 85 in steps of 5 there are 35 values. Taking out the 11 multiples of 15 from -75
    // to 75 leaves 24 minor circles.
    EXPECT_EQ(Declinations(MinorParallels(), Inside(MinorParallels()).Lines()), minorDeclinations);
    EXPECT_EQ(Inside(MinorParallels()).SpecialLines(), nullptr);

    // Every point lies on the sphere.
    for (const LineVertex& v : ReadLines(Inside(Parallels()).Lines())) ASSERT_NEAR(v.position.length(), kRadius, 1.0f);
}

// The checks follow directly on SetParameter or SetColour, with no frame or fade update between,
// so a key has to take effect inside the call that sets it.
TEST_F(StarrySkyGridTest, LineKeysRebuildTheLinesAndTextKeysLeaveTheCaptionsAlone) {
    MakeGrid();
    const std::uint32_t white = Ogre::ColourValue::White.getAsABGR();
    // The colours are gathered into a set, so one element means that all vertices read carry the
    // same colour. This holds for the other colour checks too.
    EXPECT_EQ(Colours(Inside(Meridians()).Lines()), (std::set<std::uint32_t>{white}));

    // A colour of the lines and the radius rebuild at once.
    SetColour("StarrySkyGrid.Meridians.Color", 255, 0, 0);
    const std::uint32_t red = Ogre::ColourValue::Red.getAsABGR();
    EXPECT_EQ(Colours(Inside(Meridians()).Lines()), (std::set<std::uint32_t>{red}));
    EXPECT_EQ(Colours(Inside(Meridians()).SpecialLines()), (std::set<std::uint32_t>{red}));
    // The hour circles keep Color for their special lines.
    SetColour("StarrySkyGrid.Meridians.SpecialColor", 0, 0, 255);
    EXPECT_EQ(Colours(Inside(Meridians()).SpecialLines()), (std::set<std::uint32_t>{red}));
    // The equator takes SpecialColor.
    SetColour("StarrySkyGrid.Parallels.SpecialColor", 0, 255, 0);
    EXPECT_EQ(Colours(Inside(Parallels()).SpecialLines()), (std::set<std::uint32_t>{Ogre::ColourValue::Green.getAsABGR()}));

    m_Tuning.SetParameter("StarrySkyGrid.GridRadius", 10000.0f);
    for (CStarrySkyGridPart* part : m_pGrid->m_Parts) {
        // The ecliptic lies on the star sphere.
        if (part->IsNamed("HG_Ecliptic")) continue;
        // The lines are read anew after the key changes. Both the major and the minor parts have
        // to follow the one radius key.
        for (const LineVertex& v : ReadLines(Inside(*part).Lines())) ASSERT_NEAR(v.position.length(), 10000.0f, 1.0f);
    }

    // The text keys are stored; the captions stay as laid out.
    const CStarrySkyGridPart::Caption caption = Inside(Meridians()).Captions().front();
    // The points are taken before the text keys change, so that the path can be compared with
    // itself afterwards.
    const std::vector<Ogre::Vector3> path = PathPoints(caption);
    SetColour("StarrySkyGrid.Meridians.TextColor", 0, 0, 0);
    m_Tuning.SetParameter("StarrySkyGrid.Meridians.en.TextSize", 0.01f);
    m_Tuning.SetParameter("StarrySkyGrid.Meridians.TextDisplacement.x", 50.0f);
    EXPECT_EQ(Inside(Meridians()).TextColor(), Ogre::ColourValue::Black);
    EXPECT_FLOAT_EQ(Inside(Meridians()).TextSize(), 0.01f);
    EXPECT_FLOAT_EQ(Inside(Meridians()).TextDisplacement().x, 50.0f);
    // The part now holds black as its text colour while the entry in the text object is still
    // white. The key reaches the stored value and goes no further.
    EXPECT_EQ(m_pGrid->m_pText->FindEntry(caption.handle).colour, Ogre::ColourValue::White);
    EXPECT_EQ(m_pGrid->m_pText->FindEntry(caption.handle).offset, Ogre::Vector3::ZERO);
    EXPECT_EQ(PathPoints(caption), path);
    // GridRadius was set to 10000 before this path was read, yet the caption still lies at
    // kRadius, where the lines stood when the grid was made. A new radius moves the lines and not
    // the captions.
    EXPECT_NEAR(PathPoints(caption).front().length(), kRadius, 1.0f);
}

TEST_F(StarrySkyGridTest, MaxLatitudeRebuildsBothHourCircleParts) {
    MakeGrid();
    const struct {
        float maxLatitude;
        std::set<int> declinations;
    } cases[] = {
        {80.0f, {-80, -54, -18, 18, 54, 80}},
        {95.0f, {-90, -54, -18, 18, 54, 90}},
    };
    // One grid goes through both cases, so each change is a live one. The outermost pair alone
    // moves: 80 gives -80 and 80, and 95 is held at 90, since a declination ends at the pole. The
    // inner points stay at 18 and 54.
    for (const auto& c : cases) {
        m_Tuning.SetParameter("StarrySkyGrid.Meridians.MaxLatitude", c.maxLatitude);
        EXPECT_EQ(Declinations(Meridians(), Inside(Meridians()).Lines()), c.declinations) << c.maxLatitude;
        EXPECT_EQ(Declinations(Meridians(), Inside(Meridians()).SpecialLines()), c.declinations) << c.maxLatitude;
        // The minor hour circles have no limit of their own here. They follow the key of the major
        // ones, so both kinds end at the same declination.
        EXPECT_EQ(Declinations(MinorMeridians(), Inside(MinorMeridians()).Lines()), c.declinations) << c.maxLatitude;
    }
    // The declination circles of ±90 collapse to the poles.
    m_Tuning.SetParameter("StarrySkyGrid.Parallels.MaxLatitude", 90.0f);
    EXPECT_TRUE(Declinations(Parallels(), Inside(Parallels()).Lines()).count(90));
}

TEST_F(StarrySkyGridTest, PrioritiesAreTruncatedAndTheSpecialOneFollowsThePriority) {
    m_Tuning.SetParameter("StarrySkyGrid.Meridians.Priority", 5.0f);
    // 2.7 tells truncating from rounding: the lines below get 2 and not 3, and the special line
    // gets one more, 3. Both priorities are set before MakeGrid, so they are read while the parts
    // are built.
    m_Tuning.SetParameter("StarrySkyGrid.Parallels.Priority", 2.7f);
    MakeGrid();
    for (CStarrySkyGridPart* part : m_pGrid->m_Parts) part->SetRenderQueueGroup(43);
    EXPECT_EQ(Inside(Meridians()).Lines()->getRenderQueueGroup(), 43);
    EXPECT_EQ(QueuePriority(Inside(Meridians()).Lines()), 5);
    EXPECT_EQ(QueuePriority(Inside(Meridians()).SpecialLines()), 6);
    EXPECT_EQ(QueuePriority(Inside(Parallels()).Lines()), 2);
    EXPECT_EQ(QueuePriority(Inside(Parallels()).SpecialLines()), 3);
    // A later change keeps the group.
    m_Tuning.SetParameter("StarrySkyGrid.Meridians.Priority", 7.9f);
    // 7.9 is cut to 7 on the living lines. Giving a priority must not put the lines back into
    // another queue group, which the next check looks at.
    EXPECT_EQ(QueuePriority(Inside(Meridians()).Lines()), 7);
    EXPECT_EQ(Inside(Meridians()).Lines()->getRenderQueueGroup(), 43);
}

TEST_F(StarrySkyGridTest, ALanguageWithoutTextKeysTakesTheEnglishOnes) {
    // The language and the English keys have to be in place before MakeGrid, as the parts look for
    // their text keys while they are made. Only Parallels gets English keys, so Meridians shows
    // what happens without them.
    OpenDatabase("de");
    m_Tuning.SetParameter("StarrySkyGrid.Parallels.en.TextSize", 0.002f);
    m_Tuning.SetParameter("StarrySkyGrid.Parallels.en.LetterSpacing", 3.0f);
    MakeGrid();
    // No English key: the declared default.
    EXPECT_TRUE(m_Tuning.HasParameter("StarrySkyGrid.Meridians.de.TextSize"));
    // The fallback of -1 differs from the expected size, so 0.0015 can't come from this call's own
    // default. The value was entered under the German key when the grid was made.
    EXPECT_FLOAT_EQ(m_Tuning.GetParameter("StarrySkyGrid.Meridians.de.TextSize", -1.0f).m_Value, 0.0015f);
    EXPECT_FLOAT_EQ(Inside(Meridians()).TextSize(), 0.0015f);
    // The English keys of the tuning files.
    EXPECT_FLOAT_EQ(m_Tuning.GetParameter("StarrySkyGrid.Parallels.de.TextSize", -1.0f).m_Value, 0.002f);
    EXPECT_FLOAT_EQ(Inside(Parallels()).TextSize(), 0.002f);
    EXPECT_FLOAT_EQ(Inside(Parallels()).LetterSpacing(), 3.0f);
    // The equator's name in the language.
    const std::vector<std::wstring> texts = CaptionTexts(Parallels());
    // Ten declination circles with four captions each make 40, and the equator's name stands four
    // times more, which gives 44.
    EXPECT_EQ(texts.size(), 44u);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), L"AEQUATOR"), 4);
}

TEST_F(StarrySkyGridTest, CaptionsReadHoursAndDeclinations) {
    MakeGrid();
    const std::vector<std::wstring> hours = CaptionTexts(Meridians());
    // The 24 hour circles have three captions each, 72 in all, stored hour by hour. Index i
    // therefore reads hour i / 3: 3 gives 1h and 71 gives 23h.
    ASSERT_EQ(hours.size(), 72u);
    EXPECT_EQ(hours[0], L"0h");
    EXPECT_EQ(hours[3], L"1h");
    EXPECT_EQ(hours[71], L"23h");
    EXPECT_TRUE(Inside(MinorMeridians()).Captions().empty());
    EXPECT_TRUE(Inside(MinorParallels()).Captions().empty());

    const std::vector<std::wstring> declinations = CaptionTexts(Parallels());
    ASSERT_EQ(declinations.size(), 44u);
    // The text has no minus sign; the letter S or N stands for it. The circle at -75 reads 75
    // degrees south, and each such text appears at four places.
    for (const wchar_t* text : {L"75\u00B0S", L"45\u00B0S", L"15\u00B0S", L"30\u00B0N", L"75\u00B0N"})
        EXPECT_EQ(std::count(declinations.begin(), declinations.end(), std::wstring(text)), 4) << text;
    EXPECT_EQ(std::count(declinations.begin(), declinations.end(), L"CELESTIAL EQUATOR"), 4);
    // The outermost circles, drawn at 88 degrees, get no caption, neither with their nominal 90
    // nor otherwise. That is why 10 of the 12 circles count towards the 44.
    EXPECT_EQ(std::count(declinations.begin(), declinations.end(), L"90\u00B0N"), 0);
    // The anchors lie at their declinations.
    for (const CStarrySkyGridPart::Caption& caption : Inside(Parallels()).Captions()) {
        const std::wstring& text = m_pGrid->m_pText->FindEntry(caption.handle).text;
        if (text == L"45\u00B0S") EXPECT_NEAR(CoordinatesOf(Parallels(), caption.anchor).declination, -45.0f, 0.01f);
    }
}

TEST_F(StarrySkyGridTest, CaptionsRunAwayFromTheCameraSideOfTheEquatorPlane) {
    // Below the equator plane the hour captions run toward larger right
    // ascension, above it toward smaller.
    for (const float side : {-1.0f, 1.0f}) {
        // The z coordinate of the camera position decides the side of the equator plane, so the
        // two grids differ in its sign alone.
        MakeGrid(Ogre::Vector3(0.3f, -1.0f, side));
        // A braced list needs one element type, so both part pointers are cast to the base class.
        for (CStarrySkyGridPart* part : {static_cast<CStarrySkyGridPart*>(&Meridians()),
                                         static_cast<CStarrySkyGridPart*>(&Parallels())}) {
            const CStarrySkyGridPart::Caption& caption = Inside(*part).Captions()[1];
            const std::vector<Ogre::Vector3> points = PathPoints(caption);
            ASSERT_EQ(points.size(), 5u);
            // The first and last of the five path points give the direction the caption runs in.
            // Right ascension wraps at 360, so the raw difference can be off by a full turn: from
            // 358 to 2 it is -356, and the lines below bring it back to 4.
            float step = CoordinatesOf(*part, points[4]).rightAscension - CoordinatesOf(*part, points[0]).rightAscension;
            if (step > 180.0f) step -= 360.0f;
            if (step < -180.0f) step += 360.0f;
            EXPECT_EQ(step > 0.0f, side < 0.0f) << part->GetName() << " camera side " << side << " step " << step;
        }
        m_pGrid.reset();
    }
}

// The hour captions at 60 degrees north and south start where the
// declination captions at right ascensions 0, 6h, 12h and 18h start: no two
// captions the grid draws lie over each other, and every declination caption
// and the equator's names stay.
TEST_F(StarrySkyGridTest, NoTwoCaptionsOfTheGridLieOverEachOther) {
    // The content's places of the equator's and the ecliptic's names.
    for (const char* part : {"Parallels", "Ecliptic"})
        for (int i = 0; i < 4; ++i)
            m_Tuning.SetParameter(std::string("StarrySkyGrid.") + part + ".CaptionLongitude" + std::to_string(i),
                                  45.0f + 90.0f * static_cast<float>(i));
    // The captions change direction with the camera's side, so a layout without overlaps on one
    // side proves nothing for the other. Both are tried.
    for (const float side : {-1.0f, 1.0f}) {
        SCOPED_TRACE(side);
        MakeGrid(Ogre::Vector3(0.3f, -1.0f, side));
        std::vector<caption_layout::Caption> drawn;
        m_pGrid->ForEachCaption(
            [&](const std::vector<caption_layout::Cell>& cells, const Ogre::Matrix4& transform, float alpha) {
                // A caption at alpha 0 can't be seen, so it may share its place with another one
                // and is left out of the comparison.
                if (alpha > 0.0f) drawn.push_back(caption_layout::MakeCaption(cells, transform));
            });
        // This keeps the overlap count from passing on an empty list. The declination captions and
        // the remaining hour captions alone come to at least 44 + 64 = 108.
        ASSERT_GT(drawn.size(), 100u);
        int overlaps = 0;
        for (size_t i = 0; i < drawn.size(); ++i)
            for (size_t j = i + 1; j < drawn.size(); ++j) overlaps += caption_layout::CaptionsOverlap(drawn[i], drawn[j]);
        EXPECT_EQ(overlaps, 0);
        // This counts the captions the part hands out, whatever their alpha, so a caption that
        // gives way has to be skipped by ForEachCaption itself.
        const auto count = [](const CStarrySkyGridPart& part) {
            int n = 0;
            part.ForEachCaption([&n](const std::vector<caption_layout::Cell>&, const Ogre::Matrix4&, float) { ++n; });
            return n;
        };
        EXPECT_EQ(count(Parallels()), 44);
        // Eight hour captions may give way: two declinations, 60 north and south, times the four
        // right ascensions 0, 6h, 12h and 18h. More missing ones would mean that captions without
        // a rival were dropped.
        EXPECT_GE(count(Meridians()), 72 - 8);
        m_pGrid.reset();
    }
}

TEST_F(StarrySkyGridTest, AnAnimatedHideDropsTheCaptionsAtOnceAndTheLinesAfterTheFade) {
    MakeGrid();
    CStarrySkyGridParallels& parallels = Parallels();
    EXPECT_FALSE(m_pGrid->IsChanging());

    // Started at the fade clock's time 0: not reported as changing.
    m_pGrid->SetVisible(false, true);
    EXPECT_FALSE(m_pGrid->m_pText->visible);
    EXPECT_TRUE(Inside(parallels).Lines()->isVisible());
    EXPECT_FALSE(m_pGrid->IsChanging());

    // AdvanceSeconds moves the clock and UpdateFades carries the new time into alpha, shader
    // constants and visibility, so the checks need both calls in this order. Half of a fade of 0.3
    // seconds has passed: 1 - 0.15 / 0.3 = 0.5.
    AdvanceSeconds(0.15f);
    UpdateFades();
    EXPECT_NEAR(parallels.GetFadeAlpha(), 0.5f, 0.01f);
    EXPECT_NEAR(VertexConstant(Inside(parallels).Materials()[0], "alpha"), 0.5f, 0.01f);
    EXPECT_TRUE(parallels.IsVisible());

    // Together 0.35 seconds have passed, more than the 0.3 of the fade. The update that finds the
    // fade finished is the one that hides the lines.
    AdvanceSeconds(0.2f);
    UpdateFades();
    EXPECT_FALSE(parallels.IsVisible());
    EXPECT_FALSE(Inside(parallels).Lines()->isVisible());
    EXPECT_FALSE(Inside(parallels).SpecialLines()->isVisible());
    EXPECT_FLOAT_EQ(parallels.GetFadeAlpha(), 0.0f);
    // A negative start means that no fade is running. It can't be mistaken for a fade begun at
    // time 0, like the one above.
    EXPECT_LT(parallels.GetFadeStart(), 0.0f);

    // Shown again: at once, at alpha 0, fading in; now the fade started later
    // than the clock's start and counts as a change.
    AdvanceSeconds(1.0f);
    m_pGrid->SetVisible(true, true);
    EXPECT_TRUE(m_pGrid->m_pText->visible);
    EXPECT_TRUE(Inside(parallels).Lines()->isVisible());
    EXPECT_TRUE(m_pGrid->IsChanging());
    // No time has passed since the fade in began, so the update writes alpha 0. The lines are
    // already visible, and without this value they would show at full strength for a moment.
    UpdateFades();
    EXPECT_FLOAT_EQ(VertexConstant(Inside(parallels).Materials()[0], "alpha"), 0.0f);
    AdvanceSeconds(0.3f);
    UpdateFades();
    EXPECT_FLOAT_EQ(parallels.GetFadeAlpha(), 1.0f);
    EXPECT_FALSE(m_pGrid->IsChanging());
}

TEST_F(StarrySkyGridTest, AFadeOfNoLengthEndsAtOnce) {
    // Elapsed time divided by the duration would be 0 / 0 for a length of 0, and a negative length
    // has no end to reach. The grid is made anew for each case with the key already set.
    for (const float duration : {0.0f, -1.0f}) {
        m_Tuning.SetParameter("StarrySkyGrid.Parallels.AnimationDuration", duration);
        MakeGrid();
        m_pGrid->SetVisible(false, true);
        // The clock isn't moved before this update, so the fade has to end with no time elapsed.
        UpdateFades();
        EXPECT_FALSE(Parallels().IsVisible()) << duration;
        EXPECT_FLOAT_EQ(Parallels().GetFadeAlpha(), 0.0f) << duration;
        EXPECT_FALSE(std::isnan(VertexConstant(Inside(Parallels()).Materials()[0], "alpha"))) << duration;
        m_pGrid.reset();
    }
}

TEST_F(StarrySkyGridTest, TheZoomAlphaScalesTheCaptionsInSteps) {
    MakeGrid();
    const struct {
        float alpha;
        float scale;
    } steps[] = {{1.5f, 1.0f}, {0.5f, 0.5f}, {0.51f, 0.5f}, {0.53f, 0.53f}, {-1.0f, 0.0f}};
    // The order of the steps matters, as each starts from the scale the last one left. 1.5 is held
    // at 1 and -1 at 0. From 0.5, a change to 0.51 is too small and is ignored, while 0.53 is
    // taken over.
    for (const auto& step : steps) {
        m_pGrid->SetAlpha(step.alpha);
        EXPECT_FLOAT_EQ(m_pGrid->m_pText->scale, step.scale) << step.alpha;
    }
}

TEST_F(StarrySkyGridTest, MinorCirclesTakeMinorsAlphaTimesTheFade) {
    MakeGrid();
    // No key in the tuning files: not drawn.
    EXPECT_FLOAT_EQ(VertexConstant(Inside(MinorMeridians()).Materials()[0], "alpha"), 0.0f);
    EXPECT_FLOAT_EQ(VertexConstant(Inside(MinorParallels()).Materials()[0], "alpha"), 0.0f);
    m_Tuning.SetParameter("StarrySkyGrid.Parallels.MinorsAlpha", 0.4f);
    // The constant is read without an UpdateFades call, so a new MinorsAlpha has to reach the
    // material at once.
    EXPECT_FLOAT_EQ(VertexConstant(Inside(MinorParallels()).Materials()[0], "alpha"), 0.4f);
    // The major part keeps its own Alpha.
    EXPECT_FLOAT_EQ(VertexConstant(Inside(Parallels()).Materials()[0], "alpha"), 1.0f);
    m_Tuning.SetParameter("StarrySkyGrid.Parallels.Alpha", 0.8f);
    // Materials()[1] is read here, where the check before looked at Materials()[0], so Alpha has
    // to reach more than the first material.
    EXPECT_FLOAT_EQ(VertexConstant(Inside(Parallels()).Materials()[1], "alpha"), 0.8f);
    EXPECT_FLOAT_EQ(VertexConstant(Inside(MinorParallels()).Materials()[0], "alpha"), 0.4f);

    m_pGrid->SetVisible(false, true);
    AdvanceSeconds(0.15f);
    UpdateFades();
    // Halfway through the fade the two factors multiply: 0.4 * 0.5 = 0.2.
    EXPECT_NEAR(VertexConstant(Inside(MinorParallels()).Materials()[0], "alpha"), 0.2f, 0.01f);
}

TEST_F(StarrySkyGridTest, TheEquatorLineIsHitWithinHalfADegree) {
    MakeGrid();
    CStarrySkyGridParallels& parallels = Parallels();
    EXPECT_EQ(m_pGrid->FindPart("HG_Celestial equator"), &parallels);
    EXPECT_EQ(m_pGrid->FindPart("HG_Nothing"), nullptr);

    const struct {
        float declination;
        bool hit;
    } cases[] = {{0.0f, true}, {0.5f, true}, {-0.5f, true}, {0.6f, false}, {-0.6f, false}, {30.0f, false}};
    for (const auto& c : cases) {
        // The ray starts at the centre of the sphere, so its angle to the equator plane equals the
        // declination of the point it is aimed at. The limit of 0.5 still counts as a hit, on both
        // sides.
        const Ogre::Ray ray(Ogre::Vector3::ZERO, parallels.SkyPoint(40.0f, c.declination).normalisedCopy());
        const CStarrySkyGridPart::HitResult hit = parallels.HitTest(ray, 0);
        EXPECT_EQ(hit.hit, c.hit) << c.declination;
        if (c.hit) EXPECT_FLOAT_EQ(hit.distance, 3.0e8f);
        // The minor circles answer for nothing.
        EXPECT_FALSE(MinorMeridians().HitTest(ray, 0).hit);
    }

    // Through the pick object: the point at the star sphere's distance.
    parallels.CreatePickObjects(nullptr);
    // The four names come first and the line last, so front() gives a name and back() the line.
    // The casts in this test and the next rely on that order.
    ASSERT_EQ(parallels.GetPickObjects().size(), 5u);
    auto line = std::dynamic_pointer_cast<CStarrySkyGridGeomObject>(parallels.GetPickObjects().back());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->ids, (std::unordered_set<int>{201}));
    EXPECT_TRUE(parallels.OwnsPickObject(201));
    EXPECT_FALSE(parallels.OwnsPickObject(7));
    // This ray passes 0.2 degrees beside the equator at another right ascension than before, well
    // inside the half degree.
    const Ogre::Ray ray(Ogre::Vector3::ZERO, parallels.SkyPoint(200.0f, 0.2f).normalisedCopy());
    const CObjectPicker::IntersectionResult result = line->Intersect(ray, 0.0f, 0.0f);
    EXPECT_TRUE(result.hit);
    // Neighbouring floats near 3.0e8 are 32 apart, so the tolerance has to be far wider than the
    // one used at the grid's radius.
    EXPECT_NEAR(result.point.length(), 3.0e8f, 1.0e3f);

    // A hidden part is never hit.
    parallels.SetVisible(false, false);
    // This is the ray that hit a moment ago, so hiding the part is the one thing that can turn it
    // into a miss. The pick object has to ask for the part's state at each test.
    EXPECT_FALSE(line->Intersect(ray, 0.0f, 0.0f).hit);
    parallels.RemovePickObjects(nullptr);
}

TEST_F(StarrySkyGridTest, TheEquatorsNamesArePickedOnlyWhileShown) {
    m_Tuning.SetParameter("StarrySkyGrid.Parallels.en.SpecialTextSize", 0.0025f);
    MakeGrid();
    CStarrySkyGridParallels& parallels = Parallels();
    parallels.CreatePickObjects(nullptr);
    auto name = std::dynamic_pointer_cast<CStarrySkyGridTextObject>(parallels.GetPickObjects().front());
    ASSERT_TRUE(name);
    EXPECT_EQ(name->GetName(), "HG_Celestial equator");
    EXPECT_EQ(name->ids, (std::unordered_set<int>{201}));
    EXPECT_EQ(parallels.GetCaptionPositions().size(), 4u);

    // A ray from the centre through the middle of the first name's box.
    const Ogre::Vector3 centre = m_pGrid->m_pText->GetEntryBox(name->m_Handle).getCenter();
    const Ogre::Ray ray(Ogre::Vector3::ZERO, centre.normalisedCopy());
    const struct {
        float alpha;
        bool hit;
    } cases[] = {{1.0f, true}, {0.11f, true}, {0.1f, false}, {0.0f, false}};
    // A name can be picked while its alpha is above 0.1: 0.11 is hit and 0.1 itself is not.
    // UpdateFades must follow the key here, so that the pick sees the new alpha.
    for (const auto& c : cases) {
        m_Tuning.SetParameter("StarrySkyGrid.Parallels.Alpha", c.alpha);
        UpdateFades();
        const CObjectPicker::IntersectionResult result = name->Intersect(ray, 0.0f, 0.0f);
        EXPECT_EQ(result.hit, c.hit) << c.alpha;
        // The point where the ray meets the sphere, not the box.
        if (c.hit) EXPECT_NEAR(result.point.length(), kRadius, 1.0f);
    }
    // Hidden captions are never picked.
    m_Tuning.SetParameter("StarrySkyGrid.Parallels.Alpha", 1.0f);
    UpdateFades();
    // Alpha is back at 1 and the ray is unchanged, so the miss below comes from the hiding.
    // TestBounds has to refuse already, before any exact intersection.
    m_pGrid->SetVisible(false, false);
    EXPECT_FALSE(name->TestBounds(ray, 0.0f, 0.0f));
    parallels.RemovePickObjects(nullptr);
}

TEST_F(StarrySkyGridTest, TheEquatorIsDrawnAcrossAViewThatLooksAtIt) {
    m_Tuning.SetParameter("StarrySkyGrid.Parallels.SpecialLineWidth", 3.0f);
    SetColour("StarrySkyGrid.Parallels.SpecialColor", 255, 0, 0);
    // The hour circles and their captions (which lie along the equator) off.
    m_Tuning.SetParameter("StarrySkyGrid.Meridians.Alpha", 0.0f);
    MakeGrid();
    for (CStarrySkyGridPart* part : m_pGrid->m_Parts) part->SetRenderQueueGroup(43);
    // Ogre draws queue groups in ascending order, so the captions in 44 come after the lines in
    // 43.
    m_pGrid->m_pText->SetRenderQueueGroup(44);
    // From the centre toward right ascension 100 on the equator, north up.
    Camera()->setNearClipDistance(10.0f);
    Camera()->setFarClipDistance(100000.0f);
    Ogre::SceneNode* node = Camera()->getParentSceneNode();
    node->setPosition(Ogre::Vector3::ZERO);
    // The fixed yaw axis has to be set before lookAt, which uses it to settle the roll. With z up,
    // the equator runs level through the middle row; a rolled camera would take it out of the rows
    // searched below.
    node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
    node->lookAt(Parallels().SkyPoint(100.0f, 0.0f), Ogre::Node::TS_WORLD);
    UpdateFades();
    // The test has no application loop, so the fades and the text's shader parameters are brought
    // up to date by hand before the frame.
    m_pGrid->m_pText->UpdateShaderParameters();

    Ogre::Image frame = RenderFrame();
    // The picture is written out only when the environment variable names a directory; the checks
    // don't depend on it.
    if (const char* dir = std::getenv("ORBISLE_TEST_SCREENSHOTS")) frame.save(std::string(dir) + "/sky_grid.png");
    const size_t width = frame.getWidth(), height = frame.getHeight();
    // Every tenth column has a red pixel within a few rows of the middle.
    int redColumns = 0, columns = 0;
    for (size_t x = 2; x < width - 2; x += width / 10) {
        ++columns;
        // Nine rows are searched, four on either side of the middle, which leaves room for the
        // line's width and rounding. The break counts a column once, however many of its pixels
        // are red.
        for (size_t y = height / 2 - 4; y <= height / 2 + 4; ++y) {
            const Ogre::ColourValue c = PixelAt(frame, x, y);
            if (c.r > 0.5f && c.g < 0.3f && c.b < 0.3f) {
                ++redColumns;
                break;
            }
        }
    }
    EXPECT_EQ(redColumns, columns);
    // Away from the middle there is no red.
    for (size_t x = 0; x < width; x += 7)
        for (const size_t y : {height / 4, 3 * height / 4}) {
            // The rows at a quarter and three quarters of the height are far from the line.
            // Without this check a frame filled with red would pass the one above.
            const Ogre::ColourValue c = PixelAt(frame, x, y);
            EXPECT_FALSE(c.r > 0.5f && c.g < 0.3f && c.b < 0.3f) << x << ", " << y;
        }

    // Hidden, the equator is gone.
    m_pGrid->SetVisible(false, false);
    const Ogre::Image hidden = RenderFrame();
    for (size_t x = 2; x < width - 2; x += width / 10)
        for (size_t y = height / 2 - 4; y <= height / 2 + 4; ++y) {
            const Ogre::ColourValue c = PixelAt(hidden, x, y);
            ASSERT_FALSE(c.r > 0.5f && c.g < 0.3f && c.b < 0.3f) << x << ", " << y;
        }
}

}  // namespace
