// The tuning listing drawn with the program's own screen font: which rows are
// drawn and where, the text of every line, the colours of a selected line, and
// a real frame of it.
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreViewport.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/EngineRecords.h"
#include "Engine/OriginalViewportSize.h"
#include "Engine/TextureFont.h"
#include "Engine/TextureText.h"
#include "Engine/TuningControl.h"
#include "tests/support/OgreFixture.h"

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
// which does not fail here but only when the resource is used.
std::string ReadBinary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Cuts each wide character to a char, which is right only for ASCII; the listing's texts here are
// all ASCII.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The step is a power of ten: an exponent of -2 stands for 0.01 and the default 0 for 1.
TuningControl::LeafFormat Format(TuningControl::ParameterType type, int32_t stepExponent = 0) {
    TuningControl::LeafFormat format;
    format.m_Type = type;
    format.m_StepExponent = stepExponent;
    return format;
}

// A null pointer leaves that end of the range open. The comma joins the value and its flag into
// one statement, so both depend on the if.
TuningControl::LeafFormat Ranged(TuningControl::LeafFormat format, const float* min, const float* max) {
    if (min) format.m_Min = *min, format.m_HasMin = true;
    if (max) format.m_Max = *max, format.m_HasMax = true;
    return format;
}

class ListingDrawTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        CreateNamedCallbacks();
        for (const char* name : {"Font.material", "Font.vert", "Font.frag", "FontShadow.frag"})
            WriteResource(name, ReadBinary(std::string(ORBISLE_CONTENT_MATERIALS_DIR) + "/" + name));
        WriteResource("app_system_font.fnt",
                      ReadBinary(std::string(ORBISLE_CONTENT_FONTS_DIR) + "/app_system_font.fnt"));
        // The font is loaded by resource name, so its files have to be written and mounted before
        // the load.
        MountResources();
        ASSERT_TRUE(m_Font.LoadFromResource("app_system_font.fnt", ""));
        // Lines() divides by the line height, so a height of zero would make the row numbers
        // useless.
        ASSERT_GT(m_Font.GetLineHeight(), 0);
        m_Text = std::make_unique<TextureText>();
        m_Text->SetFont(&m_Font);
        m_Text->SetSceneManager(SceneManager());
        // Without filtering, glyph texels are not blended with their neighbours, which keeps the
        // colours clear for the pixel checks.
        m_Text->SetFiltering(Ogre::TFO_NONE);
    }
    void TearDown() override {
        // The text holds pointers to the font and the scene manager, so it goes first, while both
        // still exist.
        m_Text.reset();
        DestroyNamedCallbacks();
        RenderTest::TearDown();
    }

    // Draws the whole tree with the cursor where the tuning keeps it.
    void Draw(const TuningControl::ListingLayout& layout) {
        // Items stay queued from one draw to the next, so the old ones are dropped first;
        // otherwise Lines() would see both listings at once.
        m_Text->Clear();
        m_Tuning.GetRoot().Draw(*m_Text, layout, 0, 0, "", m_Tuning.m_CursorRow, m_Tuning.m_ShowDetails);
    }
    void Select(int32_t row) {
        m_Tuning.m_CursorRow = row;
        // Setting the row is not enough: SelectRow brings the selected name in line with it.
        m_Tuning.SelectRow();
    }

    // The queued fragments by line, keyed by their row relative to the cursor.
    std::map<int, std::vector<TextureText::Item>> Lines(const TuningControl::ListingLayout& layout) const {
        std::map<int, std::vector<TextureText::Item>> lines;
        const float pitch = static_cast<float>(m_Font.GetLineHeight()) * layout.m_TextScale;
        for (const TextureText::Item& item : m_Text->GetItems()) {
            // Turns a pixel position back into a row number. With a pitch of 30 and the origin at
            // 300, an item at y = 240 is in row -2, two rows above the cursor.
            const float rows = (item.y - layout.m_OriginY) / pitch;
            EXPECT_FLOAT_EQ(rows, std::round(rows)) << "a line between rows: " << Narrow(item.text);
            // Rounds and does not truncate, so that a quotient such as 1.9999 still lands in row
            // 2.
            lines[static_cast<int>(std::lround(rows))].push_back(item);
        }
        return lines;
    }
    static std::string Joined(const std::vector<TextureText::Item>& items) {
        std::string text;
        for (const TextureText::Item& item : items) text += Narrow(item.text);
        return text;
    }

    TextureFont m_Font;
    std::unique_ptr<TextureText> m_Text;
    TuningControl m_Tuning;
};

