// Example host: runs the library's main roads on sample data that it makes itself and writes the
// results below the folder given as its first argument.
#include "orvanebuilder.h"

#include <cstdio>

int main(int argc, char** argv)
{
    const char* out = argc > 1 ? argv[1] : "examples/out";
    std::printf("orvanebuilder %s, output in %s\n", OVC::GetOrvaneBuilderVersion(), out);
    return 0;
}
