/*
 * Keeps tunable float values in a tree addressed by dotted names and calls linked functions when a
 * value changes. A name is split at its dots, the leading parts are walked as branches, and the
 * last part names a leaf holding a format and one or more values. SetParameter stores a value and
 * then notifies the change handler, the one-name links and the links over two to five names. While
 * a notification runs, removed links are only queued, and the outermost NotifyScope erases them at
 * its end. CTuningControlListener records the links it adds so that its destructor can take them
 * out again, which needs the tuning control to be still alive then.
 */
#include "Engine/TuningControl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "Engine/Log.h"
#include "Engine/TuningStructLoader.h"
#include "desktop/Text.h"

namespace {

// Half a unit of the precision: how close a value must be to a named value.
double NamingTolerance(int32_t precision) {
    // The precision is a power of ten: -2 gives 0.5 * 0.01 = 0.005, and 0 gives 0.5.
    return 0.5 * std::pow(10.0, static_cast<double>(precision));
}

const TuningControl::NamedValue* FindNamedValue(const TuningControl::LeafFormat& format, float value) {
    const double tolerance = NamingTolerance(format.m_Precision);
    for (const auto& named : format.m_NamedValues) {
        if (std::fabs(static_cast<double>(value) - static_cast<double>(named.m_Value)) < tolerance) return &named;
    }
    return nullptr;
}

// Clamps a stored value to the range and reduces it to 0 or 1 for bool.
float ApplyFormat(const TuningControl::LeafFormat& format, float value) {
    // The range comes before the bool reduction. If the two limits contradict each other the
    // maximum wins, because it is applied last. NaN fails both comparisons and keeps its value
    // here.
    if (format.m_HasMin && value < format.m_Min) value = format.m_Min;
    if (format.m_HasMax && value > format.m_Max) value = format.m_Max;
    // Truncation decides, not rounding: 0.7 becomes 0, while 1.2 and -1 become 1.
    if (format.m_Type == TuningControl::TYPE_BOOL) value = std::trunc(value) != 0.0f ? 1.0f : 0.0f;
    return value;
}

// "%.6g" in the C locale, whatever the process locale is.
std::string FormatGeneral(double value) {
    char buffer[64];
    // Six significant digits hide the noise of widening a float: 0.1f is about 0.100000001 as a
    // double and still prints as "0.1".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

// The value truncated toward zero, in decimal.
std::string FormatTruncated(double value) {
    const double truncated = std::trunc(value);
    if (truncated == 0.0) return "0";
    // The limit lies just under the largest long long, about 9.22e18, so the cast is always
    // defined. NaN and infinities fail this test and go on to to_chars.
    if (std::fabs(truncated) < 9.0e18) return std::to_string(static_cast<long long>(truncated));
    // The largest double has 309 digits before the point, so 400 characters hold it with its sign.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, truncated, std::chars_format::fixed, 0);
    return std::string(buffer, result.ptr);
}

// Reading or setting a parameter through the lookup functions counts as declaring it, and it lifts
// an earlier Disable from that leaf.
void MarkAccessed(TuningControl::CLeaf& leaf) {
    leaf.m_Declared = true;
    leaf.m_Format.m_Disabled = false;
}

// Walks from the branch through every component but the last as branches,
// creating what is missing; the last component names the leaf.
TuningControl::CLeaf& WalkToLeaf(TuningControl::CBranch& start, const std::vector<std::string>& components) {
    // Needs at least one component, since back() is read below. Split guarantees this, even for an
    // empty name.
    TuningControl::CBranch* branch = &start;
    for (size_t i = 0; i + 1 < components.size(); ++i) branch = &branch->GetBranch(components[i]);
    return branch->GetLeaf(components.back());
}

// Empty parts are kept: "a..b" gives "a", "" and "b", and an empty name gives one empty part. The
// result therefore has at least one element, which WalkToLeaf relies on.
std::vector<std::string> Split(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = name.find('.', start);
        parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

// Spreads the array over the function's parameters: for three values the call is
// function(values[0], values[1], values[2]). This lets one template serve links of each size.
template <class Function, class Values, std::size_t... I>
void CallWith(const Function& function, const Values& values, std::index_sequence<I...>) {
    function(values[I]...);
}

}  // namespace

// --- values -----------------------------------------------------------------

std::string TuningControl::ValueRecord::GetText() const {
    // Stands in for a record that has not been tied to a leaf's format yet.
    static const LeafFormat kDefaultFormat;
    const LeafFormat& format = m_Format ? *m_Format : kDefaultFormat;
    // Whether a record shows labels was settled when its leaf was declared, by the value it had
    // then. If such a record later moves to a value without a label, it shows the placeholder
    // instead of a number.
    if (m_Named) {
        if (const NamedValue* named = FindNamedValue(format, m_Value)) return named->m_Label;
        return "--Undefined--";
    }
    switch (format.m_Type) {
        case TYPE_INT:
            return FormatTruncated(m_Value);
        case TYPE_BOOL:
            // Uses the same truncation as ApplyFormat, so 0.9 reads "false".
            return std::trunc(m_Value) == 0.0f ? "false" : "true";
        default:
            return FormatGeneral(m_Value);
    }
}

// Redeclares the leaf: both the initial and the current value of each record are overwritten, so
// earlier changes are lost. Records are added or dropped at the end until their count matches the
// values.
void TuningControl::CLeaf::SetFormatAndValues(const LeafFormat& format, const std::vector<float>& values) {
    m_Format = format;
    // Whole-number types cannot have steps or precision below one unit: for an int, a precision of
    // -2 becomes 0. This has to happen before the named values are looked up, since the tolerance
    // comes from the precision.
    if (m_Format.m_Type == TYPE_INT) {
        m_Format.m_StepExponent = std::max(m_Format.m_StepExponent, 0);
        m_Format.m_Precision = std::max(m_Format.m_Precision, 0);
    } else if (m_Format.m_Type == TYPE_BOOL) {
        m_Format.m_StepExponent = 0;
        m_Format.m_Precision = 0;
    }
    while (m_Values.size() > values.size()) m_Values.pop_back();
    while (m_Values.size() < values.size()) m_Values.emplace_back();
    auto record = m_Values.begin();
    for (float value : values) {
        record->m_InitialValue = value;
        record->m_Value = value;
        // The record points at this leaf's own format, so the leaf must stay where it is in memory
        // for as long as its records are used.
        record->m_Format = &m_Format;
        record->m_Named = FindNamedValue(m_Format, value) != nullptr;
        ++record;
    }
}

// --- branches -----------------------------------------------------------------

TuningControl::CBranch& TuningControl::CBranch::GetBranch(const std::string& name) {
    // The search is linear and by exact name, so a branch holds at most one child branch per name.
    // A missing child is constructed in place, without copying or moving a CBranch.
    if (CBranch* branch = FindBranch(name)) return *branch;
    return m_Branches.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple())
        .second;
}

// A leaf made here has no format or values set by this call. GetLeaf on the tree and the subtree
// functions fill it with a first value before they read it.
TuningControl::CLeaf& TuningControl::CBranch::GetLeaf(const std::string& name) {
    if (CLeaf* leaf = FindLeaf(name)) return *leaf;
    return m_Leaves.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple())
        .second;
}

