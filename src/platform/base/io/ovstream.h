// Byte streams of the platform: OVStream is the common base that record writers and readers take
// (header, bag and material records go through it), OVFStream is a buffered file, and OVMemStream
// works over a buffer that its caller owns.
//
// Byte forms (the same on every host): every fixed-width value is little-endian; int32_t,
// uint32_t, float take 4 bytes, int64_t, uint64_t, double 8, short 2, unsigned char and char 1.
// An OVString is a record: uint32_t byte count, then the bytes as they are (no terminator, no
// transcoding).
//
// Reads never crash at the end of the data: a short read fills the missing bytes with zeros and
// sets the stream's fail flag (IsFail). Writes that cannot be done set it as well.
//
// Array forms: Load and Save with a typed pointer (short, unsigned short, int, unsigned int,
// float, double) count ELEMENTS and convert each element's byte order; with a void or unsigned
// char pointer they count BYTES and move them unchanged.
#pragma once
#include "ovexport.h"
#include "ovstring.h"

#include <cstdint>
#include <vector>

namespace OVC {

class OVAPI OVStream
{
public:
    // Origins of SetPosition.
    enum { SeekBegin = 0, SeekCurrent = 1, SeekEnd = 2 };

    OVStream() = default;
    OVStream(const OVStream&) = delete;
    OVStream& operator=(const OVStream&) = delete;
    virtual ~OVStream();

    virtual unsigned char IsOpen() const = 0;
    virtual void Close() = 0;
    // Current position from the start, in bytes.
    virtual uint64_t GetPosition() const = 0;
    // Origin 0: from the start; 1: from the current position; 2: from the end. For origins 1 and 2
    // the offset is taken as a signed 64-bit value (so (uint64_t)-8 steps back 8 bytes). Seeking
    // past the end is allowed; a position before the start is refused (0, position unchanged).
    virtual unsigned char SetPosition(uint64_t ulOffset, int nOrigin = SeekBegin) = 0;
    // Length of the data in bytes, including what is still buffered.
    virtual uint64_t GetLength() const = 0;

    // Fail flag: set by a short read or a refused write; cleared by ClearFail and by Open.
    unsigned char IsFail() const { return m_bFail ? 1 : 0; }
    void ClearFail() { m_bFail = false; }

    // Raw bytes. Save returns 1 when all bytes were written; Load returns the bytes read and
    // zero-fills the rest of the buffer.
    unsigned char Save(const void* pBuffer, uint64_t ulBytes);
    uint64_t Load(void* pBuffer, uint64_t ulBytes);

    // Arrays of little-endian values; counts are elements. Load returns the elements read whole;
    // the rest of the array is zero-filled.
    unsigned char Save(const short* p, uint64_t ulCount);
    unsigned char Save(const unsigned short* p, uint64_t ulCount);
    unsigned char Save(const int* p, uint64_t ulCount);
    unsigned char Save(const unsigned int* p, uint64_t ulCount);
    unsigned char Save(const float* p, uint64_t ulCount);
    unsigned char Save(const double* p, uint64_t ulCount);
    uint64_t Load(short* p, uint64_t ulCount);
    uint64_t Load(unsigned short* p, uint64_t ulCount);
    uint64_t Load(int* p, uint64_t ulCount);
    uint64_t Load(unsigned int* p, uint64_t ulCount);
    uint64_t Load(float* p, uint64_t ulCount);
    uint64_t Load(double* p, uint64_t ulCount);

    OVStream& operator<<(int32_t v);
    OVStream& operator<<(uint32_t v);
    OVStream& operator<<(int64_t v);
    OVStream& operator<<(uint64_t v);
    OVStream& operator<<(float v);
    OVStream& operator<<(double v);
    OVStream& operator<<(unsigned char v);
    OVStream& operator<<(char v);
    OVStream& operator<<(short v);
    OVStream& operator<<(unsigned short v);
    OVStream& operator<<(const OVString& str);
    OVStream& operator<<(const char* sz);
    // A bool would otherwise widen silently to a 4-byte int.
    OVStream& operator<<(bool) = delete;

