#include "ovsourcecopies.h"

#include "ovbaiducaheimageaccessor.h"
#include "ovgooglecaheimageaccessor.h"

#include <typeinfo>

namespace OVC {

namespace {

// The settings every source holds, from source to copy.
void CopyBase(const OVImageAccessor& source, OVImageAccessor& copy)
{
    copy.m_strName = source.m_strName;
    copy.SetBounds(source.GetBounds());
    copy.SetRestrictedRegion(source.GetRestrictedRegion());
    copy.SetUseRestrictedRegion(source.IsUseRestrictedRegion());
    copy.SetFileExt(source.GetFileExt());
    copy.m_tileCache.SetMaxCacheSize(source.m_tileCache.GetMaxCacheSize());
}

template <class T>
std::unique_ptr<OVImageAccessor> CopyLayout(const OVImageAccessor& source)
{
    const T& typed = static_cast<const T&>(source);
    std::unique_ptr<T> pCopy(new T);
    CopyBase(source, *pCopy);
    pCopy->SetCachePath(typed.GetCachePath());
    return std::unique_ptr<OVImageAccessor>(pCopy.release());
}

} // namespace

std::unique_ptr<OVImageAccessor> OVSourceCopies::CopyOf(const OVImageAccessor& source)
{
    // Restriction polygons are read by the sampler; they stay with one thread.
    if (source.GetRestrictFeatureList() != nullptr)
        return nullptr;
    if (typeid(source) == typeid(OVGoogleCaheImageAccessor))
        return CopyLayout<OVGoogleCaheImageAccessor>(source);
    if (typeid(source) == typeid(OVBaiduCaheImageAccessor))
        return CopyLayout<OVBaiduCaheImageAccessor>(source);
    return nullptr;
}

size_t OVSourceCopies::GetSharedCapacity(int nWorkers)
{
    // Measured on a whole-world Mercator source: 8 tiles a worker keep nearly every file to one
    // decoding (4 leave a fifth more decodings), at a quarter of a mebibyte per RGBA tile.
    return static_cast<size_t>(nWorkers) * 8;
}

OVSourceCopies::OVSourceCopies(const std::vector<OVImageAccessor*>& arrSources, int nWorkers)
{
    if (arrSources.empty() || nWorkers < 2)
        return;
    for (const OVImageAccessor* pSource : arrSources)
        if (pSource == nullptr || !CopyOf(*pSource))
            return;
    for (size_t i = 0; i < arrSources.size(); ++i)
        m_arrShared.emplace_back(new OVSharedSourceTiles(GetSharedCapacity(nWorkers)));
    for (int w = 0; w < nWorkers; ++w) {
        std::unique_ptr<OVImageAccessorManager> pManager(new OVImageAccessorManager);
        for (size_t i = 0; i < arrSources.size(); ++i) {
            std::unique_ptr<OVImageAccessor> pCopy = CopyOf(*arrSources[i]);
            pCopy->SetSharedTiles(m_arrShared[i].get());
            pManager->AddImageAccessor(pCopy.release());
        }
        m_arrManagers.push_back(std::move(pManager));
    }
}

} // namespace OVC
