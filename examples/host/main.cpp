// Uses the containers, strings, file streams and XML documents through the installed headers.
#include "orvanebuilder.h"

#include <cstdio>
#include <string>

using namespace OVC;

// Exits with 0 only if the list sum, the integer and the XML text all come back as stored; a
// failed open or lookup returns 1 before anything is printed.
int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : ".";
    OVArray<OVString> names;
    names.Add("a");
    names.Add("b");
    OVList<int> list;
    list.AddTail(1);
    list.AddTail(2);
    int sum = 0;
    // GetNext yields the element and also moves pos on, so the header has no step: 1 + 2 gives 3.
    for (OVList<int>::POSITION pos = list.GetHeadPosition(); !list.IsEOF(pos);)
        sum += list.GetNext(pos);

    const OVString path = OVString(dir.c_str()) + "/host.bin";
    OVFStream out;
    if (!out.Open(path, 1, 8192))
        return 1;
    // Four different bytes, so a lost or swapped one changes the value compared at the end.
    out << static_cast<uint32_t>(0x01020304u);
    out.Close();
    OVFStream in;
    uint32_t value = 0;
    if (!in.Open(path, 2, 8192))
        return 1;
    in >> value;
    in.Close();

    OVMarkup xml;
    xml.SetDoc(OVUtility::GetXmlFileHeader());
    xml.AddElem("DataDefine");
    xml.AddChildElem("Name", names[1]);
    const OVString xmlPath = OVString(dir.c_str()) + "/host.xml";
    xml.Save(xmlPath);
    OVMarkup back;
    // Order matters: the child is sought under the element just found, and GetChildData below
    // reads that child.
    if (!back.Load(xmlPath) || !back.FindElem("DataDefine") || !back.FindChildElem("Name"))
        return 1;

    const bool ok = names.GetSize() == 2 && sum == 3 && value == 0x01020304u && back.GetChildData() == "b";
    std::printf("installed host: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
