// Change links, the change handler and tuning listeners.
#include <gtest/gtest.h>

#include <functional>

#include "Engine/TuningControl.h"
#include "Engine/TuningStructLoader.h"
#include "tests/Engine/TuningEnvironment.h"

namespace {

// These texts are matched against the log character for character. If a message changes, its
// constant must change with it, or the checks for a count of 0 would pass without testing
// anything.
const char* const kNotSet = "Tuning control isn't set.";
const char* const kAlreadySet = "Tuning conttol's already set.";
const char* const kNotFound = "id not found.";

// Goes through the same line parser as files and replaces the whole description of an existing
// leaf, its range included. A failed ASSERT leaves only this helper, not the calling test.
void Declare(TuningControl& tuning, const std::string& line) {
    TuningControl::CStructLoader loader(&tuning.GetRoot());
    ASSERT_TRUE(loader.ParseLine(line)) << line;
}

TEST(TuningLinks, OneNameLinkSeesPassedValueWhileMultiLinksReadTheStore) {
    TuningControl tuning;
    Declare(tuning, "R 5 <0, 10>");
    std::vector<float> one;
    std::vector<std::pair<float, float>> two;
    tuning.AddLink("R", [&](float v) { one.push_back(v); });
    // "Other" does not exist yet. Adding the link creates it and runs the function at once, giving
    // the first pair {5, 0}.
    tuning.AddLink("R", "Other", [&](float r, float o) { two.emplace_back(r, o); });
    EXPECT_EQ(one, std::vector<float>{5});
    EXPECT_EQ(two, (std::vector<std::pair<float, float>>{{5, 0}})) << "a missing parameter is created with 0";
    EXPECT_TRUE(tuning.HasParameter("Other"));

    // 12 is above the range, so the store keeps 10. The one-name link is handed the 12 as passed,
    // while the two-name link reads 10 back from the store.
    tuning.SetParameter("R", 12.0f);
    EXPECT_EQ(one, (std::vector<float>{5, 12}));
    EXPECT_EQ(two.back(), std::make_pair(10.0f, 0.0f));
    tuning.SetParameter("Other", 3.0f);
    EXPECT_EQ(one.size(), 2u);
    EXPECT_EQ(two.back(), std::make_pair(10.0f, 3.0f));
    EXPECT_EQ(two.size(), 3u);
}

TEST(TuningLinks, RunOrderAndRepeatedNames) {
    TuningControl tuning;
    std::vector<std::string> calls;
    // A link is entered once for each name it lists, so this one has five entries under P. Adding
    // it still runs it only once.
    tuning.AddLink("P", "P", "P", "P", "P", [&](float, float, float, float, float) { calls.push_back("5"); });
    tuning.AddLink("P", "Q", "R", "S", [&](float, float, float, float) { calls.push_back("4"); });
    tuning.AddLink("P", "Q", "R", [&](float, float, float) { calls.push_back("3"); });
    tuning.AddLink("Q", "P", [&](float, float) { calls.push_back("2a"); });
    tuning.AddLink("P", "P", [&](float, float) { calls.push_back("2b"); });
    tuning.AddLink("P", [&](float) { calls.push_back("1a"); });
    tuning.AddLink("P", [&](float) { calls.push_back("1b"); });
    EXPECT_EQ(calls, (std::vector<std::string>{"5", "4", "3", "2a", "2b", "1a", "1b"})) << "each once at once";

    calls.clear();
    tuning.SetParameter("P", 1.0f);
    // Links run by their number of names, fewest first, and in the order of adding among equals,
    // although the longer ones were added first here. A link runs once per entry: "2b" lists P
    // twice and "5" lists it five times.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"1a", "1b", "2a", "2b", "2b", "3", "4", "5", "5", "5", "5", "5"}));
    calls.clear();
    tuning.NotifyParameter("Q");
    // Only links that list Q run, again the shortest first.
    EXPECT_EQ(calls, (std::vector<std::string>{"2a", "3", "4"}));
}

TEST(TuningLinks, FiveNameLinkGetsValuesInNameOrder) {
    TuningControl tuning;
    for (const char* line : {"A 1", "B 2", "C 3", "D 4", "E 5"}) Declare(tuning, line);
    std::vector<float> got;
    auto ids = tuning.AddLink("A", "B", "C", "D", "E", [&](float a, float b, float c, float d, float e) {
        got = {a, b, c, d, e};
    });
    EXPECT_EQ(got, (std::vector<float>{1, 2, 3, 4, 5}));
    ASSERT_EQ(ids.size(), 5u);
    // The handles are in the order of the names, one for each, and point at entries keyed by name.
    EXPECT_EQ(ids[3]->first, "D");
    tuning.SetParameter("C", 9.0f);
    EXPECT_EQ(got, (std::vector<float>{1, 2, 9, 4, 5}));
    // Removes the entries under all five names. E is then used for the check, to show that not
    // just the first name was unhooked.
    tuning.RemoveLinks(ids);
    got.clear();
    tuning.SetParameter("E", 0.0f);
    EXPECT_TRUE(got.empty());
}

// Changes the value it is handed by a fixed amount.
class AddingHandler : public TuningControl::CChangeHandler {
public:
    explicit AddingHandler(float delta) : m_Delta(delta) {}
    // What is added here goes to the one-name links. Whether it also reaches the store depends on
    // the call that notifies, as the test below shows.
    void OnTuningChanged(TuningControl*, const std::string&, float& value) override { value += m_Delta; }
    float m_Delta;
};

TEST(TuningLinks, HandlerAdjustsNotifiedValues) {
    TuningControl tuning;
    Declare(tuning, "R 1 <0, 10>");
    float one = -1, two = -1;
    tuning.AddLink("R", [&](float v) { one = v; });
    tuning.AddLink("R", "R", [&](float v, float) { two = v; });
    AddingHandler handler(100.0f);
    tuning.SetChangeHandler(&handler);

    // The store gets 4 first, then the handler turns its copy into 4 + 100 = 104.
    tuning.SetParameter("R", 4.0f);
    EXPECT_EQ(one, 104.0f) << "one-name links see the handler's copy";
    EXPECT_EQ(two, 4.0f) << "multi-name links read the store";
    EXPECT_EQ(tuning.GetParameter("R", 0).m_Value, 4.0f) << "the copy is not stored";

    // Here the handler's result is written back: 4 + 100 = 104 is clamped to the maximum of 10,
    // and both kinds of link see the clamped value.
    tuning.NotifyParameter("R");
    EXPECT_EQ(tuning.GetParameter("R", 0).m_Value, 10.0f) << "stored, clamped to the range";
    EXPECT_EQ(one, 10.0f);
    EXPECT_EQ(two, 10.0f);

    // Replaces the value and drops the range. The delta set next, 1e-7, is below FLT_EPSILON,
    // which is about 1.19e-7.
    Declare(tuning, "R 3");
    handler.m_Delta = 1e-7f;
    tuning.NotifyParameter("R");
    EXPECT_EQ(tuning.GetParameter("R", 0).m_Value, 3.0f) << "a change within the float epsilon is not stored";

    tuning.SetChangeHandler(nullptr);
    tuning.SetParameter("R", 6.0f);
    EXPECT_EQ(one, 6.0f);
}

TEST(TuningLinks, LinksMayEditLinksWhileTheirNameIsNotified) {
    TuningControl tuning;
    std::vector<std::string> calls;
    // Declared before the links so that the first function can capture the handles by reference;
    // they get their values only when each AddLink returns.
    TuningControl::LinkId self, later;
    TuningControl::LinkIds2 pair;
    bool armed = false;
    self = tuning.AddLink("P", [&](float) {
        calls.push_back("self");
        // AddLink runs the function before it has returned its handle, so on that first run the
        // handles are still unset and must not be removed.
        if (!armed) return;
        // The function removes itself and then goes on using its captures, so the tree has to keep
        // it alive until it returns.
        tuning.RemoveLinks(self);
        tuning.RemoveLinks(later);
        tuning.RemoveLinks(pair);
        tuning.AddLink("P", [&](float) { calls.push_back("added"); });
    });
    tuning.AddLink("P", [&](float) { calls.push_back("kept"); });
    later = tuning.AddLink("P", [&](float) { calls.push_back("later"); });
    pair = tuning.AddLink("P", "Q", [&](float, float) { calls.push_back("pair"); });
    tuning.AddLink("P", "P", "Q", [&](float, float, float) { calls.push_back("triple"); });
    calls.clear();

    armed = true;
    tuning.SetParameter("P", 1.0f);
    // "added" comes from the immediate run inside AddLink; the new link is not called again in the
    // same pass. "later" and the pair were removed before their turn and do not run. The triple
    // lists P twice and runs twice.
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "added", "kept", "triple", "triple"}));
    calls.clear();
    tuning.SetParameter("P", 2.0f);
    EXPECT_EQ(calls, (std::vector<std::string>{"kept", "added", "triple", "triple"}));
    calls.clear();
    tuning.SetParameter("Q", 2.0f);
    EXPECT_EQ(calls, (std::vector<std::string>{"triple"})) << "both entries of the pair are gone";
}

