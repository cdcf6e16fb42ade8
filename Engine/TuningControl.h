// The engine's store of tuning parameters: a tree of named, typed, ranged float
// parameters filled from tuning files ("values.txt" and the theme files), read by
// dotted names from code, with change links that run whenever a parameter changes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <OgreColourValue.h>
#include <boost/tuple/tuple.hpp>

class TextureText;

class TuningControl {
public:
    class CBranch;
    class CLeaf;
    class CStructLoader;
    class CNode;

    enum ParameterType : int32_t {
        TYPE_FLOAT = 0,
        TYPE_INT = 1,
        TYPE_BOOL = 2,
    };

    // One named value of a parameter ("{label = value}" in a tuning file).
    struct NamedValue {
        std::string m_Label;
        float m_Value = 0.0f;
    };

    // The description of a parameter; the defaults are the default description.
    struct LeafFormat {
        int32_t m_StepExponent = 0;  // the step is 10 to this power
        int32_t m_Precision = -5;    // -5: no precision given
        float m_Max = 0.0f;
        bool m_HasMax = false;
        float m_Min = 0.0f;
        bool m_HasMin = false;
        std::vector<NamedValue> m_NamedValues;
        ParameterType m_Type = TYPE_FLOAT;
        bool m_IsVector = false;
        bool m_Disabled = false;
    };

    // One value of a parameter.
    struct ValueRecord {
        float m_InitialValue = 0.0f;  // the value the record was created with
        float m_Value = 0.0f;         // the value reads return and stores change
        const LeafFormat* m_Format = nullptr;  // the owning leaf's description
        bool m_Named = false;

        // The value as the listing shows it: a label, or the number by type.
        std::string GetText() const;
    };

    // What a row of the listing shows: a branch (element -1), a vector's own
    // row (-1), one of its values (the index) or a scalar (0). A row past the
    // end has no node.
    struct RowNode {
        CNode* m_Node = nullptr;
        int32_t m_Element = 0;
        std::string m_FullName;
    };

    // How the caller wants the listing drawn; positions in pixels.
    struct ListingLayout {
        Ogre::ColourValue m_NameColour = Ogre::ColourValue::White;
        Ogre::ColourValue m_ValueColour = Ogre::ColourValue::White;
        Ogre::ColourValue m_HighlightColour = Ogre::ColourValue::ZERO;  // added to a selected line; alpha unused
        int32_t m_Indent = 16;  // per depth
        float m_TextScale = 1.0f;
        float m_OriginX = 0.0f;  // where the cursor row starts
        float m_OriginY = 0.0f;
        int32_t m_RowRadius = 10;  // rows farther than this from the cursor are not drawn
    };

    // Base of branches and leaves. Nodes live by value in their parent's lists
    // and never move once created, so references to them stay valid for the
    // life of the tree.
    class CNode {
    public:
        virtual int GetNodeType() const = 0;  // 0 branch, 1 leaf
        virtual void SetExpanded(bool expanded) { m_Expanded = expanded; }
        virtual bool IsExpanded() const { return m_Expanded; }
        // Rows the node takes in the listing, its own and those below it.
        virtual int32_t GetRowCount() const = 0;
        // The node, element and full name on a row counted from this node's own row.
        virtual RowNode GetRowNode(int32_t row, const std::string& fullName) = 0;
        // Queues the node's lines that lie within the layout's row radius of the cursor row.
        virtual void Draw(TextureText& text, const ListingLayout& layout, int32_t row, int32_t depth,
                          const std::string& fullName, int32_t cursorRow, bool showDetails) const = 0;
        virtual void WriteDeclaration(FILE* file, const std::string& fullName) const = 0;
        virtual void WriteExpanded(FILE* file, const std::string& fullName) const = 0;
        virtual bool IsDisabled() const = 0;
        virtual bool IsVisible() const = 0;
        virtual bool IsDeclared() const = 0;
        virtual void Disable() = 0;
        virtual void SetShown(bool shown) = 0;

        bool m_Expanded = false;
        bool m_Selected = false;

    protected:
        CNode() = default;
        CNode(const CNode&) = delete;
        CNode& operator=(const CNode&) = delete;
        ~CNode() = default;
    };

    class CLeaf : public CNode {
    public:
        CLeaf() = default;

