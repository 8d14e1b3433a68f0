// The library's version, for hosts that want to show or check it.
#pragma once
#include "ovexport.h"

namespace OVC {

// "major.minor.patch" of the library the host runs against.
OVAPI const char* GetOrvaneBuilderVersion();

} // namespace OVC
