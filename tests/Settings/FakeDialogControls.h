// Dialog controls without a toolkit, built from a template: tests play the
// user (clicks, list choices, keys) and read what the presenter set.
#pragma once

#include <algorithm>
#include <cwctype>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/Dialog.h"

namespace settings_tests {

// The constructor copies the template into m_Order, and the presenter and the test then work on
// the same Control records. Presenter calls change a record silently, while user actions change it
// first and then notify the handler through Send, so the handler already reads the new state. The
// DialogControls methods tolerate an unknown id: setters do nothing and getters return false, 0,
// -1 or empty text.
class FakeDialogControls : public platform::DialogControls {
public:
    struct Control {
        platform::ControlTemplate tmpl;
        bool checked = false;
        bool enabled = true;
        std::wstring text;
        int minimum = 0, maximum = 100, position = 0;
        std::vector<std::pair<std::wstring, std::intptr_t>> items;
        // The single choice of a combo box, -1 for none; the flags below are separate from it.
        int selection = -1;
        // Must stay as long as items: adding, deleting and resetting change both together.
        std::vector<bool> selected;  // list views: one flag per item
    };

    explicit FakeDialogControls(const platform::DialogTemplate& dialogTemplate)
        : m_Caption(dialogTemplate.caption), m_Root(*this) {
        for (const auto& t : dialogTemplate.controls) {
            Control control;
            control.tmpl = t;
            control.text = t.text;
            m_Order.push_back(control);
        }
        // Pointers are taken only after all controls are in m_Order, since a growing vector moves
        // its elements. Controls with id -1 cannot be found by id and are reached only through the
        // text windows. If an id occurs twice, the later control wins.
        for (auto& control : m_Order)
            if (control.tmpl.id != -1) m_ById[control.tmpl.id] = &control;
    }

    // What the user does while the dialog runs; it ends the dialog or the run cancels.
    std::function<void(FakeDialogControls&)> script;
    // Every message the handler got after WM_INITDIALOG.
    std::vector<platform::MSG> sent;
    std::vector<std::pair<std::wstring, std::wstring>> messageBoxes;  // (text, caption)
    // Set by EndDialog. From then on Send drops messages, so the rest of a script no longer
    // reaches the handler.
    bool ended = false;
    std::vector<unsigned char> icon;  // the PNG picture last set as the dialog's icon
    // The open-file dialog: gets the filters, answers the chosen paths.
    std::function<std::vector<std::wstring>(const std::vector<platform::FileFilter>&)> chooseFiles;
    std::vector<std::vector<platform::FileFilter>> chooserFilters;  // the filters of every open-file dialog

    // The user selects exactly these items of a list view.
    void SelectItems(int id, const std::vector<int>& indices) {
        Control* c = Find(id);
        if (!c) return;
        // Clears earlier choices and fits the flags to the current items. Indices outside the list
        // are skipped, and no message is sent.
        c->selected.assign(c->items.size(), false);
        for (int i : indices)
            if (i >= 0 && i < static_cast<int>(c->items.size())) c->selected[i] = true;
    }
    std::vector<std::wstring> ItemTexts(int id) const {
        std::vector<std::wstring> texts;
        for (const auto& item : Get(id).items) texts.push_back(item.first);
        return texts;
    }

    // The user's actions: one notification each, as the toolkit would send.
    void Click(int id) {
        Control* c = Find(id);
        if (!c) return;
        // A check box flips, while a radio button is switched on and its group cleared. Both
        // happen before the message, because a handler usually reads the state on BN_CLICKED.
        if (c->tmpl.kind == platform::ControlKind::CheckBox) c->checked = !c->checked;
        if (c->tmpl.kind == platform::ControlKind::RadioButton) SetRadio(*c);
        Send(platform::WM_COMMAND, platform::MakeCommandWParam(id, platform::BN_CLICKED), 0);
    }
    // An index outside the list sends nothing. Otherwise both notifications follow the change, and
    // if the handler ends the dialog on the first, Send drops the second.
    void Choose(int id, int index) {
        Control* c = Find(id);
        if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return;
        c->selection = index;
        Send(platform::WM_COMMAND, platform::MakeCommandWParam(id, platform::CBN_SELCHANGE), 0);
        Send(platform::WM_COMMAND, platform::MakeCommandWParam(id, platform::CBN_SELENDOK), 0);
    }
    // The user moves a trackbar: each step notifies, as a drag does.
    void Slide(int id, int position) {
        Control* c = Find(id);
        if (!c) return;
        c->position = std::clamp(position, c->minimum, c->maximum);
        // The message carries the control's id in lParam and no position, so the handler has to
        // ask GetTrackbarPos.
        Send(platform::WM_HSCROLL, 0, static_cast<platform::LPARAM>(id));
    }
    // Arrives as a click on IDCANCEL and needs no such control in the template. Like CloseBox it
    // only notifies; the dialog ends when the handler calls EndDialog.
    void PressEscape() { Send(platform::WM_COMMAND, platform::MakeCommandWParam(platform::IDCANCEL, platform::BN_CLICKED), 0); }
    void CloseBox() { Send(platform::WM_CLOSE, 0, 0); }
    // Throws std::out_of_range for an unknown id, so a wrong id in a test shows at once. The
    // reference stays valid because m_Order keeps its size.
    const Control& Get(int id) const { return *m_ById.at(id); }

