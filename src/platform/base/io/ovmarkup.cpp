#include "ovmarkup.h"

#include "ovfile.h"

#include <pugixml.hpp>

#include <sstream>
#include <string>

namespace OVC {

namespace {

// Description files are small; anything larger than this is not one of ours.
constexpr uint64_t kMaxDocumentBytes = 256ull << 20;

// Declarations, comments and processing instructions are kept so that a document is saved as it
// was loaded; whitespace is kept where it is an element's whole text (NetPath is one blank).
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments |
                                 pugi::parse_pi | pugi::parse_doctype | pugi::parse_ws_pcdata_single;

// Bytes pass through: pugixml copies UTF-8 input without checking it, so GBK bytes stay as they are.
constexpr pugi::xml_encoding kEncoding = pugi::encoding_utf8;

pugi::xml_node NextElement(pugi::xml_node node, const OVString& strName)
{
    for (; node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element && (strName.IsEmpty() || strName == node.name()))
            return node;
    }
    return pugi::xml_node();
}

pugi::xml_node PreviousElement(pugi::xml_node node)
{
    for (node = node.previous_sibling(); node; node = node.previous_sibling()) {
        if (node.type() == pugi::node_element)
            return node;
    }
    return pugi::xml_node();
}

bool HasElementChild(pugi::xml_node node)
{
    return NextElement(node.first_child(), OVString());
}

OVString TextOf(pugi::xml_node node)
{
    if (!node || HasElementChild(node))
        return OVString();
    return OVString(node.text().get());
}

bool SetTextOf(pugi::xml_node node, const OVString& strText, int nFlags)
{
    if (!node || HasElementChild(node))
        return false;
    while (node.first_child())
        node.remove_child(node.first_child());
    if (strText.IsEmpty())
        return true;
    const pugi::xml_node_type type = (nFlags & OVMarkup::MNF_WITHCDATA) ? pugi::node_cdata : pugi::node_pcdata;
    return node.append_child(type).set_value(strText.c_str());
}

OVString AttribOf(pugi::xml_node node, const OVString& strAttrib)
{
    return node ? OVString(node.attribute(strAttrib.c_str()).value()) : OVString();
}

bool SetAttribOf(pugi::xml_node node, const OVString& strAttrib, const OVString& strValue)
{
    if (!node || strAttrib.IsEmpty())
        return false;
    pugi::xml_attribute attr = node.attribute(strAttrib.c_str());
    if (!attr)
        attr = node.append_attribute(strAttrib.c_str());
    return attr.set_value(strValue.c_str());
}

// 1 when some element lies more than nMaxDepth levels below the document, the root element being
// level 1 (walked without recursion: the document may be deep).
bool NestedDeeperThan(const pugi::xml_node& doc, int nMaxDepth)
{
    int nDepth = 0;
    pugi::xml_node node = doc.first_child();
    if (node)
        nDepth = 1;
    while (node) {
        if (nDepth > nMaxDepth && node.type() == pugi::node_element)
            return true;
        if (node.first_child()) {
            node = node.first_child();
            ++nDepth;
            continue;
        }
        while (node && !node.next_sibling() && node != doc) {
            node = node.parent();
            --nDepth;
        }
        if (!node || node == doc)
            break;
        node = node.next_sibling();
    }
    return false;
}

} // namespace

struct OVMarkup::Impl
{
    pugi::xml_document doc;
    pugi::xml_node parent; // the document node at the top level
    pugi::xml_node main;
    pugi::xml_node child;
    // Set when RemoveChildElem removed the first child: the next AddChildElem goes first.
    bool childAtFront = false;

    void Reset()
    {
        parent = doc;
        main = pugi::xml_node();
        child = pugi::xml_node();
        childAtFront = false;
    }

    void Clear()
    {
        doc.reset();
        Reset();
    }

    bool Parse(const char* pData, size_t nBytes, bool bNeedRoot)
    {
        Clear();
        const pugi::xml_parse_result result = doc.load_buffer(pData, nBytes, kParseFlags, kEncoding);
        const bool ok = (result.status == pugi::status_ok ||
                         (!bNeedRoot && result.status == pugi::status_no_document_element)) &&
                        !NestedDeeperThan(doc, OVMarkup::kMaxDepth);
        if (!ok || (bNeedRoot && !doc.document_element()))
            doc.reset();
        Reset();
        return ok && (!bNeedRoot || doc.document_element());
    }

    std::string Serialise() const
    {
        std::ostringstream out;
        doc.save(out, "\t", pugi::format_indent | pugi::format_no_declaration, kEncoding);
        return out.str();
    }

    void SetChild(pugi::xml_node node)
    {
        child = node;
        childAtFront = false;
    }
};

OVMarkup::OVMarkup() : m_pImpl(new Impl)
{
    m_pImpl->Reset();
}

OVMarkup::~OVMarkup() = default;

unsigned char OVMarkup::SetDoc(const OVString& strText)
{
    try {
        if (strText.IsEmpty()) {
            m_pImpl->Clear();
            return 1;
        }
        return m_pImpl->Parse(strText.c_str(), static_cast<size_t>(strText.GetLength()), false) ? 1 : 0;
    } catch (...) {
        m_pImpl->Clear();
        return 0;
    }
}

OVString OVMarkup::GetDoc() const
{
    try {
        return OVString(m_pImpl->Serialise());
    } catch (...) {
        return OVString();
    }
}

unsigned char OVMarkup::Load(const OVString& strPath)
{
    try {
        OVString bytes;
        if (!OVFile::ReadFileBytes(strPath, bytes, kMaxDocumentBytes)) {
            m_pImpl->Clear();
            return 0;
        }
        return m_pImpl->Parse(bytes.c_str(), static_cast<size_t>(bytes.GetLength()), true) ? 1 : 0;
    } catch (...) {
        m_pImpl->Clear();
        return 0;
    }
}