// Looks at direct children only and never creates one; dotted names must be split before coming
// here. Null means there is no such child.
TuningControl::CBranch* TuningControl::CBranch::FindBranch(const std::string& name) {
    for (auto& [childName, child] : m_Branches)
        if (childName == name) return &child;
    return nullptr;
}

TuningControl::CLeaf* TuningControl::CBranch::FindLeaf(const std::string& name) {
    for (auto& [childName, child] : m_Leaves)
        if (childName == name) return &child;
    return nullptr;
}

// One enabled descendant keeps the whole chain above it enabled. A branch without children counts
// as disabled, but the root never does.
bool TuningControl::CBranch::IsDisabled() const {
    if (m_IsRoot) return false;
    for (const auto& child : m_Branches)
        if (!child.second.IsDisabled()) return false;
    for (const auto& child : m_Leaves)
        if (!child.second.IsDisabled()) return false;
    return true;
}

// A branch is shown when something below it is shown, so an empty branch stays hidden; the root is
// the exception.
bool TuningControl::CBranch::IsVisible() const {
    if (m_IsRoot) return true;
    for (const auto& child : m_Branches)
        if (child.second.IsVisible()) return true;
    for (const auto& child : m_Leaves)
        if (child.second.IsVisible()) return true;
    return false;
}

