// Export macro for the classes of the library and of its platform layer. Every member of every
// exported class is visible to hosts; on ELF that is the default visibility.
#pragma once

#if defined(_WIN32)
#  if defined(OV_BUILDING_LIBRARY)
#    define OVAPI __declspec(dllexport)
#  else
#    define OVAPI __declspec(dllimport)
#  endif
#else
#  define OVAPI __attribute__((visibility("default")))
#endif
