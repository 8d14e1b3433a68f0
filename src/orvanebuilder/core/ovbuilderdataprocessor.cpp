/*
 * Keeps the cancel flag and the progress callback with its user value; a run reads them, and
 * SetEscape may change the flag meanwhile.
 */
#include "ovbuilderdataprocessor.h"

namespace OVC {

static_assert(sizeof(std::atomic<bool>) == 1 && std::atomic<bool>::is_always_lock_free,
              "the cancel flag must be a lock-free byte");

OVBuilderDataProcessor::OVBuilderDataProcessor()
    : m_nUserData(0), m_bEscape(false), m_pfnGetProgressInfo(nullptr)
{
}

OVBuilderDataProcessor::~OVBuilderDataProcessor()
{
}

void OVBuilderDataProcessor::SetEscape(unsigned char bEscape)
{
    m_bEscape.store(bEscape != 0);
}

void OVBuilderDataProcessor::SetGetProgressInfoFunc(GetProgressInfoFunc pfnGetProgressInfo, int64_t nUserData)
{
    // These two fields are written separately and without a lock, so they must be set before a run
    // starts.
    m_pfnGetProgressInfo = pfnGetProgressInfo;
    m_nUserData = nUserData;
}

unsigned char OVBuilderDataProcessor::IsEscape() const
{
    return m_bEscape.load() ? 1 : 0;
}

} // namespace OVC