unsigned char OVMarkup::Save(const OVString& strPath) const
{
    try {
        const std::string text = m_pImpl->Serialise();
        return OVFile::WriteFileAtomic(strPath, text.data(), text.size());
    } catch (...) {
        return 0;
    }
}

unsigned char OVMarkup::IsWellFormed() const
{
    return m_pImpl->doc.document_element() ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Main level

unsigned char OVMarkup::FindElem(const OVString& strName)
{
    Impl& d = *m_pImpl;
    const pugi::xml_node start = d.main ? d.main.next_sibling() : d.parent.first_child();
    const pugi::xml_node found = NextElement(start, strName);
    if (!found)
        return 0;
    d.main = found;
    d.SetChild(pugi::xml_node());
    return 1;
}

OVString OVMarkup::GetTagName() const
{
    return m_pImpl->main ? OVString(m_pImpl->main.name()) : OVString();
}

OVString OVMarkup::GetData() const
{
    return TextOf(m_pImpl->main);
}

unsigned char OVMarkup::SetData(const OVString& strText, int nFlags)
{
    try {
        return SetTextOf(m_pImpl->main, strText, nFlags) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

OVString OVMarkup::GetAttrib(const OVString& strAttrib) const
{
    return AttribOf(m_pImpl->main, strAttrib);
}

unsigned char OVMarkup::SetAttrib(const OVString& strAttrib, const OVString& strValue)
{
    try {
        return SetAttribOf(m_pImpl->main, strAttrib, strValue) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

unsigned char OVMarkup::AddElem(const OVString& strName, const OVString& strData)
{
    Impl& d = *m_pImpl;
    if (strName.IsEmpty())
        return 0;
    if (d.parent == d.doc && d.doc.document_element())
        return 0;
    try {
        pugi::xml_node node = d.main ? d.parent.insert_child_after(pugi::node_element, d.main)
                                     : d.parent.append_child(pugi::node_element);
        if (!node)
            return 0;
        node.set_name(strName.c_str());
        SetTextOf(node, strData, 0);
        d.main = node;
        d.SetChild(pugi::xml_node());
        return 1;
    } catch (...) {
        return 0;
    }
}

unsigned char OVMarkup::RemoveElem()
{
    Impl& d = *m_pImpl;
    if (!d.main)
        return 0;
    const pugi::xml_node previous = PreviousElement(d.main);
    d.parent.remove_child(d.main);
    d.main = previous;
    d.SetChild(pugi::xml_node());
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Child level

unsigned char OVMarkup::FindChildElem(const OVString& strName)
{
    Impl& d = *m_pImpl;
    if (!d.main)
        FindElem();
    if (!d.main)
        return 0;
    const pugi::xml_node start = d.child ? d.child.next_sibling() : d.main.first_child();
    const pugi::xml_node found = NextElement(start, strName);
    if (!found)
        return 0;
    d.SetChild(found);
    return 1;
}

OVString OVMarkup::GetChildTagName() const
{
    return m_pImpl->child ? OVString(m_pImpl->child.name()) : OVString();
}

OVString OVMarkup::GetChildData() const
{
    return TextOf(m_pImpl->child);
}

unsigned char OVMarkup::SetChildData(const OVString& strText, int nFlags)
{
    try {
        return SetTextOf(m_pImpl->child, strText, nFlags) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

OVString OVMarkup::GetChildAttrib(const OVString& strAttrib) const
{
    return AttribOf(m_pImpl->child, strAttrib);
}

unsigned char OVMarkup::SetChildAttrib(const OVString& strAttrib, const OVString& strValue)
{
    try {
        return SetAttribOf(m_pImpl->child, strAttrib, strValue) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

unsigned char OVMarkup::AddChildElem(const OVString& strName, const OVString& strData)
{
    Impl& d = *m_pImpl;
    if (!d.main || strName.IsEmpty())
        return 0;
    try {
        pugi::xml_node node;
        if (d.child)
            node = d.main.insert_child_after(pugi::node_element, d.child);
        else if (d.childAtFront)
            node = d.main.prepend_child(pugi::node_element);
        else
            node = d.main.append_child(pugi::node_element);
        if (!node)
            return 0;
        node.set_name(strName.c_str());
        SetTextOf(node, strData, 0);
        d.SetChild(node);
        return 1;
    } catch (...) {
        return 0;
    }
}

unsigned char OVMarkup::RemoveChildElem()
{
    Impl& d = *m_pImpl;
    if (!d.main || !d.child)
        return 0;
    const pugi::xml_node previous = PreviousElement(d.child);
    d.main.remove_child(d.child);
    d.SetChild(previous);
    d.childAtFront = !previous;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Moving between levels

unsigned char OVMarkup::IntoElem()
{
    Impl& d = *m_pImpl;
    if (!d.main)
        return 0;
    d.parent = d.main;
    d.main = d.child;
    d.SetChild(pugi::xml_node());
    return 1;
}

unsigned char OVMarkup::OutOfElem()
{
    Impl& d = *m_pImpl;
    if (!d.parent || d.parent == d.doc)
        return 0;
    const pugi::xml_node left = d.main;
    d.main = d.parent;
    d.parent = d.main.parent();
    d.SetChild(left);
    return 1;
}

void OVMarkup::ResetChildPos()
{
    m_pImpl->SetChild(pugi::xml_node());
}

void OVMarkup::ResetMainPos()
{
    m_pImpl->main = pugi::xml_node();
    m_pImpl->SetChild(pugi::xml_node());
}

void OVMarkup::ResetPos()
{
    m_pImpl->Reset();
}

} // namespace OVC
