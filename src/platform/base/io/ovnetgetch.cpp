#include "ovnetgetch.h"

#include "ovfile.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include <strings.h>

namespace OVC {

namespace {

std::atomic<long> g_nConnectTimeout{15};
std::atomic<long> g_nTransferTimeout{120};

void InitCurlOnce()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Body sink: writes into the temporary file and stops the transfer once it exceeds the size the
// caller expects (no point in fetching more of a file that will be thrown away).
struct Sink
{
    FILE* pFile = nullptr;
    int64_t nWritten = 0;
    int64_t nLimit = -1;
};

size_t WriteBody(char* pData, size_t nSize, size_t nCount, void* pUser)
{
    Sink* pSink = static_cast<Sink*>(pUser);
    const size_t nBytes = nSize * nCount;
    if (pSink->nLimit >= 0 && pSink->nWritten + static_cast<int64_t>(nBytes) > pSink->nLimit)
        return 0; // aborts the transfer with CURLE_WRITE_ERROR
    if (nBytes > 0 && fwrite(pData, 1, nBytes, pSink->pFile) != nBytes)
        return 0;
    pSink->nWritten += static_cast<int64_t>(nBytes);
    return nBytes;
}

// Owns the curl handle and the header list of one request.
class CurlRequest
{
public:
    CurlRequest() : m_pCurl(curl_easy_init()) {}
    ~CurlRequest()
    {
        if (m_pHeaders != nullptr)
            curl_slist_free_all(m_pHeaders);
        if (m_pCurl != nullptr)
            curl_easy_cleanup(m_pCurl);
    }
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    CURL* Handle() const { return m_pCurl; }
    void AddHeader(const std::string& strHeader) { m_pHeaders = curl_slist_append(m_pHeaders, strHeader.c_str()); }
    curl_slist* Headers() const { return m_pHeaders; }

private:
    CURL* m_pCurl = nullptr;
    curl_slist* m_pHeaders = nullptr;
};

// Runs the transfer into pFile; true when it completed with a 2xx status.
bool Transfer(const OVString& strURL, const OVString& strReferer, const OVString& strUserAgent, Sink& sink)
{
    CurlRequest req;
    CURL* c = req.Handle();
    if (c == nullptr)
        return false;
    // No transfer at all unless the scheme limits hold, for the address and every redirect.
    if (curl_easy_setopt(c, CURLOPT_URL, strURL.c_str()) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
        return false;
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, g_nConnectTimeout.load());
    curl_easy_setopt(c, CURLOPT_TIMEOUT, g_nTransferTimeout.load());
    // A stalled peer (fewer than 1 byte per second for 30 s) ends the transfer early.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
    // The loopback interface never goes through a proxy from the environment.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (!strReferer.IsEmpty())
        curl_easy_setopt(c, CURLOPT_REFERER, strReferer.c_str());
    if (!strUserAgent.IsEmpty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, strUserAgent.c_str());
    req.AddHeader("Accept: */*");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, req.Headers());

    if (curl_easy_perform(c) != CURLE_OK)
        return false;
    long nStatus = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &nStatus);
    return nStatus >= 200 && nStatus < 300;
}

} // namespace

unsigned char OVNetGetch::IsFetchableURL(const OVString& strURL)
{
    const char* sz = strURL.c_str();
    return (strncasecmp(sz, "http://", 7) == 0 || strncasecmp(sz, "https://", 8) == 0) ? 1 : 0;
}

void OVNetGetch::SetTimeouts(long nConnectSeconds, long nTransferSeconds)
{
    g_nConnectTimeout = nConnectSeconds < 1 ? 1 : nConnectSeconds;
    g_nTransferTimeout = nTransferSeconds < 1 ? 1 : nTransferSeconds;
}

unsigned char OVNetGetch::RequestFile2(const OVString& strURL, const OVString& strLocalPath,
                                       const OVString& strReferer, const OVString& strUserAgent,
                                       int nRequestMethod, int nFileType, int64_t nExpectedSize)
{
    if (nRequestMethod != RequestGet || nFileType != FileTypeHttp)
        return 0;
    if (!IsFetchableURL(strURL) || strLocalPath.IsEmpty())
        return 0;
    InitCurlOnce();

    // The body goes to a fresh name beside the target; only a complete file is renamed onto it.
    const OVString strTemp = OVFile::GetTempPathFor(strLocalPath);
    Sink sink;
    sink.nLimit = nExpectedSize;
    sink.pFile = fopen(strTemp.c_str(), "wbx");
    if (sink.pFile == nullptr)
        return 0;
    bool bOk = Transfer(strURL, strReferer, strUserAgent, sink);
    if (fclose(sink.pFile) != 0)
        bOk = false;
    if (bOk && nExpectedSize >= 0 && sink.nWritten != nExpectedSize)
        bOk = false;
    if (bOk)
        bOk = OVFile::Rename(strTemp, strLocalPath) != 0;
    if (!bOk)
        OVFile::Remove(strTemp);
    return bOk ? 1 : 0;
}

} // namespace OVC
