// The tuning tree as a scrollable on-screen listing: one row per visible
// branch or parameter (and per value of an expanded vector), a cursor row
// that stays in place while the rows scroll around it, and the drawing of
// the rows as screen texts.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "Engine/TextureFont.h"
#include "Engine/TextureText.h"
#include "Engine/TuningControl.h"

namespace {

// The root is walked with an empty name, so its children appear without a leading dot: "" and "a"
// give "a", then "a" and "b" give "a.b".
std::string ChildFullName(const std::string& parent, const std::string& child) {
    return parent.empty() ? child : parent + "." + child;
}

// The number a step or a bound shows, formatted by the parameter's type but
// never as a named value.
std::string PlainValueText(const TuningControl::LeafFormat& format, float value) {
    TuningControl::ValueRecord record;
    record.m_Value = value;
    record.m_Format = &format;
    record.m_Named = false;
    return record.GetText();
}

// One line of the listing: fragments laid end to end from the line's start.
class ListingLine {
public:
    ListingLine(TextureText& text, const TuningControl::ListingLayout& layout, int32_t row, int32_t depth,
                int32_t cursorRow, bool selected)
        : m_Text(text), m_Scale(layout.m_TextScale) {
        // Truncation puts the line's start on a whole coordinate: indent 12 at depth 2 with origin
        // 10.5 gives 34.5, cut to 34.
        m_X = std::trunc(static_cast<float>(layout.m_Indent) * static_cast<float>(depth) + layout.m_OriginX);
        const float lineHeight = text.GetFont() ? static_cast<float>(text.GetFont()->GetLineHeight()) : 0.0f;
        // Rows are placed relative to the cursor, so the cursor row itself lands on m_OriginY
        // whatever its number. Row 7 with the cursor on 5, line height 20 and scale 0.5 lies 2 *
        // 20 * 0.5 = 20 past the origin. Without a font the height is 0 and the rows coincide.
        m_Y = static_cast<float>(row - cursorRow) * lineHeight * layout.m_TextScale + layout.m_OriginY;
        m_NameColour = selected ? Highlighted(layout.m_NameColour, layout.m_HighlightColour) : layout.m_NameColour;
        m_ValueColour = selected ? Highlighted(layout.m_ValueColour, layout.m_HighlightColour) : layout.m_ValueColour;
    }

    void Name(const std::string& fragment) { Add(fragment, m_NameColour); }
    void Value(const std::string& fragment) { Add(fragment, m_ValueColour); }

private:
    // Adds the highlight channel by channel and caps at 1, so 0.75 + 0.5 becomes 1.0. The result
    // is opaque whatever alpha the two colours carry.
    static Ogre::ColourValue Highlighted(const Ogre::ColourValue& colour, const Ogre::ColourValue& highlight) {
        return Ogre::ColourValue(std::min(colour.r + highlight.r, 1.0f), std::min(colour.g + highlight.g, 1.0f),
                                 std::min(colour.b + highlight.b, 1.0f), 1.0f);
    }

    // The value AddText returns is taken as the width of the fragment and moves m_X on, so
    // fragments must be added in reading order.
    void Add(const std::string& fragment, const Ogre::ColourValue& colour) {
        m_X += static_cast<float>(m_Text.AddText(m_X, m_Y, fragment, colour, m_Scale));
    }

