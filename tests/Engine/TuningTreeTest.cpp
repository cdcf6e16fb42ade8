// The parameter tree: declaring, reading and storing parameters, value texts.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/TuningControl.h"
#include "Engine/TuningStructLoader.h"
#include "tests/Engine/TuningEnvironment.h"

namespace {

using Leaf = TuningControl::CLeaf;
using Format = TuningControl::LeafFormat;

// Returns the names in the order the tree stores them, so a comparison checks the order as well as
// the content.
std::vector<std::string> BranchNames(const TuningControl::CBranch& branch) {
    std::vector<std::string> names;
    for (const auto& child : branch.m_Branches) names.push_back(child.first);
    return names;
}

// Leaves are stored apart from branches, so a name may turn up in both lists.
std::vector<std::string> LeafNames(const TuningControl::CBranch& branch) {
    std::vector<std::string> names;
    for (const auto& child : branch.m_Leaves) names.push_back(child.first);
    return names;
}

TEST(TuningTree, ReadDeclaresWithDefaultOnceAndFileValueWins) {
    TuningControl tuning;
    EXPECT_FALSE(tuning.HasParameter("A.B"));
    EXPECT_TRUE(tuning.GetRoot().m_Branches.empty()) << "a lookup creates nothing";

    TuningControl::ValueRecord& first = tuning.GetParameter("A.B", 5.0f);
    // The default becomes the value but not the initial value, which tells a parameter created by
    // code from one read from a file.
    EXPECT_EQ(first.m_Value, 5.0f);
    EXPECT_EQ(first.m_InitialValue, 0.0f) << "code-created parameters start from 0";
    EXPECT_EQ(BranchNames(tuning.GetRoot()), std::vector<std::string>{"A"});
    EXPECT_EQ(LeafNames(tuning.GetRoot().m_Branches.front().second), std::vector<std::string>{"B"});
    EXPECT_TRUE(tuning.HasParameter("A.B"));
    // The parameter already holds a value, so the default of 7 is ignored.
    EXPECT_EQ(tuning.GetParameter("A.B", 7.0f).m_Value, 5.0f);
    // The same record is returned each time, so callers may keep the reference.
    EXPECT_EQ(&tuning.GetParameter("A.B", 7.0f), &first);

    TuningControl::CStructLoader loader(&tuning.GetRoot());
    ASSERT_TRUE(loader.ParseLine("C.D 2"));
    EXPECT_EQ(tuning.GetParameter("C.D", 5.0f).m_Value, 2.0f);
    // For a parameter read from a file, the value and the initial value both come from the line.
    EXPECT_EQ(tuning.GetParameter("C.D", 5.0f).m_InitialValue, 2.0f);
}

TEST(TuningTree, LeafAndBranchMayShareAName) {
    TuningControl tuning;
    // The single component "A" is looked up among the leaves, while in "A.B" the first component
    // goes through the branches. Neither declaration disturbs the other.
    tuning.GetParameter("A", 1.0f);
    tuning.GetParameter("A.B", 2.0f);
    EXPECT_EQ(LeafNames(tuning.GetRoot()), std::vector<std::string>{"A"});
    EXPECT_EQ(BranchNames(tuning.GetRoot()), std::vector<std::string>{"A"});
    EXPECT_EQ(tuning.GetParameter("A", 0.0f).m_Value, 1.0f);
    EXPECT_EQ(tuning.GetParameter("A.B", 0.0f).m_Value, 2.0f);
}

TEST(TuningTree, SplitNameKeepsEmptyComponents) {
    TuningControl tuning;
    ASSERT_TRUE(tuning.SplitName("a..b"));
    // The empty middle part is kept, so "a..b" and "a.b" are different names.
    EXPECT_EQ(tuning.GetNameParts(), (std::vector<std::string>{"a", "", "b"}));
    ASSERT_TRUE(tuning.SplitName(""));
    EXPECT_EQ(tuning.GetNameParts(), std::vector<std::string>{""});
    // Names are compared byte for byte.
    tuning.GetParameter("Camera.Radius", 3.0f);
    EXPECT_FALSE(tuning.HasParameter("camera.Radius"));
    // An existing branch is returned as it is; a second "Camera" must not be added.
    EXPECT_EQ(tuning.FindBranch("Camera"), &tuning.GetRoot().m_Branches.front().second);
}

TEST(TuningTree, SetParameterClampsAndReducesBool) {
    TuningControl tuning;
    TuningControl::CStructLoader loader(&tuning.GetRoot());
    ASSERT_TRUE(loader.ParseLine("Ranged 5 <0, 10>"));
    ASSERT_TRUE(loader.ParseLine("Flag 0 (bool)"));
    ASSERT_TRUE(loader.ParseLine("Count 0 (int)"));
    // A range clamps the value to its nearer end. A bool is first cut to a whole number and then
    // reduced to 0 or 1, so 0.7 gives 0 and -2 gives 1. An int is stored uncut, 2.7 staying 2.7,
    // and a name not seen before is created.
    struct Case {
        const char* name;
        float value;
        float stored;
    } cases[] = {
        {"Ranged", 12.0f, 10.0f}, {"Ranged", -3.0f, 0.0f}, {"Ranged", 7.5f, 7.5f}, {"Flag", 0.7f, 0.0f},
        {"Flag", 1.5f, 1.0f},     {"Flag", -2.0f, 1.0f},   {"Count", 2.7f, 2.7f}, {"New.Name", 4.25f, 4.25f},
    };
    for (const auto& c : cases) {
        tuning.SetParameter(c.name, c.value);
        // None of the expected values is -1, so a parameter that failed to be stored would show up
        // as the default.
        EXPECT_EQ(tuning.GetParameter(c.name, -1.0f).m_Value, c.stored) << c.name << " " << c.value;
    }
    EXPECT_EQ(tuning.GetParameter("Ranged", 0.0f).m_InitialValue, 5.0f) << "stores keep the file value";
}

TEST(TuningTree, SetFormatAdjustsStepAndPrecisionByType) {
    struct Case {
        TuningControl::ParameterType type;
        // An int allows no step or precision below 0 but keeps larger ones, so -2 becomes 0 and 2
        // stays. A bool sets both to 0.
        int32_t step, precision, wantStep, wantPrecision;
    } cases[] = {
        {TuningControl::TYPE_FLOAT, -2, -5, -2, -5},
        {TuningControl::TYPE_INT, -2, -5, 0, 0},
        {TuningControl::TYPE_INT, 2, 3, 2, 3},
        {TuningControl::TYPE_BOOL, 2, 3, 0, 0},
    };
    for (const auto& c : cases) {
        Leaf leaf;
        Format format;
        format.m_Type = c.type;
        format.m_StepExponent = c.step;
        format.m_Precision = c.precision;
        leaf.SetFormatAndValues(format, {1.0f, 2.0f});
        EXPECT_EQ(leaf.m_Format.m_StepExponent, c.wantStep) << c.type;
        EXPECT_EQ(leaf.m_Format.m_Precision, c.wantPrecision) << c.type;
        ASSERT_EQ(leaf.m_Values.size(), 2u);
        EXPECT_EQ(leaf.m_Values.back().m_InitialValue, 2.0f);
        // Each record points to the leaf's own copy of the format. Pointing to the local one would
        // leave it dangling when the loop body ends.
        EXPECT_EQ(leaf.m_Values.back().m_Format, &leaf.m_Format);
    }
}

TEST(TuningTree, ValueText) {
    Format named;
    // Values are matched with labels at the precision of the format. At the default of -5,
    // 0.000001 counts as 0 and shows "Off".
    named.m_NamedValues = {{"Off", 0.0f}, {"On", 1.0f}};
    Format namedPrecise = named;
    // At precision 0 the match is made on whole numbers, so 0.6 counts as 1 and shows "On".
    namedPrecise.m_Precision = 0;
    Format integer;
    // The text of an int is cut toward zero, without a minus sign when nothing is left: -2.7 gives
    // "-2" and -0.5 gives "0".
    integer.m_Type = TuningControl::TYPE_INT;
    Format boolean;
    // A bool is cut the same way before it is tested, so 0.4 reads "false" and -1 reads "true".
    boolean.m_Type = TuningControl::TYPE_BOOL;
    Format plain;

    struct Case {
        const Format* format;
        // Whether a record shows labels is settled by this value. Created with 1, which has a
        // label, it shows "--Undefined--" at 0.5; created with 0.5, which has none, it shows the
        // number.
        float created;  // the value the record is created with
        float current;  // the value shown
        const char* text;
    } cases[] = {
        {&plain, 0.1f, 0.1f, "0.1"},
        {&plain, 0.5f, 0.5f, "0.5"},
        {&plain, 1234567.0f, 1234567.0f, "1.23457e+06"},
        {&plain, -2.0f, -2.0f, "-2"},
        {&integer, 2.7f, 2.7f, "2"},
        {&integer, -2.7f, -2.7f, "-2"},
        {&integer, -0.5f, -0.5f, "0"},
        {&boolean, 0.4f, 0.4f, "false"},
        {&boolean, -1.0f, -1.0f, "true"},
        {&named, 1.0f, 1.0f, "On"},
        {&named, 1.0f, 0.5f, "--Undefined--"},
        {&named, 1.0f, 0.000001f, "Off"},
        {&named, 0.5f, 0.5f, "0.5"},  // not named at creation: shown as a number
        {&namedPrecise, 1.0f, 0.6f, "On"},
    };
    for (const auto& c : cases) {
        Leaf leaf;
        leaf.SetFormatAndValues(*c.format, {c.created});
        // Written straight into the record, so the choice made at creation stays in force while
        // the value changes.
        leaf.m_Values.front().m_Value = c.current;
        EXPECT_EQ(leaf.m_Values.front().GetText(), c.text) << c.created << " -> " << c.current;
    }
}

TEST(TuningTree, MakeParameterName) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Build_Las Vegas-fountain.01", "Build_Las_Vegas_fountain_01"},
        {"", ""},
        {"Az09_", "Az09_"},
        {"Städte", "St__dte"},  // both bytes of the UTF-8 letter become "_"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakeParameterName(c.in), c.out);
        // Each byte is either kept or replaced by one "_", so the length never changes. Space,
        // hyphen and dot all become "_", so different texts can end up with the same name.
        EXPECT_EQ(MakeParameterName(c.in).size(), c.in.size());
    }
}