    bool HasControl(int id) const override { return Find(id) != nullptr; }
    bool IsChecked(int id) const override { return Find(id) && Find(id)->checked; }
    void SetCheck(int id, bool checked) override {
        if (Control* c = Find(id)) {
            // Checking one radio button clears its neighbours; unchecking one touches no other, so
            // a group may end up with none checked.
            if (c->tmpl.kind == platform::ControlKind::RadioButton && checked) SetRadio(*c);
            c->checked = checked;
        }
    }
    bool IsEnabled(int id) const override { return Find(id) && Find(id)->enabled; }
    void Enable(int id, bool enabled) override {
        if (Control* c = Find(id)) c->enabled = enabled;
    }
    std::wstring GetText(int id) const override { return Find(id) ? Find(id)->text : std::wstring(); }
    void SetText(int id, const std::wstring& text) override {
        if (Control* c = Find(id)) c->text = text;
    }
    std::wstring GetCaption() const override { return m_Caption; }
    void SetCaption(const std::wstring& caption) override { m_Caption = caption; }
    void SetIcon(const std::vector<unsigned char>& png) override { icon = png; }

    void SetTrackbarRange(int id, int minimum, int maximum) override {
        if (Control* c = Find(id)) {
            c->minimum = minimum;
            c->maximum = maximum;
        }
    }
    // Clamps to the range of the moment, so the range must be set first: 500 under the default
    // range of 0 to 100 becomes 100.
    void SetTrackbarPos(int id, int position) override {
        if (Control* c = Find(id)) c->position = std::clamp(position, c->minimum, c->maximum);
    }
    int GetTrackbarPos(int id) const override { return Find(id) ? Find(id)->position : 0; }

    void ResetList(int id) override {
        if (Control* c = Find(id)) {
            c->items.clear();
            c->selected.clear();
            c->selection = -1;
        }
    }
    int AddListItem(int id, const std::wstring& text, std::intptr_t data) override {
        Control* c = Find(id);
        if (!c) return -1;
        auto at = c->items.end();
        // A sorted list takes the text before the first item that is greater, so equal texts keep
        // their order of arrival: "b" added to "A", "B", "c" gets index 2. Unsorted lists append.
        if (c->tmpl.sorted)
            at = std::find_if(c->items.begin(), c->items.end(), [&](const auto& item) { return Less(text, item.first); });
        // Worked out before the insertion, which invalidates the iterator.
        const int index = static_cast<int>(at - c->items.begin());
        c->selected.insert(c->selected.begin() + index, false);
        c->items.insert(at, {text, data});
        // Keeps the same item selected when one is put at or before it: selection 1 becomes 2
        // after an insertion at 0. No selection stays -1, since an index is never negative.
        if (c->selection >= index) ++c->selection;
        return index;
    }
    int GetListCount(int id) const override { return Find(id) ? static_cast<int>(Find(id)->items.size()) : 0; }
    int GetListSelection(int id) const override { return Find(id) ? Find(id)->selection : -1; }
    void SetListSelection(int id, int index) override {
        // A negative index clears the selection, while one past the end is ignored and the old
        // selection stays.
        if (Control* c = Find(id); c && index < static_cast<int>(c->items.size())) c->selection = index < 0 ? -1 : index;
    }
    // Also answers -1 for an index of -1, so the result of GetListSelection can be passed on
    // without a test.
    std::intptr_t GetListItemData(int id, int index) const override {
        const Control* c = Find(id);
        return c && index >= 0 && index < static_cast<int>(c->items.size()) ? c->items[index].second : -1;
    }
    std::wstring GetListItemText(int id, int index) const override {
        const Control* c = Find(id);
        return c && index >= 0 && index < static_cast<int>(c->items.size()) ? c->items[index].first : std::wstring();
    }

    void DeleteListItem(int id, int index) override {
        Control* c = Find(id);
        if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return;
        c->items.erase(c->items.begin() + index);
        // The flag goes with its item, or later flags would describe the wrong items. Later items
        // move down by one, so deleting several by index works from the end.
        c->selected.erase(c->selected.begin() + index);
    }
    bool IsListItemSelected(int id, int index) const override {
        const Control* c = Find(id);
        return c && index >= 0 && index < static_cast<int>(c->selected.size()) && c->selected[index];
    }
    std::vector<std::wstring> ChooseFilesToOpen(const std::vector<platform::FileFilter>& filters) override {
        chooserFilters.push_back(filters);
        // Without a chooser set by the test the answer is an empty list; the filters are recorded
        // either way.
        return chooseFiles ? chooseFiles(filters) : std::vector<std::wstring>();
    }