// Follows the same rule as IsVisible: one declared descendant is enough, and an empty branch other
// than the root is not declared.
bool TuningControl::CBranch::IsDeclared() const {
    if (m_IsRoot) return true;
    for (const auto& child : m_Branches)
        if (child.second.IsDeclared()) return true;
    for (const auto& child : m_Leaves)
        if (child.second.IsDeclared()) return true;
    return false;
}

// Branches hold no flag of their own here: the call is passed down to the leaves, and IsDisabled
// works the answer out from them. A leaf that is accessed afterwards is enabled again by
// MarkAccessed.
void TuningControl::CBranch::Disable() {
    for (auto& child : m_Branches) child.second.Disable();
    for (auto& child : m_Leaves) child.second.Disable();
}

void TuningControl::CBranch::SetShown(bool shown) {
    for (auto& child : m_Branches) child.second.SetShown(shown);
    for (auto& child : m_Leaves) child.second.SetShown(shown);
}

// --- the tree -------------------------------------------------------------------

TuningControl::TuningControl() : m_Loader(std::make_unique<CStructLoader>(&m_Root)) {}

// Defined here because unique_ptr needs the complete CStructLoader type to destroy it.
TuningControl::~TuningControl() = default;

// Leaves the parts in m_NameParts, which each lookup by name overwrites. Code that calls another
// lookup in between must split its own name again.
bool TuningControl::SplitName(const std::string& name) {
    m_NameParts = Split(name);
    return !m_NameParts.empty();
}

// Searches without creating anything and without marking the leaf as accessed. A null start, an
// empty component list or a missing branch on the way gives null.
TuningControl::CLeaf* TuningControl::FindLeaf(CBranch* start, const std::vector<std::string>& components) {
    if (!start || components.empty()) return nullptr;
    CBranch* branch = start;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        branch = branch->FindBranch(components[i]);
        if (!branch) return nullptr;
    }
    return branch->FindLeaf(components.back());
}

// Unlike FindLeaf, this creates what is missing, so the result is never null. Each component is
// taken as a branch, including the last: "a.b" yields branch b inside a.
TuningControl::CBranch* TuningControl::FindBranch(const std::string& name) {
    SplitName(name);
    CBranch* branch = &m_Root;
    for (const auto& component : m_NameParts) branch = &branch->GetBranch(component);
    return branch;
}

// Creates the leaf if needed and makes sure it has at least one value, a 0 in the default format.
// Callers in this class depend on that when they take front() without checking.
TuningControl::CLeaf& TuningControl::GetLeaf(const std::string& name) {
    SplitName(name);
    CLeaf& leaf = WalkToLeaf(m_Root, m_NameParts);
    MarkAccessed(leaf);
    if (leaf.m_Values.empty()) leaf.SetFormatAndValues(LeafFormat(), {0.0f});
    return leaf;
}

// A pure query: asking for an unknown name adds no leaf to the tree.
bool TuningControl::HasParameter(const std::string& name) {
    SplitName(name);
    return FindLeaf(&m_Root, m_NameParts) != nullptr;
}

// The default matters only when the parameter has no value yet; an existing value is returned
// unchanged. The result refers to the stored record, so writing through it changes the parameter
// without running any links.
TuningControl::ValueRecord& TuningControl::GetParameter(const std::string& name, float defaultValue) {
    SplitName(name);
    CLeaf* leaf = FindLeaf(&m_Root, m_NameParts);
    if (leaf && !leaf->m_Values.empty()) {
        MarkAccessed(*leaf);
        return leaf->m_Values.front();
    }
    CLeaf& created = GetLeaf(name);
    created.m_Values.front().m_Value = defaultValue;
    return created.m_Values.front();
}