TEST(TuningTree, SubtreeFunctions) {
    TuningControl tuning;
    // Creates Scene and Ship. The names passed to the functions below are relative to this branch.
    TuningControl::CBranch* branch = tuning.FindBranch("Scene.Ship");
    // Asked before the first read, because that read creates the parameter.
    EXPECT_FALSE(HasBranchParameter(branch, "Speed.Max"));
    EXPECT_EQ(GetBranchParameter(3.0f, branch, "Speed.Max").m_Value, 3.0f);
    EXPECT_TRUE(HasBranchParameter(branch, "Speed.Max"));
    EXPECT_TRUE(tuning.HasParameter("Scene.Ship.Speed.Max"));
    EXPECT_EQ(GetBranchParameter(9.0f, branch, "Speed.Max").m_Value, 3.0f);

    TuningControl::CStructLoader loader(&tuning.GetRoot());
    ASSERT_TRUE(loader.ParseLine("Scene.Ship.Flag 0 (bool)"));
    // The bool rule of SetParameter holds here as well: 0.5 is cut to 0.
    SetBranchParameter(0.5f, branch, "Flag");
    EXPECT_EQ(tuning.GetParameter("Scene.Ship.Flag", 9.0f).m_Value, 0.0f);
    SetBranchParameter(6.0f, branch, "Speed.Max");
    EXPECT_EQ(tuning.GetParameter("Scene.Ship.Speed.Max", 9.0f).m_Value, 6.0f);
    // Storing into a parameter that holds nothing yet declares it with the value.
    SetBranchParameter(4.0f, branch, "Fresh");
    EXPECT_EQ(tuning.GetParameter("Scene.Ship.Fresh", 9.0f).m_Value, 4.0f);
}

