// The example host's roads: each road file registers one function that makes its own sample
// data below the output folder, runs one part of the library on it and writes a picture or a
// file a user can look at. main() runs every registered road in name order.
#pragma once
#include <string>

namespace ovexample {

typedef int (*RoadFunc)(const std::string& outDir);

// Registers a road at start-up; use through OV_EXAMPLE_ROAD.
struct RoadRegistrar
{
    RoadRegistrar(const char* name, RoadFunc func);
};

} // namespace ovexample

#define OV_EXAMPLE_ROAD(name, func) static ::ovexample::RoadRegistrar g_road_##func(name, func)