// The value is stored before the notification, so that link functions reading this parameter, and
// multi-name links collecting their arguments, find the new one.
void TuningControl::SetParameter(const std::string& name, float value) {
    CLeaf& leaf = GetLeaf(name);
    leaf.m_Values.front().m_Value = ApplyFormat(leaf.m_Format, value);
    NotifyChange(name, value);
}

// Returns the value itself when the caller's test accepts it. Otherwise it tries the nearest end
// of the declared range, then falls back to the default, which is not tested. With a range of 1 to
// 10, a value of 20 tries 10; a value of 5 that the test rejects goes straight to the default.
float TuningControl::UsableValue(const std::string& name, float value, float defaultValue,
                                 const std::function<bool(float)>& usable) {
    if (usable(value)) return value;
    float chosen = defaultValue;
    SplitName(name);
    if (const CLeaf* leaf = FindLeaf(&m_Root, m_NameParts)) {
        const LeafFormat& format = leaf->m_Format;
        // A value outside the range, or none at all, takes the nearest end.
        std::optional<float> nearest;
        // NaN takes the minimum when there is one, otherwise the maximum.
        if (format.m_HasMin && (std::isnan(value) || value < format.m_Min)) {
            nearest = format.m_Min;
        } else if (format.m_HasMax && (std::isnan(value) || value > format.m_Max)) {
            nearest = format.m_Max;
        }
        if (nearest && usable(*nearest)) chosen = *nearest;
    }
    // The refused value is remembered by its bits, because NaN never equals itself and would be
    // logged on every call. Repeating the same refused value stays silent; a different one for
    // that name is logged and replaces it.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const auto refused = m_RefusedValues.find(name);
    if (refused == m_RefusedValues.end() || refused->second != bits) {
        m_RefusedValues[name] = bits;
        LogMessage(FormatString("Tuning: %s = %g cannot be used; %g is used instead.", name.c_str(),
                                static_cast<double>(value), static_cast<double>(chosen)));
    }
    return chosen;
}

// --- subtree functions --------------------------------------------------------

TuningControl::ValueRecord& GetBranchParameter(float defaultValue, TuningControl::CBranch* branch,
                                               const std::string& name) {
    // The branch must not be null. The default is used only when the leaf has no values, and it
    // then becomes the initial value too.
    TuningControl::CLeaf& leaf = WalkToLeaf(*branch, Split(name));
    MarkAccessed(leaf);
    if (leaf.m_Values.empty()) leaf.SetFormatAndValues(TuningControl::LeafFormat(), {defaultValue});
    return leaf.m_Values.front();
}

// Accepts a null branch, for which the answer is false, because FindLeaf checks its start.
bool HasBranchParameter(TuningControl::CBranch* branch, const std::string& name) {
    return TuningControl::FindLeaf(branch, Split(name)) != nullptr;
}

// Stores within the leaf's format but notifies nobody: neither the change handler nor any link
// runs, unlike with SetParameter.
void SetBranchParameter(float value, TuningControl::CBranch* branch, const std::string& name) {
    TuningControl::CLeaf& leaf = WalkToLeaf(*branch, Split(name));
    MarkAccessed(leaf);
    // Not declared yet: declare it with this value.
    if (leaf.m_Values.empty()) leaf.SetFormatAndValues(TuningControl::LeafFormat(), {value});
    leaf.m_Values.front().m_Value = ApplyFormat(leaf.m_Format, value);
}

// Replaces each byte outside ASCII letters, digits and underscore, dots included, so the result is
// one component and cannot split into branches. "Wall 1.5" becomes "Wall_1_5". Different texts can
// end up alike: "a b" and "a.b" both give "a_b".
std::string MakeParameterName(const std::string& text) {
    std::string name = text;
    for (char& c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!keep) c = '_';
    }
    return name;
}

// --- change links ---------------------------------------------------------------