TEST_F(ListingDrawTest, OnlyRowsNearTheCursorAreDrawnAroundTheOrigin) {
    // 0 root, 1 Group, 2..10 Group.L0 .. Group.L8.
    for (int i = 0; i < 9; ++i) m_Tuning.GetParameter("Group.L" + std::to_string(i), static_cast<float>(i));
    m_Tuning.GetRoot().SetExpanded(true);
    m_Tuning.FindBranch("Group")->SetExpanded(true);
    // Row 5 is Group.L3, so a radius of 2 covers rows 3 to 7, which are L1 to L5. The root and the
    // Group row fall outside.
    Select(5);

    TuningControl::ListingLayout layout;
    layout.m_Indent = 20;
    layout.m_TextScale = 1.5f;
    // The fraction is there to test the cut to whole pixels: 100.7 plus two indents of 20 is
    // 140.7, drawn at 140.
    layout.m_OriginX = 100.7f;
    layout.m_OriginY = 300.0f;
    layout.m_RowRadius = 2;
    Draw(layout);

    const auto lines = Lines(layout);
    const std::map<int, std::string> expected = {{-2, "Group.L1 = 1 (..)"},
                                                 {-1, "Group.L2 = 2 (..)"},
                                                 {0, "Group.L3 = 3 (1)"},
                                                 {1, "Group.L4 = 4 (..)"},
                                                 {2, "Group.L5 = 5 (..)"}};
    // Has to stop the test on a mismatch, because expected.at() below throws for an unknown row.
    ASSERT_EQ(lines.size(), expected.size());
    for (const auto& [row, items] : lines) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Joined(items), expected.at(row));
        // Depth 2, cut to a whole pixel; each fragment starts where the last ended.
        EXPECT_FLOAT_EQ(items.front().x, 140.0f);
        // Every fragment's width is cut to whole pixels before it is added, so the position has to
        // be built up step by step and not from the width of the whole line.
        for (size_t i = 1; i < items.size(); ++i)
            EXPECT_FLOAT_EQ(items[i].x, items[i - 1].x + std::trunc(m_Text->GetTextWidth(1.5f, items[i - 1].text)));
        for (const TextureText::Item& item : items) EXPECT_FLOAT_EQ(item.scale, 1.5f);
    }
    const float pitch = static_cast<float>(m_Font.GetLineHeight()) * 1.5f;
    EXPECT_FLOAT_EQ(lines.at(0).front().y, 300.0f) << "the cursor row stays at the origin";
    EXPECT_FLOAT_EQ(lines.at(-2).front().y, 300.0f - 2.0f * pitch);
}

// Root expanded: 1 Speed, 2 Count, 3 Limit, 4 On, 5 Mode, 6 V[] (expanded), 7 V[0], 8 V[1].
class ListingLinesTest : public ListingDrawTest {
protected:
    void SetUp() override {
        ListingDrawTest::SetUp();
        // Ranged takes pointers but copies the numbers, so these locals need to live only as long
        // as this function.
        const float zero = 0.0f, one = 1.0f, five = 5.0f, ten = 10.0f;
        m_Tuning.GetLeaf("Speed").SetFormatAndValues(Ranged(Format(TuningControl::TYPE_FLOAT, -2), &zero, &ten),
                                                     {2.5f});
        m_Tuning.GetLeaf("Count").SetFormatAndValues(Ranged(Format(TuningControl::TYPE_INT), &one, nullptr), {3.0f});
        m_Tuning.GetLeaf("Limit").SetFormatAndValues(Ranged(Format(TuningControl::TYPE_FLOAT, 1), nullptr, &five),
                                                     {0.5f});
        m_Tuning.GetLeaf("On").SetFormatAndValues(Format(TuningControl::TYPE_BOOL), {1.0f});
        TuningControl::LeafFormat mode = Format(TuningControl::TYPE_INT);
        mode.m_NamedValues = {{"Low", 0.0f}, {"High", 1.0f}};
        m_Tuning.GetLeaf("Mode").SetFormatAndValues(mode, {1.0f});
        TuningControl::LeafFormat vector = Ranged(Format(TuningControl::TYPE_FLOAT, -1), &zero, &one);
        // With this flag and the expansion below, the leaf gets a row of its own plus one for each
        // value.
        vector.m_IsVector = true;
        m_Tuning.GetLeaf("V").SetFormatAndValues(vector, {0.2f, 0.4f});
        m_Tuning.GetLeaf("V").SetExpanded(true);
        m_Tuning.GetRoot().SetExpanded(true);

        // Larger than the nine rows, so every row is drawn wherever the cursor stands.
        m_Layout.m_RowRadius = 20;
        m_Layout.m_OriginY = 200.0f;
    }

