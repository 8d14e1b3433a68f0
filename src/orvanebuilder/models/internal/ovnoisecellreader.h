// OVNoiseCellReader: walks the tokens of a noise cell file (see docs/formats.md) and tells what
// each one is: the x, y or z of a cell point, or the noise value that ends a cell. Both passes of
// the noise model builder (data ranges, then cells) read the file through it, so the two can
// never disagree on where a record starts.
//
// The reader owns its open file and closes it with itself. Tokens are whitespace-separated and
// may be of any length; only their first kMaxTokenChars characters are kept for the number, so
// memory stays fixed whatever the file holds and an over-long token still counts once.
#pragma once
#include "ovstring.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace OVC {
namespace internal {

class OVNoiseCellReader
{
public:
    enum TokenKind { TK_X, TK_Y, TK_Z, TK_Value };

    static constexpr int kTokensPerRecord = 16;
    static constexpr int kPointsPerRecord = 5;
    static constexpr int kMaxTokenChars = 127;

    // 0 when the path names no regular file or it cannot be opened for reading.
    unsigned char Open(const OVString& strPath);
    // The next token's kind and number (text that is no number reads as 0, as atof reads it);
    // 0 at the end of the file.
    unsigned char Next(TokenKind& eKind, double& dNumber);

private:
    struct FileCloser
    {
        void operator()(FILE* pFile) const { std::fclose(pFile); }
    };

    unsigned char ReadToken();

    std::unique_ptr<FILE, FileCloser> m_pFile;
    char m_szToken[kMaxTokenChars + 1] = {};
    uint64_t m_nCounter = 1;
};

} // namespace internal
} // namespace OVC