TEST(TuningTree, AccessFromCodeDeclaresAndEnables) {
    TuningControl tuning;
    TuningControl::CStructLoader loader(&tuning.GetRoot());
    ASSERT_TRUE(loader.ParseLine("A.B 1"));
    ASSERT_TRUE(loader.ParseLine("A.C 2"));
    // These pointers are used again after more lines are loaded, which relies on leaves keeping
    // their place in memory.
    Leaf* b = TuningControl::FindLeaf(&tuning.GetRoot(), {"A", "B"});
    Leaf* c = TuningControl::FindLeaf(&tuning.GetRoot(), {"A", "C"});
    ASSERT_TRUE(b && c);
    EXPECT_FALSE(b->IsDeclared()) << "loading does not declare";
    EXPECT_EQ(TuningControl::FindLeaf(&tuning.GetRoot(), {"A", "X"}), nullptr);

    TuningControl::CBranch& a = *tuning.FindBranch("A");
    EXPECT_FALSE(a.IsDeclared());
    // Disables B and C, as a branch's state follows from its leaves. The root is exempt and stays
    // visible even though its only branch is now hidden.
    a.Disable();
    EXPECT_TRUE(a.IsDisabled());
    EXPECT_FALSE(a.IsVisible());
    EXPECT_TRUE(tuning.GetRoot().IsVisible());
    EXPECT_FALSE(tuning.GetRoot().IsDisabled());

    ASSERT_TRUE(loader.ParseLine("A.B 3"));
    EXPECT_TRUE(b->IsDisabled()) << "loading keeps the disabled flag";
    // This read declares and enables B alone. C remains disabled, which is what the check on one
    // enabled child rests on.
    tuning.GetParameter("A.B", 0.0f);
    EXPECT_TRUE(b->IsDeclared());
    EXPECT_FALSE(b->IsDisabled());
    EXPECT_TRUE(a.IsDeclared());
    EXPECT_FALSE(a.IsDisabled()) << "one enabled child is enough";
    EXPECT_TRUE(a.IsVisible());
    a.SetShown(false);
    EXPECT_FALSE(a.IsVisible());
}

