// The GTK view of a dialog template on a private X server: what reaches the
// presenter, and when.
#include "platform/Dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
// What GTK and the libraries under it keep until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif

namespace {

using namespace platform;
using testing_support::RunProgram;
using testing_support::RunProgramOutput;

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment());

const wchar_t kCaption[] = L"Probe dialog";

DialogTemplate ProbeTemplate() {
    DialogTemplate t;
    t.caption = kCaption;
    t.width = 200;
    t.height = 120;
    t.controls = {
        {10, ControlKind::CheckBox, L"Check", 10, 10, 100, 10},
        {11, ControlKind::RadioButton, L"First", 10, 30, 80, 10},
        {12, ControlKind::RadioButton, L"Second", 100, 30, 80, 10},
        {20, ControlKind::DropDownList, L"", 10, 50, 80, 40, true},
        {30, ControlKind::Trackbar, L"", 100, 50, 90, 12},
        {-1, ControlKind::RightText, L"Label", 10, 70, 80, 8},
        {1, ControlKind::DefaultPushButton, L"OK", 80, 100, 50, 14},
        {2, ControlKind::PushButton, L"Cancel", 140, 100, 50, 14},
    };
    return t;
}

// Records what the view sends; sets every kind of control from code while
// the dialog starts and ends it on OK or Cancel.
class RecordingPresenter : public DialogHandler {
public:
    explicit RecordingPresenter(DialogControls& view) : m_View(view) {}

    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        result = 0;
        if (message == WM_INITDIALOG) {
            m_View.SetCheck(10, true);
            m_View.SetCheck(12, true);
            m_View.SetTrackbarRange(30, 0, 100);
            m_View.SetTrackbarPos(30, 40);
            for (const wchar_t* item : {L"2x", L"16x", L"4x"}) m_View.AddListItem(20, item, std::stoi(item));
            m_View.SetListSelection(20, 1);
            m_View.SetText(10, L"Checked from code");
            m_View.Enable(2, true);
            return true;
        }
        if (message == WM_DESTROY) return true;
        received.push_back(MSG{0, message, wParam, lParam});
        if (message == WM_COMMAND && (CommandId(wParam) == IDOK || CommandId(wParam) == IDCANCEL))
            m_View.EndDialog(CommandId(wParam));
        return true;
    }

    std::vector<MSG> received;

private:
    DialogControls& m_View;
};

