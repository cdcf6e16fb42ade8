// Tuning files: loading through the engine's resources, writing, re-reading.
#include <gtest/gtest.h>

#include <OgreException.h>

#include <cfloat>
#include <cstdio>

#include "Engine/TuningControl.h"
#include "Engine/TuningStructLoader.h"
#include "tests/Engine/TuningEnvironment.h"

namespace {

using testing_support::ReadFile;

// A missing name yields -999, which no test expects, instead of a plausible number. GetParameter
// also counts as a declaration by code, so the writer drops the "#" mark of a name that was read
// this way.
float Value(TuningControl& tuning, const std::string& name) { return tuning.GetParameter(name, -999.0f).m_Value; }

// A scalar leaf gives a list of one, so scalars and vectors compare in the same way.
std::vector<float> Values(TuningControl& tuning, const std::string& name) {
    std::vector<float> values;
    for (const auto& record : tuning.GetLeaf(name).m_Values) values.push_back(record.m_Value);
    return values;
}

// Runs a writer into a string.
template <class Write>
std::string Written(Write write) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    write(file);
    // The stream sets buffer and size for good only when it is closed, so the string must be built
    // after this. The buffer comes from malloc and belongs to the caller, hence the free below.
    std::fclose(file);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

std::string SaveToString(TuningControl& tuning) {
    return Written([&](FILE* file) {
        tuning.WriteDeclarations(file);
        tuning.WriteExpandedLines(file);
    });
}

TEST(TuningFile, GrammarSampleLoads) {
    // The fixture's text is copied into a resource folder because LoadFromFile finds files by
    // resource name, not by path.
    ResourceFiles files({{"values.txt", ReadFile(std::string(ORBISLE_FIXTURES_DIR) + "/values.txt")}});
    TuningControl tuning;
    LogCapture log;
    EXPECT_TRUE(tuning.LoadFromFile("values.txt"));
    EXPECT_EQ(log.Count("Parameter declaration error"), 0);

    EXPECT_EQ(Value(tuning, "Camera.Earth.OrbitRadius"), 3.5f);
    EXPECT_EQ(Value(tuning, "Noise.Fountain.Freq.z"), 0.9f);
    EXPECT_EQ(Values(tuning, "Scene.Fog.Color"), (std::vector<float>{0.2f, 0.3f, 0.45f}));
    EXPECT_EQ(tuning.GetLeaf("Scene.Quality").m_Values.front().GetText(), "Medium");
    EXPECT_EQ(tuning.GetLeaf("Scene.Fog.Enabled").m_Values.front().GetText(), "true");
    EXPECT_EQ(tuning.GetLeaf("Camera.Earth.Inertia").m_Format.m_Precision, 3);
    const auto& legacy = tuning.GetLeaf("Scene.Legacy.Offset");
    EXPECT_EQ(legacy.m_Values.front().m_Value, -2.5f);
    // A range may have one end only; here the upper bound is set and the lower one is absent.
    EXPECT_TRUE(legacy.m_Format.m_HasMax && !legacy.m_Format.m_HasMin);

    // Loading expands the root by itself. Scene stays collapsed although its leaf Scene.Fog.Color
    // is expanded: the state of a child does not spread to its parent.
    EXPECT_TRUE(tuning.GetRoot().IsExpanded());
    EXPECT_TRUE(tuning.FindBranch("Camera")->IsExpanded());
    EXPECT_TRUE(tuning.FindBranch("Camera.Earth")->IsExpanded());
    EXPECT_FALSE(tuning.FindBranch("Scene")->IsExpanded());
    EXPECT_TRUE(tuning.GetLeaf("Scene.Fog.Color").IsExpanded());
}

TEST(TuningFile, SecondFileOverridesWhatItDeclaresAndKeepsTheRest) {
    // The second file gives B neither step nor range, so both fall back to the defaults: the step
    // exponent goes from -1 to 0 and the maximum disappears. V shrinks from three values to one,
    // since the new list replaces the old one and is not merged into it.
    ResourceFiles files({{"values.txt", "A 1\nB 2 0.1 <0, 5>\nV[] 1; 2; 3\n"}, {"theme.txt", "B 3\nC 4\nV 7\n"}});
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromFile("values.txt"));
    // D exists only because code asked for it and is in neither file, so it shows that loading
    // does not clear the tree.
    tuning.GetParameter("D", 9.0f);
    ASSERT_TRUE(tuning.LoadFromFile("theme.txt"));
    EXPECT_EQ(Value(tuning, "A"), 1.0f);
    EXPECT_EQ(Value(tuning, "B"), 3.0f);
    EXPECT_FALSE(tuning.GetLeaf("B").m_Format.m_HasMax) << "the description is replaced as a whole";
    EXPECT_EQ(tuning.GetLeaf("B").m_Format.m_StepExponent, 0);
    EXPECT_EQ(Value(tuning, "C"), 4.0f);
    EXPECT_EQ(Value(tuning, "D"), 9.0f);
    EXPECT_EQ(Values(tuning, "V"), std::vector<float>{7.0f});
}