    TuningControl::ListingLayout m_Layout;
};

TEST_F(ListingLinesTest, DetailsShowOnlyOnTheSelectedLine) {
    struct Line {
        std::string plain, selected;  // the selected text with details on
    };
    // The index is the row number. A selected line shows the step and the range, with ".." for an
    // open end: Limit has the exponent 1 and only a maximum, hence "10 [.. - 5]". Other lines show
    // "(..)" in that place. The bool and the single values of a vector have no details in either
    // state.
    const std::vector<Line> rows = {
        {"- ", "- "},
        {"Speed = 2.5 (..)", "Speed = 2.5 (0.01 [0 - 10])"},
        {"Count = 3 (..)", "Count = 3 (1 [1 - ..])"},
        {"Limit = 0.5 (..)", "Limit = 0.5 (10 [.. - 5])"},
        {"On = true ", "On = true "},
        {"Mode = High (..)", "Mode = High (1)"},  // the step is a number, never a name
        {"- V (..)", "- V (0.1 [0 - 1])"},
        {"[0] = 0.2", "[0] = 0.2"},
        {"[1] = 0.4", "[1] = 0.4"},
    };
    // Goes through all nine cursor rows with details on and off, and checks every line each time,
    // so details on a wrong row are noticed too.
    for (bool details : {true, false}) {
        for (int32_t cursor = 0; cursor < static_cast<int32_t>(rows.size()); ++cursor) {
            SCOPED_TRACE(testing::Message() << "cursor " << cursor << (details ? " with" : " without") << " details");
            m_Tuning.m_ShowDetails = details;
            Select(cursor);
            Draw(m_Layout);
            const auto lines = Lines(m_Layout);
            ASSERT_EQ(lines.size(), rows.size());
            for (int32_t row = 0; row < static_cast<int32_t>(rows.size()); ++row) {
                const Line& line = rows[static_cast<size_t>(row)];
                // Rows are keyed relative to the cursor: with the cursor on 4, row 1 is found
                // under -3.
                EXPECT_EQ(Joined(lines.at(row - cursor)), row == cursor && details ? line.selected : line.plain)
                    << "row " << row;
            }
        }
    }

    // Collapsed, the vector keeps only its own row.
    m_Tuning.m_ShowDetails = true;
    // The two value rows go, 9 - 2 = 7. V itself stays at row 6, because only rows below it
    // disappear.
    m_Tuning.GetLeaf("V").SetExpanded(false);
    Select(6);
    Draw(m_Layout);
    const auto lines = Lines(m_Layout);
    EXPECT_EQ(lines.size(), 7u);
    EXPECT_EQ(Joined(lines.at(0)), "+ V (0.1 [0 - 1])");
}

