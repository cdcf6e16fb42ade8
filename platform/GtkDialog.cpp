// The GTK view of a dialog template: a window with a fixed layout in which
// every control sits where the template places it.
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwctype>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Dialog.h"
#include "platform/Utf8.h"
#include "platform/XConnection.h"

namespace platform {
namespace {

// The dialog units of a font: a quarter of its average character width
// across and an eighth of its character height down, measured as the Windows
// dialog manager measures its dialog font (the average width of the 52 Latin
// letters, the height of a line), so that controls sized in these units fit
// their texts in whatever font GTK uses.
struct DialogBaseUnits {
    // These defaults stay in force when a text cannot be measured; width and height fall back
    // separately.
    int x = 7;   // pixels per 4 units across
    int y = 14;  // pixels per 8 units down
};

DialogBaseUnits MeasureBaseUnits(GtkWidget* widget) {
    DialogBaseUnits units;
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    if (!layout) return units;
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    // Half of the 52 letters is 26, so width / 26 is twice the average, and adding 1 before
    // halving rounds it to the nearest pixel: 390 pixels give 15, then 16 / 2 = 8 for an average
    // of 7.5. The floor of 1 keeps a tiny font from turning widths into 0.
    if (width > 0) units.x = std::max(1, (width / 26 + 1) / 2);
    if (height > 0) units.y = height;
    return units;
}

// The shown height of a drop-down list (the template gives its dropped height).
constexpr int kDropDownUnits = 14;

// GTK starts once, on the first dialog, and sets the process locale from the
// environment as it does by default; the settings store formats numbers in
// the C locale whatever this sets.
bool StartGtk() {
    // The static runs its initializer once, even when threads meet here, and keeps the answer:
    // after a failed start later calls answer false without trying again.
    static const bool started = [] {
        const bool ok = gtk_init_check(nullptr, nullptr) != FALSE;
        // GDK's handler would end the program without a word when the
        // display goes.
        x11::InstallConnectionEndHandler();
        return ok;
    }();
    return started;
}

// Compares letter by letter without case; when one text begins with the other, the shorter comes
// first. Texts that differ only in case are neither less than the other, which AddListItem relies
// on to keep them in the order they were added.
bool LessIgnoringCase(const std::wstring& a, const std::wstring& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const auto ca = std::towlower(static_cast<wint_t>(a[i])), cb = std::towlower(static_cast<wint_t>(b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

class GtkDialogView;

// One control, also as a window with text for translation.
class ControlView final : public TextWindow {
public:
    // Keeps a reference to the view, which owns this object and so outlives it. The widget is made
    // afterwards, in Build, because its signals need the address of the finished ControlView.
    ControlView(GtkDialogView& view, ControlTemplate tmpl) : m_View(view), m_Template(std::move(tmpl)) {}

    std::wstring GetText() const override;
    void SetText(const std::wstring& text) override;
    TextWindow* GetTopChild() override { return nullptr; }
    // The chain follows the template's order and ends with null. Controls without an id are in it
    // too, so their texts can be reached although Find does not know them.
    TextWindow* GetNextSibling() override { return m_pNext; }

    GtkDialogView& m_View;
    ControlTemplate m_Template;
    GtkWidget* m_pWidget = nullptr;
    // Borrowed: the combo box or tree view holds the reference, so the pointer is good as long as
    // that widget lives. Column 0 is the text and column 1 the item data as a 64-bit number.
    GtkListStore* m_pStore = nullptr;  // drop-down lists and list views: text and item data
    // m_pWidget is then the scrolled frame, which is what gets placed, sized and enabled;
    // selection calls must go to this inner tree.
    GtkWidget* m_pTree = nullptr;      // list views: the tree view inside the scrolled frame
    ControlView* m_pNext = nullptr;
};

// The dialog itself as the root window for translation.
class DialogTextRoot final : public TextWindow {
public:
    explicit DialogTextRoot(GtkDialogView& view) : m_View(view) {}
    std::wstring GetText() const override;
    void SetText(const std::wstring& text) override;
    TextWindow* GetTopChild() override;
    TextWindow* GetNextSibling() override { return nullptr; }

private:
    GtkDialogView& m_View;
};

// Ties the presenter's control ids to GTK widgets. Calls from the presenter go through Find to a
// ControlView and its widget; GTK signals come back with that ControlView as their data and pass
// through Send to the DialogHandler that RunModal was given. Build makes the controls once,
// FitControls may move and widen them later, and Quiet, m_bBusy and m_bEnded decide whether a
// signal becomes a message.
class GtkDialogView final : public DialogControls {
public:
    // m_TextRoot only stores the reference while the view is still under construction. Build runs
    // in the body, when the members already have their defaults, so the m_DefaultId and m_pDefault
    // it sets are not overwritten.
    explicit GtkDialogView(const DialogTemplate& dialogTemplate) : m_TextRoot(*this) { Build(dialogTemplate); }

    ~GtkDialogView() override {
        // Destroying the window takes its child widgets along. The events left over are then
        // handled here, while the ControlViews that the callbacks point to still exist.
        if (m_pWindow) gtk_widget_destroy(m_pWindow);
        while (gtk_events_pending()) gtk_main_iteration();
    }

    bool HasControl(int id) const override { return Find(id) != nullptr; }

    bool IsChecked(int id) const override {
        const ControlView* c = Find(id);
        // An unknown id, or a control that is no toggle button, answers false. Check boxes and
        // radio buttons both pass this test in GTK.
        return c && GTK_IS_TOGGLE_BUTTON(c->m_pWidget) &&
               gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->m_pWidget));
    }
    void SetCheck(int id, bool checked) override {
        ControlView* c = Find(id);
        if (!c || !GTK_IS_TOGGLE_BUTTON(c->m_pWidget)) return;
        // Setting the state emits "toggled" just as a click does, and switching on a radio button
        // also switches off its neighbour. Without Quiet the handler would take these for the
        // user's clicks.
        Quiet quiet(*this);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->m_pWidget), checked);
    }
    bool IsEnabled(int id) const override {
        const ControlView* c = Find(id);
        // Asks for the control's own flag, not the effective state, so the answer does not change
        // while RunWhileResponsive greys the whole window.
        return c && gtk_widget_get_sensitive(c->m_pWidget);
    }
    void Enable(int id, bool enabled) override {
        if (ControlView* c = Find(id)) gtk_widget_set_sensitive(c->m_pWidget, enabled);
    }
    std::wstring GetText(int id) const override {
        const ControlView* c = Find(id);
        return c ? c->GetText() : std::wstring();
    }
    void SetText(int id, const std::wstring& text) override {
        if (ControlView* c = Find(id)) c->SetText(text);
    }
    std::wstring GetCaption() const override { return DecodeUtf8(gtk_window_get_title(GTK_WINDOW(m_pWindow))); }
    void SetCaption(const std::wstring& caption) override {
        gtk_window_set_title(GTK_WINDOW(m_pWindow), EncodeUtf8(caption).c_str());
    }
    void SetIcon(const std::vector<unsigned char>& png) override {
        if (png.empty()) return;
        // Fed in one piece. If the data cannot be decoded, picture stays null and the window keeps
        // the icon it had.
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (!loader) return;
        GdkPixbuf* picture = nullptr;
        if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr))
            picture = gdk_pixbuf_loader_get_pixbuf(loader);
        else
            gdk_pixbuf_loader_close(loader, nullptr);
        // The picture belongs to the loader. The window takes its own reference here, so the
        // loader may be released only after this call.
        if (picture) gtk_window_set_icon(GTK_WINDOW(m_pWindow), picture);
        g_object_unref(loader);
    }

    void SetTrackbarRange(int id, int minimum, int maximum) override {
        ControlView* c = Find(id, ControlKind::Trackbar);
        // A maximum below the minimum leaves the old range in place.
        if (!c || maximum < minimum) return;
        Quiet quiet(*this);
        // A range of a single value is widened by one: 5 to 5 becomes 5 to 6. GTK pulls the
        // present position into the new range, which can emit "value-changed", hence the Quiet
        // above.
        gtk_range_set_range(GTK_RANGE(c->m_pWidget), minimum, maximum == minimum ? minimum + 1 : maximum);
    }
    void SetTrackbarPos(int id, int position) override {
        ControlView* c = Find(id, ControlKind::Trackbar);
        if (!c) return;
        Quiet quiet(*this);
        // GTK clamps the position to the present range, so the range must be set first: 250 given
        // while the range is still 0 to 100 ends up as 100.
        gtk_range_set_value(GTK_RANGE(c->m_pWidget), position);
    }
    int GetTrackbarPos(int id) const override {
        const ControlView* c = Find(id, ControlKind::Trackbar);
        // The scale holds a double. Adding a half before the cut rounds to the nearest position:
        // 41.6 becomes 42.1 and then 42. A control that is not a trackbar answers 0.
        return c ? static_cast<int>(gtk_range_get_value(GTK_RANGE(c->m_pWidget)) + 0.5) : 0;
    }

    void ResetList(int id) override {
        ControlView* c = FindList(id);
        if (!c) return;
        // Clearing the store of a drop-down list takes its selected row away, which emits
        // "changed".
        Quiet quiet(*this);
        gtk_list_store_clear(c->m_pStore);
    }
    // Answers the index the item landed on, or -1 when the id is no list. In a sorted list this
    // need not be the last index, and items behind it move up by one, so indexes kept from earlier
    // calls may no longer fit.
    int AddListItem(int id, const std::wstring& text, std::intptr_t data) override {
        ControlView* c = FindList(id);
        if (!c) return -1;
        Quiet quiet(*this);
        int index = GetListCount(id);
        if (c->m_Template.sorted) {
            // The new item goes before the first one that is greater: "Banana" added to "apple"
            // and "cherry" is not less than "apple" but is less than "cherry", and gets index 1.
            // This holds the list in order only if every item came in this way. Equal texts stay
            // in the order of adding.
            for (int i = 0; i < index; ++i)
                if (LessIgnoringCase(text, GetListItemText(id, i))) {
                    index = i;
                    break;
                }
        }
        const std::string utf8 = EncodeUtf8(text);
        // The values travel as variable arguments, so the cast to gint64 is needed: GTK reads 64
        // bits for this column whatever the width of intptr_t. The final -1 ends the list of
        // columns.
        gtk_list_store_insert_with_values(c->m_pStore, nullptr, index, 0, utf8.c_str(), 1,
                                          static_cast<gint64>(data), -1);
        return index;
    }
    int GetListCount(int id) const override {
        const ControlView* c = FindList(id);
        // A null parent counts the top-level rows, which are the items here. An id that is no list
        // counts 0.
        return c ? gtk_tree_model_iter_n_children(GTK_TREE_MODEL(c->m_pStore), nullptr) : 0;
    }
    int GetListSelection(int id) const override {
        // List views can have several rows selected, so they answer -1 here and are asked through
        // IsListItemSelected.
        const ControlView* c = Find(id, ControlKind::DropDownList);
        return c ? gtk_combo_box_get_active(GTK_COMBO_BOX(c->m_pWidget)) : -1;
    }
    void SetListSelection(int id, int index) override {
        ControlView* c = Find(id, ControlKind::DropDownList);
        // An index past the end changes nothing, while a negative one clears the selection. Items
        // must therefore be added before one of them is selected.
        if (!c || index >= GetListCount(id)) return;
        Quiet quiet(*this);
        gtk_combo_box_set_active(GTK_COMBO_BOX(c->m_pWidget), index < 0 ? -1 : index);
    }
    std::intptr_t GetListItemData(int id, int index) const override {
        const ControlView* c = FindList(id);
        GtkTreeIter iter;
        // -1 stands for a missing list or item, but an item may also carry -1 as its data; a
        // caller that stores -1 has to check the index against GetListCount.
        if (!c || index < 0 || !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(c->m_pStore), &iter, nullptr, index))
            return -1;
        gint64 data = 0;
        gtk_tree_model_get(GTK_TREE_MODEL(c->m_pStore), &iter, 1, &data, -1);
        return static_cast<std::intptr_t>(data);
    }
    std::wstring GetListItemText(int id, int index) const override {
        const ControlView* c = FindList(id);
        GtkTreeIter iter;
        if (!c || index < 0 || !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(c->m_pStore), &iter, nullptr, index))
            return std::wstring();
        gchar* text = nullptr;
        // For a string column GTK hands out a copy, which is freed below once it has been decoded.
        // The text may be null, and then the answer is empty.
        gtk_tree_model_get(GTK_TREE_MODEL(c->m_pStore), &iter, 0, &text, -1);
        std::wstring result = text ? DecodeUtf8(text) : std::wstring();
        g_free(text);
        return result;
    }

    // Removes one row of a list view and leaves the selection of the others as it was. Drop-down
    // lists are not handled: their ids change nothing.
    void DeleteListItem(int id, int index) override {
        ControlView* c = Find(id, ControlKind::ListView);
        GtkTreeIter iter;
        if (!c || index < 0 || !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(c->m_pStore), &iter, nullptr, index))
            return;
        Quiet quiet(*this);
        // GTK selects the next row when the cursor's row goes; the other
        // items keep the selection they had.
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(c->m_pTree));
        // The selected rows, by the index each will have after the removal, so they are collected
        // before it. With rows 1 and 4 selected and row 2 deleted, this holds 1 and 3. The deleted
        // row itself is left out.
        std::vector<int> keep;
        const int count = GetListCount(id);
        for (int i = 0; i < count; ++i)
            if (i != index && IsListItemSelected(id, i)) keep.push_back(i < index ? i : i - 1);
        gtk_list_store_remove(c->m_pStore, &iter);
        // First drops whatever GTK selected by itself during the removal, then selects the rows
        // that were noted.
        gtk_tree_selection_unselect_all(selection);
        for (int i : keep) {
            GtkTreePath* path = gtk_tree_path_new_from_indices(i, -1);
            gtk_tree_selection_select_path(selection, path);
            gtk_tree_path_free(path);
        }
    }
    bool IsListItemSelected(int id, int index) const override {
        const ControlView* c = Find(id, ControlKind::ListView);
        GtkTreeIter iter;
        if (!c || index < 0 || !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(c->m_pStore), &iter, nullptr, index))
            return false;
        return gtk_tree_selection_iter_is_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(c->m_pTree)), &iter);
    }

    // Blocks in a loop of its own until the user answers. Cancelling, closing the chooser or
    // picking only names that are not regular files gives an empty list.
    std::vector<std::wstring> ChooseFilesToOpen(const std::vector<FileFilter>& filters) override {
        // The system's own title, as when the caller gives none.
        GtkWidget* chooser = gtk_file_chooser_dialog_new("Open", GTK_WINDOW(m_pWindow), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                         "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                                                         nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), TRUE);
        // Only local files are offered, so what is picked has a path in the file system.
        gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
        bool first = true;
        for (const FileFilter& f : filters) {
            // GTK's own patterns care about case; a custom test does not.
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, EncodeUtf8(f.label).c_str());
            // The filter gets its own copy of the patterns, and the function passed with it
            // deletes that copy when the filter goes. The caller's list need not live as long as
            // the chooser. OnFilterFile receives the copy as its data.
            gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, OnFilterFile, new std::wstring(f.patterns),
                                       [](gpointer data) { delete static_cast<std::wstring*>(data); });
            // The chooser takes over the new filter, so it is not released here.
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
            // The first filter of the list is the one in force when the chooser opens.
            if (first) gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), filter);
            first = false;
        }
        std::vector<std::wstring> paths;
        if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
            GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
            for (GSList* n = names; n; n = n->next) {
                const auto* name = static_cast<const char*>(n->data);
                // Only files that exist: a typed name of a missing file is no choice.
                if (g_file_test(name, G_FILE_TEST_IS_REGULAR)) paths.push_back(DecodeUtf8(name));
            }
            // Both the list and the names in it belong to the caller.
            g_slist_free_full(names, g_free);
        }
        // The leftover events are handled before returning, so that the chooser is gone from the
        // screen when the caller goes on.
        gtk_widget_destroy(chooser);
        while (gtk_events_pending()) gtk_main_iteration();
        return paths;
    }

    // Runs the dialog until EndDialog and answers the result given there. The handler gets
    // WM_INITDIALOG before the window is shown, then the messages of the controls, and WM_DESTROY
    // at the end, even if the dialog was never shown. It must live until this returns; outside
    // this call m_pHandler is null and Send drops everything.
    int RunModal(HWND owner, DialogHandler& handler) override {
        m_pHandler = &handler;
        m_bEnded = false;
        m_Result = 0;
        // Realizing creates the X window without showing it. The link to the owner below needs
        // that window, and setting it before the window is mapped lets the window manager place
        // the dialog accordingly.
        gtk_widget_realize(m_pWindow);
        GdkWindow* foreign = nullptr;
        if (owner != 0) {
            // The owner is known only by its X id and need not be a GTK window. When it no longer
            // exists the answer is null, and the dialog runs without an owner.
            foreign = gdk_x11_window_foreign_new_for_display(gtk_widget_get_display(m_pWindow),
                                                            static_cast<::Window>(owner));
            if (foreign) gdk_window_set_transient_for(gtk_widget_get_window(m_pWindow), foreign);
        }
        LRESULT result = 0;
        handler.ProcessWindowMessage(WM_INITDIALOG, 0, 0, result);
        // The handler may already have ended the dialog during WM_INITDIALOG. Entering gtk_main
        // then would wait for a quit that has been and gone.
        if (!m_bEnded) {
            FitControls();
            gtk_widget_show_all(m_pWindow);
            gtk_window_present(GTK_WINDOW(m_pWindow));
            // Once shown, the controls are measured again in the style they
            // are drawn with.
            g_idle_add(
                [](gpointer data) -> gboolean {
                    static_cast<GtkDialogView*>(data)->FitControls();
                    return G_SOURCE_REMOVE;
                },
                this);
            // Tells EndDialog that there is a loop to quit; gtk_main_quit without a running
            // gtk_main is an error.
            m_bInLoop = true;
            gtk_main();
            m_bInLoop = false;
        }
        gtk_widget_hide(m_pWindow);
        // Goes to the handler directly, because Send drops every message once m_bEnded is set.
        handler.ProcessWindowMessage(WM_DESTROY, 0, 0, result);
        while (gtk_events_pending()) gtk_main_iteration();
        if (foreign) g_object_unref(foreign);
        m_pHandler = nullptr;
        return m_Result;
    }

    // Only notes the result and stops the loop; hiding the window and WM_DESTROY follow in
    // RunModal. From here on Send passes nothing more, so clicks still waiting in the queue have
    // no effect.
    void EndDialog(int result) override {
        m_Result = result;
        m_bEnded = true;
        if (m_bInLoop) gtk_main_quit();
    }

    void MessageBox(const std::wstring& text, const std::wstring& caption) override {
        // The text goes in through "%s", so a percent sign in it is shown and not read as a
        // format.
        GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(m_pWindow), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                                GTK_BUTTONS_OK, "%s", EncodeUtf8(text).c_str());
        gtk_window_set_title(GTK_WINDOW(box), EncodeUtf8(caption).c_str());
        gtk_dialog_run(GTK_DIALOG(box));
        gtk_widget_destroy(box);
    }

    // Runs work on a second thread and returns when it is finished, while this thread keeps
    // handling events so that the window is still redrawn. work must leave GTK and this dialog's
    // controls alone, as they belong to this thread, and must not let an exception out, which
    // would end the program.
    void RunWhileResponsive(const std::function<void()>& work) override {
        // Greyed, with the busy pointer, and deaf: a second OK or a close
        // while the work runs would act on a dialog that is not done.
        const bool wasBusy = m_bBusy;
        // Greying the window does not hold back a close request from the window manager; Send
        // drops it because of this flag.
        m_bBusy = true;
        gtk_widget_set_sensitive(m_pWindow, FALSE);
        GdkWindow* window = gtk_widget_get_window(m_pWindow);
        // Without a realized window there is nothing to set a pointer on. A theme without a "wait"
        // pointer gives null, which leaves the usual one.
        GdkCursor* busy = window ? gdk_cursor_new_from_name(gdk_window_get_display(window), "wait") : nullptr;
        if (window) gdk_window_set_cursor(window, busy);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            // The flag must be set before the wake-up: the other thread may be asleep in
            // gtk_main_iteration_do, and it looks at the flag again only after waking. A wake-up
            // that comes before it falls asleep is not lost, as the next wait then returns at
            // once.
            done.store(true);
            g_main_context_wakeup(nullptr);
        });
        while (!done.load()) gtk_main_iteration_do(TRUE);
        // The thread uses locals of this function by reference, so it must be over before they go.
        worker.join();
        if (window) gdk_window_set_cursor(window, nullptr);
        if (busy) g_object_unref(busy);
        gtk_widget_set_sensitive(m_pWindow, TRUE);
        // Restores the earlier value rather than false, so that an inner call does not lift the
        // guard of an outer one.
        m_bBusy = wasBusy;
    }

    TextWindow* TextRoot() override { return &m_TextRoot; }

    // The start of the chain that GetNextSibling follows; null for a dialog without controls.
    ControlView* FirstControl() { return m_Controls.empty() ? nullptr : m_Controls.front().get(); }
    GtkWidget* Window() const { return m_pWindow; }

