// OVMarkup: an XML document with an element cursor, used to read and write the description files
// (image, terrain and feature cache descriptions, NASA-layout descriptions, colour sets). The
// document owns its nodes; the cursor only points into it.
//
// The cursor has three positions:
//   - the parent: the element whose children are the current level (the document at the top);
//   - the main position: the current element at that level (none right after Load or SetDoc);
//   - the child position: the current child of the main element (none = before its first child).
// FindElem searches the main level forward from the main position; FindChildElem searches the
// children forward from the child position. Both move only when they find an element, so a
// failed search keeps the position, and an element before one already found is not seen.
// IntoElem makes the current child the main element; OutOfElem goes back up and leaves the
// element it came from as the current child, so searches continue after it.
//
// Text is stored byte for byte: loaded bytes are not transcoded (GBK names pass through) and
// saved as they are; our documents declare encoding="GBK" (OVUtility::GetXmlFileHeader).
// Saved documents are indented with one tab per level and end lines with "\n".
#pragma once
#include "ovexport.h"
#include "ovstring.h"

#include <memory>

namespace OVC {

class OVAPI OVMarkup
{
public:
    // Flag of SetData/SetChildData: write the text as a CDATA section.
    enum { MNF_WITHCDATA = 1 };

    OVMarkup();
    ~OVMarkup();
    OVMarkup(const OVMarkup&) = delete;
    OVMarkup& operator=(const OVMarkup&) = delete;

    // Deepest nesting of elements a document may have. Saving indents one tab per level, so a
    // document far deeper than anything this system writes would grow by its depth squared.
    static constexpr int kMaxDepth = 64;

    // Replaces the document with one parsed from text (an XML declaration alone is a valid start;
    // "" gives an empty document). On a parse error, or nesting deeper than kMaxDepth, the
    // document is empty and the result 0.
    unsigned char SetDoc(const OVString& strText);
    // The document as Save writes it.
    OVString GetDoc() const;
    // Loads a file. A missing, unreadable, malformed or truncated file, or one nested deeper than
    // kMaxDepth, gives 0 and an empty document.
    unsigned char Load(const OVString& strPath);
    // Writes the document completely to a temporary file and renames it over strPath; 0 on failure
    // (an existing file is then left as it was).
    unsigned char Save(const OVString& strPath) const;
    // 1 when the document has a root element.
    unsigned char IsWellFormed() const;

    // Main level.
    unsigned char FindElem(const OVString& strName = OVString());
    OVString GetTagName() const;
    OVString GetData() const;
    unsigned char SetData(const OVString& strText, int nFlags = 0);
    OVString GetAttrib(const OVString& strAttrib) const;
    unsigned char SetAttrib(const OVString& strAttrib, const OVString& strValue);
    // Adds an element after the main position (at the end of the level when there is none) and
    // makes it the main position. The document holds one root element only.
    unsigned char AddElem(const OVString& strName, const OVString& strData = OVString());
    // Removes the main element; the main position moves to its previous sibling.
    unsigned char RemoveElem();

    // Child level (children of the main element). With no main position, FindChildElem first
    // takes the first element of the main level.
    unsigned char FindChildElem(const OVString& strName = OVString());
    OVString GetChildTagName() const;
    OVString GetChildData() const;
    unsigned char SetChildData(const OVString& strText, int nFlags = 0);
    OVString GetChildAttrib(const OVString& strAttrib) const;
    unsigned char SetChildAttrib(const OVString& strAttrib, const OVString& strValue);
    // Adds a child after the child position and makes it the current child. With no child
    // position it goes at the end, except right after RemoveChildElem removed the first child:
    // then it goes first, so that a removed element can be replaced in place.
    unsigned char AddChildElem(const OVString& strName, const OVString& strData = OVString());
    // Removes the current child; the child position moves to its previous sibling element.
    unsigned char RemoveChildElem();

    // Moves into the current child (which may be none: FindElem then searches from the first child).
    unsigned char IntoElem();
    // Moves back to the parent, which becomes the main position with the element left as its child.
    unsigned char OutOfElem();
    void ResetChildPos();
    void ResetMainPos();
    // Back to the top: no main position, the document as parent.
    void ResetPos();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

} // namespace OVC
