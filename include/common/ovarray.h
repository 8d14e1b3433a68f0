// OVArray<T>: the growable indexed array of every interface of the library and its platform layer.
// A thin wrapper over std::vector that adds the index protocol (int indices and counts), an optional
// grow-by step, removal by index and count, and consistency checks reported through ovassert.
// The array owns its elements (copies of what was added) but never what a pointer element points to:
// an array of pointers only holds them, and whoever created the objects deletes them.
#pragma once
#include "ovassert.h"
#include "ovplatformtypes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace OVC {

template <class T>
class OVArray
{
public:
    OVArray() : m_array(), m_nGrowBy(0) {}
    OVArray(const OVArray& other) : m_array(other.m_array), m_nGrowBy(other.m_nGrowBy) {}
    ~OVArray() {}

    OVArray& operator=(const OVArray& other)
    {
        Copy(other);
        return *this;
    }

    int GetSize() const { return static_cast<int>(m_array.size()); }

    // An index outside the array is reported; the caller then gets a scratch element (reset to
    // the value-initialised T on every such call) instead of memory outside the array.
    T& operator[](int nIndex)
    {
        OVASSERT(nIndex>=0 && nIndex<(OVint)m_array.size());
        if (!IsInside(nIndex))
            return ScratchElement();
        return m_array[static_cast<size_t>(nIndex)];
    }

    const T& operator[](int nIndex) const
    {
        OVASSERT(nIndex>=0 && nIndex<(OVint)m_array.size());
        if (!IsInside(nIndex))
            return ScratchElement();
        return m_array[static_cast<size_t>(nIndex)];
    }

    // Appends a copy and returns its index.
    int Add(const T& value)
    {
        if (m_nGrowBy > 0 && m_array.size() >= m_array.capacity()) {
            // Reserving may move the storage that value refers to (value may be one of our own
            // elements), so take the copy before the storage moves.
            T copy(value);
            m_array.reserve(m_array.capacity() + static_cast<size_t>(m_nGrowBy));
            m_array.push_back(std::move(copy));
        } else {
            m_array.push_back(value);
        }
        return static_cast<int>(m_array.size()) - 1;
    }

    // Elements at and beyond nNewSize are destroyed, new ones value-initialised; storage is kept.
    // A negative size is reported and changes nothing.
    void SetSize(int nNewSize)
    {
        OVASSERT(nNewSize>=0);
        if (nNewSize < 0)
            return;
        const size_t newSize = static_cast<size_t>(nNewSize);
        if (m_nGrowBy > 0 && newSize > m_array.capacity()) {
            const size_t step = static_cast<size_t>(m_nGrowBy);
            m_array.reserve(m_array.capacity() + (newSize / step + 1) * step);
        }
        m_array.resize(newSize);
    }

    // Removes up to nCount elements from nIndex on and returns how many went. A count of 0 or less
    // and an index at or past the end remove nothing; a negative index is reported and removes nothing.
    int RemoveAt(int nIndex, int nCount)
    {
        OVASSERT(nIndex>=0);
        if (nIndex < 0 || nCount <= 0 || nIndex >= GetSize())
            return 0;
        const int64_t end = std::min<int64_t>(static_cast<int64_t>(nIndex) + nCount, GetSize());
        m_array.erase(m_array.begin() + nIndex, m_array.begin() + static_cast<ptrdiff_t>(end));
        return static_cast<int>(end - nIndex);
    }

    // Removes every element and releases the storage.
    void RemoveAll()
    {
        m_array.clear();
        FreeExtra();
    }

    // Shrinks the storage to exactly the element count.
    void FreeExtra()
    {
        if (m_array.capacity() > m_array.size())
            std::vector<T>(m_array).swap(m_array);
    }

    // Same as assignment: the elements and the grow-by step.
    void Copy(const OVArray& other)
    {
        if (this == &other)
            return;
        m_array = other.m_array;
        m_nGrowBy = other.m_nGrowBy;
    }

protected:
    std::vector<T> m_array;
    // When positive, Add and SetSize reserve storage in steps of it; 0 leaves growth to std::vector.
    int m_nGrowBy;

private:
    bool IsInside(int nIndex) const { return nIndex >= 0 && nIndex < GetSize(); }

    static T& ScratchElement()
    {
        thread_local T s_scratch;
        s_scratch = T();
        return s_scratch;
    }
};

} // namespace OVC