private:
    // While the presenter changes a control, the control's signals send nothing.
    class Quiet {
    public:
        // Remembers the earlier state, so guards can be nested: when an inner one ends, the outer
        // one still keeps the signals quiet. GTK emits these signals during the call that causes
        // them, so a guard in the same scope is enough.
        explicit Quiet(GtkDialogView& view) : m_View(view), m_bWas(view.m_bQuiet) { view.m_bQuiet = true; }
        ~Quiet() { m_View.m_bQuiet = m_bWas; }

    private:
        GtkDialogView& m_View;
        bool m_bWas;
    };

    // Answers null for an unknown id or, when a kind is given, for a control of another kind. The
    // callers then do nothing or answer a neutral value, and the GTK casts that follow meet the
    // widget type they expect.
    ControlView* Find(int id, std::optional<ControlKind> kind = std::nullopt) const {
        auto it = m_ById.find(id);
        if (it == m_ById.end()) return nullptr;
        if (kind && it->second->m_Template.kind != *kind) return nullptr;
        return it->second;
    }

    // A control that holds items: a drop-down list or a list view.
    ControlView* FindList(int id) const {
        ControlView* c = Find(id);
        return c && (c->m_Template.kind == ControlKind::DropDownList || c->m_Template.kind == ControlKind::ListView)
                   ? c
                   : nullptr;
    }

    static gboolean OnFilterFile(const GtkFileFilterInfo* info, gpointer data) {
        // A file without a display name is not shown.
        return info->display_name && MatchesFilter(DecodeUtf8(info->display_name), *static_cast<std::wstring*>(data));
    }

    void Send(UINT message, WPARAM wParam, LPARAM lParam) {
        // A signal becomes a message only if the presenter did not cause it, no work is running,
        // RunModal has a handler and the dialog has not ended. What the handler puts into result
        // is not used.
        if (m_bQuiet || m_bBusy || !m_pHandler || m_bEnded) return;
        LRESULT result = 0;
        m_pHandler->ProcessWindowMessage(message, wParam, lParam, result);
    }
    void SendCommand(int id, UINT notification) { Send(WM_COMMAND, MakeCommandWParam(id, notification), 0); }

    static void OnToggled(GtkToggleButton* button, gpointer data) {
        auto* control = static_cast<ControlView*>(data);
        // A radio button that was switched off by its neighbour is not the one clicked.
        if (control->m_Template.kind == ControlKind::RadioButton && !gtk_toggle_button_get_active(button)) return;
        control->m_View.SendCommand(control->m_Template.id, BN_CLICKED);
    }
    static void OnClicked(GtkButton*, gpointer data) {
        auto* control = static_cast<ControlView*>(data);
        control->m_View.SendCommand(control->m_Template.id, BN_CLICKED);
    }
    static void OnChanged(GtkComboBox*, gpointer data) {
        auto* control = static_cast<ControlView*>(data);
        // One change sends both notifications, the selection change first. If the handler ends the
        // dialog on the first, Send drops the second.
        control->m_View.SendCommand(control->m_Template.id, CBN_SELCHANGE);
        control->m_View.SendCommand(control->m_Template.id, CBN_SELENDOK);
    }
    static void OnValueChanged(GtkRange*, gpointer data) {
        auto* control = static_cast<ControlView*>(data);
        // The control's id travels in lParam. The message carries no position; GetTrackbarPos
        // tells it.
        control->m_View.Send(WM_HSCROLL, 0, control->m_Template.id);
    }
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<GtkDialogView*>(data)->Send(WM_CLOSE, 0, 0);
        return TRUE;  // the presenter ends the dialog
    }
    // Runs before GTK's own key handling: TRUE uses the key up, FALSE passes it on to the focused
    // control.
    static gboolean OnKeyPress(GtkWidget* window, GdkEventKey* event, gpointer data) {
        auto* view = static_cast<GtkDialogView*>(data);
        if (event->keyval == GDK_KEY_Escape) {
            // Sent whether or not the template has a control with this id.
            view->SendCommand(IDCANCEL, BN_CLICKED);
            return TRUE;
        }
        if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
            // A focused push button takes Return itself; elsewhere it is the default button's.
            GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
            // Check boxes and radio buttons are buttons to GTK as well. They are excepted here, so
            // that Return on them presses the default button and does not toggle them.
            if (focus && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus)) return FALSE;
            // 0 means that the template has no default button.
            if (view->m_DefaultId == 0) return FALSE;
            view->SendCommand(view->m_DefaultId, BN_CLICKED);
            return TRUE;
        }
        return FALSE;
    }

    // Makes the widget for one control and connects its signals, with the ControlView as their
    // data. radioGroup carries the current group of radio buttons from one call to the next, so
    // the controls must come in template order.
    GtkWidget* MakeWidget(ControlView& control, GSList*& radioGroup) {
        const ControlTemplate& t = control.m_Template;
        const std::string text = EncodeUtf8(t.text);
        GtkWidget* widget = nullptr;
        // Any other control ends a group: of two radio buttons, a text and a third radio button,
        // the first two exclude each other and the third starts a group of its own.
        if (t.kind != ControlKind::RadioButton) radioGroup = nullptr;
        switch (t.kind) {
        case ControlKind::GroupBox:
            widget = gtk_frame_new(text.c_str());
            break;
        case ControlKind::Text:
        case ControlKind::RightText:
            widget = gtk_label_new(text.c_str());
            gtk_label_set_xalign(GTK_LABEL(widget), t.kind == ControlKind::RightText ? 1.0f : 0.0f);
            // Lets a label become narrower than its text and end in dots. Its natural width is
            // still that of the whole text, which is what FitControls goes by.
            gtk_label_set_ellipsize(GTK_LABEL(widget), PANGO_ELLIPSIZE_END);
            break;
        case ControlKind::CheckBox:
            widget = gtk_check_button_new_with_label(text.c_str());
            g_signal_connect(widget, "toggled", G_CALLBACK(OnToggled), &control);
            break;
        case ControlKind::RadioButton:
            widget = gtk_radio_button_new_with_label(radioGroup, text.c_str());
            // Fetched again after each button, because GTK puts the new one at the head of the
            // list and the old pointer would no longer be the start.
            radioGroup = gtk_radio_button_get_group(GTK_RADIO_BUTTON(widget));
            g_signal_connect(widget, "toggled", G_CALLBACK(OnToggled), &control);
            break;
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
            widget = gtk_button_new_with_label(text.c_str());
            g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), &control);
            if (t.kind == ControlKind::DefaultPushButton) {
                // Only a widget that can be the default may be made so later. Build does that at
                // the end, since the button has to be inside the window first. With several such
                // controls in a template the last one counts, for the look as well as for Return.
                gtk_widget_set_can_default(widget, TRUE);
                m_DefaultId = t.id;
                m_pDefault = widget;
            }
            break;
        case ControlKind::DropDownList: {
            // The column order, text then data, is the one the list methods count on when they
            // name columns 0 and 1.
            control.m_pStore = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_INT64);
            widget = gtk_combo_box_new_with_model(GTK_TREE_MODEL(control.m_pStore));
            g_object_unref(control.m_pStore);  // the combo box holds it
            GtkCellRenderer* cell = gtk_cell_renderer_text_new();
            gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(widget), cell, TRUE);
            // Draws column 0 only; the item data never shows.
            gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(widget), cell, "text", 0, nullptr);
            g_signal_connect(widget, "changed", G_CALLBACK(OnChanged), &control);
            break;
        }
        case ControlKind::ListView: {
            control.m_pStore = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_INT64);
            control.m_pTree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(control.m_pStore));
            g_object_unref(control.m_pStore);  // the tree view holds it
            gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(control.m_pTree), FALSE);
            gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(control.m_pTree)),
                                        GTK_SELECTION_MULTIPLE);
            gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(control.m_pTree), -1, "", gtk_cell_renderer_text_new(),
                                                        "text", 0, nullptr);
            // The frame keeps the size of the template and scrolls, so a long list does not make
            // the dialog grow.
            widget = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(widget), GTK_SHADOW_IN);
            gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(widget), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
            gtk_container_add(GTK_CONTAINER(widget), control.m_pTree);
            break;
        }
        case ControlKind::Trackbar:
            // The range is 0 to 100 until SetTrackbarRange gives another.
            widget = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
            gtk_scale_set_draw_value(GTK_SCALE(widget), FALSE);
            g_signal_connect(widget, "value-changed", G_CALLBACK(OnValueChanged), &control);
            break;
        }
        return widget;
    }

    // Makes the window and its controls from the template, which is copied because FitControls
    // goes back to it. The font is measured before the first size is computed: everything placed
    // here depends on m_Units.
    void Build(const DialogTemplate& t) {
        m_Template = t;
        m_pWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(m_pWindow), EncodeUtf8(t.caption).c_str());
        gtk_window_set_modal(GTK_WINDOW(m_pWindow), TRUE);
        gtk_window_set_resizable(GTK_WINDOW(m_pWindow), FALSE);
        gtk_window_set_type_hint(GTK_WINDOW(m_pWindow), GDK_WINDOW_TYPE_HINT_DIALOG);
        gtk_window_set_position(GTK_WINDOW(m_pWindow), GTK_WIN_POS_CENTER);
        g_signal_connect(m_pWindow, "delete-event", G_CALLBACK(OnDelete), this);
        g_signal_connect(m_pWindow, "key-press-event", G_CALLBACK(OnKeyPress), this);
        GtkWidget* fixed = gtk_fixed_new();
        m_pFixed = fixed;
        m_Units = MeasureBaseUnits(m_pWindow);
        // The window cannot be resized by the user and takes the size its content asks for, so
        // this request sets the size of the dialog.
        gtk_widget_set_size_request(fixed, UnitsToPixelsX(t.width), UnitsToPixelsY(t.height));
        gtk_container_add(GTK_CONTAINER(m_pWindow), fixed);

        GSList* radioGroup = nullptr;
        ControlView* previous = nullptr;
        for (const ControlTemplate& ct : t.controls) {
            // Each control is allocated by itself, so its address stays the same while the vector
            // grows. The signal data, m_ById and m_pNext are plain pointers that depend on this.
            m_Controls.push_back(std::make_unique<ControlView>(*this, ct));
            ControlView& control = *m_Controls.back();
            control.m_pWidget = MakeWidget(control, radioGroup);
            // A template height of 80 units becomes 14, while one of 12 stays 12. TemplateRect
            // must use the same rule, or fitting would change the height.
            const int height = ct.kind == ControlKind::DropDownList ? std::min(ct.height, kDropDownUnits) : ct.height;
            gtk_widget_set_size_request(control.m_pWidget, UnitsToPixelsX(ct.width), UnitsToPixelsY(height));
            gtk_fixed_put(GTK_FIXED(fixed), control.m_pWidget, UnitsToPixelsX(ct.x), UnitsToPixelsY(ct.y));
            // -1 marks a control without an id. When an id occurs twice, emplace keeps the first
            // control and the second cannot be found by id.
            if (ct.id != -1) m_ById.emplace(ct.id, &control);
            if (previous) previous->m_pNext = &control;
            previous = &control;
        }
        // Waits until the controls are in the window, as GTK looks up the window from the widget.
        if (m_pDefault) gtk_widget_grab_default(m_pDefault);
    }