class TuningControl::NotifyScope {
public:
    // Scopes nest, because a link function may set another parameter and start a notification
    // inside the first. Only when the depth returns to 0 does no walk hold entries any more, and
    // the queued ones can go.
    explicit NotifyScope(TuningControl& tuning) : m_Tuning(tuning) { ++m_Tuning.m_NotifyDepth; }
    ~NotifyScope() {
        if (--m_Tuning.m_NotifyDepth == 0) m_Tuning.ErasePending();
    }
    NotifyScope(const NotifyScope&) = delete;
    NotifyScope& operator=(const NotifyScope&) = delete;

private:
    TuningControl& m_Tuning;
};

void TuningControl::ErasePending() {
    auto eraseAll = [](auto& table, auto& pending) {
        // The queue is taken over and emptied before the first erase, so it never lists iterators
        // that have already been erased.
        auto list = std::move(pending);
        pending.clear();
        for (auto it : list) table.erase(it);
    };
    eraseAll(m_Links1, m_Pending1);
    eraseAll(m_Links2, m_Pending2);
    eraseAll(m_Links3, m_Pending3);
    eraseAll(m_Links4, m_Pending4);
    eraseAll(m_Links5, m_Pending5);
}

template <class Table>
void TuningControl::RemoveEntry(Table& table, typename Table::iterator it) {
    // Outside a notification no walk is running, so the entry can be erased at once. The iterator
    // is invalid afterwards and must not be passed in again.
    if (m_NotifyDepth == 0) {
        table.erase(it);
        return;
    }
    // A walk may hold this entry: erase it when the walk is over.
    auto& pending = PendingFor(table);
    // An entry is queued once however often its removal is requested, since erasing the same
    // iterator twice is undefined.
    if (std::find(pending.begin(), pending.end(), it) == pending.end()) pending.push_back(it);
}

// Lets a walk skip links that were removed after it collected its entries but are still in the
// table.
template <class Table>
bool TuningControl::IsPendingErase(Table& table, typename Table::iterator it) {
    const auto& pending = PendingFor(table);
    return std::find(pending.begin(), pending.end(), it) != pending.end();
}

template <std::size_t N, class Table, class Function>
std::vector<typename Table::iterator> TuningControl::AddMultiLink(Table& table,
                                                                  const std::array<std::string, N>& names,
                                                                  const Function& function) {
    // One entry goes in under each name, and each carries the function and the full name list. For
    // names a and b, a change of b finds its entry and calls the function with the values of both.
    // A name given twice gets two entries, so one change of it runs the function twice.
    std::vector<typename Table::iterator> ids;
    ids.reserve(N);
    for (const auto& name : names) ids.push_back(table.emplace(name, boost::make_tuple(function, names)));
    std::array<float, N> values{};
    // GetLeaf creates parameters that do not exist yet, with value 0. Counting down through i-- >
    // 0 stops at index 0 without wrapping the unsigned counter.
    for (std::size_t i = N; i-- > 0;) values[i] = GetLeaf(names[i]).m_Values.front().m_Value;
    // Covers the first call of the function, made at once with the current values. Links it
    // removes meanwhile are queued until the call is over.
    NotifyScope scope(*this);
    CallWith(function, values, std::make_index_sequence<N>());
    return ids;
}

// Registers the function and calls it once right away with the current value, so the caller needs
// no separate initial update. A missing parameter is created with 0.
TuningControl::LinkId TuningControl::AddLink(const std::string& name, LinkFunction1 function) {
    LinkId id = m_Links1.emplace(name, function);
    const float value = GetLeaf(name).m_Values.front().m_Value;
    NotifyScope scope(*this);
    function(value);
    return id;
}

TuningControl::LinkIds2 TuningControl::AddLink(const std::string& name1, const std::string& name2,
                                              LinkFunction2 function) {
    return AddMultiLink<2>(m_Links2, {name1, name2}, function);
}

TuningControl::LinkIds3 TuningControl::AddLink(const std::string& name1, const std::string& name2,
                                              const std::string& name3, LinkFunction3 function) {
    return AddMultiLink<3>(m_Links3, {name1, name2, name3}, function);
}

TuningControl::LinkIds4 TuningControl::AddLink(const std::string& name1, const std::string& name2,
                                              const std::string& name3, const std::string& name4,
                                              LinkFunction4 function) {
    return AddMultiLink<4>(m_Links4, {name1, name2, name3, name4}, function);
}