TEST_F(ListingLinesTest, ASelectedLineGetsTheHighlightCappedAtOne) {
    m_Layout.m_NameColour = Ogre::ColourValue(0.8f, 0.3f, 0.1f, 0.5f);
    m_Layout.m_ValueColour = Ogre::ColourValue(0.2f, 0.9f, 0.5f, 0.5f);
    m_Layout.m_HighlightColour = Ogre::ColourValue(0.5f, 0.5f, 0.0f, 0.0f);
    // The fragments that count as values, by their text. The rest, such as names, equals signs and
    // brackets, is expected in the name colour.
    const std::set<std::string> values = {"2.5", "0.01", "0", "10", "3", "0.2", "0.4"};
    // Colour plus highlight, channel by channel and capped at 1. The name's red is 0.8 + 0.5 =
    // 1.3, held at 1, and its green 0.3 + 0.5 = 0.8. Alpha is not a sum: 0.5 + 0 would be 0.5, yet
    // a selected line is drawn fully opaque.
    const Ogre::ColourValue name(1.0f, 0.8f, 0.1f, 1.0f), value(0.7f, 1.0f, 0.5f, 1.0f);

    Select(1);  // Speed
    Draw(m_Layout);
    auto lines = Lines(m_Layout);
    for (const TextureText::Item& item : lines.at(0)) {
        SCOPED_TRACE(Narrow(item.text));
        const bool isValue = values.count(Narrow(item.text)) > 0;
        const Ogre::ColourValue& expected = isValue ? value : name;
        EXPECT_FLOAT_EQ(item.colour.r, expected.r);
        EXPECT_FLOAT_EQ(item.colour.g, expected.g);
        EXPECT_FLOAT_EQ(item.colour.b, expected.b);
        EXPECT_FLOAT_EQ(item.colour.a, 1.0f);
    }
    for (const TextureText::Item& item : lines.at(1)) {  // Count, not selected
        SCOPED_TRACE(Narrow(item.text));
        const bool isValue = values.count(Narrow(item.text)) > 0;
        // Compared exactly, because an unselected line takes the layout's colour unchanged, its
        // alpha of 0.5 included.
        EXPECT_EQ(item.colour, isValue ? m_Layout.m_ValueColour : m_Layout.m_NameColour);
    }

    // In an expanded vector only the selected value's row lights up.
    Select(8);
    Draw(m_Layout);
    lines = Lines(m_Layout);
    EXPECT_EQ(lines.at(0).front().colour, name) << "V[1]";
    EXPECT_EQ(lines.at(-1).front().colour, m_Layout.m_NameColour) << "V[0]";
    EXPECT_EQ(lines.at(-2).front().colour, m_Layout.m_NameColour) << "V's own row";
}

// A frame of the listing in a window of its own, larger than the harness's:
// the cursor on Speed, three rows either side.
class ListingFrameTest : public ListingLinesTest {
protected:
    static constexpr int kWidth = 480, kHeight = 240;

    void SetUp() override {
        ListingLinesTest::SetUp();
        // Branches are listed before leaves, so these move Speed from row 1 to row 6. Scene stays
        // collapsed and takes a single row.
        m_Tuning.GetParameter("Camera.Radius", 3.5f);
        m_Tuning.GetParameter("Camera.Fov", 45.0f);
        m_Tuning.GetParameter("Camera.Inertia", 0.85f);
        m_Tuning.GetParameter("Scene.Quality", 1.0f);
        m_Tuning.FindBranch("Camera")->SetExpanded(true);

        Ogre::NameValuePairList options;
        options["vsync"] = "false";
        // Without multisampling the glyph edges are not mixed with the background, which the
        // colour checks rely on.
        options["FSAA"] = "0";
        m_pWindow = Root().createRenderWindow("Tuning listing", kWidth, kHeight, false, &options);
        m_pWindow->addViewport(Camera())->setBackgroundColour(Ogre::ColourValue::Black);
        // Gives the text the size of this window in place of the harness's, so that a layout
        // position is a pixel position in the frame.
        TextureTextViewportSize().Set(static_cast<float>(kWidth), static_cast<float>(kHeight));
    }
    void TearDown() override {
        // The window is missing if the set-up ended early, and the tear-down still runs in that
        // case.
        if (m_pWindow) {
            m_pWindow->removeAllViewports();
            Root().destroyRenderTarget(m_pWindow);
        }
        // Makes the harness's window active again before the base class cleans up.
        Window()->setActive(true);
        ListingLinesTest::TearDown();
    }

    // One frame of the listing's window, read back before the swap.
    Ogre::Image RenderListingFrame() {
        // The window is updated by itself and not through the root's frame loop, so the frame
        // events are fired by hand around it.
        Root()._fireFrameStarted();
        // False means no buffer swap. The picture is then still in the back buffer when it is
        // copied below, and the swap follows only after that.
        m_pWindow->update(false);
        Root()._fireFrameRenderingQueued();
        Ogre::Image image;
        image.create(Ogre::PF_BYTE_RGBA, kWidth, kHeight);
        m_pWindow->copyContentsToMemory(Ogre::Box(0, 0, kWidth, kHeight), image.getPixelBox(),
                                        Ogre::RenderTarget::FB_BACK);
        m_pWindow->swapBuffers();
        Root()._fireFrameEnded();
        return image;
    }

    Ogre::RenderWindow* m_pWindow = nullptr;
};

struct Lit {
    int count = 0;
    // Larger than any x in the frame, so the first lit pixel replaces it. An empty band keeps it,
    // so a lower limit on left proves something only together with a count.
    int left = 1 << 30;
};

