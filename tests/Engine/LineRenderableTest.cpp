/*
 * Tests a line renderable both by inspecting its state and by counting the pixels it lights. The
 * fixture writes the material and shader files and mounts them; HorizontalLine then builds a line,
 * gives it a material and attaches it to the scene. Tests set the width and scale factor and call
 * ApplyLineWidth, which carries their product to the shader constant or the fixed line width. The
 * fixture owns the current line and detaches it before destroying it.
 */
#include "Engine/LineRenderable.h"
#include "Engine/ThickLineBuilder.h"
#include "tests/Engine/LineBuffers.h"
#include "tests/support/OgreFixture.h"

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderQueue.h>
#include <OgreRenderQueueSortingGrouping.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

namespace {

using line_test::MakeLines;
using testing_support::ReadFile;
using testing_support::RenderTest;

class LineRenderableTest : public RenderTest {
protected:
    void SetUp() override {
        // The base set-up comes first, then the files are written, and mounting follows once all
        // of them exist.
        RenderTest::SetUp();
        for (const char* name : {"line.material", "line.vert", "line.frag"})
            WriteResource(name, ReadFile(testing_support::Fixture(std::string("lines/") + name)));
        MountResources();
    }

    void TearDown() override {
        // The scene node refers to the line without owning it, so the line is detached, then
        // destroyed, and the base class tears down last.
        if (m_pLines) m_pLines->detachFromParent();
        m_pLines.reset();
        RenderTest::TearDown();
    }

    static Ogre::Pass* FirstPass(const std::string& material) {
        return Ogre::MaterialManager::getSingleton().getByName(material, Ogre::RGN_AUTODETECT)->getTechnique(0)->getPass(0);
    }
    static float LineWidthOf(const std::string& material) {
        // Reads the value stored in the material's parameters, not the renderable's fields, so it
        // shows what ApplyLineWidth really delivered.
        return *FirstPass(material)->getVertexProgramParameters()->getFloatPointer(
            FirstPass(material)->getVertexProgramParameters()->getConstantDefinition("line_width").physicalIndex);
    }
    static Ogre::ColourValue ColourOf(const std::string& material) {
        const auto params = FirstPass(material)->getFragmentProgramParameters();
        const float* f = params->getFloatPointer(params->getConstantDefinition("colour").physicalIndex);
        return Ogre::ColourValue(f[0], f[1], f[2], f[3]);
    }

    // A white horizontal line through the middle of the view, wider than it.
    CLineRenderable& HorizontalLine(bool thick, const std::string& material) {
        // Replacing m_pLines destroys the previous line, and with it whatever an earlier returned
        // reference pointed to.
        m_pLines = MakeLines(thick, 16, 16, false);
        {
            // The inner scope ends the builder's life before the line gets its material and joins
            // the scene.
            ThickLineBuilder builder(*m_pLines, 0.001f);
            builder.MoveTo(Ogre::Vector3(-3, 0, 0), nullptr);
            builder.AddPoint(Ogre::Vector3(3, 0, 0), 0xFFFFFFFFu, nullptr);
            builder.End();
        }
        m_pLines->setMaterial(material);
        SceneManager()->getRootSceneNode()->attachObject(m_pLines.get());
        return *m_pLines;
    }

    // Rows of the middle column that the line lit.
    static int LitRows(const Ogre::Image& frame, const Ogre::ColourValue& colour) {
        // For a horizontal line the number of matching pixels in one column equals its drawn
        // width.
        int rows = 0;
        for (size_t y = 0; y < frame.getHeight(); ++y)
            if (ColourNear(PixelAt(frame, frame.getWidth() / 2, y), colour, 0.1f)) ++rows;
        return rows;
    }

