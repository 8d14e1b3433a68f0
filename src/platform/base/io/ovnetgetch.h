// OVNetGetch: fetches one file over HTTP or HTTPS (libcurl) into a local path. The download goes
// to a temporary file in the target folder that is renamed onto the local path only when the
// transfer completed with a 2xx answer (and, when asked, with the expected number of bytes), so a
// failed or partial download never leaves a file at the local path. Only http:// and https://
// URLs are fetched, also across redirects. Static functions only; nothing is owned.
#pragma once
#include "ovexport.h"
#include "ovstring.h"

#include <cstdint>

namespace OVC {

class OVAPI OVNetGetch
{
public:
    // Request methods and file types understood by RequestFile2.
    enum { RequestGet = 0 };
    enum { FileTypeHttp = 1 };

    // Downloads strURL to strLocalPath (the folder must exist). strReferer and strUserAgent are
    // sent as those headers when not empty. nRequestMethod must be 0 (GET) and nFileType 1 (a
    // plain HTTP file). nExpectedSize >= 0 makes any other body size a failure. Returns 1 when the
    // complete file is now at strLocalPath; 0 otherwise, leaving strLocalPath untouched.
    static unsigned char RequestFile2(const OVString& strURL, const OVString& strLocalPath,
                                      const OVString& strReferer, const OVString& strUserAgent,
                                      int nRequestMethod, int nFileType, int64_t nExpectedSize = -1);

    // 1 when the text starts with "http://" or "https://" (ASCII case ignored).
    static unsigned char IsFetchableURL(const OVString& strURL);

    // Connection and whole-transfer time limits in seconds for later requests (at least 1).
    static void SetTimeouts(long nConnectSeconds, long nTransferSeconds);
};

} // namespace OVC
