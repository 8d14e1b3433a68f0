// Example host: runs the library's roads on sample data that each road makes itself and writes
// the results below the folder given as the first argument (default examples/out).
#include "orvanebuilder.h"
#include "ovexampleroads.h"

#include <cstdio>
#include <filesystem>
#include <map>

namespace ovexample {

static std::map<std::string, RoadFunc>& Roads()
{
    static std::map<std::string, RoadFunc> roads;
    return roads;
}

RoadRegistrar::RoadRegistrar(const char* name, RoadFunc func)
{
    Roads()[name] = func;
}

} // namespace ovexample

int main(int argc, char** argv)
{
    const std::string out = argc > 1 ? argv[1] : "examples/out";
    std::filesystem::create_directories(out);
    std::printf("orvanebuilder %s, output in %s\n", OVC::GetOrvaneBuilderVersion(), out.c_str());
    int failures = 0;
    for (const auto& road : ovexample::Roads()) {
        // Each road starts from an empty folder of its own: caches continue from what they find
        // (feature ids, descriptions), so a second run would otherwise build on the first.
        const std::string dir = out + "/" + road.first;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        std::filesystem::create_directories(dir);
        std::printf("== %s\n", road.first.c_str());
        const int rc = road.second(dir);
        std::printf("== %s: %s\n", road.first.c_str(), rc == 0 ? "ok" : "FAILED");
        failures += rc == 0 ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
