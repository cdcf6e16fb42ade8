// The tuning tree as a listing: visibility, rows, the node on each row, the
// selection, and the cursor restored from a tuning file's cursor line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/TuningControl.h"
#include "tests/Engine/TuningEnvironment.h"

namespace {

using Node = TuningControl::CNode;

// Root expanded with:
//   Camera (expanded): Radius, Fov
//   Hidden: A, B, both disabled
//   Color[]: 0.1; 0.2; 0.3 (expanded)
//   Flag (bool)
class ListingTree : public testing::Test {
protected:
    // GetParameter creates each leaf together with the branches on its path, and the rows follow
    // that creation order within a branch. The row numbers in the tests below depend on the order
    // of these calls.
    void SetUp() override {
        m_Tuning.GetParameter("Camera.Radius", 3.0f);
        m_Tuning.GetParameter("Camera.Fov", 45.0f);
        m_Tuning.GetParameter("Hidden.A", 1.0f);
        m_Tuning.GetParameter("Hidden.B", 2.0f);
        // Disabling a branch disables the leaves below it, so neither A nor B can make Hidden
        // visible.
        m_Tuning.FindBranch("Hidden")->Disable();
        TuningControl::LeafFormat vector;
        vector.m_IsVector = true;
        // Once expanded, a vector takes one row of its own plus one for each value, here 1 + 3 =
        // 4.
        m_Tuning.GetLeaf("Color").SetFormatAndValues(vector, {0.1f, 0.2f, 0.3f});
        TuningControl::LeafFormat flag;
        flag.m_Type = TuningControl::TYPE_BOOL;
        m_Tuning.GetLeaf("Flag").SetFormatAndValues(flag, {1.0f});

        m_Tuning.GetRoot().SetExpanded(true);
        Camera().SetExpanded(true);
        Color().SetExpanded(true);
    }

    TuningControl::CBranch& Camera() { return *m_Tuning.FindBranch("Camera"); }
    TuningControl::CLeaf& Color() { return *m_Tuning.GetRoot().FindLeaf("Color"); }
    TuningControl::CLeaf& Leaf(const std::string& name) {
        return *TuningControl::FindLeaf(&m_Tuning.GetRoot(), Split(name));
    }
    // Cuts at every dot and keeps empty parts: "Camera.Radius" gives {"Camera", "Radius"} and ""
    // gives one empty part, the form that FindLeaf expects.
    static std::vector<std::string> Split(const std::string& name) {
        std::vector<std::string> parts{""};
        for (char c : name) {
            if (c == '.')
                parts.emplace_back();
            else
                parts.back().push_back(c);
        }
        return parts;
    }

    // Every node whose selected flag is set.
    std::vector<const Node*> Selected() {
        std::vector<const Node*> selected;
        Collect(m_Tuning.GetRoot(), selected);
        return selected;
    }
    // Visits a branch before its children. A branch is tested on entry to its own call, while
    // leaves are tested by the branch that holds them, so each node is looked at once.
    static void Collect(const TuningControl::CBranch& branch, std::vector<const Node*>& selected) {
        if (branch.m_Selected) selected.push_back(&branch);
        for (const auto& child : branch.m_Branches) Collect(child.second, selected);
        for (const auto& child : branch.m_Leaves)
            if (child.second.m_Selected) selected.push_back(&child.second);
    }