TuningControl::LinkIds5 TuningControl::AddLink(const std::string& name1, const std::string& name2,
                                              const std::string& name3, const std::string& name4,
                                              const std::string& name5, LinkFunction5 function) {
    return AddMultiLink<5>(m_Links5, {name1, name2, name3, name4, name5}, function);
}

void TuningControl::RemoveLinks(const LinkId& id) { RemoveEntry(m_Links1, id); }
void TuningControl::RemoveLinks(const LinkIds2& ids) {
    // The group holds one entry per name, and all have to go, or a change of a remaining name
    // would still call the function.
    for (auto id : ids) RemoveEntry(m_Links2, id);
}
void TuningControl::RemoveLinks(const LinkIds3& ids) {
    for (auto id : ids) RemoveEntry(m_Links3, id);
}
void TuningControl::RemoveLinks(const LinkIds4& ids) {
    for (auto id : ids) RemoveEntry(m_Links4, id);
}
void TuningControl::RemoveLinks(const LinkIds5& ids) {
    for (auto id : ids) RemoveEntry(m_Links5, id);
}

template <std::size_t N, class Table>
void TuningControl::RunMultiLinks(Table& table, const std::string& name) {
    // The entries of the name as they are now; links added meanwhile wait for
    // the next change, links removed meanwhile are skipped.
    std::vector<typename Table::iterator> entries;
    // The caller must hold a NotifyScope: it keeps the collected entries in the table while the
    // functions run.
    for (auto [it, end] = table.equal_range(name); it != end; ++it) entries.push_back(it);
    for (auto it : entries) {
        if (IsPendingErase(table, it)) continue;
        const auto& names = boost::get<1>(it->second);
        std::array<float, N> values{};
        // Values are read afresh for each entry, so a link sees what an earlier link has just
        // changed.
        for (std::size_t i = 0; i < N; ++i) values[i] = GetLeaf(names[i]).m_Values.front().m_Value;
        CallWith(boost::get<0>(it->second), values, std::make_index_sequence<N>());
    }
}

// The order is fixed: change handler, one-name links, then links over two, three, four and five
// names. One-name links receive the local copy, while the others read their arguments from the
// tree.
void TuningControl::NotifyChange(const std::string& name, float value) {
    NotifyScope scope(*this);
    float copy = value;
    if (m_ChangeHandler) m_ChangeHandler->OnTuningChanged(this, name, copy);

    std::vector<LinkTable1::iterator> entries;
    for (auto [it, end] = m_Links1.equal_range(name); it != end; ++it) entries.push_back(it);
    for (auto it : entries)
        if (!IsPendingErase(m_Links1, it)) it->second(copy);

    RunMultiLinks<2>(m_Links2, name);
    RunMultiLinks<3>(m_Links3, name);
    RunMultiLinks<4>(m_Links4, name);
    RunMultiLinks<5>(m_Links5, name);
}

// Announces the stored value without setting a new one, and lets the change handler adjust it
// first. Without a handler the links still run.
void TuningControl::NotifyParameter(const std::string& name) {
    NotifyScope scope(*this);
    if (m_ChangeHandler) {
        float copy = GetLeaf(name).m_Values.front().m_Value;
        m_ChangeHandler->OnTuningChanged(this, name, copy);
        // The handler may have declared other parameters: look the leaf up again.
        CLeaf& leaf = GetLeaf(name);
        ValueRecord& first = leaf.m_Values.front();
        // A change above about 1.2e-7 is written back within the format: with a maximum of 10, a
        // copy changed to 12 is stored as 10. Smaller differences leave the stored value alone.
        if (std::fabs(copy - first.m_Value) > std::numeric_limits<float>::epsilon())
            first.m_Value = ApplyFormat(leaf.m_Format, copy);
    }

    // Read again after the handler, so the one-name links get the value as the format left it.
    const float stored = GetLeaf(name).m_Values.front().m_Value;
    std::vector<LinkTable1::iterator> entries;
    for (auto [it, end] = m_Links1.equal_range(name); it != end; ++it) entries.push_back(it);
    for (auto it : entries)
        if (!IsPendingErase(m_Links1, it)) it->second(stored);

    RunMultiLinks<2>(m_Links2, name);
    RunMultiLinks<3>(m_Links3, name);
    RunMultiLinks<4>(m_Links4, name);
    RunMultiLinks<5>(m_Links5, name);
}

