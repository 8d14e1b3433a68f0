// libFuzzer's start-up hook, the same for every fuzz program.
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ovfuzz::Init();
    return 0;
}