    std::unique_ptr<CLineRenderable> m_pLines;
};

TEST_F(LineRenderableTest, LineWidthReachesOnlyProgramsThatDeclareIt) {
    CLineRenderable& lines = HorizontalLine(true, "Test/Line");
    lines.m_LineWidth = 2.0f;
    lines.m_ScaleFactor = 1.5f;
    lines.ApplyLineWidth();
    // The constant holds the product of width and scale: 2 * 1.5 = 3.
    EXPECT_FLOAT_EQ(LineWidthOf("Test/Line"), 3.0f);

    // A material without a vertex program is left alone.
    lines.setMaterial("Test/PlainLine");
    lines.m_LineWidth = 5.0f;
    lines.ApplyLineWidth();
    // Had the new width reached the old material, this would read 5 * 1.5 = 7.5.
    EXPECT_FLOAT_EQ(LineWidthOf("Test/Line"), 3.0f);
    EXPECT_THROW(lines.setMaterial("Test/NoSuchMaterial"), Ogre::Exception);
}

TEST_F(LineRenderableTest, MaterialSwitchCarriesShaderConstants) {
    CLineRenderable& lines = HorizontalLine(true, "Test/Line");
    // The colour is set on the first material alone, so finding it on the second shows that
    // setMaterial carried it over.
    FirstPass("Test/Line")->getFragmentProgramParameters()->setNamedConstant("colour", Ogre::ColourValue::Green);
    lines.m_LineWidth = 4.0f;
    lines.ApplyLineWidth();

    lines.setMaterial("Test/LineOther");
    EXPECT_EQ(lines.getMaterial()->getName(), "Test/LineOther");
    EXPECT_EQ(ColourOf("Test/LineOther"), Ogre::ColourValue::Green);
    // ApplyLineWidth is not called again after the switch, yet the width must be in the new
    // material.
    EXPECT_FLOAT_EQ(LineWidthOf("Test/LineOther"), 4.0f);
    const Ogre::Image frame = RenderFrame();
    EXPECT_EQ(LitRows(frame, Ogre::ColourValue::Green), 4);
}

TEST_F(LineRenderableTest, DrawnLinesAreAsWideAsAsked) {
    struct WidthCase {
        const char* name;
        bool thick;
        const char* material;
        float width;
    };
    const WidthCase cases[] = {
        {"widened by the vertex program, 2", true, "Test/Line", 2.0f},
        {"widened by the vertex program, 6", true, "Test/Line", 6.0f},
        {"OpenGL line width, 2", false, "Test/PlainLine", 2.0f},
        {"OpenGL line width, 6", false, "Test/PlainLine", 6.0f},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLineRenderable& lines = HorizontalLine(c.thick, c.material);
        // The width is split over both factors. For 6 that is 3 * 2; leaving out the scale would
        // light about 3 rows, outside the tolerance of one.
        lines.m_LineWidth = c.width / 2.0f;
        lines.m_ScaleFactor = 2.0f;
        lines.ApplyLineWidth();
        const Ogre::Image frame = RenderFrame();
        EXPECT_NEAR(LitRows(frame, Ogre::ColourValue::White), c.width, 1.0);
        // Across the whole view: never culled, whatever the bounds.
        EXPECT_TRUE(ColourNear(PixelAt(frame, 0, frame.getHeight() / 2), Ogre::ColourValue::White, 0.1f));
        // The next case builds another line, so this one leaves the scene first.
        m_pLines->detachFromParent();
        m_pLines.reset();
    }
}

TEST_F(LineRenderableTest, QueuedWithPriority100UnlessSet) {
    auto lines = MakeLines(false, 4);
    // An infinite box keeps the line from being culled; radius and depth are plain zeros.
    EXPECT_TRUE(lines->getBoundingBox().isInfinite());
    EXPECT_EQ(lines->getBoundingRadius(), 0.0f);
    EXPECT_EQ(lines->getSquaredViewDepth(Camera()), 0.0f);
    // The unset case has to run first, because a priority once set stays on the renderable.
    for (const auto& [set, expected] : {std::pair{false, 100}, std::pair{true, 7}}) {
        if (set) lines->setRenderQueueGroupAndPriority(lines->getRenderQueueGroup(), 7);
        // A fresh queue for each round holds this line alone, which makes the first priority key
        // the line's own.
        Ogre::RenderQueue queue;
        lines->_updateRenderQueue(&queue);
        auto priorities = queue.getQueueGroup(lines->getRenderQueueGroup())->getIterator();
        ASSERT_TRUE(priorities.hasMoreElements());
        EXPECT_EQ(priorities.peekNextKey(), expected);
    }
}

TEST_F(LineRenderableTest, NamesAreUniquePerBase) {
    // Both objects are alive at once, as two lines sharing a base name would be.
    CLineRenderable first("GridLines"), second("GridLines");
    EXPECT_NE(first.getName(), second.getName());
    // A search limited to position 0 succeeds only if the name begins with the base.
    EXPECT_EQ(first.getName().rfind("GridLines", 0), 0u);
}

}  // namespace