    // Each test gets its own fixture object, so changes to flags and expansion don't reach the
    // next test.
    TuningControl m_Tuning;
};

TEST_F(ListingTree, VisibilityOfBranches) {
    TuningControl fresh;
    EXPECT_TRUE(fresh.GetRoot().IsVisible()) << "the root, even empty";
    EXPECT_FALSE(fresh.GetRoot().IsDisabled());
    EXPECT_TRUE(fresh.GetRoot().IsDeclared());

    // FindBranch creates a branch that doesn't exist yet, which is how this one comes to be
    // without children. Unlike the root, an empty branch counts as disabled and invisible.
    TuningControl::CBranch& empty = *m_Tuning.FindBranch("Empty");
    EXPECT_FALSE(empty.IsVisible());
    EXPECT_TRUE(empty.IsDisabled());
    EXPECT_FALSE(empty.IsDeclared());

    // Its leaves were read in SetUp, so the branch stays declared although it is disabled.
    TuningControl::CBranch& hidden = *m_Tuning.FindBranch("Hidden");
    EXPECT_FALSE(hidden.IsVisible());
    EXPECT_TRUE(hidden.IsDisabled());
    EXPECT_TRUE(hidden.IsDeclared());

    // A leaf that is merely not shown hides its branch without disabling it.
    Camera().SetShown(false);
    EXPECT_FALSE(Camera().IsVisible());
    EXPECT_FALSE(Camera().IsDisabled());
    // Radius is still not shown, so a single shown leaf is enough to bring the branch back.
    Leaf("Camera.Fov").SetShown(true);
    EXPECT_TRUE(Camera().IsVisible());
}

TEST_F(ListingTree, RowsAndTheNodeOnEachRow) {
    struct Row {
        const Node* node;
        // The element is -1 on a branch row and on a vector's own row, 0 on the row of a single
        // value, and the value's index on a vector's value rows.
        int32_t element;
        std::string name;
    };
    // The position in this list is the row number. Child branches come before the leaves of the
    // same branch, and an expanded vector is followed by its values.
    const std::vector<Row> rows = {
        {&m_Tuning.GetRoot(), -1, ""},
        {&Camera(), -1, "Camera"},
        {&Leaf("Camera.Radius"), 0, "Camera.Radius"},
        {&Leaf("Camera.Fov"), 0, "Camera.Fov"},
        {&Color(), -1, "Color"},
        {&Color(), 0, "Color"},
        {&Color(), 1, "Color"},
        {&Color(), 2, "Color"},
        {&Leaf("Flag"), 0, "Flag"},
    };
    ASSERT_EQ(m_Tuning.GetRoot().GetRowCount(), static_cast<int32_t>(rows.size())) << "the hidden branch takes no row";
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // The second argument is the full name of the node being asked. Names of deeper nodes are
        // built onto it, so the root passes an empty one.
        const TuningControl::RowNode row = m_Tuning.GetRoot().GetRowNode(static_cast<int32_t>(i), "");
        EXPECT_EQ(row.m_Node, rows[i].node);
        EXPECT_EQ(row.m_Element, rows[i].element);
        EXPECT_EQ(row.m_FullName, rows[i].name);
    }
    // Valid rows are 0 to 8, so 9 is the first one past the end. The element is 0 here, as on a
    // real value row, so only the null node tells that the row doesn't exist.
    for (int32_t past : {9, 100, -1}) {
        const TuningControl::RowNode row = m_Tuning.GetRoot().GetRowNode(past, "");
        EXPECT_EQ(row.m_Node, nullptr) << past;
        EXPECT_EQ(row.m_Element, 0);
        EXPECT_EQ(row.m_FullName, "");
    }

    EXPECT_EQ(Color().GetRowCount(), 4);
    Color().SetExpanded(false);
    EXPECT_EQ(Color().GetRowCount(), 1);
    // Without its three value rows Color ends at row 4, and Flag moves up from row 8 to row 5.
    EXPECT_EQ(m_Tuning.GetRoot().GetRowNode(5, "").m_Node, &Leaf("Flag"));
    // Rows count from the node being asked: row 1 of Color was its first value while it was
    // expanded.
    EXPECT_EQ(Color().GetRowNode(1, "Color").m_Node, nullptr) << "a collapsed vector has no value rows";

    Camera().SetExpanded(false);
    // The root, Camera, Color and Flag remain.
    EXPECT_EQ(m_Tuning.GetRoot().GetRowCount(), 4);
    m_Tuning.GetRoot().SetExpanded(false);
    EXPECT_EQ(m_Tuning.GetRoot().GetRowCount(), 1) << "a collapsed root keeps its own row";
}

TEST_F(ListingTree, SelectRowClampsTheCursorAndMarksOneNode) {
    struct Case {
        int32_t cursor;
        int32_t clamped;
        const Node* node;
        int32_t element;
        std::string name;
    };
    // The cases run one after another on the same tree, so each also checks that the previous
    // selection is cleared. The second moves from a value of Color to Color's own row, where the
    // node stays and only the element changes. With nine rows, 100 is held to 8 and -5 to 0.
    const std::vector<Case> cases = {
        {6, 6, &Color(), 1, "Color"},
        {4, 4, &Color(), -1, "Color"},
        {100, 8, &Leaf("Flag"), 0, "Flag"},
        {-5, 0, &m_Tuning.GetRoot(), -1, ""},
        {2, 2, &Leaf("Camera.Radius"), 0, "Camera.Radius"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cursor);
        m_Tuning.m_CursorRow = c.cursor;
        m_Tuning.SelectRow();
        EXPECT_EQ(m_Tuning.m_CursorRow, c.clamped);
        EXPECT_EQ(m_Tuning.m_SelectedNode, c.node);
        EXPECT_EQ(m_Tuning.m_SelectedElement, c.element);
        EXPECT_EQ(m_Tuning.m_SelectedName, c.name);
        EXPECT_EQ(Selected(), std::vector<const Node*>{c.node}) << "only the row's node stays selected";
        // Node type 1 is taken to be a leaf, which the cast relies on. The leaf keeps its own copy
        // of the selected element, and it must agree with the tree's.
        if (c.node->GetNodeType() == 1)
            EXPECT_EQ(static_cast<const TuningControl::CLeaf*>(c.node)->m_SelectedElement, c.element);
    }
}

// A tuning file whose cursor line names a path; A.H holds only a disabled parameter.
struct CursorCase {
    std::string path;
    int32_t row;
    // The full name of the node the cursor lands on, empty for the root.
    std::string selected;
};

class RestoredCursor : public testing::TestWithParam<CursorCase> {};

