// Dialogs: templates as data, a toolkit-free interface to a dialog's controls
// keyed by control id, and the GTK view that implements it.
//
// A presenter (the dialog's logic) handles the dialog's messages: the view
// sends WM_INITDIALOG when it opens, and each user action once as WM_COMMAND
// (control id in the low word of wParam, the notification in the high word)
// or WM_HSCROLL (lParam: the trackbar's id). Changes the presenter makes
// through the interface send nothing. Escape is a click of Cancel (id 2),
// the close button WM_CLOSE, Return a click of the default button.
// Operations on an id the template does not hold do nothing and answer
// empty values, as messages to a control that does not exist would.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Window.h"
#include "platform/WindowText.h"

namespace platform {

inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_HSCROLL = 0x0114;

// Notifications of WM_COMMAND.
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT CBN_SELENDOK = 9;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

inline constexpr WPARAM MakeCommandWParam(int id, UINT notification) {
    return static_cast<WPARAM>((static_cast<std::uint32_t>(notification) << 16) |
                               (static_cast<std::uint32_t>(id) & 0xFFFF));
}
inline constexpr int CommandId(WPARAM wParam) { return static_cast<int>(wParam & 0xFFFF); }
inline constexpr UINT CommandNotification(WPARAM wParam) { return static_cast<UINT>((wParam >> 16) & 0xFFFF); }

enum class ControlKind {
    GroupBox,
    Text,           // a static text, left-aligned
    RightText,      // a static text, right-aligned
    CheckBox,       // automatic
    RadioButton,    // automatic; consecutive radio buttons form one group
    PushButton,
    DefaultPushButton,
    DropDownList,
    Trackbar,       // horizontal, 0-100 until set otherwise
    ListView,       // a bordered list of texts without header, several items selectable
};

// One control: position and size in dialog units.
struct ControlTemplate {
    int id = -1;  // -1: a static without identifier
    ControlKind kind = ControlKind::Text;
    std::wstring text;
    int x = 0, y = 0, width = 0, height = 0;
    bool sorted = false;  // a drop-down list that keeps its items sorted by text
};

// One choice of an open-file dialog: a label and ";"-separated patterns
// ("*.mp3;*.ogg"), matched without regard to case.
struct FileFilter {
    std::wstring label;
    std::wstring patterns;
};

// Whether a file name matches one of the ";"-separated patterns ("*" any
// run of characters, "?" one), ignoring case.
bool MatchesFilter(const std::wstring& fileName, const std::wstring& patterns);

struct DialogTemplate {
    std::wstring caption;
    int width = 0, height = 0;  // dialog units
    std::vector<ControlTemplate> controls;
};

// The dialog's logic: gets the dialog's messages.
class DialogHandler {
public:
    virtual ~DialogHandler() = default;
    // True when the message was handled; result is then the answer.
    virtual bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
};

class DialogControls {
public:
    virtual ~DialogControls() = default;

    virtual bool HasControl(int id) const = 0;
    virtual bool IsChecked(int id) const = 0;
    virtual void SetCheck(int id, bool checked) = 0;
    virtual bool IsEnabled(int id) const = 0;
    virtual void Enable(int id, bool enabled) = 0;
    virtual std::wstring GetText(int id) const = 0;
    virtual void SetText(int id, const std::wstring& text) = 0;
    virtual std::wstring GetCaption() const = 0;
    virtual void SetCaption(const std::wstring& caption) = 0;
    // The dialog's icon from a PNG picture; a picture that cannot be read leaves it as it was.
    virtual void SetIcon(const std::vector<unsigned char>& png) = 0;

    virtual void SetTrackbarRange(int id, int minimum, int maximum) = 0;
    virtual void SetTrackbarPos(int id, int position) = 0;
    virtual int GetTrackbarPos(int id) const = 0;

    // Drop-down lists. An item is a text and a number; AddListItem answers
    // the new item's index (its sorted place in a sorted list), -1 without
    // the list. Indices and data answer -1 where there is none.
    virtual void ResetList(int id) = 0;
    virtual int AddListItem(int id, const std::wstring& text, std::intptr_t data) = 0;
    virtual int GetListCount(int id) const = 0;
    virtual int GetListSelection(int id) const = 0;
    virtual void SetListSelection(int id, int index) = 0;  // -1 clears it
    virtual std::intptr_t GetListItemData(int id, int index) const = 0;
    virtual std::wstring GetListItemText(int id, int index) const = 0;
    // List views: AddListItem appends (the data is kept), items are deleted
    // one by one and any number of them may be selected.
    virtual void DeleteListItem(int id, int index) = 0;
    virtual bool IsListItemSelected(int id, int index) const = 0;

    // The open-file dialog owned by this dialog: existing files only, several
    // at once, the first filter chosen. Answers the full paths in the order
    // the dialog lists them; empty when the user cancels.
    virtual std::vector<std::wstring> ChooseFilesToOpen(const std::vector<FileFilter>& filters) = 0;

    // Runs the dialog until EndDialog, owned by an X window (0: none); the
    // handler gets WM_INITDIALOG first. Answers the value given to EndDialog.
    virtual int RunModal(HWND owner, DialogHandler& handler) = 0;
    virtual void EndDialog(int result) = 0;
    // An error message with an OK button, owned by the dialog; returns once closed.
    virtual void MessageBox(const std::wstring& text, const std::wstring& caption) = 0;
    // Runs the work on a thread of its own while the dialog goes on drawing,
    // its controls greyed and taking no input (the presenter gets no message
    // meanwhile); returns once the work is done. A view without a toolkit
    // loop runs it at once.
    virtual void RunWhileResponsive(const std::function<void()>& work) { work(); }
    // The dialog and its controls as windows with text, for translation.
    virtual TextWindow* TextRoot() = 0;
};

// A GTK dialog built from the template; nullptr when GTK cannot start (no
// display). Starting GTK sets the process locale from the environment.
std::unique_ptr<DialogControls> CreateGtkDialog(const DialogTemplate& dialogTemplate);

// Shows a GTK dialog and answers, one line each, the controls that do not
// fit: a text cut short, a control whose text needs more room than its box,
// a control that runs past its group's frame or the dialog. Empty for other
// views.
std::vector<std::string> DialogLayoutFaults(DialogControls& controls);

// A point given in the dialog's units as pixels of its window (the units come
// from the dialog's font); other views leave it as it is.
void DialogUnitsToPixels(const DialogControls& controls, int& x, int& y);

}  // namespace platform
