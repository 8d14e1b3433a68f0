/*
 * Stores, replaces and frees the five arrays of a mesh. The setters go through AssignArray with
 * their own element width, so ownership and empty input are handled in one place. No setter
 * touches another array: replacing the vertices leaves normals, texture coordinates and indices as
 * they were. ComputeBBox and Translate walk the vertex array and rely on its count being right.
 */
#include "ovsimplemesh.h"

#include <algorithm>

namespace OVC {

namespace {

// Takes or copies nValues elements into rpTarget, freeing what it held before.
template <typename T>
void AssignArray(T*& rpTarget, unsigned int& rnCount, T* pSource, int nCount, int nValuesPerItem, int nCopy)
{
    // Handing back the array the mesh already holds only changes the count; without this return,
    // the delete below would free the array just stored.
    if (pSource == rpTarget && pSource != nullptr && nCopy == 0) {
        rnCount = nCount > 0 ? static_cast<unsigned int>(nCount) : 0u;
        return;
    }
    T* pNew = nullptr;
    unsigned int nNewCount = 0;
    if (pSource != nullptr && nCount > 0) {
        nNewCount = static_cast<unsigned int>(nCount);
        if (nCopy != 0) {
            // Counts are in items: 4 vertices of 3 floats copy 12 values, while the stored count
            // stays 4.
            const size_t nValues = static_cast<size_t>(nNewCount) * static_cast<size_t>(nValuesPerItem);
            pNew = new T[nValues];
            std::copy(pSource, pSource + nValues, pNew);
        } else {
            pNew = pSource;
        }
    } else if (pSource != nullptr && nCopy == 0) {
        delete[] pSource; // handed over but empty: still the mesh's to free
    }
    // The old array goes only after the copy is made, so a mesh can copy from its own array.
    delete[] rpTarget;
    rpTarget = pNew;
    rnCount = nNewCount;
}

} // namespace

OVSimpleMesh::OVSimpleMesh() = default;

OVSimpleMesh::~OVSimpleMesh()
{
    Release();
}

void OVSimpleMesh::SetVertices(float* pVertices, int nCount, int nCopy)
{
    AssignArray(m_pVertices, m_nVerticesCount, pVertices, nCount, 3, nCopy);
}

void OVSimpleMesh::SetNormals(float* pNormals, int nCount, int nCopy)
{
    AssignArray(m_pNormals, m_nNormalsCount, pNormals, nCount, 3, nCopy);
}

void OVSimpleMesh::SetTexCoords(float* pTexCoords, int nCount, int nCopy)
{
    AssignArray(m_pTexCoords, m_nTexCoordsCount, pTexCoords, nCount, 2, nCopy);
}

void OVSimpleMesh::SetIndexes(unsigned short* pIndexes, int nCount, int nCopy)
{
    AssignArray(m_pIndexes, m_nIndexesCount, pIndexes, nCount, 1, nCopy);
}

void OVSimpleMesh::SetColors(uint32_t* pColors, int nCount, int nCopy)
{
    AssignArray(m_pColors, m_nColorsCount, pColors, nCount, 1, nCopy);
}

OVBBox OVSimpleMesh::ComputeBBox() const
{
    OVBBox box;
    if (m_pVertices == nullptr) {
        return box;
    }
    for (unsigned int i = 0; i < m_nVerticesCount; ++i) {
        const float* p = m_pVertices + 3 * static_cast<size_t>(i);
        box.Merge(OVVec3d(p[0], p[1], p[2]));
    }
    return box;
}

void OVSimpleMesh::Translate(const OVVec3d& v)
{
    if (m_pVertices == nullptr) {
        return;
    }
    for (unsigned int i = 0; i < m_nVerticesCount; ++i) {
        float* p = m_pVertices + 3 * static_cast<size_t>(i);
        p[0] = static_cast<float>(p[0] + v.x);
        p[1] = static_cast<float>(p[1] + v.y);
        p[2] = static_cast<float>(p[2] + v.z);
    }
}

void OVSimpleMesh::Release()
{
    delete[] m_pVertices;
    delete[] m_pNormals;
    delete[] m_pTexCoords;
    delete[] m_pIndexes;
    delete[] m_pColors;
    // With the pointers null, a second Release, or the destructor after an explicit one, deletes
    // nothing twice.
    m_pVertices = nullptr;
    m_pNormals = nullptr;
    m_pTexCoords = nullptr;
    m_pIndexes = nullptr;
    m_pColors = nullptr;
    m_nVerticesCount = m_nNormalsCount = m_nTexCoordsCount = m_nIndexesCount = m_nColorsCount = 0;
}

} // namespace OVC