// Plays the user from another thread while the dialog runs: xdotool
// arguments after the dialog's window id, one list per step.
std::thread PlayUser(std::vector<std::vector<std::string>> steps) {
    return std::thread([steps] {
        const std::string window = testing_support::FindVisibleWindow("Probe dialog", std::chrono::seconds(20));
        if (window.empty()) return;
        RunProgram({"xdotool", "windowfocus", "--sync", window});
        for (std::vector<std::string> step : steps) {
            for (auto& argument : step)
                if (argument == "WINDOW") argument = window;
            step.insert(step.begin(), "xdotool");
            RunProgram(step);
            // A person's pause between steps: two clicks closer than the
            // double-click time would be read as one double click.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // Whatever happened, the dialog ends.
        RunProgram({"xdotool", "key", "--clearmodifiers", "Escape"});
    });
}

TEST(GtkDialog, CodeChangesSendNothingAClickSendsOne) {
    auto view = CreateGtkDialog(ProbeTemplate());
    ASSERT_TRUE(view);
    RecordingPresenter presenter(*view);
    // A click on the check box (its box is at its left edge), then Escape.
    int checkX = 12, checkY = 13;  // inside the check box at 10,10
    DialogUnitsToPixels(*view, checkX, checkY);
    std::thread user =
        PlayUser({{"mousemove", "--window", "WINDOW", std::to_string(checkX), std::to_string(checkY), "click", "1"}});
    const int result = view->RunModal(0, presenter);
    user.join();
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(presenter.received.size(), 2u);
    EXPECT_EQ(presenter.received[0].message, WM_COMMAND);
    EXPECT_EQ(presenter.received[0].wParam, MakeCommandWParam(10, BN_CLICKED));
    EXPECT_EQ(presenter.received[1].wParam, MakeCommandWParam(IDCANCEL, BN_CLICKED));

    // What the presenter set is there; the click cleared the box.
    EXPECT_FALSE(view->IsChecked(10));
    EXPECT_TRUE(view->IsChecked(12));
    EXPECT_FALSE(view->IsChecked(11));
    EXPECT_EQ(view->GetText(10), L"Checked from code");
    EXPECT_EQ(view->GetTrackbarPos(30), 40);
    ASSERT_EQ(view->GetListCount(20), 3);
    EXPECT_EQ(view->GetListItemText(20, 0), L"16x");
    EXPECT_EQ(view->GetListItemText(20, 1), L"2x");
    EXPECT_EQ(view->GetListItemData(20, 2), 4);
    EXPECT_EQ(view->GetListSelection(20), 1);
    EXPECT_EQ(view->GetListItemData(20, 7), -1);
    // An id the template lacks answers nothing and takes nothing.
    EXPECT_FALSE(view->HasControl(1001));
    view->SetCheck(1001, true);
    EXPECT_FALSE(view->IsChecked(1001));
    EXPECT_EQ(view->GetListSelection(1001), -1);
}

TEST(GtkDialog, ReturnClicksTheDefaultButton) {
    auto view = CreateGtkDialog(ProbeTemplate());
    ASSERT_TRUE(view);
    RecordingPresenter presenter(*view);
    std::thread user = PlayUser({{"key", "Return"}});
    const int result = view->RunModal(0, presenter);
    user.join();
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(presenter.received.size(), 1u);
    EXPECT_EQ(presenter.received[0].wParam, MakeCommandWParam(IDOK, BN_CLICKED));
}

TEST(GtkDialog, TranslationReachesEveryControlText) {
    auto view = CreateGtkDialog(ProbeTemplate());
    ASSERT_TRUE(view);
    std::vector<std::wstring> texts;
    TextWindow* root = view->TextRoot();
    texts.push_back(root->GetText());
    for (TextWindow* child = root->GetTopChild(); child; child = child->GetNextSibling()) {
        texts.push_back(child->GetText());
        child->SetText(L"[" + child->GetText() + L"]");
    }
    const std::vector<std::wstring> expected = {kCaption, L"Check", L"First", L"Second", L"", L"", L"Label", L"OK",
                                                L"Cancel"};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(view->GetText(2), L"[Cancel]");
    EXPECT_EQ(view->GetText(20), L"");
}

// A list view of twenty items; on OK the presenter notes the selected items
// and deletes them.
class ListPresenter : public DialogHandler {
public:
    explicit ListPresenter(DialogControls& view) : m_View(view) {}

    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result) override {
        result = 0;
        if (message == WM_INITDIALOG) {
            for (int i = 0; i < 20; ++i) m_View.AddListItem(40, L"Item " + std::to_wstring(i), i);
            return true;
        }
        if (message != WM_COMMAND) return true;
        if (CommandId(wParam) == IDOK) {
            for (int i = 0; i < m_View.GetListCount(40); ++i)
                if (m_View.IsListItemSelected(40, i)) before.push_back(i);
            for (int i = 0; i < m_View.GetListCount(40);) {
                if (m_View.IsListItemSelected(40, i)) {
                    selected.push_back(m_View.GetListItemData(40, i));
                    m_View.DeleteListItem(40, i);
                } else {
                    ++i;
                }
            }
        }
        if (CommandId(wParam) == IDOK || CommandId(wParam) == IDCANCEL) m_View.EndDialog(CommandId(wParam));
        return true;
    }

    std::vector<std::intptr_t> selected;
    std::vector<std::intptr_t> before;  // selected when OK was clicked

private:
    DialogControls& m_View;
};

TEST(GtkDialog, AListViewKeepsSeveralSelectedItems) {
    DialogTemplate t;
    t.caption = kCaption;
    t.width = 200;
    t.height = 120;
    t.controls = {
        {40, ControlKind::ListView, L"", 10, 10, 180, 60},
        {1, ControlKind::DefaultPushButton, L"OK", 80, 100, 50, 14},
        {2, ControlKind::PushButton, L"Cancel", 140, 100, 50, 14},
    };
    auto view = CreateGtkDialog(t);
    ASSERT_TRUE(view);
    ListPresenter presenter(*view);
    // The list spans 10..70 units down: the top row, then a control-click
    // near the bottom edge, then OK (its middle at 105, 107 units).
    const auto at = [&](int x, int y) {
        DialogUnitsToPixels(*view, x, y);
        return std::pair{std::to_string(x), std::to_string(y)};
    };
    const auto [listX, topY] = at(30, 13);
    const auto [unused, bottomY] = at(30, 66);
    const auto [okX, okY] = at(105, 107);
    (void)unused;
    std::thread user = PlayUser({{"mousemove", "--window", "WINDOW", listX, topY, "click", "1"},
                                 {"keydown", "Control_L"},
                                 {"mousemove", "--window", "WINDOW", listX, bottomY, "click", "1"},
                                 {"keyup", "Control_L"},
                                 {"mousemove", "--window", "WINDOW", okX, okY, "click", "1"}});
    const int result = view->RunModal(0, presenter);
    user.join();
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(presenter.before.size(), 2u);
    // Deleting one selected item selects no other.
    EXPECT_EQ(presenter.selected, presenter.before);
    ASSERT_EQ(presenter.selected.size(), 2u);
    EXPECT_EQ(presenter.selected[0], 0);
    EXPECT_GT(presenter.selected[1], 1);
    EXPECT_EQ(view->GetListCount(40), 18);
    EXPECT_EQ(view->GetListItemText(40, 0), L"Item 1");
    EXPECT_FALSE(view->IsListItemSelected(40, 0));
}

}  // namespace