TEST_F(ListingFrameTest, TheCursorRowIsHighlightedAndFarRowsStayDark) {
    // Rows: 0 root, 1 Camera, 2 Radius, 3 Fov, 4 Inertia, 5 Scene, 6 Speed, 7 Count ... 11 V, 12 V[0], 13 V[1].
    Select(6);
    ASSERT_EQ(m_Tuning.m_SelectedName, "Speed");
    // Chosen so that red alone tells a selected line apart. Adding the highlight's 0.8 turns the
    // name colour (0.2, 0.4, 1) into (1, 0.4, 1) and the value colour (0.2, 1, 0.2) into (1, 1,
    // 0.2).
    m_Layout.m_NameColour = Ogre::ColourValue(0.2f, 0.4f, 1.0f, 1.0f);
    m_Layout.m_ValueColour = Ogre::ColourValue(0.2f, 1.0f, 0.2f, 1.0f);
    m_Layout.m_HighlightColour = Ogre::ColourValue(0.8f, 0.0f, 0.0f);
    m_Layout.m_Indent = 24;
    m_Layout.m_OriginX = 10.0f;
    m_Layout.m_OriginY = 100.0f;
    // Covers rows 3 to 9, from Camera.Fov to On. Rows 2 and 10 are the first ones left out.
    m_Layout.m_RowRadius = 3;
    Draw(m_Layout);
    m_Text->Update();
    Ogre::Image frame = RenderListingFrame();
    // Kept only for looking at; nothing reads the file back.
    frame.save(std::string(ORBISLE_BINARY_DIR) + "/tuning-listing.png");

    // What each band of one line height holds, by kind of pixel.
    const int pitch = m_Font.GetLineHeight();
    auto band = [&](int relativeRow, auto&& isKind) {
        Lit lit;
        // The 100 is m_OriginY from above, and one pitch per row holds for unscaled text. Change
        // these together.
        const int top = 100 + relativeRow * pitch;
        // Cuts the band at the frame's edges, so a row partly outside does not read beyond the
        // image.
        for (int y = std::max(top, 0); y < std::min(top + pitch, kHeight); ++y)
            for (int x = 0; x < kWidth; ++x) {
                const Ogre::ColourValue c = PixelAt(frame, static_cast<size_t>(x), static_cast<size_t>(y));
                if (!isKind(c)) continue;
                ++lit.count;
                lit.left = std::min(lit.left, x);
            }
        return lit;
    };
    auto any = [](const Ogre::ColourValue& c) { return c.r + c.g + c.b > 0.3f; };
    // The thresholds lie between the plain and the highlighted colours, with room for glyph pixels
    // that are not at full strength.
    auto plainName = [](const Ogre::ColourValue& c) { return c.b > 0.6f && c.r < 0.4f; };
    auto plainValue = [](const Ogre::ColourValue& c) { return c.g > 0.6f && c.r < 0.4f && c.b < 0.4f; };
    auto selectedName = [](const Ogre::ColourValue& c) { return c.r > 0.6f && c.b > 0.6f && c.g < 0.6f; };
    auto selectedValue = [](const Ogre::ColourValue& c) { return c.r > 0.6f && c.g > 0.6f && c.b < 0.4f; };

    const Lit cursor = band(0, any);
    EXPECT_GT(band(0, selectedName).count, 20);
    EXPECT_GT(band(0, selectedValue).count, 20);
    EXPECT_EQ(band(0, plainName).count, 0);
    // One indent of 24 from the origin at 10 gives 34, with one pixel of tolerance. The upper
    // limit of 58 is where depth 2 would begin.
    EXPECT_GE(cursor.left, 10 + 24 - 1) << "Speed is at depth 1";
    EXPECT_LT(cursor.left, 10 + 48);

    for (int row : {-3, -2, 1, 3}) {  // Fov, Inertia, Count, On
        SCOPED_TRACE(row);
        EXPECT_GT(band(row, plainName).count, 20);
        EXPECT_EQ(band(row, selectedName).count, 0);
        EXPECT_EQ(band(row, selectedValue).count, 0);
    }
    EXPECT_GT(band(-3, plainValue).count, 20) << "Fov's value";
    // Two indents: 10 + 2 * 24 = 58, again less one pixel.
    EXPECT_GE(band(-3, any).left, 10 + 48 - 1) << "Camera.Fov is at depth 2";

    EXPECT_EQ(band(-4, any).count, 0) << "Camera.Radius is beyond the radius";
    EXPECT_EQ(band(4, any).count, 0) << "Mode is beyond the radius";
}

}  // namespace
