// Tuning files: the line parser, loading through the engine's resources, and the
// writers that produce the same lines from a tree.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <regex>


#include <OgreDataStream.h>
#include <OgreException.h>
#include <OgreResourceGroupManager.h>
#include <boost/spirit/include/classic_core.hpp>

#include "Engine/Log.h"
#include "Engine/TuningControl.h"
#include "Engine/TuningStructLoader.h"
#include "Engine/util.h"
#include "FileUtils/FileUtils.h"
#include "desktop/Text.h"
#include "platform/AtomicFile.h"

namespace {

// A number of the file as a float. Numbers beyond the float range are held at
// its ends, so the file's writer never meets an infinity it could not read back.
float ToFloat(double value) {
    // NaN is caught first because std::clamp would hand it back unchanged. The clamp is done on
    // the double, since converting a double beyond the float range is undefined; 1e40 becomes
    // FLT_MAX.
    if (std::isnan(value)) return 0.0f;
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

// A number of the file as "%f" writes it, in the C locale whatever the
// process locale is. A value that six decimals do not carry (1e-07 would be
// 0.000000) is written in the shortest form that reads back as the same
// float.
std::string FormatFixed(double value) {
    // The float is what a later load will hold, so the text is judged by whether it gives this
    // same float again, not the same double.
    const float stored = ToFloat(value);
    // The longest fixed text of a double is 309 digits, a sign, a point and six decimals, 317
    // characters, so to_chars cannot run out of room here.
    char buffer[400];
    // An infinity or NaN is written as its stored float, because the parser has to read the text
    // back as a number.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, std::isfinite(value) ? value : double(stored),
                                std::chars_format::fixed, 6);
    std::string fixed(buffer, result.ptr);
    double reread = 0.0;
    std::from_chars(fixed.data(), fixed.data() + fixed.size(), reread);
    // 0.1f is 0.10000000149 as a double, yet "0.100000" rereads as 0.1f and is kept. 1e-07 gives
    // "0.000000", which rereads as 0, so it falls through to the shortest form "1e-07".
    if (ToFloat(reread) == stored) return fixed;
    result = std::to_chars(buffer, buffer + sizeof buffer, stored);
    return std::string(buffer, result.ptr);
}

// At most this many refused lines of one file are logged, each cut to kLoggedLineLength.
constexpr int kMaxLoggedErrors = 20;
constexpr size_t kLoggedLineLength = 200;

// A line of the file as it may go into the log: bytes that are not printable
// ASCII are written as \xHH.
std::string EscapedForLog(const std::string& line) {
    std::string out;
    // The limit counts bytes of the line, not of the output: 200 unprintable bytes still make 800
    // characters.
    for (size_t i = 0; i < line.size() && i < kLoggedLineLength; ++i) {
        // Without the unsigned cast, a byte above 0x7F could be negative and "%02X" would print it
        // sign-extended, overrunning the two digits. The backslash is escaped as well, so a
        // literal "\x41" in the line cannot be mistaken for an escaped byte.
        const auto c = static_cast<unsigned char>(line[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (line.size() > kLoggedLineLength) out += "...";
    return out;
}

std::string JoinName(const std::vector<std::string>& components) {
    std::string name;
    for (size_t i = 0; i < components.size(); ++i) {
        if (i) name += '.';
        name += components[i];
    }
    return name;
}

// The root has no name, so its children start the dotted name without a leading dot.
std::string ChildName(bool parentIsRoot, const std::string& parentName, const std::string& name) {
    return parentIsRoot ? name : parentName + "." + name;
}

}  // namespace

// --- line parser -------------------------------------------------------------------

void TuningControl::CStructLoader::Reset() {
    // Clears what one line gathers. The line kind, declared name and cursor path are left alone,
    // because callers read them after CommitDeclaration has already reset the rest.
    m_Format = LeafFormat();
    m_Values.clear();
    m_NameComponents.clear();
    m_Label.clear();
}

void TuningControl::CStructLoader::AddComponent(const char* first, const char* last) {
    m_NameComponents.emplace_back(first, last);
}

void TuningControl::CStructLoader::AddValue(double value) {
    // "[]" stands before the values in the grammar, so m_IsVector is already settled here. For a
    // scalar the last value wins: "a 1; 2" logs a message and keeps 2.
    if (!m_Format.m_IsVector && !m_Values.empty()) {
        LogMessage("Ошибка файла настроек: невекторный параметр содержит более одного значения.\n");
        m_Values.clear();
    }
    m_Values.push_back(ToFloat(value));
}

void TuningControl::CStructLoader::SetStep(double value) {
    const float step = ToFloat(value);
    // Zero, negative and tiny steps all fall back to exponent 0, a step of 1. The bound is a float
    // so that "1e-07" from a file, narrowed the same way, still passes.
    if (!(step >= 1e-7f)) {
        m_Format.m_StepExponent = 0;
        return;
    }
    // Narrowing the logarithm to float absorbs rounding error before the truncation. 0.001f is
    // slightly above 0.001, so its logarithm is about -2.99999998, which would truncate to -2; as
    // a float it rounds to -3. Steps between powers of ten are cut toward exponent 0: 0.05 gives
    // -1, a step of 0.1.
    const float exponent = static_cast<float>(std::log10(static_cast<double>(step)));
    m_Format.m_StepExponent = static_cast<int32_t>(std::trunc(exponent));
}

void TuningControl::CStructLoader::SetType(const std::string& word) {
    if (word == "bool") {
        m_Format.m_Type = TYPE_BOOL;
    } else if (word == "int") {
        m_Format.m_Type = TYPE_INT;
    } else if (word == "float") {
        m_Format.m_Type = TYPE_FLOAT;
    } else {
        // An unknown word does not refuse the line; the parameter is still loaded, as a float.
        LogMessage(FormatString("Ошибка файла настроек: неизвестный тип параметра: %s \n", word.c_str()));
        m_Format.m_Type = TYPE_FLOAT;
    }
}

// Runs once a whole declaration has matched, so there is at least one component. For "a.b.c" it
// finds or creates the branches a and b and the leaf c; a single component becomes a leaf of the
// root.
void TuningControl::CStructLoader::CommitDeclaration() {
    CBranch* branch = m_Root;
    for (size_t i = 0; i + 1 < m_NameComponents.size(); ++i) branch = &branch->GetBranch(m_NameComponents[i]);
    CLeaf& leaf = branch->GetLeaf(m_NameComponents.back());
    // Loading never changes whether a parameter is disabled.
    m_Format.m_Disabled = leaf.m_Format.m_Disabled;
    // With the leaf's own flag copied in, a leading "#" parses but does not alter the leaf. That
    // lets lines the writer marked "#" merely because the parameter was undeclared load like the
    // others.
    leaf.SetFormatAndValues(m_Format, m_Values);
    m_LineKind = LINE_DECLARATION;
    // The name must be joined before Reset empties the components; ReloadParameters needs it to
    // notify.
    m_DeclaredName = JoinName(m_NameComponents);
    Reset();
}

void TuningControl::CStructLoader::ApplyExpand() {
    m_LineKind = LINE_EXPAND;
    if (m_Format.m_IsVector) {
        // A vector that does not exist is skipped, since its values are unknown, whereas the
        // branch path below creates whatever is missing. Expand lines for vectors therefore have
        // to follow their declarations.
        if (CLeaf* leaf = TuningControl::FindLeaf(m_Root, m_NameComponents)) leaf->SetExpanded(true);
        return;
    }
    CBranch* branch = m_Root;
    for (const auto& component : m_NameComponents) branch = &branch->GetBranch(component);
    // Just the last branch of the path is expanded; its ancestors have lines of their own.
    branch->SetExpanded(true);
}

void TuningControl::CStructLoader::ApplyCursor() {
    m_LineKind = LINE_CURSOR;
    // The path is merely remembered here, as later lines may still add or expand nodes and so move
    // rows. With several cursor lines the last one counts.
    m_CursorPath = m_NameComponents;
}

// Tries declaration, expand, cursor and comment in that order. Semantic actions fire as soon as
// their piece matches, even if the surrounding form fails later, so pieces go into locals or the
// scratch members, and the tree is touched only by the action on a complete form. A refused line
// thus leaves the tree unchanged.
bool TuningControl::CStructLoader::ParseLine(const std::string& line) {
    namespace sc = boost::spirit::classic;
    using Iterator = const char*;

    m_LineKind = LINE_NONE;
    m_DeclaredName.clear();
    if (line.empty() || line[0] == '\n' || line[0] == '\r') {
        m_LineKind = LINE_EMPTY;
        return true;
    }
    Reset();

    // Parts of a declaration after the values take effect only when complete,
    // so a cut-off range, type or named value leaves the description alone.
    bool hasMin = false, hasMax = false;
    double minimum = 0.0, maximum = 0.0;
    bool typeIsWord = false;
    int precision = 0;
    std::string typeWord;
    double namedValue = 0.0;

    const auto nameChar = sc::range_p('a', 'z') | sc::range_p('A', 'Z') | sc::range_p('0', '9') | sc::ch_p('_');
    // A label cannot start with a digit, though a name component can; this keeps "(3)" a precision
    // and "(int)" a type word.
    const auto labelStart = sc::range_p('a', 'z') | sc::range_p('A', 'Z') | sc::ch_p('_');
    const auto onComponent = [this](Iterator first, Iterator last) { AddComponent(first, last); };
    // lexeme_d turns off blank skipping inside the name. Otherwise "speed 12.5" would be read as
    // the components "speed 12" and "5", with no value left.
    const auto name = sc::lexeme_d[(+nameChar)[onComponent] >> *('.' >> (+nameChar)[onComponent])];
    const auto label = sc::lexeme_d[labelStart >> *nameChar];
    const auto onVector = [this](Iterator, Iterator) { m_Format.m_IsVector = true; };

    // Either bound may be missing: "<, 5>" sets just the maximum. The bounds reach m_Format when
    // ">" has matched.
    const auto range =
        (sc::ch_p('<')[([&](char) { hasMin = hasMax = false; })] >>
         !sc::real_p[([&](double v) {
             hasMin = true;
             minimum = v;
         })] >> ',' >>
         !sc::real_p[([&](double v) {
             hasMax = true;
             maximum = v;
         })] >> '>')[([&](Iterator, Iterator) {
            if (hasMin) {
                m_Format.m_Min = ToFloat(minimum);
                m_Format.m_HasMin = true;
            }
            if (hasMax) {
                m_Format.m_Max = ToFloat(maximum);
                m_Format.m_HasMax = true;
            }
        })];
    const auto typeOrPrecision =
        (sc::ch_p('(') >> (sc::int_p[([&](int v) {
                           typeIsWord = false;
                           precision = v;
                       })] |
                           label[([&](Iterator first, Iterator last) {
                               typeIsWord = true;
                               typeWord.assign(first, last);
                           })]) >>
         ')')[([&](Iterator, Iterator) {
            if (typeIsWord)
                SetType(typeWord);
            else
                m_Format.m_Precision = precision;
        })];
    const auto namedValueForm =
        (sc::ch_p('{') >> label[([this](Iterator first, Iterator last) { m_Label.assign(first, last); })] >> '=' >>
         sc::real_p[([&](double v) { namedValue = v; })] >> '}')[([&](Iterator, Iterator) {
            m_Format.m_NamedValues.push_back({m_Label, ToFloat(namedValue)});
        })];
    const auto onValue = [this](double v) { AddValue(v); };

    // Everything after the first value is optional, so a name and one number are enough to commit.
    // "speed 5 0.1 <0, 10> (2) {slow = 1}" gives the value 5, step exponent -1, range 0 to 10,
    // precision 2 and one named value.
    const auto declaration =
        (!sc::ch_p('#')[([this](char) { m_Format.m_Disabled = true; })] >> name >> !sc::str_p("[]")[onVector] >>
         sc::real_p[onValue] >> *(';' >> sc::real_p[onValue]) >>
         !sc::real_p[([this](double v) { SetStep(v); })] >> !range >> !typeOrPrecision >>
         *namedValueForm)[([this](Iterator, Iterator) { CommitDeclaration(); })];
    const auto expand = (sc::ch_p('%')[([this](char) {
                            m_NameComponents.clear();
                            m_Format.m_IsVector = false;
                        })] >>
                         name >> !sc::str_p("[]")[onVector])[([this](Iterator, Iterator) { ApplyExpand(); })];
    const auto cursor = (sc::ch_p('(')[([this](char) { m_NameComponents.clear(); })] >> name >>
                         ')')[([this](Iterator, Iterator) { ApplyCursor(); })];
    // The first character decides, and the rest of the line is not examined. "#" is not a comment
    // mark; it belongs to declarations.
    const auto comment = (sc::ch_p('\\') | '/' | ';')[([this](Iterator, Iterator) { m_LineKind = LINE_COMMENT; })];

    const char* first = line.data();
    const sc::parse_info<Iterator> info =
        sc::parse(first, first + line.size(), declaration | expand | cursor | comment, sc::blank_p);
    // hit means that the start of the line matched, not all of it. "a 1 <0, 5" has no closing ">",
    // so it is accepted with the value 1 and no range, and the rest is ignored.
    if (!info.hit) {
        m_LineKind = LINE_NONE;
        Reset();
    }
    return info.hit;
}

// --- loading -----------------------------------------------------------------------

bool TuningControl::LoadFromFile(const std::string& resourceName) {
    Ogre::DataStreamPtr stream = OpenResourceOrThrow(resourceName, Ogre::Exception::ERR_FILE_NOT_FOUND,
                                                     "TuningControl::LoadFromFile", ResourceErrorText::FullDescription);
    if (!stream) return false;

    int errors = 0;
    // A refused line is counted and skipped while the others still load, so a false result can
    // come with a mostly filled tree.
    for (const std::string& line : SplitTrimmedLines(stream->getAsString())) {
        if (m_Loader->ParseLine(line)) continue;
        if (++errors <= kMaxLoggedErrors)
            LogMessage(FormatString("Parameter declaration error in '%s'", EscapedForLog(line).c_str()));
    }
    if (errors > kMaxLoggedErrors)
        LogMessage(FormatString("%d more parameter declaration errors in '%s' not shown", errors - kMaxLoggedErrors,
                                EscapedForLog(resourceName).c_str()));
    const bool result = errors == 0;
    stream->close();
    // The writer emits no expand line for the root, so it is opened here. The cursor comes last
    // because its row depends on which branches are expanded.
    m_Root.SetExpanded(true);
    RestoreCursor(m_Loader->GetCursorPath());
    return result;
}

bool TuningControl::ReloadParameters(const std::string& resourceName, const std::vector<std::string>& patterns) {
    if (resourceName.empty()) return false;
    Ogre::DataStreamPtr stream;
    try {
        stream = OpenResourceOrThrow(resourceName, Ogre::Exception::ERR_FILE_NOT_FOUND, __PRETTY_FUNCTION__);
    } catch (const Ogre::Exception&) {
        return false;
    }
    if (!stream) return false;

    std::string joined;
    // The parentheses keep an alternation within its own pattern: "a.*" and "b" become
    // "(a.*)|(b)". With no patterns the expression is empty and matches just empty lines, so
    // nothing is reloaded.
    for (size_t i = 0; i < patterns.size(); ++i) joined += (i ? "|(" : "(") + patterns[i] + ")";
    std::regex expression;
    try {
        expression = std::regex(joined);
    } catch (const std::regex_error&) {
        return false;
    }

    bool result = true;
    for (const std::string& line : SplitTrimmedLines(stream->getAsString())) {
        // The match covers the values too: "speed" does not select the line "speed 5", but "speed
        // .*" does.
        if (!std::regex_match(line, expression)) continue;
        if (!m_Loader->ParseLine(line)) {
            result = false;
            continue;
        }
        if (m_Loader->GetLineKind() == CStructLoader::LINE_DECLARATION) {
            // The name is held in a string of its own, since a link run by the notification may
            // use the same loader again. Each declaration is notified before the next line is
            // parsed, so parameters further down still have their old values then.
            const std::string name = m_Loader->GetDeclaredName();
            NotifyParameter(name);
        }
    }
    stream->close();
    return result;
}

// --- writers -------------------------------------------------------------------------

void TuningControl::CLeaf::WriteDeclaration(FILE* file, const std::string& fullName) const {
    std::string line;
    if (m_Format.m_Disabled || !m_Declared) line += '#';
    line += fullName;
    if (m_Format.m_IsVector) line += "[]";
    bool first = true;
    for (const ValueRecord& record : m_Values) {
        line += first ? " " : "; ";
        line += FormatFixed(record.m_Value);
        first = false;
    }
    // Exponent 0 is what a line without a step yields, so it is omitted. -7 is written as "1e-07",
    // which SetStep turns back into -7.
    if (m_Format.m_StepExponent != 0) line += " " + FormatFixed(std::pow(10.0, m_Format.m_StepExponent));
    if (m_Format.m_HasMin || m_Format.m_HasMax) {
        line += " <";
        if (m_Format.m_HasMin) line += FormatFixed(m_Format.m_Min);
        line += ", ";
        if (m_Format.m_HasMax) line += FormatFixed(m_Format.m_Max);
        line += ">";
    }
    // The grammar takes one parenthesised part, so a precision is written just for floats; the
    // other types use that place for their word.
    if (m_Format.m_Type == TYPE_FLOAT && m_Format.m_Precision != -5)
        line += " (" + std::to_string(m_Format.m_Precision) + ")";
    else if (m_Format.m_Type == TYPE_BOOL)
        line += " (bool)";
    else if (m_Format.m_Type == TYPE_INT)
        line += " (int)";
    for (const NamedValue& named : m_Format.m_NamedValues)
        line += " {" + named.m_Label + " = " + FormatFixed(named.m_Value) + "}";
    line += '\n';
    std::fputs(line.c_str(), file);
}

void TuningControl::CLeaf::WriteExpanded(FILE* file, const std::string& fullName) const {
    // The "[]" makes the parser look for a leaf; without it ApplyExpand would create a branch of
    // the same name.
    if (m_Expanded && m_Format.m_IsVector) std::fputs(("%" + fullName + "[] \n").c_str(), file);
}

void TuningControl::CBranch::WriteDeclaration(FILE* file, const std::string& fullName) const {
    // Children are written in creation order, so a load into an empty tree appends them in the
    // same order within each list.
    for (const auto& [name, branch] : m_Branches) branch.WriteDeclaration(file, ChildName(m_IsRoot, fullName, name));
    for (const auto& [name, leaf] : m_Leaves) leaf.WriteDeclaration(file, ChildName(m_IsRoot, fullName, name));
}

void TuningControl::CBranch::WriteExpanded(FILE* file, const std::string& fullName) const {
    if (m_Expanded && !m_IsRoot) std::fputs(("%" + fullName + " \n").c_str(), file);
    for (const auto& [name, branch] : m_Branches) branch.WriteExpanded(file, ChildName(m_IsRoot, fullName, name));
    for (const auto& [name, leaf] : m_Leaves) leaf.WriteExpanded(file, ChildName(m_IsRoot, fullName, name));
}

void TuningControl::WriteDeclarations(FILE* file) const { m_Root.WriteDeclaration(file, std::string()); }

void TuningControl::WriteExpandedLines(FILE* file) const { m_Root.WriteExpanded(file, std::string()); }

bool TuningControl::SaveToFile(const std::string& path) {
    // The text is made in memory first: the file is then replaced whole, so a
    // failed write leaves the old file as it was.
    char* text = nullptr;
    size_t length = 0;
    FILE* memory = open_memstream(&text, &length);
    if (!memory) return false;
    // Declarations go first because an expand line for a vector takes effect only if its leaf
    // exists.
    WriteDeclarations(memory);
    WriteExpandedLines(memory);
    if (!m_SelectedName.empty()) std::fputs(("(" + m_SelectedName + ")\n").c_str(), memory);
    // open_memstream guarantees text and length only after a flush or close, so neither is used
    // before this point.
    const bool written = std::fclose(memory) == 0;
    // The buffer belongs to the caller after the close, so ownership is taken before the failure
    // check and it is freed on every return below.
    const std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
    if (!written) return false;

    const std::string failure = platform::WriteFileAtomically(path, std::string_view(text, length), 0600);
    if (failure.empty()) return true;
    LogMessage("Tuning file not written: " + failure);
    return false;
}