public:
    // Adding half the divisor rounds to the nearest pixel: 50 units at 7 pixels per 4 are (350 +
    // 2) / 4 = 88 for 87.5.
    int UnitsToPixelsX(int units) const { return (units * m_Units.x + 2) / 4; }
    int UnitsToPixelsY(int units) const { return (units * m_Units.y + 4) / 8; }

private:

    // A box in pixels, relative to the dialog's content. Right() is the first pixel past the box.
    // Boxes that merely touch, one ending at y 15 and the other starting there, do not share a
    // row, while Holds accepts boxes that touch the edge from inside.
    struct PixelRect {
        int x = 0, y = 0, width = 0, height = 0;
        int Right() const { return x + width; }
        bool SharesRowWith(const PixelRect& o) const { return y < o.y + o.height && o.y < y + height; }
        bool Holds(const PixelRect& o) const {
            return o.x >= x && o.y >= y && o.Right() <= Right() && o.y + o.height <= y + height;
        }
    };
    PixelRect TemplateRect(const ControlTemplate& t) const {
        const int height = t.kind == ControlKind::DropDownList ? std::min(t.height, kDropDownUnits) : t.height;
        return {UnitsToPixelsX(t.x), UnitsToPixelsY(t.y), UnitsToPixelsX(t.width), UnitsToPixelsY(height)};
    }

    // A text, check box, radio button or push button whose text needs more
    // room than its box (GTK draws the buttons with more around the text than
    // the Windows controls the template was made for) grows into the free
    // room of its row: to the right as far as the next control or its
    // group's frame, then to the left likewise (a right-aligned text the
    // other way round). Starts from the template each time.
    void FitControls() {
        constexpr int kFrameInset = 3;  // pixels kept clear inside a group's frame
        constexpr int kGap = 2;         // pixels kept between neighbours
        constexpr int kSpare = 12;
        // Hidden widgets answer no size: the controls are shown (the window
        // itself is not) before they are measured.
        gtk_widget_show_all(m_pFixed);
        // A widget answers at least the size asked of it: each is measured
        // at its template size, so that fitting again gives the same.
        std::vector<PixelRect> rects;
        // rects runs parallel to m_Controls: the same index means the same control in all the
        // loops below.
        for (const auto& c : m_Controls) {
            rects.push_back(TemplateRect(c->m_Template));
            gtk_widget_set_size_request(c->m_pWidget, rects.back().width, rects.back().height);
        }
        const PixelRect dialog{0, 0, UnitsToPixelsX(m_Template.width), UnitsToPixelsY(m_Template.height)};
        // Works on rects in place, so a control meets its earlier neighbours at their grown size.
        // Where two want the same free room, the one that comes first in the template gets it.
        for (std::size_t i = 0; i < m_Controls.size(); ++i) {
            const ControlKind kind = m_Controls[i]->m_Template.kind;
            if (kind == ControlKind::GroupBox || kind == ControlKind::DropDownList || kind == ControlKind::Trackbar ||
                kind == ControlKind::ListView)
                continue;
            // A text set while the widget was hidden may not have reached
            // its measured size yet.
            GtkWidget* widget = m_Controls[i]->m_pWidget;
            if (GTK_IS_BIN(widget) && gtk_bin_get_child(GTK_BIN(widget)))
                gtk_widget_queue_resize(gtk_bin_get_child(GTK_BIN(widget)));
            gtk_widget_queue_resize(widget);
            int minimum = 0, natural = 0;
            gtk_widget_get_preferred_width(widget, &minimum, &natural);
            // Some pixels to spare: the style a shown window's buttons take
            // on can add to what they measured before.
            int extra = natural + kSpare - rects[i].width;
            if (extra <= 0) continue;
            // The innermost group that holds the control, else the dialog.
            PixelRect bounds = dialog;
            bool inGroup = false;
            for (std::size_t g = 0; g < m_Controls.size(); ++g) {
                if (m_Controls[g]->m_Template.kind != ControlKind::GroupBox || !rects[g].Holds(rects[i])) continue;
                // A group inside the one found so far replaces it; an outer group met later is not
                // held by the inner one and is passed over. The order of the groups in the
                // template therefore does not matter.
                if (!inGroup || bounds.Holds(rects[g])) bounds = rects[g];
                inGroup = true;
            }
            int leftLimit = bounds.x + (inGroup ? kFrameInset : 0);
            int rightLimit = bounds.Right() - (inGroup ? kFrameInset : 0);
            for (std::size_t j = 0; j < m_Controls.size(); ++j) {
                if (j == i || m_Controls[j]->m_Template.kind == ControlKind::GroupBox || !rects[j].SharesRowWith(rects[i]))
                    continue;
                // Only a box wholly to one side sets a limit: a neighbour starting at 200 allows
                // growth up to 198. One that already overlaps the control sideways sets none.
                if (rects[j].x >= rects[i].Right()) rightLimit = std::min(rightLimit, rects[j].x - kGap);
                if (rects[j].Right() <= rects[i].x) leftLimit = std::max(leftLimit, rects[j].Right() + kGap);
            }
            // A right-aligned text keeps its right edge where it can.
            const auto growRight = [&] {
                // The lower bound of 0 matters when the control already reaches past the limit: it
                // then stays as it is and does not shrink. With a box from 20 to 80, limits 5 and
                // 98 and 30 pixels wanted, growing right takes 18, and growing left the remaining
                // 12, for a box from 8 to 98.
                const int right = std::clamp(rightLimit - rects[i].Right(), 0, extra);
                rects[i].width += right;
                extra -= right;
            };
            const auto growLeft = [&] {
                const int left = std::clamp(rects[i].x - leftLimit, 0, extra);
                // Moving the left edge and widening by the same amount keeps the right edge in
                // place.
                rects[i].x -= left;
                rects[i].width += left;
                extra -= left;
            };
            if (kind == ControlKind::RightText) {
                growLeft();
                growRight();
            } else {
                growRight();
                growLeft();
            }
        }
        // Applied only when all boxes are settled. A control that found too little room keeps what
        // it got, and LayoutFaults can then report it.
        for (std::size_t i = 0; i < m_Controls.size(); ++i) {
            gtk_widget_set_size_request(m_Controls[i]->m_pWidget, rects[i].width, rects[i].height);
            gtk_fixed_move(GTK_FIXED(m_pFixed), m_Controls[i]->m_pWidget, rects[i].x, rects[i].y);
        }
    }

