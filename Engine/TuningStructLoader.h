// The line parser of tuning files.
#pragma once

#include <string>
#include <vector>

#include "Engine/TuningControl.h"

// Parses tuning-file lines into a tree:
//   ["#"] name ["[]"] value [";" value]... [step] ["<" [min] "," [max] ">"] ["(" type-or-precision ")"]
//       ["{" label "=" value "}"]...      declares or overwrites a parameter
//   "%" name ["[]"]                       expands a branch, or a vector parameter
//   "(" name ")"                          sets the cursor path
//   "\", "/" or ";" first                 comment
// Blanks and tabs may stand between tokens. A line is accepted when a leading
// part of it matches one form; the rest of it is ignored.
class TuningControl::CStructLoader {
public:
    enum LineKind { LINE_NONE, LINE_EMPTY, LINE_DECLARATION, LINE_EXPAND, LINE_CURSOR, LINE_COMMENT };

    explicit CStructLoader(CBranch* root) : m_Root(root) {}

    // Parses one trimmed line; false when no form matches its start.
    bool ParseLine(const std::string& line);

    // What the last line was, and for a declaration the name it declared.
    LineKind GetLineKind() const { return m_LineKind; }
    const std::string& GetDeclaredName() const { return m_DeclaredName; }

    const std::vector<std::string>& GetCursorPath() const { return m_CursorPath; }
    void ClearCursorPath() { m_CursorPath.clear(); }

private:
    void Reset();
    void AddComponent(const char* first, const char* last);
    void AddValue(double value);
    void SetStep(double value);
    void SetType(const std::string& word);
    void CommitDeclaration();
    void ApplyExpand();
    void ApplyCursor();

    CBranch* m_Root;
    LeafFormat m_Format;
    std::vector<float> m_Values;
    std::vector<std::string> m_NameComponents;
    std::string m_Label;
    std::vector<std::string> m_CursorPath;

    LineKind m_LineKind = LINE_NONE;
    std::string m_DeclaredName;
};