TEST(TuningFile, RefusedLinesAreLoggedAndSkipped) {
    // Mixes CRLF and LF ends, a line indented with a tab, an empty line, a "/" comment and a last
    // line without a line end. Of these only "bad line" is refused, and its logged text carries no
    // carriage return.
    ResourceFiles files({{"values.txt", "A 1\r\nbad line\r\n\t B 2 \t\r\n\r\n/ note\nC 3"}});
    TuningControl tuning;
    LogCapture log;
    EXPECT_FALSE(tuning.LoadFromFile("values.txt"));
    EXPECT_EQ(log.Count("Parameter declaration error in 'bad line'"), 1);
    EXPECT_EQ(log.Count("Parameter declaration error"), 1);
    EXPECT_EQ(Value(tuning, "A"), 1.0f);
    EXPECT_EQ(Value(tuning, "B"), 2.0f);
    EXPECT_EQ(Value(tuning, "C"), 3.0f);
    // The root is expanded even though the load returned false; a refused line does not cut the
    // load short.
    EXPECT_TRUE(tuning.GetRoot().IsExpanded());
}

TEST(TuningFile, GarbageIsLoggedEscapedAndBounded) {
    std::string garbage;
    // The space after \xff ends the hex escape. A hex digit in its place would be taken as part of
    // the escape and change the bytes.
    for (int i = 0; i < 500; ++i) garbage += "bad\x01\x80\xff line " + std::to_string(i) + "\n";
    ResourceFiles files({{"values.txt", "A 1\n" + garbage + "B 2\n"}});
    TuningControl tuning;
    LogCapture log;
    EXPECT_FALSE(tuning.LoadFromFile("values.txt"));
    EXPECT_EQ(log.Count("Parameter declaration error in 'bad\\x01\\x80\\xFF line 0'"), 1);
    // Of the 500 bad lines the first 20 are logged one by one and the other 500 - 20 = 480 are
    // summed up in a single line, so a binary file cannot flood the log. B comes after the garbage
    // and is still read.
    EXPECT_EQ(log.Count("Parameter declaration error"), 20);
    EXPECT_EQ(log.Count("480 more parameter declaration errors in 'values.txt' not shown"), 1);
    EXPECT_EQ(Value(tuning, "A"), 1.0f);
    EXPECT_EQ(Value(tuning, "B"), 2.0f);
}