public:
    // Shows the dialog, lets GTK lay it out and answers what does not fit.
    std::vector<std::string> LayoutFaults();

private:
    DialogBaseUnits m_Units;
    // A copy, so the caller's template need not outlive the constructor.
    DialogTemplate m_Template;
    GtkWidget* m_pFixed = nullptr;
    // The root of all the widgets; the destructor destroys it, and the other widget pointers here
    // and in the controls are borrowed from it.
    GtkWidget* m_pWindow = nullptr;
    GtkWidget* m_pDefault = nullptr;
    int m_DefaultId = 0;
    // Owns the controls, in template order. m_ById and the sibling chain point into it.
    std::vector<std::unique_ptr<ControlView>> m_Controls;
    std::map<int, ControlView*> m_ById;
    DialogTextRoot m_TextRoot;
    DialogHandler* m_pHandler = nullptr;
    bool m_bQuiet = false;
    bool m_bBusy = false;  // RunWhileResponsive is at work
    bool m_bEnded = false;
    bool m_bInLoop = false;
    int m_Result = 0;

    friend class Quiet;
};

std::wstring ControlView::GetText() const {
    switch (m_Template.kind) {
    case ControlKind::GroupBox: {
        const gchar* label = gtk_frame_get_label(GTK_FRAME(m_pWidget));
        return label ? DecodeUtf8(label) : std::wstring();
    }
    case ControlKind::Text:
    case ControlKind::RightText: return DecodeUtf8(gtk_label_get_text(GTK_LABEL(m_pWidget)));
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: {
        const gchar* label = gtk_button_get_label(GTK_BUTTON(m_pWidget));
        return label ? DecodeUtf8(label) : std::wstring();
    }
    // Lists and trackbars have no text of their own. SetText ignores them in the same way.
    default: return std::wstring();
    }
}

