/*
 * Returns the version as a string literal, which callers must not free.
 */
#include "ovversion.h"

namespace OVC {

const char* GetOrvaneBuilderVersion()
{
    return "0.1.0";
}

} // namespace OVC