        int GetNodeType() const override { return 1; }
        int32_t GetRowCount() const override;
        RowNode GetRowNode(int32_t row, const std::string& fullName) override;
        void Draw(TextureText& text, const ListingLayout& layout, int32_t row, int32_t depth,
                  const std::string& fullName, int32_t cursorRow, bool showDetails) const override;
        void WriteDeclaration(FILE* file, const std::string& fullName) const override;
        void WriteExpanded(FILE* file, const std::string& fullName) const override;
        bool IsDisabled() const override { return m_Format.m_Disabled; }
        bool IsVisible() const override { return m_Shown && !m_Format.m_Disabled; }
        bool IsDeclared() const override { return m_Declared; }
        void Disable() override { m_Format.m_Disabled = true; }
        void SetShown(bool shown) override { m_Shown = shown; }

        // Replaces the description and the values. Records already there are
        // reused in place, so a reference to the first value stays valid.
        void SetFormatAndValues(const LeafFormat& format, const std::vector<float>& values);

        bool m_Shown = true;
        bool m_Declared = false;
        LeafFormat m_Format;
        std::list<ValueRecord> m_Values;
        int32_t m_SelectedElement = -1;
    };

    class CBranch : public CNode {
    public:
        explicit CBranch(bool isRoot = false) : m_IsRoot(isRoot) {}

        int GetNodeType() const override { return 0; }
        int32_t GetRowCount() const override;
        RowNode GetRowNode(int32_t row, const std::string& fullName) override;
        void Draw(TextureText& text, const ListingLayout& layout, int32_t row, int32_t depth,
                  const std::string& fullName, int32_t cursorRow, bool showDetails) const override;
        void WriteDeclaration(FILE* file, const std::string& fullName) const override;
        void WriteExpanded(FILE* file, const std::string& fullName) const override;
        bool IsDisabled() const override;
        bool IsVisible() const override;
        bool IsDeclared() const override;
        void Disable() override;
        void SetShown(bool shown) override;

        // Child of that name, appended when missing.
        CBranch& GetBranch(const std::string& name);
        CLeaf& GetLeaf(const std::string& name);
        // Child of that name, or null.
        CBranch* FindBranch(const std::string& name);
        CLeaf* FindLeaf(const std::string& name);

        // Both in order of creation; a branch and a leaf may share a name.
        std::list<std::pair<std::string, CBranch>> m_Branches;
        std::list<std::pair<std::string, CLeaf>> m_Leaves;
        bool m_IsRoot = false;
    };

    // Sees, and may adjust, every notified change before the links run.
    class CChangeHandler {
    public:
        virtual void OnTuningChanged(TuningControl* tuning, const std::string& name, float& value) = 0;

    protected:
        ~CChangeHandler() = default;
    };

    // Change links: functions of one to five parameter values.
    using LinkFunction1 = std::function<void(float)>;
    using LinkFunction2 = std::function<void(float, float)>;
    using LinkFunction3 = std::function<void(float, float, float)>;
    using LinkFunction4 = std::function<void(float, float, float, float)>;
    using LinkFunction5 = std::function<void(float, float, float, float, float)>;

    template <class Function, std::size_t N>
    using LinkRecord = boost::tuple<Function, std::array<std::string, N>>;

    using LinkTable1 = std::multimap<std::string, LinkFunction1>;
    using LinkTable2 = std::multimap<std::string, LinkRecord<LinkFunction2, 2>>;
    using LinkTable3 = std::multimap<std::string, LinkRecord<LinkFunction3, 3>>;
    using LinkTable4 = std::multimap<std::string, LinkRecord<LinkFunction4, 4>>;
    using LinkTable5 = std::multimap<std::string, LinkRecord<LinkFunction5, 5>>;

    // A handle to a link is the position of its entry (one per name).
    using LinkId = LinkTable1::iterator;
    using LinkIds2 = std::vector<LinkTable2::iterator>;
    using LinkIds3 = std::vector<LinkTable3::iterator>;
    using LinkIds4 = std::vector<LinkTable4::iterator>;
    using LinkIds5 = std::vector<LinkTable5::iterator>;

    TuningControl();
    ~TuningControl();
    TuningControl(const TuningControl&) = delete;
    TuningControl& operator=(const TuningControl&) = delete;