// Does not fit the controls again: a longer text stays in its present box until FitControls runs
// next, as it does when RunModal shows the dialog.
void ControlView::SetText(const std::wstring& text) {
    const std::string utf8 = EncodeUtf8(text);
    switch (m_Template.kind) {
    case ControlKind::GroupBox: gtk_frame_set_label(GTK_FRAME(m_pWidget), utf8.c_str()); break;
    case ControlKind::Text:
    case ControlKind::RightText: gtk_label_set_text(GTK_LABEL(m_pWidget), utf8.c_str()); break;
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: gtk_button_set_label(GTK_BUTTON(m_pWidget), utf8.c_str()); break;
    default: break;
    }
}

std::wstring DialogTextRoot::GetText() const { return m_View.GetCaption(); }
void DialogTextRoot::SetText(const std::wstring& text) { m_View.SetCaption(text); }
// Translation can walk all the controls from here: the first child, then each next sibling until
// null.
TextWindow* DialogTextRoot::GetTopChild() { return m_View.FirstControl(); }

// The label a button, check box or radio button shows its text in.
GtkWidget* ButtonLabel(GtkWidget* button) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(button));
    // A button whose child is something other than a label answers null, and the check for a
    // shortened text skips it.
    return child && GTK_IS_LABEL(child) ? child : nullptr;
}