TEST(TuningLinks, NestedStoresRunToCompletion) {
    TuningControl tuning;
    std::vector<std::string> calls;
    tuning.AddLink("A", [&](float v) {
        calls.push_back("A");
        // Skips the store on the immediate run, when A has just been created with 0.
        if (v > 0) tuning.SetParameter("B", v * 2);
    });
    tuning.AddLink("B", [&](float v) { calls.push_back("B" + std::to_string(static_cast<int>(v))); });
    tuning.AddLink("A", [&](float) { calls.push_back("A2"); });
    calls.clear();
    tuning.SetParameter("A", 3.0f);
    // The store into B is notified in full inside A's first link, with 3 * 2 = 6, before A's
    // second link gets its turn.
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "B6", "A2"}));
}

TEST(TuningLinks, EmptyFunctionRaises) {
    TuningControl tuning;
    // The function is called while the link is being added, so an empty one throws here and not at
    // a later change.
    EXPECT_THROW(tuning.AddLink("A", TuningControl::LinkFunction1()), std::bad_function_call);
    EXPECT_THROW(tuning.AddLink("A", "B", TuningControl::LinkFunction2()), std::bad_function_call);
}

class Tunable : public CTuningControlListener {
public:
    using CTuningControlListener::CTuningControlListener;
    float m_Value = -1;
    int m_Calls = 0;
    void Link(const std::string& name) {
        // The function captures this, so the object must not be moved or copied while the link
        // exists.
        AddParameterLink(name, [this](float v) {
            m_Value = v;
            ++m_Calls;
        });
    }
};