    OVStream& operator>>(int32_t& v);
    OVStream& operator>>(uint32_t& v);
    OVStream& operator>>(int64_t& v);
    OVStream& operator>>(uint64_t& v);
    OVStream& operator>>(float& v);
    OVStream& operator>>(double& v);
    OVStream& operator>>(unsigned char& v);
    OVStream& operator>>(char& v);
    OVStream& operator>>(short& v);
    OVStream& operator>>(unsigned short& v);
    // A string record whose count reaches past the end of the data gives an empty string, leaves
    // the position at the end and sets the fail flag; nothing is allocated for it.
    OVStream& operator>>(OVString& str);

protected:
    // Moves bytes at the current position and advances it. ReadBytes returns the bytes read
    // (fewer at the end of the data); WriteBytes writes all or nothing.
    virtual uint64_t ReadBytes(void* pBuffer, uint64_t ulBytes) = 0;
    virtual bool WriteBytes(const void* pBuffer, uint64_t ulBytes) = 0;
    void SetFail() { m_bFail = true; }

private:
    template <typename T> OVStream& PutValue(T v);
    template <typename T> OVStream& GetValue(T& v);
    template <typename T> unsigned char SaveArray(const T* p, uint64_t ulCount);
    template <typename T> uint64_t LoadArray(T* p, uint64_t ulCount);

    bool m_bFail = false;
};

// A file stream with its own buffer. Directions of Open: 1 creates or truncates and writes;
// 2 reads an existing file; 3 reads and writes, creating a missing file and keeping the bytes of
// an existing one. Reads after writes through the same stream see the written bytes, whatever
// the seeks in between; a gap left by a seek past the end reads as zeros once written over.
class OVAPI OVFStream : public OVStream
{
public:
    OVFStream();
    ~OVFStream() override;

    // 0 when the file cannot be opened in that direction (missing for 2, folder missing or not
    // writable for 1 and 3, a folder, or an unknown direction). A stream already open is closed
    // first. nBufSize <= 0 means 8192.
    unsigned char Open(const OVString& strPath, int nDirection, int nBufSize = 8192);
    unsigned char IsOpen() const override;
    // Writes buffered bytes and closes.
    void Close() override;
    // The same; 1 when every byte written through the stream reached the file.
    unsigned char CloseChecked();
    // Writes buffered bytes to the file; 1 on success.
    unsigned char Flush();

    uint64_t GetPosition() const override;
    unsigned char SetPosition(uint64_t ulOffset, int nOrigin = SeekBegin) override;
    uint64_t GetLength() const override;
    int GetDirection() const { return m_nDirection; }

protected:
    uint64_t ReadBytes(void* pBuffer, uint64_t ulBytes) override;
    bool WriteBytes(const void* pBuffer, uint64_t ulBytes) override;

private:
    bool FlushBuffer();
    bool FillBuffer(uint64_t ulOffset);
    bool PWriteAll(const unsigned char* p, uint64_t ulBytes, uint64_t ulOffset);

    int m_fd = -1;
    int m_nDirection = 0;
    uint64_t m_ulPos = 0;
    uint64_t m_ulLength = 0;
    // The buffer holds the file bytes [m_ulBufOffset, m_ulBufOffset + m_ulBufValid); the part
    // [m_ulDirtyBegin, m_ulDirtyEnd) of it (buffer-relative) is not yet written to the file.
    std::vector<unsigned char> m_buffer;
    uint64_t m_ulBufOffset = 0;
    uint64_t m_ulBufValid = 0;
    uint64_t m_ulDirtyBegin = 0;
    uint64_t m_ulDirtyEnd = 0;
    bool m_bWriteFailed = false;
};

// A stream over a buffer that the caller owns and frees. Directions: 1 writes from the start (the
// length is what has been written), 2 reads the whole buffer, 3 reads and writes it. A write that
// does not fit before the buffer's end writes nothing and fails; reads past the end give zeros
// and fail.
class OVAPI OVMemStream : public OVStream
{
public:
    OVMemStream() = default;
    ~OVMemStream() override;

    // 0 for a null buffer, a size of 0 or an unknown direction.
    unsigned char Open(int nDirection, uint64_t ulSize, unsigned char* pBuffer);
    unsigned char IsOpen() const override;
    // Forgets the buffer (the caller still owns it).
    void Close() override;

    uint64_t GetPosition() const override;
    unsigned char SetPosition(uint64_t ulOffset, int nOrigin = SeekBegin) override;
    uint64_t GetLength() const override;
    unsigned char* GetBuffer() const { return m_pBuffer; }
    uint64_t GetCapacity() const { return m_ulSize; }

protected:
    uint64_t ReadBytes(void* pBuffer, uint64_t ulBytes) override;
    bool WriteBytes(const void* pBuffer, uint64_t ulBytes) override;

private:
    unsigned char* m_pBuffer = nullptr;
    uint64_t m_ulSize = 0;
    uint64_t m_ulLength = 0;
    uint64_t m_ulPos = 0;
    int m_nDirection = 0;
};

} // namespace OVC
