#include "ovnoisecellreader.h"

#include "ovfile.h"

#include <cctype>
#include <cstdlib>

namespace OVC {
namespace internal {

unsigned char OVNoiseCellReader::Open(const OVString& strPath)
{
    // A folder opens for reading on some systems and then reads as an empty file: it is no cell
    // file, and a build over it must fail rather than succeed with nothing written.
    m_pFile.reset(OVFile::IsFile(strPath) ? std::fopen(strPath.c_str(), "r") : nullptr);
    m_nCounter = 1;
    return m_pFile ? 1 : 0;
}

unsigned char OVNoiseCellReader::ReadToken()
{
    if (!m_pFile) {
        return 0;
    }
    FILE* pFile = m_pFile.get();
    int ch = std::getc(pFile);
    while (ch != EOF && std::isspace(static_cast<unsigned char>(ch))) {
        ch = std::getc(pFile);
    }
    if (ch == EOF) {
        return 0;
    }
    int nLength = 0;
    // The rest of an over-long token is skipped, not read as a token of its own.
    while (ch != EOF && !std::isspace(static_cast<unsigned char>(ch))) {
        if (nLength < kMaxTokenChars) {
            m_szToken[nLength++] = static_cast<char>(ch);
        }
        ch = std::getc(pFile);
    }
    m_szToken[nLength] = '\0';
    return 1;
}

unsigned char OVNoiseCellReader::Next(TokenKind& eKind, double& dNumber)
{
    if (!ReadToken()) {
        return 0;
    }
    dNumber = std::atof(m_szToken);
    if (m_nCounter % kTokensPerRecord == 0) {
        eKind = TK_Value;
        m_nCounter = 1;
        return 1;
    }
    switch (m_nCounter % 3) {
    case 1: eKind = TK_X; break;
    case 2: eKind = TK_Y; break;
    default: eKind = TK_Z; break;
    }
    ++m_nCounter;
    return 1;
}

} // namespace internal
} // namespace OVC