TEST(TuningListener, ReadsAndLinksThroughItsTree) {
    TuningControl tuning;
    Declare(tuning, "A 2");
    LogCapture log;
    Tunable tunable(&tuning);
    EXPECT_EQ(tunable.GetParameter("A", 5.0f), 2.0f);
    EXPECT_EQ(tunable.GetParameter("New", 5.0f), 5.0f);
    EXPECT_TRUE(tuning.HasParameter("New"));

    // The returned reference points at the handle kept inside the listener. The fifty links added
    // below check that growth of that storage does not invalidate it.
    TuningControl::LinkId& id = tunable.AddParameterLink("A", [&](float v) { tunable.m_Value = v; });
    TuningControl::LinkIds3& ids =
        tunable.AddParameterLink("A", "B", "C", [&](float, float, float) { tunable.m_Calls += 1; });
    EXPECT_EQ(tunable.m_Value, 2.0f);
    EXPECT_EQ(tunable.m_Calls, 1);
    for (int i = 0; i < 50; ++i) tunable.Link("Filler" + std::to_string(i));
    EXPECT_EQ(id->first, "A") << "stored handles stay where they are";
    EXPECT_EQ(ids.size(), 3u);

    // Passes a copy, so a link is found by equal handles and not by the address of the stored
    // object.
    tunable.ClearParameterLink(TuningControl::LinkIds3(ids));
    tunable.ClearParameterLink(id);
    tunable.m_Value = -7.0f;
    tuning.SetParameter("A", 7.0f);
    EXPECT_EQ(tunable.m_Value, -7.0f);
    // 1 from adding the three-name link plus 50 from the fillers. The store into A adds nothing,
    // because that link is gone.
    EXPECT_EQ(tunable.m_Calls, 51);
    EXPECT_EQ(log.Count(kNotFound), 0);
    EXPECT_EQ(log.Count(kNotSet), 0);
}