// References handed out by the tree stay valid while the tree grows and while
// a file load replaces the values of the parameter.
TEST(TuningTree, ReferencesSurviveGrowthAndReload) {
    TuningControl tuning;
    TuningControl::ValueRecord& record = tuning.GetParameter("A.B", 1.0f);
    Leaf& leaf = tuning.GetLeaf("A.B");
    TuningControl::CBranch* branch = tuning.FindBranch("A");
    // Adds neighbours at each level that the held references depend on: leaves and branches inside
    // A, and leaves in the root. A container that moves its elements when it grows would break
    // them.
    for (int i = 0; i < 300; ++i) {
        tuning.GetParameter("A.Leaf" + std::to_string(i), 0.0f);
        tuning.GetParameter("A.Branch" + std::to_string(i) + ".X", 0.0f);
        tuning.GetParameter("Root" + std::to_string(i), 0.0f);
    }
    EXPECT_EQ(branch, tuning.FindBranch("A"));
    EXPECT_EQ(&leaf, &tuning.GetLeaf("A.B"));
    record.m_Value = 2.0f;
    EXPECT_EQ(tuning.GetParameter("A.B", 0.0f).m_Value, 2.0f);

    TuningControl::CStructLoader loader(&tuning.GetRoot());
    ASSERT_TRUE(loader.ParseLine("A.B[] 4; 5; 6"));
    // The load reuses the first record in place, so a reference to it sees the value from the
    // file.
    EXPECT_EQ(record.m_Value, 4.0f);
    ASSERT_TRUE(loader.ParseLine("A.B 7"));
    EXPECT_EQ(record.m_Value, 7.0f);
    // Going back to a single value drops the other two records, so only a reference to the first
    // one lasts through such a load.
    EXPECT_EQ(leaf.m_Values.size(), 1u);
    EXPECT_EQ(record.m_Format, &leaf.m_Format);
}