    // Runs the whole dialog within this call. WM_INITDIALOG and WM_DESTROY go straight to the
    // handler, so neither appears in sent, and WM_DESTROY arrives even after the dialog has ended,
    // when Send would drop it.
    int RunModal(platform::HWND, platform::DialogHandler& handler) override {
        m_pHandler = &handler;
        platform::LRESULT result = 0;
        handler.ProcessWindowMessage(platform::WM_INITDIALOG, 0, 0, result);
        // The handler may already have ended the dialog during WM_INITDIALOG; the script is then
        // skipped.
        if (!ended && script) script(*this);
        // A script that leaves the dialog open cancels it. If the handler does not call EndDialog
        // even then, the result stays -1.
        if (!ended) PressEscape();
        handler.ProcessWindowMessage(platform::WM_DESTROY, 0, 0, result);
        m_pHandler = nullptr;
        return m_Result;
    }
    // Only marks the end. RunModal returns the result once the handler and the script have
    // returned.
    void EndDialog(int result) override {
        ended = true;
        m_Result = result;
    }
    void MessageBox(const std::wstring& text, const std::wstring& caption) override {
        messageBoxes.emplace_back(text, caption);
    }
    platform::TextWindow* TextRoot() override { return &m_Root; }

private:
    // One node of a two-level text tree: a null control means the root, whose text is the dialog's
    // caption and whose children are the controls in template order. Text set here is the same
    // text that GetText and GetCaption read.
    class Window : public platform::TextWindow {
    public:
        Window(FakeDialogControls& owner, Control* control, size_t index) : m_Owner(owner), m_Control(control), m_Index(index) {}
        std::wstring GetText() const override { return m_Control ? m_Control->text : m_Owner.m_Caption; }
        void SetText(const std::wstring& text) override { (m_Control ? m_Control->text : m_Owner.m_Caption) = text; }
        TextWindow* GetTopChild() override { return m_Control ? nullptr : m_Owner.Child(0); }
        TextWindow* GetNextSibling() override { return m_Control ? m_Owner.Child(m_Index + 1) : nullptr; }

    private:
        FakeDialogControls& m_Owner;
        Control* m_Control;
        size_t m_Index;
    };
    struct RootWindow : Window {
        explicit RootWindow(FakeDialogControls& owner) : Window(owner, nullptr, 0) {}
    };

    // Creates windows on demand, in order, so that window i wraps control i. Null past the end
    // finishes a walk through the siblings.
    platform::TextWindow* Child(size_t index) {
        if (index >= m_Order.size()) return nullptr;
        while (m_Children.size() <= index) m_Children.emplace_back(*this, &m_Order[m_Children.size()], m_Children.size());
        return &m_Children[index];
    }
    // Compares without regard to case; if one text begins the other, the shorter comes first.
    // Texts that differ only in case are equal, so neither is less.
    static bool Less(const std::wstring& a, const std::wstring& b) {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (std::towlower(a[i]) != std::towlower(b[i])) return std::towlower(a[i]) < std::towlower(b[i]);
        return a.size() < b.size();
    }
    void SetRadio(Control& chosen) {
        // Consecutive radio buttons form a group.
        auto at = std::find_if(m_Order.begin(), m_Order.end(), [&](const Control& c) { return &c == &chosen; });
        // Both ends start at the chosen button and widen until a control of another kind or the
        // end of the list. In radio A, radio B, check box, radio C, choosing B clears A and leaves
        // C alone.
        auto first = at, last = at;
        while (first != m_Order.begin() && std::prev(first)->tmpl.kind == platform::ControlKind::RadioButton) --first;
        while (std::next(last) != m_Order.end() && std::next(last)->tmpl.kind == platform::ControlKind::RadioButton) ++last;
        for (auto it = first; it != std::next(last); ++it) it->checked = &*it == &chosen;
    }
    Control* Find(int id) const {
        auto it = m_ById.find(id);
        return it == m_ById.end() ? nullptr : it->second;
    }
    void Send(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
        // Outside RunModal there is no handler, and an ended dialog gets no more input. Such
        // messages are not recorded in sent either.
        if (!m_pHandler || ended) return;
        sent.push_back(platform::MSG{0, message, wParam, lParam});
        platform::LRESULT result = 0;
        m_pHandler->ProcessWindowMessage(message, wParam, lParam, result);
    }

    std::wstring m_Caption;
    std::vector<Control> m_Order;  // the template's order; never resized after construction
    std::map<int, Control*> m_ById;
    // A deque, because adding at its end leaves existing elements in place and pointers to earlier
    // windows stay valid.
    std::deque<Window> m_Children;
    RootWindow m_Root;
    platform::DialogHandler* m_pHandler = nullptr;
    int m_Result = -1;
};

}  // namespace settings_tests