    // The first value record of the parameter; declared with the default when
    // missing. A value already in the tree (from a file) wins over the default.
    ValueRecord& GetParameter(const std::string& name, float defaultValue);
    // Stores the value (clamped to the range, reduced for bool) and notifies.
    void SetParameter(const std::string& name, float value);
    bool HasParameter(const std::string& name);
    // The leaf, created with the value 0 when missing; marks it declared.
    CLeaf& GetLeaf(const std::string& name);
    static CLeaf* FindLeaf(CBranch* start, const std::vector<std::string>& components);
    // The branch whose path is the whole name, created with every branch on the way.
    CBranch* FindBranch(const std::string& name);
    // Fills the component list; true when it holds at least one component.
    bool SplitName(const std::string& name);
    void SetChangeHandler(CChangeHandler* handler) { m_ChangeHandler = handler; }
    CChangeHandler* GetChangeHandler() const { return m_ChangeHandler; }

    CBranch& GetRoot() { return m_Root; }
    const std::vector<std::string>& GetNameParts() const { return m_NameParts; }

    // Reads a tuning file from the engine's resources into the tree. Raises the
    // engine's file-not-found exception when it cannot be found or opened; false
    // when a line was refused.
    bool LoadFromFile(const std::string& resourceName);
    // Re-reads the lines of the resource that match one of the patterns (whole
    // line, ECMAScript) and notifies every parameter they declare.
    bool ReloadParameters(const std::string& resourceName, const std::vector<std::string>& patterns);
    // Writes every declaration, the expanded branches and vectors and the cursor
    // line to a file (replaced as a whole). False when it could not be written.
    bool SaveToFile(const std::string& path);
    void WriteDeclarations(FILE* file) const;
    void WriteExpandedLines(FILE* file) const;

    // Moves the selection to the cursor row, clamped to the listing.
    void SelectRow();
    // Expands the branches along the path saved by a cursor line and puts the
    // cursor on its row: the deepest existing branch when the last component
    // is gone, row 0 when more is gone or the path runs through a hidden node.
    void RestoreCursor(const std::vector<std::string>& path);

    // Registers a link and calls it at once with the current values.
    LinkId AddLink(const std::string& name, LinkFunction1 function);
    LinkIds2 AddLink(const std::string& name1, const std::string& name2, LinkFunction2 function);
    LinkIds3 AddLink(const std::string& name1, const std::string& name2, const std::string& name3,
                     LinkFunction3 function);
    LinkIds4 AddLink(const std::string& name1, const std::string& name2, const std::string& name3,
                     const std::string& name4, LinkFunction4 function);
    LinkIds5 AddLink(const std::string& name1, const std::string& name2, const std::string& name3,
                     const std::string& name4, const std::string& name5, LinkFunction5 function);
    void RemoveLinks(const LinkId& id);
    void RemoveLinks(const LinkIds2& ids);
    void RemoveLinks(const LinkIds3& ids);
    void RemoveLinks(const LinkIds4& ids);
    void RemoveLinks(const LinkIds5& ids);

    // The value to build something from (a camera, a node's position, a
    // buffer): the value itself when `usable` takes it. Otherwise, with one log
    // line per refused value of the parameter, the nearest value of the
    // parameter's declared range when `usable` takes that, else the default
    // (which the caller makes usable). The tree keeps the value as it was read.
    float UsableValue(const std::string& name, float value, float defaultValue,
                      const std::function<bool(float)>& usable);

    // Runs the change handler and the links of the name for a stored value.
    void NotifyChange(const std::string& name, float value);
    // The same for the value already in the tree (after a file line was re-read).
    void NotifyParameter(const std::string& name);

    // Listing selection.
    CNode* m_SelectedNode = nullptr;
    int32_t m_SelectedElement = 0;
    std::string m_SelectedName;
    int32_t m_CursorRow = 0;
    bool m_ShowDetails = true;

private:
    class NotifyScope;

    template <class Table>
    void RemoveEntry(Table& table, typename Table::iterator it);
    template <class Table>
    bool IsPendingErase(Table& table, typename Table::iterator it);
    std::vector<LinkTable1::iterator>& PendingFor(LinkTable1&) { return m_Pending1; }
    std::vector<LinkTable2::iterator>& PendingFor(LinkTable2&) { return m_Pending2; }
    std::vector<LinkTable3::iterator>& PendingFor(LinkTable3&) { return m_Pending3; }
    std::vector<LinkTable4::iterator>& PendingFor(LinkTable4&) { return m_Pending4; }
    std::vector<LinkTable5::iterator>& PendingFor(LinkTable5&) { return m_Pending5; }
    template <std::size_t N, class Table>
    void RunMultiLinks(Table& table, const std::string& name);
    template <std::size_t N, class Table, class Function>
    std::vector<typename Table::iterator> AddMultiLink(Table& table, const std::array<std::string, N>& names,
                                                       const Function& function);
    void ErasePending();