TEST_P(RestoredCursor, LandsOnThePathsRow) {
    // Rows once loaded: 0 root, 1 A, 2 A.B, 3 A.B.Y, 4 A.B.Z, 5 A.X, 6 C.
    const std::string file = "A.X 1\nA.B.Y 2\nA.B.Z 3\nA.H.Q 5\nC 4\n%A\n%A.B\n";
    ResourceFiles files({{"values.txt", file + "(" + GetParam().path + ")\n"}});
    TuningControl tuning;
    // Created and disabled before the load. The file declares A.H.Q as well, but loading keeps the
    // disabled flag, so A.H takes no row.
    tuning.GetParameter("A.H.Q", 0.0f);
    tuning.FindBranch("A.H")->Disable();
    // No case expects row 3, so a fallback to row 0 has to be written by the load and can't be a
    // leftover.
    tuning.m_CursorRow = 3;
    ASSERT_TRUE(tuning.LoadFromFile("values.txt"));
    EXPECT_EQ(tuning.m_CursorRow, GetParam().row);
    EXPECT_EQ(tuning.m_SelectedName, GetParam().selected);
    ASSERT_NE(tuning.m_SelectedNode, nullptr);
    EXPECT_TRUE(tuning.m_SelectedNode->m_Selected);
}

// A missing last component falls back to its parent, but one that exists and is hidden does not:
// A.Gone gives row 1, A.H gives row 0.
INSTANTIATE_TEST_SUITE_P(
    CursorLines, RestoredCursor,
    testing::Values(CursorCase{"A.B.Z", 4, "A.B.Z"}, CursorCase{"A.X", 5, "A.X"}, CursorCase{"C", 6, "C"},
                    CursorCase{"A.B", 2, "A.B"},
                    // The last component is gone: the last existing branch.
                    CursorCase{"A.B.Gone", 2, "A.B"}, CursorCase{"A.Gone", 1, "A"},
                    // More is gone, or the path runs through a hidden node: row 0.
                    CursorCase{"Gone.B.Z", 0, ""}, CursorCase{"A.Gone.Z", 0, ""}, CursorCase{"A.H.Q", 0, ""},
                    CursorCase{"A.H", 0, ""}));

TEST(RestoredCursorLine, ASavedCursorComesBackOnItsRow) {
    ResourceFiles first({{"values.txt", "A.X 1\nA.B.Y 2\nA.B.Z[] 3; 4\nC 4\n"}});
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromFile("values.txt"));
    tuning.FindBranch("A")->SetExpanded(true);
    tuning.FindBranch("A.B")->SetExpanded(true);
    tuning.m_CursorRow = 4;  // 0 root, 1 A, 2 A.B, 3 A.B.Y, 4 A.B.Z
    tuning.SelectRow();
    ASSERT_EQ(tuning.m_SelectedName, "A.B.Z");

    testing_support::TempDir dir;
    ASSERT_TRUE(tuning.SaveToFile((dir.Path() / "saved.txt").string()));
    // LoadFromFile takes its text from the files set up here, so the saved file is read back from
    // disk and offered under its name.
    ResourceFiles second({{"saved.txt", testing_support::ReadFile((dir.Path() / "saved.txt").string())}});
    TuningControl reloaded;
    // Nothing expands this tree by hand. The saved text alone has to open A and A.B, without which
    // A.B.Z would have no row.
    ASSERT_TRUE(reloaded.LoadFromFile("saved.txt"));
    EXPECT_EQ(reloaded.m_CursorRow, 4);
    EXPECT_EQ(reloaded.m_SelectedName, "A.B.Z");
    EXPECT_EQ(reloaded.m_SelectedElement, -1) << "the vector's own row";
}

TEST(RestoredCursorLine, ThePathIsExpandedBeforeItsRowIsCounted) {
    // There is no "%" line, so only the cursor line can open A and A.B. Z is declared before Y and
    // therefore takes the earlier row.
    ResourceFiles files({{"values.txt", "A.B.Z 3\nA.B.Y 2\nC 1\n(A.B.Y)\n"}});
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromFile("values.txt"));
    EXPECT_TRUE(tuning.FindBranch("A")->IsExpanded());
    EXPECT_TRUE(tuning.FindBranch("A.B")->IsExpanded());
    EXPECT_EQ(tuning.m_CursorRow, 4);  // 0 root, 1 A, 2 A.B, 3 A.B.Z, 4 A.B.Y
    EXPECT_EQ(tuning.m_SelectedName, "A.B.Y");
}

TEST(RestoredCursorLine, NoCursorLineLeavesTheCursorAlone) {
    ResourceFiles files({{"values.txt", "A.X 1\n"}});
    TuningControl tuning;
    // The file yields at most three rows, so a kept 7 also shows that the load doesn't clamp the
    // cursor when there is no cursor line.
    tuning.m_CursorRow = 7;
    ASSERT_TRUE(tuning.LoadFromFile("values.txt"));
    EXPECT_EQ(tuning.m_CursorRow, 7);
    EXPECT_EQ(tuning.m_SelectedNode, nullptr);
}

}  // namespace
