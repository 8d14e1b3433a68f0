// Helpers of the model tests: the Khronos glTF validator run through Node.js, and access to the
// JSON and binary chunks of a GLB file.
#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace ovmodeltest {

struct ValidationResult
{
    bool bAvailable = false; // false: node or the validator package is missing (see strWhy)
    std::string strWhy;
    int nErrors = -1;
    std::string strReport;   // the error messages, for the failure text
};

// Runs the validator on the file; needs `node` on the PATH and the npm package gltf-validator
// under <source>/tools/node_modules (scripts/tools.sh installs it).
ValidationResult ValidateGltf(const std::string& strPath);
// The same for several files in one validator run; one result per file, in order.
std::vector<ValidationResult> ValidateGltfFiles(const std::vector<std::string>& files);

struct Glb
{
    nlohmann::json json;
    std::string bin;
};

// The bytes of a 1 x 1 PNG picture, for texture files.
std::string TinyPng();

// Splits a GLB file's bytes; false when they are not a GLB frame.
bool SplitGlb(const std::string& bytes, Glb& glb);
std::string JoinGlb(const Glb& glb);

} // namespace ovmodeltest