TEST(TuningFile, NumbersBeyondTheFloatRangeAreHeldAtItsEndsAndRoundTrip) {
    // FLT_MAX is about 3.4e38, so 1e39 does not fit a float and is held at FLT_MAX, with its sign
    // kept. The step is stored as a power of ten, and its exponent 39 is held at 38. Bounds and
    // named values follow the same rule as plain values.
    ResourceFiles files({{"values.txt", "Step 1 1e39\nValue 1e39\nLow -1e300\nRange 0 <-1e39, 1e39>\nNamed 0 {Huge = 1e40}\n"}});
    TuningControl first;
    ASSERT_TRUE(first.LoadFromFile("values.txt"));
    EXPECT_EQ(first.GetLeaf("Step").m_Format.m_StepExponent, 38);
    EXPECT_EQ(Value(first, "Value"), FLT_MAX);
    EXPECT_EQ(Value(first, "Low"), -FLT_MAX);
    EXPECT_EQ(first.GetLeaf("Range").m_Format.m_Min, -FLT_MAX);
    EXPECT_EQ(first.GetLeaf("Range").m_Format.m_Max, FLT_MAX);
    EXPECT_EQ(first.GetLeaf("Named").m_Format.m_NamedValues.at(0).m_Value, FLT_MAX);

    const std::string saved = SaveToString(first);
    // An infinite value would be printed as "inf". The search covers the whole text, so no name
    // used in this test may contain those letters.
    EXPECT_EQ(saved.find("inf"), std::string::npos) << saved;
    ResourceFiles reread({{"saved.txt", saved}});
    TuningControl second;
    LogCapture log;
    ASSERT_TRUE(second.LoadFromFile("saved.txt"));
    EXPECT_EQ(log.Count("Parameter declaration error"), 0);
    // Whether a line is marked "#" follows the code's declarations, not the file.
    auto unmarked = [](std::string text) {
        std::erase(text, '#');
        return text;
    };
    // Value() above declared "Value" and "Low" in the first tree, while nothing declares them in
    // the second. The two texts therefore differ in their marks, and only the rest is compared.
    EXPECT_EQ(unmarked(SaveToString(second)), unmarked(saved));
}

TEST(TuningFile, MissingResource) {
    ResourceFiles files({{"values.txt", "A 1\n"}});
    TuningControl tuning;
    // Caught by hand and not with EXPECT_THROW, because the source and the description of the
    // exception are checked too.
    try {
        tuning.LoadFromFile("absent.txt");
        ADD_FAILURE() << "no exception";
    } catch (const Ogre::FileNotFoundException& e) {
        EXPECT_EQ(e.getSource(), "TuningControl::LoadFromFile");
        EXPECT_NE(e.getDescription().find("absent.txt"), std::string::npos) << e.getDescription();
    }
    // Unlike LoadFromFile, a reload reports a missing or unnamed file by returning false and does
    // not throw.
    EXPECT_FALSE(tuning.ReloadParameters("absent.txt", {".*"}));
    EXPECT_FALSE(tuning.ReloadParameters("", {".*"}));
}

TEST(TuningFile, DeclarationWriter) {
    // Each case parses one line, optionally declares its name from code, and compares what is
    // written. Steps come out as powers of ten: 50 becomes 10. Numbers that six decimals would
    // turn into zero use the exponent form, as 0.0000001 becomes 1e-07. A precision of -5 is
    // dropped, while 3 is kept.
    struct Case {
        std::string line;
        bool declare;
        std::string written;
    } cases[] = {
        {"A 1", true, "A 1.000000\n"},
        {"A 1", false, "#A 1.000000\n"},
        {"#A -0.5", true, "A -0.500000\n"},
        {"A 1 0.001", true, "A 1.000000 0.001000\n"},
        {"A 1 50", true, "A 1.000000 10.000000\n"},
        {"A 1 0.0000001", true, "A 1.000000 1e-07\n"},
        {"A 0.00000002 <0.0000001, 2>", true, "A 2e-08 <1e-07, 2.000000>\n"},
        {"V[] 1; 2.5 0.01 <0, 10>", true, "V[] 1.000000; 2.500000 0.010000 <0.000000, 10.000000>\n"},
        {"A 1 <, 5>", true, "A 1.000000 <, 5.000000>\n"},
        {"A 1 <-5, >", true, "A 1.000000 <-5.000000, >\n"},
        {"A 1 (3)", true, "A 1.000000 (3)\n"},
        {"A 1 (-5)", true, "A 1.000000\n"},
        {"A 2 (int)", true, "A 2.000000 (int)\n"},
        {"A 1 (bool)", true, "A 1.000000 (bool)\n"},
        {"A 0 {Off = 0} {On = 1}", true, "A 0.000000 {Off = 0.000000} {On = 1.000000}\n"},
    };
    for (const auto& c : cases) {
        TuningControl tuning;
        TuningControl::CStructLoader loader(&tuning.GetRoot());
        ASSERT_TRUE(loader.ParseLine(c.line)) << c.line;
        const std::string name = loader.GetDeclaredName();
        // The declared name comes without the "#" of the line, so "#A -0.5" is looked up as A and
        // loses its mark. The default of 0 does not replace the parsed value.
        if (c.declare) tuning.GetParameter(name, 0.0f);
        EXPECT_EQ(Written([&](FILE* file) { tuning.WriteDeclarations(file); }), c.written) << c.line;
    }

    // A disabled parameter is marked even when code declared it.
    TuningControl tuning;
    tuning.GetParameter("A", 1.0f);
    tuning.GetLeaf("A").Disable();
    EXPECT_EQ(Written([&](FILE* file) { tuning.WriteDeclarations(file); }), "#A 1.000000\n");
}