// --- listeners --------------------------------------------------------------------

namespace {
// AddParameterLink returns references, so without a tuning control it needs objects that outlive
// the call. These are shared by all listeners and belong to no link.
TuningControl::LinkId g_EmptyLink;
TuningControl::LinkIds2 g_EmptyLinks2;
TuningControl::LinkIds3 g_EmptyLinks3;
TuningControl::LinkIds4 g_EmptyLinks4;
TuningControl::LinkIds5 g_EmptyLinks5;
}  // namespace

// Without this, the tuning control would keep calling functions that may refer to the destroyed
// listener.
CTuningControlListener::~CTuningControlListener() { ClearAllParameterLinks(); }

void CTuningControlListener::SetTuningControl(TuningControl* tuning) {
    // Setting the same control again keeps the existing links.
    if (tuning == m_TuningControl) return;
    if (m_TuningControl) LogMessage(FormatString("%s: Tuning conttol's already set.", __PRETTY_FUNCTION__));
    // Must run before the pointer changes, because the stored ids are iterators into the old
    // control's tables. Links are not carried over to the new control.
    ClearAllParameterLinks();
    m_TuningControl = tuning;
}

float CTuningControlListener::GetParameter(const std::string& name, float defaultValue) const {
    if (!m_TuningControl) {
        LogMessage(FormatString("%s: Tuning control isn't set.", __PRETTY_FUNCTION__));
        return defaultValue;
    }
    return m_TuningControl->GetParameter(name, defaultValue).m_Value;
}

// Without a tuning control there is no declared range to fall back on, so a refused value gives
// the default directly, with no log line.
float CTuningControlListener::UsableParameter(const std::string& name, float value, float defaultValue,
                                              const std::function<bool(float)>& usable) const {
    if (!m_TuningControl) return usable(value) ? value : defaultValue;
    return m_TuningControl->UsableValue(name, value, defaultValue, usable);
}

// Turns a tuning value into a whole count between the bounds. With bounds 1 and 8, a value of 20
// gives the parameter's declared maximum if that is 6, but 8 if that is 16 or not set. A value of
// 2.7 passes and is cut to 2. lowest must not exceed largest, and bounds up to 16777216 convert to
// float exactly.
std::uint32_t CTuningControlListener::BoundedCount(const std::string& name, float value, std::uint32_t lowest,
                                                   std::uint32_t largest) const {
    const auto low = static_cast<float>(lowest), high = static_cast<float>(largest);
    // NaN is handled apart because std::clamp would hand it back unchanged.
    const float held = std::isnan(value) ? low : std::clamp(value, low, high);
    const float count = UsableParameter(name, value, held, [low, high](float v) { return v >= low && v <= high; });
    return static_cast<std::uint32_t>(std::clamp(count, low, high));
}

TuningControl::LinkId& CTuningControlListener::AddParameterLink(const std::string& name,
                                                               TuningControl::LinkFunction1 function) {
    if (!m_TuningControl) {
        LogMessage(FormatString("%s: Tuning control isn't set.", __PRETTY_FUNCTION__));
        return g_EmptyLink;
    }
    // The id is stored only after AddLink has made its first call of the function, so clearing
    // links from within that call does not reach this one. The returned reference points into a
    // list and holds until this link is cleared.
    return m_Links1.emplace_back(m_TuningControl->AddLink(name, std::move(function)));
}

TuningControl::LinkIds2& CTuningControlListener::AddParameterLink(const std::string& name1, const std::string& name2,
                                                                 TuningControl::LinkFunction2 function) {
    if (!m_TuningControl) {
        LogMessage(FormatString("%s: Tuning control isn't set.", __PRETTY_FUNCTION__));
        return g_EmptyLinks2;
    }
    // The ids of one link are kept together as one group, so a single ClearParameterLink call
    // removes its entries under both names.
    return m_Links2.emplace_back(m_TuningControl->AddLink(name1, name2, std::move(function)));
}