TEST(TuningListener, DestroyingRemovesItsLinks) {
    TuningControl tuning;
    int calls = 0;
    {
        CTuningControlListener listener(&tuning);
        listener.AddParameterLink("A", [&](float) { ++calls; });
        listener.AddParameterLink("A", "B", [&](float, float) { ++calls; });
        listener.AddParameterLink("A", "B", "C", "D", [&](float, float, float, float) { ++calls; });
        listener.AddParameterLink("A", "B", "C", "D", "E", [&](float, float, float, float, float) { ++calls; });
        // Counts in hundreds to tell this link apart from the listener's. It belongs to the tree
        // and must survive the listener.
        tuning.AddLink("A", [&](float) { calls += 100; });
    }
    // Each link already ran once when it was added, so the count starts afresh.
    calls = 0;
    tuning.SetParameter("A", 1.0f);
    tuning.SetParameter("E", 1.0f);
    EXPECT_EQ(calls, 100) << "only the tree's own link is left";
}

TEST(TuningListener, WithoutTreeAndRebinding) {
    LogCapture log;
    Tunable tunable;
    EXPECT_EQ(tunable.GetParameter("A", 4.0f), 4.0f);
    tunable.Link("A");
    TuningControl::LinkIds2& empty = tunable.AddParameterLink("A", "B", [&](float, float) { tunable.m_Calls++; });
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(tunable.m_Calls, 0) << "nothing runs without a tree";
    // One message each for GetParameter, the one-name link and the two-name link.
    EXPECT_EQ(log.Count(kNotSet), 3);
    EXPECT_NE(log.Lines().front().find("CTuningControlListener::GetParameter"), std::string::npos)
        << log.Lines().front();

    TuningControl first, second;
    Declare(first, "A 1");
    Declare(second, "A 2");
    tunable.SetTuningControl(&first);
    EXPECT_EQ(log.Count(kAlreadySet), 0);
    tunable.Link("A");
    EXPECT_EQ(tunable.m_Value, 1.0f);
    tunable.SetTuningControl(&first);
    EXPECT_EQ(log.Count(kAlreadySet), 0) << "the same tree: nothing happens";
    first.SetParameter("A", 3.0f);
    EXPECT_EQ(tunable.m_Value, 3.0f) << "links kept";

    // Binding to another tree is logged but still carried out: the old links go, and reads come
    // from the new tree.
    tunable.SetTuningControl(&second);
    EXPECT_EQ(log.Count(kAlreadySet), 1);
    first.SetParameter("A", 5.0f);
    EXPECT_EQ(tunable.m_Value, 3.0f) << "links of the old tree removed";
    EXPECT_EQ(tunable.GetParameter("A", 0.0f), 2.0f);

    // Default-made handles match no stored link, so each of these two calls only logs.
    tunable.ClearParameterLink(TuningControl::LinkId());
    tunable.ClearParameterLink(TuningControl::LinkIds2());
    EXPECT_EQ(log.Count(kNotFound), 2);
    // Unbinding counts as a change of tree and is logged as well. The trees are declared after the
    // listener and so destroyed before it; without this call it would be left with a pointer to a
    // dead tree.
    tunable.SetTuningControl(nullptr);
    EXPECT_EQ(log.Count(kAlreadySet), 2);
}

}  // namespace