// Whatever the tree holds, the written line reads back to the same values,
// step, range and named values: six decimals do not carry every float.
TEST(TuningFile, WrittenDeclarationsReadBackTheSame) {
    // Each line holds something that plain six-decimal output would lose or round. 1e-7 would
    // print as zero, and 16777217 is one more than 2^24, which a float already rounds to 16777216
    // on the first read.
    const char* const lines[] = {
        "A 1 0.0000001",
        "A 1 0.000001",
        "A 0.00000001 0.0000001 <-0.000000001, 0.0000004>",
        "V[] 1e-7; -3.25e-9; 123456.789; 1e30; 3.4e38 0.00001",
        "A 0.1234567 0.1 {Tiny = 1e-12} {Big = 16777217}",
        "A -0.0000005 (bool)",
        "A 7.5e-7 (int)",
    };
    for (const char* line : lines) {
        TuningControl first;
        ASSERT_TRUE(TuningControl::CStructLoader(&first.GetRoot()).ParseLine(line)) << line;
        const std::string written = Written([&](FILE* file) { first.WriteDeclarations(file); });
        ASSERT_FALSE(written.empty()) << line;

        TuningControl second;
        // The writer ends the line with a line feed, and ParseLine takes a line without one, so
        // the last character is cut off.
        ASSERT_TRUE(TuningControl::CStructLoader(&second.GetRoot()).ParseLine(written.substr(0, written.size() - 1)))
            << written;
        const std::string rewritten = Written([&](FILE* file) { second.WriteDeclarations(file); });
        EXPECT_EQ(rewritten, written) << line;
        // Takes the bare name up to the first space or bracket, leaving out a leading "#". For
        // "#V[] 1.0" the bracket is at index 2, so one character from index 1 gives "V".
        const std::string name = written[0] == '#' ? written.substr(1, written.find_first_of(" [") - 1)
                                                   : written.substr(0, written.find_first_of(" ["));
        const TuningControl::CLeaf& a = first.GetLeaf(name);
        const TuningControl::CLeaf& b = second.GetLeaf(name);
        EXPECT_EQ(Values(first, name), Values(second, name)) << written;
        EXPECT_EQ(a.m_Format.m_StepExponent, b.m_Format.m_StepExponent) << written;
        EXPECT_EQ(a.m_Format.m_Min, b.m_Format.m_Min) << written;
        EXPECT_EQ(a.m_Format.m_Max, b.m_Format.m_Max) << written;
        // The loop below indexes both lists by the size of the first, so a difference in size has
        // to stop the test here.
        ASSERT_EQ(a.m_Format.m_NamedValues.size(), b.m_Format.m_NamedValues.size()) << written;
        for (size_t i = 0; i < a.m_Format.m_NamedValues.size(); ++i)
            EXPECT_EQ(a.m_Format.m_NamedValues[i].m_Value, b.m_Format.m_NamedValues[i].m_Value) << written;
    }
    // The step of 1e-7 is the smallest the reader keeps.
    TuningControl tuning;
    ASSERT_TRUE(TuningControl::CStructLoader(&tuning.GetRoot()).ParseLine("A 1 1e-07"));
    EXPECT_EQ(tuning.GetLeaf("A").m_Format.m_StepExponent, -7);
}