    TextureText& m_Text;
    float m_Scale;
    float m_X = 0.0f, m_Y = 0.0f;
    Ogre::ColourValue m_NameColour, m_ValueColour;
};

bool WithinRadius(const TuningControl::ListingLayout& layout, int32_t row, int32_t cursorRow) {
    // Widening to 64 bits keeps the difference from overflowing. A radius of 5 around cursor row
    // 10 admits rows 5 to 15.
    return std::abs(static_cast<int64_t>(row) - cursorRow) <= layout.m_RowRadius;
}

// "(step [min - max])" on the selected line with details on, "(..)" elsewhere;
// nothing for bool parameters.
void AddDetails(ListingLine& line, const TuningControl::LeafFormat& format, bool selected, bool showDetails) {
    if (format.m_Type == TuningControl::TYPE_BOOL) return;
    line.Name("(");
    if (selected && showDetails) {
        // The step is stored as a power of ten: exponent -2 stands for a step of 0.01.
        line.Value(PlainValueText(format, static_cast<float>(std::pow(10.0, format.m_StepExponent))));
        if (format.m_HasMin || format.m_HasMax) {
            line.Name(" [");
            if (format.m_HasMin)
                line.Value(PlainValueText(format, format.m_Min));
            else
                line.Name("..");
            line.Name(" - ");
            if (format.m_HasMax)
                line.Value(PlainValueText(format, format.m_Max));
            else
                line.Name("..");
            line.Name("]");
        }
    } else {
        line.Name("..");
    }
    line.Name(")");
}

// Walks hidden and collapsed nodes too, so no stale mark survives there. A leaf's
// m_SelectedElement is left alone, since drawing consults it only together with m_Selected.
void ClearSelected(TuningControl::CBranch& branch) {
    branch.m_Selected = false;
    for (auto& child : branch.m_Branches) ClearSelected(child.second);
    for (auto& child : branch.m_Leaves) child.second.m_Selected = false;
}

// The row of a path below a branch, counted from the branch's own row; none
// when the path runs through a hidden node or more than its last component
// is missing. A missing last component answers the branch's own row.
std::optional<int32_t> RowOfPath(const TuningControl::CBranch& branch, const std::vector<std::string>& path,
                                 size_t first) {
    if (first == path.size()) return 0;
    const std::string& name = path[first];
    // Siblings ahead of the match add their whole displayed height, and hidden ones add 0. The
    // children are counted as if this branch were expanded, so the branches along the path must be
    // expanded beforehand, as RestoreCursor does.
    int32_t rows = 0;
    for (const auto& [childName, child] : branch.m_Branches) {
        if (childName != name) {
            rows += child.GetRowCount();
            continue;
        }
        if (!child.IsVisible()) return std::nullopt;
        const std::optional<int32_t> inside = RowOfPath(child, path, first + 1);
        if (!inside) return std::nullopt;
        // The 1 is the branch's own row: after a sibling of 3 rows, a child that ends the path is
        // at 3 + 1 + 0 = 4.
        return rows + 1 + *inside;
    }
    if (path.size() - first > 1) return std::nullopt;
    for (const auto& [childName, child] : branch.m_Leaves) {
        if (childName != name) {
            rows += child.GetRowCount();
            continue;
        }
        if (!child.IsVisible()) return std::nullopt;
        return rows + 1;
    }
    return 0;
}

}  // namespace

// --- rows -------------------------------------------------------------------------

int32_t TuningControl::CBranch::GetRowCount() const {
    // The order used here, own row, then branches, then leaves, is the numbering that RowOfPath,
    // GetRowNode and Draw follow; changing one means changing all. An expanded branch with a
    // collapsed child branch and two scalar leaves takes 4 rows.
    if (!IsVisible()) return 0;
    if (!IsExpanded()) return 1;
    int32_t rows = 1;
    for (const auto& child : m_Branches) rows += child.second.GetRowCount();
    for (const auto& child : m_Leaves) rows += child.second.GetRowCount();
    return rows;
}

int32_t TuningControl::CLeaf::GetRowCount() const {
    if (!IsVisible()) return 0;
    if (m_Format.m_IsVector && IsExpanded()) return 1 + static_cast<int32_t>(m_Values.size());
    return 1;
}

TuningControl::RowNode TuningControl::CBranch::GetRowNode(int32_t row, const std::string& fullName) {
    if (row == 0) return {this, -1, fullName};
    if (row < 0 || !IsExpanded()) return {};
    int32_t first = 1;
    for (auto& [name, child] : m_Branches) {
        const int32_t rows = child.GetRowCount();
        // The row is made relative to the child before descending. With children of 3 and 2 rows,
        // row 5 skips the first (rows 1 to 3) and asks the second for its row 5 - 4 = 1. Hidden
        // children span no rows and are never chosen.
        if (row < first + rows) return child.GetRowNode(row - first, ChildFullName(fullName, name));
        first += rows;
    }
    for (auto& [name, child] : m_Leaves) {
        const int32_t rows = child.GetRowCount();
        if (row < first + rows) return child.GetRowNode(row - first, ChildFullName(fullName, name));
        first += rows;
    }
    return {};
}

TuningControl::RowNode TuningControl::CLeaf::GetRowNode(int32_t row, const std::string& fullName) {
    // Element -1 stands for the vector as a whole; a scalar has just its value 0. Below a vector's
    // own row, row 1 is element 0.
    if (row == 0) return {this, m_Format.m_IsVector ? -1 : 0, fullName};
    if (row < 0 || row >= GetRowCount()) return {};
    return {this, row - 1, fullName};
}