bool Inside(const GtkAllocation& inner, const GtkAllocation& outer) {
    // Touching edges count as inside.
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// Measures the laid-out widgets, not the template, and so needs a display and shows the window,
// which it does not hide again. Each fault is one line that begins with the control's id and text;
// an empty list means nothing was found.
std::vector<std::string> GtkDialogView::LayoutFaults() {
    FitControls();
    gtk_widget_show_all(m_pWindow);
    // Until the window is on the screen and laid out (a loaded machine may
    // take a while), at most a few seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        GtkAllocation laidOut{};
        gtk_widget_get_allocation(m_pFixed, &laidOut);
        int wanted = 0;
        gtk_widget_get_size_request(m_pFixed, &wanted, nullptr);
        // Ready once the window is mapped and its content is at least as wide as asked. After the
        // deadline the check goes on with whatever layout there is.
        if ((gtk_widget_get_mapped(m_pWindow) && laidOut.width >= wanted) ||
            std::chrono::steady_clock::now() > deadline)
            break;
        g_usleep(10000);
    }
    // Measured again on the screen, where the style may have changed.
    FitControls();
    // Fitting only asks for new sizes; GTK hands them out while it handles events. Three rounds
    // with a pause of 10 ms give it time, further ones follow while events keep coming, and the
    // bound on round ends this if they never stop.
    for (int round = 0; round < 3 || gtk_events_pending(); ++round) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        if (round < 3) g_usleep(10000);
        if (round > 500) break;
    }
    std::vector<std::string> faults;
    GtkAllocation dialog{};
    // The fixed container has no GDK window of its own, so its box and those of the controls in it
    // use the same coordinates and can be compared directly.
    gtk_widget_get_allocation(m_pFixed, &dialog);
    const auto name = [](const ControlView& c) {
        return std::to_string(c.m_Template.id) + " \"" + EncodeUtf8(c.GetText()) + "\"";
    };
    for (const auto& each : m_Controls) {
        const ControlView& c = *each;
        const ControlTemplate& t = c.m_Template;
        GtkAllocation box{};
        gtk_widget_get_allocation(c.m_pWidget, &box);
        if (!Inside(box, dialog)) faults.push_back(name(c) + " runs past the dialog");
        // The group whose frame holds the control in the template.
        for (const auto& other : m_Controls) {
            const ControlTemplate& g = other->m_Template;
            if (other.get() == &c || g.kind != ControlKind::GroupBox) continue;
            // Membership is decided in the template's units, before any growth or rounding. With
            // nested groups the control is checked against each group that holds it.
            if (t.x < g.x || t.y < g.y || t.x + t.width > g.x + g.width || t.y + t.height > g.y + g.height) continue;
            GtkAllocation frame{};
            gtk_widget_get_allocation(other->m_pWidget, &frame);
            if (!Inside(box, frame)) faults.push_back(name(c) + " hangs over its group " + name(*other));
        }
        GtkWidget* label = nullptr;
        switch (t.kind) {
        case ControlKind::Text:
        case ControlKind::RightText: label = c.m_pWidget; break;
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton: label = ButtonLabel(c.m_pWidget); break;
        default: break;
        }
        if (!label) continue;
        if (pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(label))))
            faults.push_back(name(c) + " is cut short");
        // The control's text fits the box it was given.
        int minimum = 0, natural = 0;
        gtk_widget_get_preferred_width(c.m_pWidget, &minimum, &natural);
        int requested = 0;
        gtk_widget_get_size_request(c.m_pWidget, &requested, nullptr);
        // Labels are left out, since they end in dots when short of room and were tested for that
        // above. A button's text is not shortened that way, so its natural width is compared with
        // the width asked for: 88 against 75 is a fault.
        if (t.kind != ControlKind::Text && t.kind != ControlKind::RightText && natural > requested)
            faults.push_back(name(c) + " needs " + std::to_string(natural) + " px of its " + std::to_string(requested));
    }
    return faults;
}

}  // namespace

std::vector<std::string> DialogLayoutFaults(DialogControls& controls) {
    // Any other kind of DialogControls gives an empty list, which then does not mean that its
    // layout was checked.
    auto* view = dynamic_cast<GtkDialogView*>(&controls);
    return view ? view->LayoutFaults() : std::vector<std::string>{};
}

// Converts both values in place with the font measured for this dialog. For controls that are not
// a GTK dialog, x and y stay as they were.
void DialogUnitsToPixels(const DialogControls& controls, int& x, int& y) {
    if (const auto* view = dynamic_cast<const GtkDialogView*>(&controls)) {
        x = view->UnitsToPixelsX(x);
        y = view->UnitsToPixelsY(y);
    }
}

std::unique_ptr<DialogControls> CreateGtkDialog(const DialogTemplate& dialogTemplate) {
    // GTK must have started before the view's constructor makes its first widget. Without a
    // display the answer is null, and the caller has to check for it.
    if (!StartGtk()) return nullptr;
    return std::make_unique<GtkDialogView>(dialogTemplate);
}

}  // namespace platform
