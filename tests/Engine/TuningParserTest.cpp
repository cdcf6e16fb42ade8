// The tuning-file line grammar, one line at a time.
#include <gtest/gtest.h>

#include <optional>

#include "Engine/TuningControl.h"
#include "Engine/TuningStructLoader.h"
#include "tests/Engine/TuningEnvironment.h"

namespace {

using Loader = TuningControl::CStructLoader;

// Reads "a non-vector parameter contains more than one value". The tests count this text in the
// captured log, so it has to match the loader's wording.
const char* const kNonVector = "невекторный параметр содержит более одного значения";
// Reads "unknown parameter type: " and is followed by the type name as written in the file.
const char* const kUnknownType = "неизвестный тип параметра: ";

// The defaults are what a line with nothing but a value produces, so a case names only what
// differs. Designated initializers must follow the order of these members, so moving a member
// breaks the table.
struct Expect {
    std::vector<float> values{};
    int32_t step = 0;
    int32_t precision = -5;
    TuningControl::ParameterType type = TuningControl::TYPE_FLOAT;
    // Empty means that the line declares no limit on that side. The stored limit is then not
    // compared, only its flag.
    std::optional<float> min{}, max{};
    bool isVector = false;
    std::vector<std::pair<std::string, float>> named{};
};

struct Case {
    std::string line;
    bool accepted;
    Loader::LineKind kind;
    // Left empty for lines that declare nothing, where it isn't checked.
    std::string name;  // the parameter a declaration declares
    Expect expect;
    // One message is expected for each value beyond the first: "A 1; 2; 3" without brackets gives
    // two, and the last value, 3, is the one kept.
    int nonVectorLogs = 0;
    int unknownTypeLogs = 0;
};

TEST(TuningParser, ParseLineTable) {
    using T = TuningControl;
    // The description after the values has a fixed order: step, limits in angle brackets, type or
    // precision in parentheses, named values in braces. Each part may be left out. A part that
    // doesn't parse ends the reading there without refusing the line, so "A 1 <0, 10" still
    // declares A with no limits.
    const Case cases[] = {
        // Lines that declare nothing.
        {"", true, Loader::LINE_EMPTY, "", {}},
        {"\r", true, Loader::LINE_EMPTY, "", {}},
        {"/ comment", true, Loader::LINE_COMMENT, "", {}},
        {"\\ comment", true, Loader::LINE_COMMENT, "", {}},
        {"; A 1", true, Loader::LINE_COMMENT, "", {}},
        // Declarations.
        {"A.B 1", true, Loader::LINE_DECLARATION, "A.B", {.values = {1}}},
        {"A.B\t-1.5e2", true, Loader::LINE_DECLARATION, "A.B", {.values = {-150}}},
        {"A .5", true, Loader::LINE_DECLARATION, "A", {.values = {0.5f}}},
        {"A 5.", true, Loader::LINE_DECLARATION, "A", {.values = {5}}},
        {"2D.x_1 1", true, Loader::LINE_DECLARATION, "2D.x_1", {.values = {1}}},
        {"A 1; 2; 3", true, Loader::LINE_DECLARATION, "A", {.values = {3}}, 2},
        {"V[] 1; 2; 3", true, Loader::LINE_DECLARATION, "V", {.values = {1, 2, 3}, .isVector = true}},
        {"V []\t1 ;\t2", true, Loader::LINE_DECLARATION, "V", {.values = {1, 2}, .isVector = true}},
        {"A 1 0.001", true, Loader::LINE_DECLARATION, "A", {.values = {1}, .step = -3}},
        {"A 1 0.01", true, Loader::LINE_DECLARATION, "A", {.values = {1}, .step = -2}},
        {"A 1 0.05", true, Loader::LINE_DECLARATION, "A", {.values = {1}, .step = -1}},
        {"A 1 0.5", true, Loader::LINE_DECLARATION, "A", {.values = {1}, .step = 0}},
        {"A 1 50", true, Loader::LINE_DECLARATION, "A", {.values = {1}, .step = 1}},
        {"A 1 0", true, Loader::LINE_DECLARATION, "A", {.values = {1}, .step = 0}},
        {"A 1 -10", true, Loader::LINE_DECLARATION, "A", {.values = {1}, .step = 0}},
        {"A 1 0.00000001", true, Loader::LINE_DECLARATION, "A", {.values = {1}, .step = 0}},
        {"A 1 0.1 (int)", true, Loader::LINE_DECLARATION, "A",
         {.values = {1}, .step = 0, .precision = 0, .type = T::TYPE_INT}},
        {"A 1 0.1 (bool)", true, Loader::LINE_DECLARATION, "A",
         {.values = {1}, .step = 0, .precision = 0, .type = T::TYPE_BOOL}},
        {"A 1 (float)", true, Loader::LINE_DECLARATION, "A", {.values = {1}}},
        {"A 1 (3)", true, Loader::LINE_DECLARATION, "A", {.values = {1}, .precision = 3}},
        {"A 1 ( -2 )", true, Loader::LINE_DECLARATION, "A", {.values = {1}, .precision = -2}},
        {"A 1 (Int)", true, Loader::LINE_DECLARATION, "A", {.values = {1}}, 0, 1},
        {"A 1 <0, 10>", true, Loader::LINE_DECLARATION, "A", {.values = {1}, .min = 0.0f, .max = 10.0f}},
        {"A 1 <,>", true, Loader::LINE_DECLARATION, "A", {.values = {1}}},
        {"A 1 < , 5 >", true, Loader::LINE_DECLARATION, "A", {.values = {1}, .max = 5.0f}},
        {"A 1 <-1,>", true, Loader::LINE_DECLARATION, "A", {.values = {1}, .min = -1.0f}},
        {"A 0 {Off = 0} {On=1}", true, Loader::LINE_DECLARATION, "A",
         {.values = {0}, .named = {{"Off", 0.0f}, {"On", 1.0f}}}},
        {"V[] 1; 2 0.1 <0, 5> (2) {_x1 = 2}", true, Loader::LINE_DECLARATION, "V",
         {.values = {1, 2}, .step = -1, .precision = 2, .min = 0.0f, .max = 5.0f, .isVector = true,
          .named = {{"_x1", 2.0f}}}},
        // A leading "#" only marks the line; loading never disables.
        {"#A.B 1", true, Loader::LINE_DECLARATION, "A.B", {.values = {1}}},
        {"# A.B\t2", true, Loader::LINE_DECLARATION, "A.B", {.values = {2}}},
        // Whatever follows a complete form is ignored, including cut-off parts.
        {"A 1 garbage here", true, Loader::LINE_DECLARATION, "A", {.values = {1}}},
        {"A 1 <0, 10", true, Loader::LINE_DECLARATION, "A", {.values = {1}}},
        {"A 1 (3.5)", true, Loader::LINE_DECLARATION, "A", {.values = {1}}},
        {"A 1 {Off = 0", true, Loader::LINE_DECLARATION, "A", {.values = {1}}},
        {"A 1 {2x = 1}", true, Loader::LINE_DECLARATION, "A", {.values = {1}}},  // a label may not start with a digit
        {"A 1 (Int", true, Loader::LINE_DECLARATION, "A", {.values = {1}}},
        // Refused lines.
        {"A", false, Loader::LINE_NONE, "", {}},
        {"A x", false, Loader::LINE_NONE, "", {}},
        {"A. B 1", false, Loader::LINE_NONE, "", {}},
        {"#", false, Loader::LINE_NONE, "", {}},
        {"#/ comment", false, Loader::LINE_NONE, "", {}},
        {"Städte 1", false, Loader::LINE_NONE, "", {}},
        {"= 1", false, Loader::LINE_NONE, "", {}},
        {"%", false, Loader::LINE_NONE, "", {}},
        {"(A", false, Loader::LINE_NONE, "", {}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE("line: " + c.line);
        // Every line gets its own tree and loader, so the checks for an empty tree and for the
        // leaf see the effect of this line alone.
        TuningControl tuning;
        Loader loader(&tuning.GetRoot());
        // Has to exist before ParseLine runs, or the messages of the line would be missed.
        LogCapture log;
        EXPECT_EQ(loader.ParseLine(c.line), c.accepted);
        EXPECT_EQ(loader.GetLineKind(), c.kind);
        EXPECT_EQ(log.Count(kNonVector), c.nonVectorLogs);
        // Only a complete "(Int)" is reported, and the parameter stays a float. The cut-off "(Int"
        // is ignored without a message.
        EXPECT_EQ(log.Count(kUnknownType + std::string("Int")), c.unknownTypeLogs);
        // This covers refused lines too: "A. B 1" must not leave a branch A behind.
        if (c.kind != Loader::LINE_DECLARATION) {
            EXPECT_TRUE(tuning.GetRoot().m_Leaves.empty() && tuning.GetRoot().m_Branches.empty())
                << "nothing declared";
            continue;
        }
        EXPECT_EQ(loader.GetDeclaredName(), c.name);
        // SplitName leaves the parts in the tree object, where GetNameParts picks them up on the
        // next line. Another SplitName would replace them.
        ASSERT_TRUE(tuning.SplitName(c.name));
        // FindLeaf only looks up and returns null for a missing leaf, so it can't hide a
        // declaration that failed.
        const TuningControl::CLeaf* leaf = TuningControl::FindLeaf(&tuning.GetRoot(), tuning.GetNameParts());
        ASSERT_NE(leaf, nullptr);
        const auto& format = leaf->m_Format;
        std::vector<float> values;
        for (const auto& record : leaf->m_Values) values.push_back(record.m_Value);
        EXPECT_EQ(values, c.expect.values);
        // The step is kept as a power of ten, with the exponent cut toward zero: 0.05 has a
        // logarithm of about -1.3 and gives -1, 50 has about 1.7 and gives 1. Zero, negative steps
        // and the tiny 0.00000001 give 0. An int or bool also turns the -1 of a step of 0.1 into
        // 0.
        EXPECT_EQ(format.m_StepExponent, c.expect.step);
        // A number in parentheses sets the precision, as in "(3)". The types int and bool raise
        // the default of -5 to 0.
        EXPECT_EQ(format.m_Precision, c.expect.precision);
        EXPECT_EQ(format.m_Type, c.expect.type);
        EXPECT_EQ(format.m_HasMin, c.expect.min.has_value());
        EXPECT_EQ(format.m_HasMax, c.expect.max.has_value());
        if (c.expect.min) {
            EXPECT_EQ(format.m_Min, *c.expect.min);
        }
        if (c.expect.max) {
            EXPECT_EQ(format.m_Max, *c.expect.max);
        }
        EXPECT_EQ(format.m_IsVector, c.expect.isVector);
        EXPECT_FALSE(format.m_Disabled);
        // Being in a file is not enough to count as declared; a read through GetParameter, for
        // example, does that.
        EXPECT_FALSE(leaf->IsDeclared());
        std::vector<std::pair<std::string, float>> named;
        for (const auto& n : format.m_NamedValues) named.emplace_back(n.m_Label, n.m_Value);
        // Compared as a list, so the labels must also keep their order in the line.
        EXPECT_EQ(named, c.expect.named);
    }
}

TEST(TuningParser, ExpandAndCursorLines) {
    TuningControl tuning;
    Loader loader(&tuning.GetRoot());
    // Gives the "%V[]" line below a vector to expand.
    ASSERT_TRUE(loader.ParseLine("V[] 1; 2"));

    ASSERT_TRUE(loader.ParseLine("%A.B"));
    EXPECT_EQ(loader.GetLineKind(), Loader::LINE_EXPAND);
    // FindBranch would create a missing branch, so the pointer proves nothing. The expanded flags
    // are what is tested.
    TuningControl::CBranch* a = tuning.FindBranch("A");
    EXPECT_FALSE(a->IsExpanded()) << "only the named branch";
    EXPECT_TRUE(tuning.FindBranch("A.B")->IsExpanded());
    EXPECT_TRUE(tuning.GetRoot().m_Leaves.empty() == false);

    // The brackets make the name mean a vector leaf instead of a branch.
    ASSERT_TRUE(loader.ParseLine("%V[]"));
    EXPECT_TRUE(tuning.GetLeaf("V").IsExpanded());
    // The line is still accepted, so a file that expands a vector no longer declared loads without
    // an error.
    ASSERT_TRUE(loader.ParseLine("%Missing[]"));
    EXPECT_FALSE(tuning.HasParameter("Missing")) << "a missing vector is not created";

    // The path is held by the loader and leaves the tree alone. Its row can only be counted once
    // the tree is filled.
    ASSERT_TRUE(loader.ParseLine("(A.B.C)"));
    EXPECT_EQ(loader.GetLineKind(), Loader::LINE_CURSOR);
    EXPECT_EQ(loader.GetCursorPath(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_FALSE(tuning.HasParameter("A.B.C")) << "a cursor line declares nothing";
    // An ordinary declaration after the cursor line doesn't clear the path, so the cursor line
    // need not be the last one.
    ASSERT_TRUE(loader.ParseLine("X 1"));
    EXPECT_EQ(loader.GetCursorPath(), (std::vector<std::string>{"A", "B", "C"})) << "kept across lines";
}

TEST(TuningParser, RedeclaringReplacesDescriptionButKeepsDisabledFlag) {
    TuningControl tuning;
    Loader loader(&tuning.GetRoot());
    // Sets the step, the limits, the type and a label, so that the bare "A 2" below has something
    // to reset in each of them.
    ASSERT_TRUE(loader.ParseLine("A 1 0.1 <0, 5> (int) {One = 1}"));
    tuning.GetLeaf("A").Disable();
    ASSERT_TRUE(loader.ParseLine("A 2"));
    // Looked up with FindLeaf because reading through GetParameter would enable the leaf again and
    // spoil the next check.
    const auto& leaf = *TuningControl::FindLeaf(&tuning.GetRoot(), {"A"});
    EXPECT_TRUE(leaf.IsDisabled());
    EXPECT_EQ(leaf.m_Format.m_Type, TuningControl::TYPE_FLOAT);
    EXPECT_FALSE(leaf.m_Format.m_HasMin);
    EXPECT_TRUE(leaf.m_Format.m_NamedValues.empty());
    EXPECT_EQ(leaf.m_Values.front().m_Value, 2.0f);
}

}  // namespace
