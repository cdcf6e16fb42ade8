// The mouse rules of the on-screen controls, on elements that record what
// reaches them.
#include "Project/ui/GuiBase.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// A rectangle that records its calls into a shared journal.
class RecordingElement : public CGuiBase {
public:
    RecordingElement(std::string name, float left, float right, std::vector<std::string>* journal)
        : m_Name(std::move(name)), m_Left(left), m_Right(right), m_Journal(journal) {}

    // Both ends count, so x = 45 hits a (0..50) and b (40..90) alike, and which of the two reacts
    // is left to the dispatcher. The other three arguments are ignored, so a test steers
    // everything with x.
    bool HitTest(float x, float, float, float) override { return x >= m_Left && x <= m_Right; }
    void OnClick() override { Note("click"); }
    void OnMouseEnter() override { Note("enter"); }
    void OnMouseLeave() override { Note("leave"); }
    void OnMouseDown() override { Note("down"); }
    void OnMouseUp() override { Note("up"); }
    void OnMouseMove() override { Note("move"); }
    void Show() override { Note("show"); }
    void Hide() override { Note("hide"); }

private:
    // Both elements write to the same journal, so the order between them can be checked too, such
    // as "a leave" before "b enter".
    void Note(const char* what) { m_Journal->push_back(m_Name + " " + what); }

    std::string m_Name;
    float m_Left;
    float m_Right;
    std::vector<std::string>* m_Journal;
};

class GuiDispatchTest : public ::testing::Test {
protected:
    void Move(float x) { GuiMouseMove(m_State, x, 10.0f, 100.0f, 100.0f); }
    // Empties the journal as it returns it, so each check sees just the calls made since the last
    // Take.
    std::vector<std::string> Take() { return std::exchange(m_Journal, {}); }

    // Declared before the elements, which keep its address, so that it is destroyed after them.
    std::vector<std::string> m_Journal;
    // a covers 0..50, b 40..90: they overlap on 40..50.
    RecordingElement m_A{"a", 0.0f, 50.0f, &m_Journal};
    RecordingElement m_B{"b", 40.0f, 90.0f, &m_Journal};
    // The order of this list is what settles the overlap: a stands before b.
    GuiDispatchState m_State{{&m_A, &m_B}};
};

TEST_F(GuiDispatchTest, TheEarlierOfTwoOverlappingElementsTakesHoverAndPress) {
    Move(45.0f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"a enter", "a move"}));
    Move(46.0f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"a move"}));
    Move(70.0f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"a leave", "b enter", "b move"}));
    Move(95.0f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"b leave"}));
    EXPECT_EQ(m_State.hovered, nullptr);
    // Nothing hovered: the press belongs to the scene.
    EXPECT_FALSE(GuiMouseDown(m_State));

    Move(45.0f);
    // Drops the "a enter" and "a move" of the line above, so the next check sees the press and
    // release alone.
    Take();
    EXPECT_TRUE(GuiMouseDown(m_State));
    EXPECT_TRUE(GuiMouseUp(m_State));
    EXPECT_EQ(Take(), (std::vector<std::string>{"a down", "a up", "a click"}));
    EXPECT_EQ(m_State.pressed, nullptr);
}

TEST_F(GuiDispatchTest, PressMoveOffAndReleaseSendsUpWithoutAClickAndOnlyOnce) {
    Move(10.0f);
    GuiMouseDown(m_State);
    // 95 lies beyond both elements, so the press on a is still pending while nothing is hovered
    // any more.
    Move(95.0f);
    Take();
    // The release goes on to the scene.
    EXPECT_FALSE(GuiMouseUp(m_State));
    EXPECT_EQ(Take(), (std::vector<std::string>{"a up"}));
    EXPECT_EQ(m_State.pressed, nullptr);
    // A later release on the globe does not reach the button again.
    EXPECT_FALSE(GuiMouseUp(m_State));
    EXPECT_TRUE(Take().empty());
}

TEST_F(GuiDispatchTest, AnEmptyListOnlyClearsTheHoverAndShowHideReachEveryElement) {
    Move(10.0f);
    // The hover still points at a after the list is emptied; the next move has to send its leave
    // through that pointer, since no list entry leads to a.
    m_State.elements.clear();
    Take();
    Move(10.0f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"a leave"}));
    EXPECT_EQ(m_State.hovered, nullptr);

    m_State.elements = {&m_A, &m_B};
    GuiShowAll(m_State, true);
    GuiShowAll(m_State, false);
    EXPECT_EQ(Take(), (std::vector<std::string>{"a show", "b show", "a hide", "b hide"}));
}

}  // namespace