TuningControl::LinkIds3& CTuningControlListener::AddParameterLink(const std::string& name1, const std::string& name2,
                                                                 const std::string& name3,
                                                                 TuningControl::LinkFunction3 function) {
    if (!m_TuningControl) {
        LogMessage(FormatString("%s: Tuning control isn't set.", __PRETTY_FUNCTION__));
        return g_EmptyLinks3;
    }
    return m_Links3.emplace_back(m_TuningControl->AddLink(name1, name2, name3, std::move(function)));
}

TuningControl::LinkIds4& CTuningControlListener::AddParameterLink(const std::string& name1, const std::string& name2,
                                                                 const std::string& name3, const std::string& name4,
                                                                 TuningControl::LinkFunction4 function) {
    if (!m_TuningControl) {
        LogMessage(FormatString("%s: Tuning control isn't set.", __PRETTY_FUNCTION__));
        return g_EmptyLinks4;
    }
    return m_Links4.emplace_back(m_TuningControl->AddLink(name1, name2, name3, name4, std::move(function)));
}

TuningControl::LinkIds5& CTuningControlListener::AddParameterLink(const std::string& name1, const std::string& name2,
                                                                 const std::string& name3, const std::string& name4,
                                                                 const std::string& name5,
                                                                 TuningControl::LinkFunction5 function) {
    if (!m_TuningControl) {
        LogMessage(FormatString("%s: Tuning control isn't set.", __PRETTY_FUNCTION__));
        return g_EmptyLinks5;
    }
    return m_Links5.emplace_back(m_TuningControl->AddLink(name1, name2, name3, name4, name5, std::move(function)));
}

// The function argument is the caller's name, so the log shows which overload was given an unknown
// id. Groups are matched by equality, not by address.
template <class Ids>
void CTuningControlListener::ClearGroup(std::list<Ids>& groups, const Ids& ids, const char* function) {
    auto found = std::find(groups.begin(), groups.end(), ids);
    if (found == groups.end()) {
        LogMessage(FormatString("%s: id not found.", function));
        return;
    }
    // Copy first: the caller's reference may be the stored group itself.
    const Ids copy = *found;
    groups.erase(found);
    // Without a tuning control there is no table to clean up, and dropping the stored group is
    // enough.
    if (m_TuningControl) m_TuningControl->RemoveLinks(copy);
}

void CTuningControlListener::ClearParameterLink(const TuningControl::LinkId& id) {
    ClearGroup(m_Links1, id, __PRETTY_FUNCTION__);
}
void CTuningControlListener::ClearParameterLink(const TuningControl::LinkIds2& ids) {
    ClearGroup(m_Links2, ids, __PRETTY_FUNCTION__);
}
void CTuningControlListener::ClearParameterLink(const TuningControl::LinkIds3& ids) {
    ClearGroup(m_Links3, ids, __PRETTY_FUNCTION__);
}
void CTuningControlListener::ClearParameterLink(const TuningControl::LinkIds4& ids) {
    ClearGroup(m_Links4, ids, __PRETTY_FUNCTION__);
}

// The tables are cleared of the ids before the lists that hold them. During a notification the
// tuning control queues these removals, so this may be called from a link function. A second call
// finds the lists empty.
void CTuningControlListener::ClearAllParameterLinks() {
    if (m_TuningControl) {
        for (const auto& id : m_Links1) m_TuningControl->RemoveLinks(id);
        for (const auto& ids : m_Links2) m_TuningControl->RemoveLinks(ids);
        for (const auto& ids : m_Links3) m_TuningControl->RemoveLinks(ids);
        for (const auto& ids : m_Links4) m_TuningControl->RemoveLinks(ids);
        for (const auto& ids : m_Links5) m_TuningControl->RemoveLinks(ids);
    }
    m_Links1.clear();
    m_Links2.clear();
    m_Links3.clear();
    m_Links4.clear();
    m_Links5.clear();
}