// --- drawing ----------------------------------------------------------------------

void TuningControl::CBranch::Draw(TextureText& text, const ListingLayout& layout, int32_t row, int32_t depth,
                                  const std::string& fullName, int32_t cursorRow, bool showDetails) const {
    if (!IsVisible()) return;
    if (WithinRadius(layout, row, cursorRow)) {
        ListingLine line(text, layout, row, depth, cursorRow, m_Selected);
        line.Name(IsExpanded() ? "- " : "+ ");
        line.Name(fullName);
    }
    if (!IsExpanded()) return;

    // Children below the last drawn row are skipped without walking them.
    int32_t childRow = row + 1;
    auto drawChild = [&](const CNode& child, const std::string& name) {
        // Rows only grow from child to child, so once childRow has passed the radius it stays
        // there and the remaining children return here as well. Children above the window are
        // still visited, because their subtrees may reach into it.
        if (static_cast<int64_t>(childRow) - cursorRow > layout.m_RowRadius) return;
        child.Draw(text, layout, childRow, depth + 1, ChildFullName(fullName, name), cursorRow, showDetails);
        childRow += child.GetRowCount();
    };
    for (const auto& [name, child] : m_Branches) drawChild(child, name);
    for (const auto& [name, child] : m_Leaves) drawChild(child, name);
}

void TuningControl::CLeaf::Draw(TextureText& text, const ListingLayout& layout, int32_t row, int32_t depth,
                                const std::string& fullName, int32_t cursorRow, bool showDetails) const {
    if (!IsVisible() || m_Values.empty()) return;

    if (!m_Format.m_IsVector) {
        if (!WithinRadius(layout, row, cursorRow)) return;
        ListingLine line(text, layout, row, depth, cursorRow, m_Selected);
        line.Name(fullName);
        line.Name(" = ");
        line.Value(m_Values.front().GetText());
        line.Name(" ");
        AddDetails(line, m_Format, m_Selected, showDetails);
        return;
    }

    // A vector marked as selected highlights either its own row or one element, never both;
    // m_SelectedElement decides which.
    const bool ownRowSelected = m_Selected && m_SelectedElement < 0;
    if (WithinRadius(layout, row, cursorRow)) {
        ListingLine line(text, layout, row, depth, cursorRow, ownRowSelected);
        line.Name(IsExpanded() ? "- " : "+ ");
        line.Name(fullName);
        line.Name(" ");
        AddDetails(line, m_Format, ownRowSelected, showDetails);
    }
    if (!IsExpanded()) return;
    int32_t index = 0;
    for (const ValueRecord& value : m_Values) {
        const int32_t valueRow = row + 1 + index;
        if (WithinRadius(layout, valueRow, cursorRow)) {
            ListingLine line(text, layout, valueRow, depth, cursorRow, m_Selected && m_SelectedElement == index);
            line.Name("[");
            line.Name(std::to_string(index));
            line.Name("] = ");
            line.Value(value.GetText());
        }
        ++index;
    }
}

// --- selection --------------------------------------------------------------------

void TuningControl::SelectRow() {
    ClearSelected(m_Root);
    // The outer max comes last so that an empty listing, whose upper limit is -1, still gives 0.
    // With 5 rows a cursor of 9 becomes 4.
    m_CursorRow = std::max(std::min(m_CursorRow, m_Root.GetRowCount() - 1), 0);
    RowNode row = m_Root.GetRowNode(m_CursorRow, std::string());
    m_SelectedNode = row.m_Node;
    m_SelectedElement = row.m_Element;
    m_SelectedName = row.m_FullName;
    if (!row.m_Node) return;
    row.m_Node->m_Selected = true;
    if (row.m_Node->GetNodeType() == 1) static_cast<CLeaf*>(row.m_Node)->m_SelectedElement = row.m_Element;
}

void TuningControl::RestoreCursor(const std::vector<std::string>& path) {
    if (path.empty()) return;
    CBranch* branch = &m_Root;
    // Expands the branches along the path before counting, as rows inside a collapsed branch are
    // not displayed. A component that is no branch, such as a leaf at the end, stops the walk.
    for (const auto& component : path) {
        branch = branch->FindBranch(component);
        if (!branch) break;
        branch->SetExpanded(true);
    }
    m_CursorRow = RowOfPath(m_Root, path, 0).value_or(0);
    SelectRow();
}
