// OVList<T>: the doubly linked list of every interface of the library and its platform layer, with
// its walking position OVList<T>::POSITION. A thin wrapper over std::list whose single sentinel (the
// list's end) stands after the last element and, walking backwards, before the first one.
//
// Walks:
//   forward:  pos = GetHeadPosition(); while (!IsEOF(pos)) { T& e = GetNext(pos); ... }
//   backward: pos = GetTailPosition(); while (!IsBOF(pos)) { T& e = GetPrev(pos); ... }
// GetPrev on the first element sets the position's before-head flag and leaves it there; nothing
// clears the flag again, so such a position has finished its walk.
//
// A position stays usable while its element is in the list. RemoveAt invalidates the position it is
// given; RemoveAll, assignment and destruction of the list invalidate every position.
// The list owns its elements (copies) but never what a pointer element points to: a list of pointers
// only holds them, and whoever created the objects deletes them.
#pragma once
#include "ovassert.h"
#include "ovplatformtypes.h"

#include <iterator>
#include <list>

namespace OVC {

template <class T>
class OVList
{
public:
    typedef typename std::list<T>::iterator ListIterator;

    // Where a walk stands: an element of the list, or the sentinel (past the end, and before the
    // head). A default position refers to no list and must be given a list's position before use.
    class POSITION
    {
    public:
        POSITION() : m_iterator(), m_bBOF(false) {}
        POSITION(ListIterator it, bool bBOF) : m_iterator(it), m_bBOF(bBOF) {}
        POSITION(const POSITION& other) : m_iterator(other.m_iterator), m_bBOF(other.m_bBOF) {}
        POSITION& operator=(const POSITION& other)
        {
            m_iterator = other.m_iterator;
            m_bBOF = other.m_bBOF;
            return *this;
        }
        ~POSITION() {}

        ListIterator m_iterator;
        // Set once the position has been stepped back from the first element.
        bool m_bBOF;
    };

    OVList() : m_list() {}
    OVList(const OVList& other) : m_list(other.m_list) {}
    ~OVList() {}

    OVList& operator=(const OVList& other)
    {
        if (this != &other)
            m_list = other.m_list;
        return *this;
    }

    int GetCount() const { return static_cast<int>(m_list.size()); }
    unsigned char IsEmpty() const { return m_list.empty() ? 1 : 0; }

    // On an empty list these report and hand out a scratch element (value-initialised on every call).
    T& GetHead()
    {
        OVASSERT(!IsEmpty());
        if (m_list.empty())
            return ScratchElement();
        return m_list.front();
    }

    T& GetTail()
    {
        OVASSERT(!IsEmpty());
        if (m_list.empty())
            return ScratchElement();
        return m_list.back();
    }

    // Returns a copy of the last element and removes it; an empty list reports and gives T().
    T RemoveTail()
    {
        OVASSERT(!IsEmpty());
        if (m_list.empty())
            return T();
        T value(m_list.back());
        m_list.pop_back();
        return value;
    }

    POSITION AddHead(const T& value)
    {
        m_list.push_front(value);
        return POSITION(m_list.begin(), false);
    }

    POSITION AddTail(const T& value)
    {
        m_list.push_back(value);
        return POSITION(std::prev(m_list.end()), false);
    }

    // Inserts after the element of pos, whatever its flag. A position past the end is reported; the
    // sentinel precedes the first element, so the value then goes in before the head.
    POSITION InsertAfter(POSITION pos, const T& value)
    {
        OVASSERT(!IsEOF(pos));
        ListIterator where = IsEOF(pos) ? m_list.begin() : std::next(pos.m_iterator);
        return POSITION(m_list.insert(where, value), false);
    }

    // A position that stands on no element is reported and removes nothing; pos is invalid afterwards.
    void RemoveAt(const POSITION& pos)
    {
        OVASSERT(!(IsEOF(pos) || IsBOF(pos)));
        if (!IsEOF(pos))
            m_list.erase(pos.m_iterator);
    }

    // Moves the element of pos in front of the head without copying or allocating; pos stays on it.
    // A position that stands on no element is reported and changes nothing.
    void MoveToHead(const POSITION& pos)
    {
        OVASSERT(!(IsEOF(pos) || IsBOF(pos)));
        if (!IsEOF(pos))
            m_list.splice(m_list.begin(), m_list, pos.m_iterator);
    }

    // A position that stands on no element is reported and changes nothing.
    void SetAt(const POSITION& pos, const T& value)
    {
        OVASSERT(!(IsEOF(pos) || IsBOF(pos)));
        if (!IsEOF(pos))
            *pos.m_iterator = value;
    }

    void RemoveAll() { m_list.clear(); }

    // The first element; on an empty list the sentinel, so IsEOF is at once true.
    POSITION GetHeadPosition() const { return POSITION(MutableList().begin(), false); }

    // The last element; on an empty list the sentinel with the flag set, so IsBOF is at once true.
    POSITION GetTailPosition() const
    {
        if (m_list.empty())
            return POSITION(MutableList().end(), true);
        return POSITION(std::prev(MutableList().end()), false);
    }

    unsigned char IsEOF(const POSITION& pos) const
    {
        return typename std::list<T>::const_iterator(pos.m_iterator) == m_list.cend() ? 1 : 0;
    }

    // The sentinel also precedes the first element, so it counts as before the head too.
    unsigned char IsBOF(POSITION pos) const { return (pos.m_bBOF || IsEOF(pos)) ? 1 : 0; }

    // Returns the element of pos and moves pos on (to the sentinel after the last element); the flag is
    // kept. At the sentinel the call reports, leaves pos there and hands out a scratch element.
    T& GetNext(POSITION& pos)
    {
        OVASSERT(!(IsEOF(pos) || IsBOF(pos)));
        if (IsEOF(pos))
            return ScratchElement();
        T& element = *pos.m_iterator;
        ++pos.m_iterator;
        return element;
    }

    const T& GetNext(POSITION& pos) const
    {
        OVASSERT(!(IsEOF(pos) || IsBOF(pos)));
        if (IsEOF(pos))
            return ScratchElement();
        const T& element = *pos.m_iterator;
        ++pos.m_iterator;
        return element;
    }

    // Returns the element of pos and moves pos back; on the first element pos stays and its flag is
    // set, which ends a backward walk. At the sentinel the call reports, leaves pos there and hands
    // out a scratch element.
    T& GetPrev(POSITION& pos)
    {
        OVASSERT(!(IsEOF(pos) || IsBOF(pos)));
        if (IsEOF(pos))
            return ScratchElement();
        T& element = *pos.m_iterator;
        if (pos.m_iterator == m_list.begin())
            pos.m_bBOF = true;
        else
            --pos.m_iterator;
        return element;
    }

protected:
    std::list<T> m_list;

private:
    // Positions carry mutable iterators even when a const list hands them out; the const members
    // that do so change nothing through them.
    std::list<T>& MutableList() const { return const_cast<std::list<T>&>(m_list); }

    static T& ScratchElement()
    {
        thread_local T s_scratch;
        s_scratch = T();
        return s_scratch;
    }
};

} // namespace OVC