TEST(TuningFile, WriterOrderAndExpandedLines) {
    TuningControl tuning;
    TuningControl::CStructLoader loader(&tuning.GetRoot());
    // B is both a branch and a leaf, which the tree allows. B.Y is declared before B.C.D but
    // written after it, because a branch writes its child branches before its own leaves. Branch B
    // precedes A since it was created first.
    for (const char* line : {"Z 1", "B.Y 2", "A.X 3", "B 4", "B.C.D 5", "V[] 1; 2"}) ASSERT_TRUE(loader.ParseLine(line));
    for (const char* line : {"%B.C", "%A", "%V[]"}) ASSERT_TRUE(loader.ParseLine(line));
    tuning.GetRoot().SetExpanded(true);
    // Branches first, then leaves, each in creation order; a collapsed parent
    // does not hide an expanded child.
    EXPECT_EQ(Written([&](FILE* file) { tuning.WriteDeclarations(file); }),
              "#B.C.D 5.000000\n#B.Y 2.000000\n#A.X 3.000000\n#Z 1.000000\n#B 4.000000\n"
              "#V[] 1.000000; 2.000000\n");
    // The root is expanded as well but gets no line of its own. The names carry a trailing space,
    // and a vector keeps its "[]".
    EXPECT_EQ(Written([&](FILE* file) { tuning.WriteExpandedLines(file); }), "%B.C \n%A \n%V[] \n");
}

TEST(TuningFile, WriteThenLoadRoundTrip) {
    const std::string sample = ReadFile(std::string(ORBISLE_FIXTURES_DIR) + "/values.txt");
    ResourceFiles source({{"values.txt", sample}});
    TuningControl first;
    ASSERT_TRUE(first.LoadFromFile("values.txt"));
    // Declared by code, so it is written without "#". The search below begins with a line feed to
    // prove that nothing stands before the name.
    first.GetParameter("Code.Only", 0.25f);
    // The selected name is saved as a line in parentheses. Reading that line back expands the
    // branches on its path, which is why the second tree is collapsed again before the comparison.
    first.m_SelectedName = "Scene.Fog";

    testing_support::TempDir out;
    const std::string path = (out.Path() / "saved.txt").string();
    ASSERT_TRUE(first.SaveToFile(path));
    const std::string saved = ReadFile(path);
    EXPECT_NE(saved.find("\nCode.Only 0.250000\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n(Scene.Fog)\n"), std::string::npos) << saved;

    ResourceFiles reread({{"saved.txt", saved}});
    TuningControl second;
    ASSERT_TRUE(second.LoadFromFile("saved.txt"));
    EXPECT_TRUE(second.FindBranch("Scene.Fog")->IsExpanded()) << "the cursor path is expanded";
    // The second tree needs the same declaration by code, or its line would be marked "#". The
    // loaded 0.25 stays, since the 0 is only a default.
    second.GetParameter("Code.Only", 0.0f);
    second.FindBranch("Scene.Fog")->SetExpanded(false);
    second.FindBranch("Scene")->SetExpanded(false);
    first.m_SelectedName.clear();
    EXPECT_EQ(SaveToString(second), SaveToString(first));

    // Spot checks of what the text carried.
    EXPECT_EQ(Values(second, "Scene.Fog.Color"), (std::vector<float>{0.2f, 0.3f, 0.45f}));
    EXPECT_EQ(second.GetLeaf("Camera.Earth.OrbitRadius").m_Format.m_StepExponent, -1);
    EXPECT_EQ(second.GetLeaf("Scene.Quality").m_Format.m_NamedValues.size(), 3u);
    EXPECT_EQ(second.GetLeaf("Scene.Quality").m_Format.m_Type, TuningControl::TYPE_INT);

    // A file that cannot be written reports false and leaves nothing behind.
    EXPECT_FALSE(first.SaveToFile((out.Path() / "missing" / "saved.txt").string()));
}

