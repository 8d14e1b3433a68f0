/*
 * Turns typed values, arrays, strings and raw bytes into little-endian streams and back, over a
 * file or over memory. The typed operators and array forms end in the byte forms of Save and Load,
 * which deal with null, closed and short cases and then call the stream's own ReadBytes or
 * WriteBytes. A failed read or write sets a flag that stays set, so a chain of operators can run
 * to its end and be checked once. The file stream keeps one window of the file for both reading
 * and writing, and flushes its pending bytes before that window is moved or bypassed.
 */
#include "ovstream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A 32-bit off_t would cut the 64-bit offsets that are cast to it for pread and pwrite, so such a
// build is refused here.
static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");

namespace OVC {

namespace {

constexpr uint64_t kDefaultBufSize = 8192;
constexpr uint64_t kMaxBufSize = 64ull << 20;
// The largest position a signed 64-bit file offset can hold; seeks and file writes that would pass
// it are refused.
constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// Decided at compile time. A compiler that lacks the byte-order macros is taken as little-endian.
constexpr bool HostIsLittleEndian()
{
#if defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return false;
#else
    return true;
#endif
}

// Reverses the bytes of one value in place when the host is big-endian, so that the value's
// bytes are in file order (little-endian) afterwards, or in host order when they were in file order.
template <typename T> void SwapToFileOrder(unsigned char* p)
{
    // Reversal is its own inverse, so the same helper serves saving and loading. For one-byte
    // types it changes nothing.
    if (!HostIsLittleEndian())
        std::reverse(p, p + sizeof(T));
}

// Resolves a SetPosition request to an absolute position; false when it lands before the start
// or beyond what a 64-bit file offset can hold.
bool ResolvePosition(uint64_t ulOffset, int nOrigin, uint64_t ulCurrent, uint64_t ulLength, uint64_t& ulResult)
{
    if (nOrigin == OVStream::SeekBegin) {
        // From the start the offset is unsigned, so a "negative" value such as (uint64_t)-8 is
        // refused here as too large.
        if (ulOffset > kMaxOffset)
            return false;
        ulResult = ulOffset;
        return true;
    }
    uint64_t base;
    if (nOrigin == OVStream::SeekCurrent)
        base = ulCurrent;
    else if (nOrigin == OVStream::SeekEnd)
        base = ulLength;
    else
        return false;
    const int64_t delta = static_cast<int64_t>(ulOffset);
    if (delta < 0) {
        // Negates without overflow even for the smallest int64_t, whose positive counterpart does
        // not exist. For delta = -8: -(-7) + 1 = 8 bytes back; from base 20 the result is 12, from
        // base 5 the request is refused.
        const uint64_t back = static_cast<uint64_t>(-(delta + 1)) + 1;
        if (back > base)
            return false;
        ulResult = base - back;
        return true;
    }
    const uint64_t forward = static_cast<uint64_t>(delta);
    // Compares against the room left instead of adding first, since base + forward could pass the
    // limit. The min keeps the subtraction from wrapping should base already lie above it.
    if (forward > kMaxOffset - std::min(base, kMaxOffset))
        return false;
    ulResult = base + forward;
    return true;
}

// Moves ulPos as SetPosition asks; leaves it unchanged and returns false when the request is refused.
bool MovePosition(uint64_t& ulPos, uint64_t ulOffset, int nOrigin, uint64_t ulLength)
{
    uint64_t pos;
    if (!ResolvePosition(ulOffset, nOrigin, ulPos, ulLength, pos))
        return false;
    // Assigned only after the request was accepted, which is what keeps the old position on a
    // refusal.
    ulPos = pos;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// OVStream

OVStream::~OVStream() = default;

unsigned char OVStream::Save(const void* pBuffer, uint64_t ulBytes)
{
    // Zero bytes succeed before any other check, so a null pointer or a closed stream does not set
    // the fail flag for an empty write.
    if (ulBytes == 0)
        return 1;
    if (!pBuffer || !IsOpen() || !WriteBytes(pBuffer, ulBytes)) {
        SetFail();
        return 0;
    }
    return 1;
}

uint64_t OVStream::Load(void* pBuffer, uint64_t ulBytes)
{
    if (ulBytes == 0)
        return 0;
    if (!pBuffer) {
        SetFail();
        return 0;
    }
    // A closed stream counts as having read nothing, so the code below zeroes the whole buffer and
    // sets the fail flag. The caller never sees leftover memory contents.
    const uint64_t got = IsOpen() ? ReadBytes(pBuffer, ulBytes) : 0;
    if (got < ulBytes) {
        std::memset(static_cast<unsigned char*>(pBuffer) + got, 0, static_cast<size_t>(ulBytes - got));
        SetFail();
    }
    return got;
}

template <typename T> unsigned char OVStream::SaveArray(const T* p, uint64_t ulCount)
{
    if (ulCount == 0)
        return 1;
    // Guards the multiplication below: a count whose byte size does not fit in 64 bits would wrap
    // to a small size and look like a successful short write.
    if (!p || ulCount > std::numeric_limits<uint64_t>::max() / sizeof(T)) {
        SetFail();
        return 0;
    }
    // Memory already has the file's byte order here, so the array goes out in one call.
    if (HostIsLittleEndian())
        return Save(static_cast<const void*>(p), ulCount * sizeof(T));
    // Big-endian host: convert a block at a time.
    constexpr uint64_t kBlock = 1024;
    unsigned char bytes[kBlock * sizeof(T)];
    for (uint64_t done = 0; done < ulCount;) {
        const uint64_t n = std::min(kBlock, ulCount - done);
        // Swaps in a copy because the caller's array is const and must keep its host byte order.
        std::memcpy(bytes, p + done, static_cast<size_t>(n * sizeof(T)));
        for (uint64_t i = 0; i < n; ++i)
            SwapToFileOrder<T>(bytes + i * sizeof(T));
        if (!Save(static_cast<const void*>(bytes), n * sizeof(T)))
            return 0;
        done += n;
    }
    return 1;
}

template <typename T> uint64_t OVStream::LoadArray(T* p, uint64_t ulCount)
{
    if (ulCount == 0)
        return 0;
    if (!p || ulCount > std::numeric_limits<uint64_t>::max() / sizeof(T)) {
        SetFail();
        return 0;
    }
    const uint64_t got = Load(static_cast<void*>(p), ulCount * sizeof(T));
    // Only complete elements count. With 4-byte elements and 10 bytes read, whole is 2; the two
    // stray bytes of the third element are cleared below, since Load zeroed only what came after
    // them.
    const uint64_t whole = got / sizeof(T);
    if (whole < ulCount)
        std::memset(static_cast<void*>(p + whole), 0, sizeof(T)); // a partly read element counts as zero
    // Runs after the short read is settled and touches only whole elements; the zeroed rest reads
    // as zero in either byte order.
    for (uint64_t i = 0; i < whole; ++i)
        SwapToFileOrder<T>(reinterpret_cast<unsigned char*>(p + i));
    return whole;
}

// The pointer type picks the overload and with it the unit of n: 3 doubles write 24 bytes here,
// while the same pointer passed as void* with n = 3 would write 3 bytes.
unsigned char OVStream::Save(const short* p, uint64_t n) { return SaveArray(p, n); }
unsigned char OVStream::Save(const unsigned short* p, uint64_t n) { return SaveArray(p, n); }
unsigned char OVStream::Save(const int* p, uint64_t n) { return SaveArray(p, n); }
unsigned char OVStream::Save(const unsigned int* p, uint64_t n) { return SaveArray(p, n); }
unsigned char OVStream::Save(const float* p, uint64_t n) { return SaveArray(p, n); }
unsigned char OVStream::Save(const double* p, uint64_t n) { return SaveArray(p, n); }
uint64_t OVStream::Load(short* p, uint64_t n) { return LoadArray(p, n); }
uint64_t OVStream::Load(unsigned short* p, uint64_t n) { return LoadArray(p, n); }
uint64_t OVStream::Load(int* p, uint64_t n) { return LoadArray(p, n); }
uint64_t OVStream::Load(unsigned int* p, uint64_t n) { return LoadArray(p, n); }
uint64_t OVStream::Load(float* p, uint64_t n) { return LoadArray(p, n); }
uint64_t OVStream::Load(double* p, uint64_t n) { return LoadArray(p, n); }

// Copies the value into a byte array, puts that in file order and saves it. The result of Save is
// not returned, because the fail flag already records a refused write and the operator has to
// return the stream.
template <typename T> OVStream& OVStream::PutValue(T v)
{
    static_assert(std::is_trivially_copyable<T>::value, "fixed-width values only");
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    SwapToFileOrder<T>(bytes);
    Save(static_cast<const void*>(bytes), sizeof(T));
    return *this;
}

template <typename T> OVStream& OVStream::GetValue(T& v)
{
    unsigned char bytes[sizeof(T)];
    // A value cut off by the end of the data becomes zero as a whole, not a mix of read bytes and
    // zero fill.
    if (Load(static_cast<void*>(bytes), sizeof(T)) < sizeof(T)) {
        v = T();
        return *this;
    }
    SwapToFileOrder<T>(bytes);
    std::memcpy(&v, bytes, sizeof(T));
    return *this;
}

OVStream& OVStream::operator<<(int32_t v) { return PutValue(v); }
OVStream& OVStream::operator<<(uint32_t v) { return PutValue(v); }
OVStream& OVStream::operator<<(int64_t v) { return PutValue(v); }
OVStream& OVStream::operator<<(uint64_t v) { return PutValue(v); }
OVStream& OVStream::operator<<(float v) { return PutValue(v); }
OVStream& OVStream::operator<<(double v) { return PutValue(v); }
OVStream& OVStream::operator<<(unsigned char v) { return PutValue(v); }
OVStream& OVStream::operator<<(char v) { return PutValue(v); }
OVStream& OVStream::operator<<(short v) { return PutValue(v); }
OVStream& OVStream::operator<<(unsigned short v) { return PutValue(v); }

OVStream& OVStream::operator<<(const OVString& str)
{
    // The count goes first because the reader needs it to know how many bytes follow. "abc"
    // becomes 03 00 00 00 61 62 63; an empty string is just four zero bytes.
    const uint32_t n = static_cast<uint32_t>(str.GetLength());
    *this << n;
    Save(static_cast<const void*>(str.c_str()), n);
    return *this;
}

OVStream& OVStream::operator<<(const char* sz)
{
    // A null pointer is written as an empty string record, so the reader still finds a count in
    // its place.
    return *this << OVString(sz ? sz : "");
}

OVStream& OVStream::operator>>(int32_t& v) { return GetValue(v); }
OVStream& OVStream::operator>>(uint32_t& v) { return GetValue(v); }
OVStream& OVStream::operator>>(int64_t& v) { return GetValue(v); }
OVStream& OVStream::operator>>(uint64_t& v) { return GetValue(v); }
OVStream& OVStream::operator>>(float& v) { return GetValue(v); }
OVStream& OVStream::operator>>(double& v) { return GetValue(v); }
OVStream& OVStream::operator>>(unsigned char& v) { return GetValue(v); }
OVStream& OVStream::operator>>(char& v) { return GetValue(v); }
OVStream& OVStream::operator>>(short& v) { return GetValue(v); }
OVStream& OVStream::operator>>(unsigned short& v) { return GetValue(v); }

OVStream& OVStream::operator>>(OVString& str)
{
    // Emptied first, so each early return below leaves an empty string instead of the caller's old
    // text.
    str.Empty();
    uint32_t n = 0;
    // The fail flag stays set once raised, so it is lowered for the count read alone to tell a
    // failure of this read from an earlier one. Both are merged again afterwards, and an earlier
    // failure is not lost.
    const bool wasFailing = m_bFail;
    m_bFail = false;
    *this >> n;
    const bool countFailed = m_bFail;
    m_bFail = wasFailing || countFailed;
    if (countFailed || n == 0)
        return *this;
    const uint64_t pos = GetPosition();
    const uint64_t length = GetLength();
    // A position past the end would wrap the subtraction to a huge number, so it counts as no
    // bytes remaining.
    const uint64_t remaining = length > pos ? length - pos : 0;
    if (n > remaining) {
        // A count that the data cannot hold: refuse it rather than allocate for it.
        SetPosition(0, SeekEnd);
        SetFail();
        return *this;
    }
    std::string bytes(n, '\0');
    // The length check normally rules this out, but a read error can still cut the data short; str
    // then stays empty and Load has set the fail flag.
    if (Load(static_cast<void*>(&bytes[0]), n) < n)
        return *this;
    str = OVString(std::move(bytes));
    return *this;
}

// ---------------------------------------------------------------------------------------------
// OVFStream

OVFStream::OVFStream() = default;

OVFStream::~OVFStream()
{
    // A failure of this last flush can no longer be seen by the caller. Code that needs to know
    // calls CloseChecked before the stream is destroyed.
    Close();
}

unsigned char OVFStream::Open(const OVString& strPath, int nDirection, int nBufSize)
{
    // Close comes before ClearFail because closing the previous file may set the fail flag, which
    // must not carry over to the new one.
    Close();
    ClearFail();
    int flags;
    switch (nDirection) {
    // Direction 1 empties an existing file at once, before anything is written; direction 3 has no
    // O_TRUNC and so keeps the old bytes.
    case 1: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 2: flags = O_RDONLY; break;
    case 3: flags = O_RDWR | O_CREAT; break;
    default: return 0;
    }
    if (strPath.IsEmpty())
        return 0;
    // Only regular files: opening a folder for reading would succeed, a FIFO would block.
    struct stat st;
    if (::stat(strPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return 0;
    int fd;
    do {
        fd = ::open(strPath.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return 0;
    // Checks the opened descriptor again, as the path may have come to name something else since
    // the first stat. It also fetches the size after O_TRUNC took effect, so m_ulLength starts at
    // 0 for direction 1.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 0;
    }
    uint64_t bufSize = nBufSize > 0 ? static_cast<uint64_t>(nBufSize) : kDefaultBufSize;
    // Keeps the buffer between 512 bytes and 64 MiB whatever the caller asks; a request for 100
    // gives 512.
    bufSize = std::min(std::max<uint64_t>(bufSize, 512), kMaxBufSize);
    m_buffer.assign(static_cast<size_t>(bufSize), 0);
    m_fd = fd;
    m_nDirection = nDirection;
    m_ulPos = 0;
    m_ulLength = static_cast<uint64_t>(st.st_size);
    m_ulBufOffset = 0;
    m_ulBufValid = 0;
    m_ulDirtyBegin = 0;
    m_ulDirtyEnd = 0;
    m_bWriteFailed = false;
    return 1;
}

unsigned char OVFStream::IsOpen() const
{
    return m_fd >= 0 ? 1 : 0;
}

void OVFStream::Close()
{
    CloseChecked();
}

unsigned char OVFStream::CloseChecked()
{
    if (m_fd < 0)
        return 0;
    // The pending bytes must go out while the descriptor is still valid. The close result counts
    // too, since some file systems report a failed write only then.
    const bool flushed = FlushBuffer();
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    m_nDirection = 0;
    m_ulPos = 0;
    m_ulLength = 0;
    m_ulBufValid = 0;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<unsigned char>().swap(m_buffer);
    // m_bWriteFailed remembers a failed write from any time since Open, so a last flush that
    // succeeds cannot hide an earlier loss.
    const bool ok = flushed && closed && !m_bWriteFailed;
    if (!ok)
        SetFail();
    return ok ? 1 : 0;
}

unsigned char OVFStream::Flush()
{
    if (m_fd < 0)
        return 0;
    // Tries the flush even after an earlier failure, yet reports 0 until the file is opened again,
    // because bytes lost before are still missing.
    return FlushBuffer() && !m_bWriteFailed ? 1 : 0;
}

uint64_t OVFStream::GetPosition() const
{
    return m_ulPos;
}

unsigned char OVFStream::SetPosition(uint64_t ulOffset, int nOrigin)
{
    // Only the number moves. The buffer and its pending bytes stay as they are until a later read
    // or write needs another part of the file.
    return m_fd >= 0 && MovePosition(m_ulPos, ulOffset, nOrigin, m_ulLength) ? 1 : 0;
}

uint64_t OVFStream::GetLength() const
{
    return m_ulLength;
}

// Writes all bytes at the given offset, going on after partial writes. pwrite does not use the
// descriptor's own offset, so m_ulPos remains the only position to keep track of.
bool OVFStream::PWriteAll(const unsigned char* p, uint64_t ulBytes, uint64_t ulOffset)
{
    while (ulBytes > 0) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(ulBytes, 1u << 30));
        const ssize_t n = ::pwrite(m_fd, p, chunk, static_cast<off_t>(ulOffset));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes written is treated as an error as well; retrying it could loop forever.
        if (n <= 0) {
            m_bWriteFailed = true;
            SetFail();
            return false;
        }
        p += n;
        ulBytes -= static_cast<uint64_t>(n);
        ulOffset += static_cast<uint64_t>(n);
    }
    return true;
}

bool OVFStream::FlushBuffer()
{
    // An empty dirty range means there is nothing to write, which is also the normal state when
    // the stream is only read.
    if (m_ulDirtyEnd <= m_ulDirtyBegin)
        return true;
    const bool ok = PWriteAll(m_buffer.data() + m_ulDirtyBegin, m_ulDirtyEnd - m_ulDirtyBegin,
                              m_ulBufOffset + m_ulDirtyBegin);
    // Cleared on failure too, so the lost bytes are not tried again; m_bWriteFailed keeps the
    // record of the loss.
    m_ulDirtyBegin = m_ulDirtyEnd = 0;
    if (!ok)
        m_ulBufValid = 0; // what the buffer held never reached the file: do not serve it
    return ok;
}

bool OVFStream::FillBuffer(uint64_t ulOffset)
{
    // Pending bytes have to reach the file before the window moves, or they would be overwritten
    // in memory and the pread below could return old data.
    if (!FlushBuffer())
        return false;
    m_ulBufOffset = ulOffset;
    m_ulBufValid = 0;
    // Reads on until the buffer is full or the file ends, because pread may return fewer bytes
    // than asked for.
    while (m_ulBufValid < m_buffer.size()) {
        const ssize_t n = ::pread(m_fd, m_buffer.data() + m_ulBufValid,
                                  static_cast<size_t>(m_buffer.size() - m_ulBufValid),
                                  static_cast<off_t>(ulOffset + m_ulBufValid));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        m_ulBufValid += static_cast<uint64_t>(n);
    }
    // False when not one byte could be read, which makes ReadBytes stop instead of asking for the
    // same offset again.
    return m_ulBufValid > 0;
}

uint64_t OVFStream::ReadBytes(void* pBuffer, uint64_t ulBytes)
{
    if (m_fd < 0 || m_nDirection == 1)
        return 0;
    unsigned char* out = static_cast<unsigned char*>(pBuffer);
    uint64_t done = 0;
    while (done < ulBytes && m_ulPos < m_ulLength) {
        // Serves what the window holds. With m_ulBufOffset 100, m_ulBufValid 50 and position 120,
        // at is 20 and up to 30 bytes are copied; the loop then goes on for the rest.
        if (m_ulPos >= m_ulBufOffset && m_ulPos < m_ulBufOffset + m_ulBufValid) {
            const uint64_t at = m_ulPos - m_ulBufOffset;
            const uint64_t n = std::min(ulBytes - done, m_ulBufValid - at);
            std::memcpy(out + done, m_buffer.data() + at, static_cast<size_t>(n));
            done += n;
            m_ulPos += n;
            continue;
        }
        const uint64_t want = std::min(ulBytes - done, m_ulLength - m_ulPos);
        // Reached only when the position is outside the window. The rest of the request is
        // measured against the buffer size, so one call may take its start from the buffer and the
        // remainder straight from the file.
        if (want >= m_buffer.size()) {
            // Large reads bypass the buffer once its pending bytes are in the file.
            if (!FlushBuffer())
                break;
            const ssize_t n = ::pread(m_fd, out + done, static_cast<size_t>(std::min<uint64_t>(want, 1u << 30)),
                                      static_cast<off_t>(m_ulPos));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<uint64_t>(n);
            m_ulPos += static_cast<uint64_t>(n);
            continue;
        }
        if (!FillBuffer(m_ulPos))
            break;
    }
    return done;
}

bool OVFStream::WriteBytes(const void* pBuffer, uint64_t ulBytes)
{
    if (m_fd < 0 || m_nDirection == 2)
        return false;
    // m_ulPos never exceeds kMaxOffset, as seeks and writes both enforce it, so the subtraction
    // cannot wrap.
    if (ulBytes > kMaxOffset - m_ulPos)
        return false;
    const unsigned char* in = static_cast<const unsigned char*>(pBuffer);
    const uint64_t bufSize = m_buffer.size();
    if (ulBytes >= bufSize) {
        // Large writes go straight to the file; the buffer is emptied so that it never holds
        // bytes older than the file's.
        if (!FlushBuffer())
            return false;
        m_ulBufValid = 0;
        if (!PWriteAll(in, ulBytes, m_ulPos))
            return false;
    } else {
        // The write may start inside the valid bytes or right at their end, but not beyond, since
        // that would leave undefined bytes in the window. With offset 0, 10 valid bytes and a
        // 512-byte buffer, a write at 10 fits and one at 11 starts a new window.
        const bool fits = m_ulBufValid > 0 && m_ulPos >= m_ulBufOffset &&
                          m_ulPos <= m_ulBufOffset + m_ulBufValid && m_ulPos + ulBytes <= m_ulBufOffset + bufSize;
        if (!fits) {
            if (!FlushBuffer())
                return false;
            m_ulBufOffset = m_ulPos;
            m_ulBufValid = 0;
        }
        const uint64_t at = m_ulPos - m_ulBufOffset;
        std::memcpy(m_buffer.data() + at, in, static_cast<size_t>(ulBytes));
        m_ulBufValid = std::max(m_ulBufValid, at + ulBytes);
        if (m_ulDirtyEnd <= m_ulDirtyBegin) {
            m_ulDirtyBegin = at;
            m_ulDirtyEnd = at + ulBytes;
        } else {
            // One range covers both writes. Dirty [0,4) plus a write at [10,12) gives [0,12);
            // bytes 4 to 9 are valid file contents, so writing them again changes nothing.
            m_ulDirtyBegin = std::min(m_ulDirtyBegin, at);
            m_ulDirtyEnd = std::max(m_ulDirtyEnd, at + ulBytes);
        }
    }
    m_ulPos += ulBytes;
    // Overwriting earlier bytes must not shorten the length, hence the max.
    m_ulLength = std::max(m_ulLength, m_ulPos);
    return true;
}

// ---------------------------------------------------------------------------------------------
// OVMemStream

OVMemStream::~OVMemStream() = default;

unsigned char OVMemStream::Open(int nDirection, uint64_t ulSize, unsigned char* pBuffer)
{
    Close();
    ClearFail();
    if (!pBuffer || ulSize == 0 || nDirection < 1 || nDirection > 3)
        return 0;
    m_pBuffer = pBuffer;
    m_ulSize = ulSize;
    // Direction 1 starts with no data and grows as it is written; directions 2 and 3 treat the
    // whole buffer as data from the start.
    m_ulLength = nDirection == 1 ? 0 : ulSize;
    m_ulPos = 0;
    m_nDirection = nDirection;
    return 1;
}

unsigned char OVMemStream::IsOpen() const
{
    return m_pBuffer ? 1 : 0;
}

void OVMemStream::Close()
{
    // A null m_pBuffer is what marks the stream as closed for IsOpen, SetPosition, reads and
    // writes.
    m_pBuffer = nullptr;
    m_ulSize = 0;
    m_ulLength = 0;
    m_ulPos = 0;
    m_nDirection = 0;
}

uint64_t OVMemStream::GetPosition() const
{
    return m_ulPos;
}

unsigned char OVMemStream::SetPosition(uint64_t ulOffset, int nOrigin)
{
    return m_pBuffer && MovePosition(m_ulPos, ulOffset, nOrigin, m_ulLength) ? 1 : 0;
}

uint64_t OVMemStream::GetLength() const
{
    return m_ulLength;
}

uint64_t OVMemStream::ReadBytes(void* pBuffer, uint64_t ulBytes)
{
    // Seeking past the end is allowed, so this test has to come before the subtraction below,
    // which would wrap.
    if (!m_pBuffer || m_ulPos >= m_ulLength)
        return 0;
    const uint64_t n = std::min(ulBytes, m_ulLength - m_ulPos);
    std::memcpy(pBuffer, m_pBuffer + m_ulPos, static_cast<size_t>(n));
    m_ulPos += n;
    return n;
}

bool OVMemStream::WriteBytes(const void* pBuffer, uint64_t ulBytes)
{
    if (!m_pBuffer || m_nDirection == 2)
        return false;
    // The position is tested first so that m_ulSize - m_ulPos cannot wrap. With 16 bytes of space
    // and position 12, 4 bytes fit and 5 are refused without copying any.
    if (m_ulPos > m_ulSize || ulBytes > m_ulSize - m_ulPos)
        return false;
    std::memcpy(m_pBuffer + m_ulPos, pBuffer, static_cast<size_t>(ulBytes));
    m_ulPos += ulBytes;
    m_ulLength = std::max(m_ulLength, m_ulPos);
    return true;
}

} // namespace OVC