// A value code cannot build with gives way to the nearest end of the declared
// range when that is usable, else to the default; the tree keeps the value
// read, and each refused value is logged once however often it is used.
TEST(TuningTree, UsableValueTakesTheRangeEndOrTheDefault) {
    // The upper limit of 1000 lets a declared range end be refused as well, as with 2000 below.
    const auto positive = [](float v) { return std::isfinite(v) && v > 0.0f && v <= 1000.0f; };
    const float nan = std::nanf("");
    // For 1e30 with the range <1, 100>, the nearest end is 100, which passes and is used. With <1,
    // 2000> the end 2000 is refused too, and the default 7 is taken.
    const struct {
        const char* line;
        float used;
    } cases[] = {
        {"P 5 1 <1, 100>", 5.0f},
        {"P -5 1 <1, 100>", 1.0f},
        {"P 1e30 1 <1, 100>", 100.0f},
        {"P 1e30 1 <1, 2000>", 7.0f},  // the end is no better
        {"P 1e30 1 <1, >", 7.0f},      // no end on that side
        {"P -5 1 <-10, 100>", 7.0f},   // the value lies in the range
        {"P 0", 7.0f},
        {"P 3.4e38", 7.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Refused values are remembered for logging, so each case starts with its own tree.
        TuningControl tuning;
        TuningControl::CStructLoader loader(&tuning.GetRoot());
        ASSERT_TRUE(loader.ParseLine(c.line));
        const float read = tuning.GetParameter("P", 0.0f).m_Value;
        LogCapture log;
        EXPECT_EQ(tuning.UsableValue("P", read, 7.0f, positive), c.used);
        // The repeated call must give the same result without logging the value a second time.
        EXPECT_EQ(tuning.UsableValue("P", read, 7.0f, positive), c.used);
        // An accepted value comes back unchanged and logs nothing; a replaced one logs one line
        // for the two calls.
        EXPECT_EQ(log.Count("Tuning: P = "), c.used == read ? 0 : 1);
        EXPECT_EQ(tuning.GetParameter("P", 0.0f).m_Value, read) << "kept as read";
    }

    // NaN takes the lower end first; an undeclared parameter the default.
    TuningControl tuning;
    TuningControl::CStructLoader loader(&tuning.GetRoot());
    ASSERT_TRUE(loader.ParseLine("Q 1 1 <2, 3>"));
    // NaN lies on neither side of the range, so there is no nearest end. The lower one, 2, is
    // tried first and passes.
    EXPECT_EQ(tuning.UsableValue("Q", nan, 7.0f, positive), 2.0f);
    EXPECT_EQ(tuning.UsableValue("Missing", nan, 7.0f, positive), 7.0f);
    EXPECT_FALSE(tuning.HasParameter("Missing")) << "a check creates nothing";

    // A new refused value is logged again.
    LogCapture log;
    EXPECT_EQ(tuning.UsableValue("Q", -1.0f, 7.0f, positive), 2.0f);
    EXPECT_EQ(tuning.UsableValue("Q", -2.0f, 7.0f, positive), 2.0f);
    // The two values differ, so each gets its own message although both are replaced by 2.
    EXPECT_EQ(log.Count("Tuning: Q = "), 2);
}

// Counts that size memory or work are held to their bounds.
TEST(TuningTree, BoundedCountHoldsCountsToTheirBounds) {
    TuningControl tuning;
    const CTuningControlListener listener(&tuning);
    // Bound to no tree, so only the limits passed with the call can apply.
    const CTuningControlListener unbound;
    TuningControl::CStructLoader loader(&tuning.GetRoot());
    ASSERT_TRUE(loader.ParseLine("Ranged 1 1 <0, 300>"));
    // Fractions are cut, so 40.9 gives 40. Values such as 4e9 and 1e30 have to be limited while
    // still floats, because converting a float that doesn't fit the integer type is undefined. NaN
    // takes the lower limit, 2.
    const struct {
        const char* name;
        float value;
        std::uint32_t count;
    } cases[] = {
        {"C", 40.0f, 40u},     {"C", 40.9f, 40u},   {"C", 300000.0f, 500u}, {"C", 4e9f, 500u},
        {"C", 1e30f, 500u},    {"C", -3.0f, 2u},    {"C", std::nanf(""), 2u}, {"Ranged", 1e6f, 300u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The declared range of Ranged ends at 300, which is tighter than the 500 passed here, so
        // 1e6 gives 300.
        EXPECT_EQ(listener.BoundedCount(c.name, c.value, 2, 500), c.count);
        // Without a tree there is no declared range to take.
        const std::uint32_t unboundCount = std::string(c.name) == "Ranged" ? 500u : c.count;
        EXPECT_EQ(unbound.BoundedCount(c.name, c.value, 2, 500), unboundCount);
    }
}

}  // namespace