// Collects the names a tree notifies.
class RecordingHandler : public TuningControl::CChangeHandler {
public:
    // The value arrives by reference and could be changed here. This handler only copies it, so
    // the links get it as it was.
    void OnTuningChanged(TuningControl*, const std::string& name, float& value) override {
        m_Names.push_back(name);
        m_Values.push_back(value);
    }
    std::vector<std::string> m_Names;
    std::vector<float> m_Values;
};

TEST(TuningFile, ReloadNotifiesTheDeclaredNames) {
    // Besides plain declarations this holds a space after "#", a tab as separator, an expanded
    // line, a cursor line, an empty line and text after a complete declaration. Four lines declare
    // a name: A.B, V, T and W.
    const std::string theme =
        "/ theme overlay\n"
        "# A.B 2 <0, 10>\n"
        "V[] 1.000000; 2.000000\n"
        "T\t3\n"
        "%A\n"
        "(A.B)\n"
        "\n"
        "W 5 garbage after\n";
    ResourceFiles files({{"Orbisle.txt", theme}, {"Broken.txt", theme + "broken line\n"}});

    TuningControl tuning;
    RecordingHandler handler;
    tuning.SetChangeHandler(&handler);
    std::vector<float> linked;
    // AddLink creates the missing A.B with 0 and runs the function at once, which gives the
    // leading 0 in the linked values. The handler is not told about that first run, so its list
    // starts with the reload.
    tuning.AddLink("A.B", [&](float v) { linked.push_back(v); });

    LogCapture log;
    EXPECT_TRUE(tuning.ReloadParameters("Orbisle.txt", {".*"}));
    EXPECT_EQ(handler.m_Names, (std::vector<std::string>{"A.B", "V", "T", "W"}));
    // A vector is notified once, with its first value: V reports 1 and not 2.
    EXPECT_EQ(handler.m_Values, (std::vector<float>{2, 1, 3, 5}));
    EXPECT_EQ(linked, (std::vector<float>{0, 2}));
    std::vector<std::string> leaves;
    for (const auto& leaf : tuning.GetRoot().m_Leaves) leaves.push_back(leaf.first);
    EXPECT_EQ(leaves, (std::vector<std::string>{"V", "T", "W"})) << "no leaves made from raw line text";
    // The only branch is A, which holds B; that is why A.B is not among the root's leaves.
    EXPECT_EQ(tuning.GetRoot().m_Branches.size(), 1u);
    EXPECT_EQ(Values(tuning, "V"), (std::vector<float>{1, 2}));
    EXPECT_FALSE(tuning.GetRoot().IsExpanded()) << "re-reading does not expand the root";

    handler.m_Names.clear();
    EXPECT_FALSE(tuning.ReloadParameters("Broken.txt", {".*"}));
    EXPECT_EQ(handler.m_Names.size(), 4u) << "the other lines still count";
    EXPECT_EQ(log.Count("Parameter declaration error"), 0) << "re-reading logs nothing";

    // Only lines that match a pattern as a whole are re-read.
    handler.m_Names.clear();
    // Names come in file order, not in pattern order. "W" does not cover the whole of "W 5 garbage
    // after", so that line is skipped. No pattern matches "broken line" either, so it is never
    // parsed and the result is true.
    EXPECT_TRUE(tuning.ReloadParameters("Broken.txt", {"T.*", "V\\[\\].*", "W"}));
    EXPECT_EQ(handler.m_Names, (std::vector<std::string>{"V", "T"}));
    // A pattern that is not a valid regular expression makes the reload return false; no exception
    // reaches the caller.
    EXPECT_FALSE(tuning.ReloadParameters("Orbisle.txt", {"(unbalanced"}));
}

}  // namespace