    CBranch m_Root{true};
    std::unique_ptr<CStructLoader> m_Loader;
    std::vector<std::string> m_NameParts;
    CChangeHandler* m_ChangeHandler = nullptr;
    // The last value refused for each parameter (its bits), so a refusal is
    // logged once however often the value is used.
    std::map<std::string, std::uint32_t> m_RefusedValues;

    LinkTable1 m_Links1;
    LinkTable2 m_Links2;
    LinkTable3 m_Links3;
    LinkTable4 m_Links4;
    LinkTable5 m_Links5;

    // Links removed while a notification walks the tables are erased when the
    // outermost walk ends, so a link may remove links (its own too) safely.
    int m_NotifyDepth = 0;
    std::vector<LinkTable1::iterator> m_Pending1;
    std::vector<LinkTable2::iterator> m_Pending2;
    std::vector<LinkTable3::iterator> m_Pending3;
    std::vector<LinkTable4::iterator> m_Pending4;
    std::vector<LinkTable5::iterator> m_Pending5;
};

// Subtree functions: relative to any branch, without change notification.
TuningControl::ValueRecord& GetBranchParameter(float defaultValue, TuningControl::CBranch* branch,
                                               const std::string& name);
bool HasBranchParameter(TuningControl::CBranch* branch, const std::string& name);
void SetBranchParameter(float value, TuningControl::CBranch* branch, const std::string& name);

// The text with every character other than an ASCII letter, digit or "_"
// replaced by "_"; the length does not change.
std::string MakeParameterName(const std::string& text);

// Base of every tunable object: binds it to one tree, reads parameters with
// defaults and removes every link it registered when it goes or is rebound.
class CTuningControlListener {
public:
    CTuningControlListener() = default;
    explicit CTuningControlListener(TuningControl* tuning) : m_TuningControl(tuning) {}
    virtual ~CTuningControlListener();
    // The links belong to this object; a copy would remove them twice.
    CTuningControlListener(const CTuningControlListener&) = delete;
    CTuningControlListener& operator=(const CTuningControlListener&) = delete;

    void SetTuningControl(TuningControl* tuning);
    TuningControl* GetTuningControl() const { return m_TuningControl; }

    float GetParameter(const std::string& name, float defaultValue) const;
    // TuningControl::UsableValue on the bound tree; without one, the value or
    // the default.
    float UsableParameter(const std::string& name, float value, float defaultValue,
                          const std::function<bool(float)>& usable) const;
    // A count that sizes memory or work: the value truncated, held to
    // [lowest, largest] (a value outside is logged once; NaN counts as lowest).
    std::uint32_t BoundedCount(const std::string& name, float value, std::uint32_t lowest,
                               std::uint32_t largest) const;

    TuningControl::LinkId& AddParameterLink(const std::string& name, TuningControl::LinkFunction1 function);
    TuningControl::LinkIds2& AddParameterLink(const std::string& name1, const std::string& name2,
                                              TuningControl::LinkFunction2 function);
    TuningControl::LinkIds3& AddParameterLink(const std::string& name1, const std::string& name2,
                                              const std::string& name3, TuningControl::LinkFunction3 function);
    TuningControl::LinkIds4& AddParameterLink(const std::string& name1, const std::string& name2,
                                              const std::string& name3, const std::string& name4,
                                              TuningControl::LinkFunction4 function);
    TuningControl::LinkIds5& AddParameterLink(const std::string& name1, const std::string& name2,
                                              const std::string& name3, const std::string& name4,
                                              const std::string& name5, TuningControl::LinkFunction5 function);

    void ClearParameterLink(const TuningControl::LinkId& id);
    void ClearParameterLink(const TuningControl::LinkIds2& ids);
    void ClearParameterLink(const TuningControl::LinkIds3& ids);
    void ClearParameterLink(const TuningControl::LinkIds4& ids);
    void ClearAllParameterLinks();

protected:
    TuningControl* m_TuningControl = nullptr;

private:
    template <class Ids>
    void ClearGroup(std::list<Ids>& groups, const Ids& ids, const char* function);

    // Lists, so that the references handed out stay valid as links are added.
    std::list<TuningControl::LinkId> m_Links1;
    std::list<TuningControl::LinkIds2> m_Links2;
    std::list<TuningControl::LinkIds3> m_Links3;
    std::list<TuningControl::LinkIds4> m_Links4;
    std::list<TuningControl::LinkIds5> m_Links5;
};
