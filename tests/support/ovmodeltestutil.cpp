/*
 * Runs the gltf-validator package on model files through Node.js, and splits and joins binary glTF
 * (GLB) containers for tests. Validation writes a script to a temporary folder, starts one node
 * process for all files and sorts its output back into one result per file by the index on the
 * marker lines. If the tools are missing, the results only carry a reason in strWhy; once a run
 * was started, trouble shows as an error count of -1. The GLB functions share the little-endian
 * helpers and the same chunk layout, so that a container can be split, altered and joined again.
 */
#include "ovmodeltestutil.h"

#include "ovtestsupport.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace ovmodeltest {

namespace {

// Takes the package folder as argv[2] and the model files after it. For each file it prints "FILE
// i", one line per message of severity 0, then "ERRORS n"; ValidateGltfFiles parses exactly these
// markers, so both must change together. Any exception ends the run with exit code 2, leaving the
// later files unreported.
const char* const kValidatorScript = R"JS(
const fs = require('fs');
const path = require('path');
const validator = require(process.argv[2]);
// External images are looked up beside the model file; a missing one is an error. Names are
// bytes (GBK, not UTF-8), so the escapes are undone byte by byte.
const bytesOf = (uri) => Buffer.from(uri.replace(/%([0-9A-Fa-f]{2})/g,
  (m, h) => String.fromCharCode(parseInt(h, 16))), 'latin1');
const validate = (file) => {
  const external = (uri) => new Promise((resolve, reject) => {
    fs.readFile(Buffer.concat([Buffer.from(path.dirname(file) + '/'), bytesOf(uri)]),
                (err, data) => err ? reject(err.toString()) : resolve(new Uint8Array(data)));
  });
  return validator.validateBytes(new Uint8Array(fs.readFileSync(file)),
                                 {maxIssues: 200, externalResourceFunction: external});
};
(async () => {
  for (const [i, file] of process.argv.slice(3).entries()) {
    const r = await validate(file);
    console.log('FILE ' + i);
    for (const m of r.issues.messages.filter((m) => m.severity === 0))
      console.log(m.code + ' ' + m.pointer + ' ' + m.message);
    console.log('ERRORS ' + r.issues.numErrors);
  }
})().catch((e) => { console.log('FAILED ' + e); process.exit(2); });
)JS";

bool Exists(const std::string& strPath)
{
    struct stat st;
    return stat(strPath.c_str(), &st) == 0;
}

// Returns what the command wrote to standard output; error output is included only if the command
// redirects it. The status is the raw one from pclose, so compare it with 0 only: exit code 2
// arrives as 512 on Linux. It is -1 if the command could not be started.
std::string Run(const std::string& strCommand, int& rnStatus)
{
    std::string out;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (pPipe == nullptr) {
        rnStatus = -1;
        return out;
    }
    std::array<char, 4096> buffer;
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pPipe)) > 0) {
        out.append(buffer.data(), n);
    }
    rnStatus = pclose(pPipe);
    return out;
}

// Reads four bytes, lowest first: 0C 01 00 00 gives 268. The caller must have checked that nPos +
// 4 lies within the string. The cast to unsigned char keeps bytes above 0x7f from being
// sign-extended.
uint32_t U32(const std::string& s, size_t nPos)
{
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) {
        v = (v << 8) | static_cast<unsigned char>(s[nPos + static_cast<size_t>(k)]);
    }
    return v;
}

void PutU32(std::string& s, uint32_t v)
{
    for (int k = 0; k < 4; ++k) {
        s += static_cast<char>((v >> (8 * k)) & 0xff);
    }
}

} // namespace

std::vector<ValidationResult> ValidateGltfFiles(const std::vector<std::string>& files)
{
    std::vector<ValidationResult> results(files.size());
    const std::string strPackage = std::string(OV_SOURCE_DIR) + "/tools/node_modules/gltf-validator";
    int nStatus = 0;
    const std::string strNode = Run("command -v node 2>/dev/null", nStatus);
    std::string strWhy;
    if (nStatus != 0 || strNode.empty()) {
        strWhy = "Node.js (node) is not on the PATH, so the glTF validator cannot run";
    } else if (!Exists(strPackage + "/package.json")) {
        strWhy = "the glTF validator is not installed at " + strPackage + " (run scripts/tools.sh)";
    }
    // An empty file list also returns here, with an empty result, so node is not started for
    // nothing.
    if (!strWhy.empty() || files.empty()) {
        for (ValidationResult& r : results) {
            r.strWhy = strWhy;
        }
        return results;
    }
    ovtest::TempDir dir;
    const std::string strScript = dir.file("validate.js");
    ovtest::WriteFileBytes(strScript, kValidatorScript);
    std::string strCommand = "node '" + strScript + "' '" + strPackage + "'";
    for (const std::string& f : files) {
        strCommand += " '" + f + "'";
    }
    // Error output is merged in so that a crash message from node ends up in the report as well.
    const std::string strOut = Run(strCommand + " 2>&1", nStatus);
    std::istringstream lines(strOut);
    std::string strLine;
    ValidationResult* pCurrent = nullptr;
    while (std::getline(lines, strLine)) {
        if (strLine.rfind("FILE ", 0) == 0) {
            // The index counts the files in command-line order, which is the order of results.
            // With an index out of range, the lines that follow are dropped until the next marker.
            const size_t i = static_cast<size_t>(std::atoi(strLine.c_str() + 5));
            pCurrent = i < results.size() ? &results[i] : nullptr;
            if (pCurrent != nullptr) {
                pCurrent->bAvailable = true;
            }
        } else if (pCurrent != nullptr && strLine.rfind("ERRORS ", 0) == 0) {
            pCurrent->nErrors = std::atoi(strLine.c_str() + 7);
        } else if (pCurrent != nullptr) {
            pCurrent->strReport += strLine + "\n";
        }
    }
    for (ValidationResult& r : results) {
        // A file the run never reached (the validator failed) counts as failed, not as skipped.
        r.bAvailable = true;
        // A non-zero exit status fails every file, even those whose lines were complete, and each
        // report then holds the whole output.
        if (nStatus != 0 || r.nErrors < 0) {
            r.strReport = "validator run failed: " + strOut;
            r.nErrors = -1;
        }
    }
    return results;
}

ValidationResult ValidateGltf(const std::string& strPath)
{
    return ValidateGltfFiles({strPath}).front();
}

std::string TinyPng()
{
    static const char kPng[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x38\xe0\xa0\x00\x00\x02\xe4\x01\x21\x81\x25\xc8\xc8\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    // The length is passed explicitly because the data holds zero bytes, at which a plain C string
    // would end; the 1 taken off is the literal's own terminator.
    return std::string(kPng, sizeof(kPng) - 1);
}

// Checks the container before reading from it: 20 bytes are the 12-byte header plus the first
// chunk's 8-byte header, and the stored length must equal the real size. On a false return glb may
// already be partly overwritten.
bool SplitGlb(const std::string& bytes, Glb& glb)
{
    if (bytes.size() < 20 || bytes.compare(0, 4, "glTF") != 0 || U32(bytes, 8) != bytes.size()) {
        return false;
    }
    const uint32_t nJson = U32(bytes, 12);
    if (U32(bytes, 16) != 0x4E4F534Au || 20 + static_cast<size_t>(nJson) > bytes.size()) {
        return false;
    }
    // The last argument turns exceptions off, so malformed JSON comes back as a discarded value,
    // tested below.
    glb.json = nlohmann::json::parse(bytes.substr(20, nJson), nullptr, false);
    if (glb.json.is_discarded()) {
        return false;
    }
    glb.bin.clear();
    const size_t nBin = 20 + static_cast<size_t>(nJson);
    // The binary chunk is optional: with fewer than 8 bytes left there is no chunk header, and bin
    // stays empty.
    if (nBin + 8 <= bytes.size()) {
        const uint32_t nLength = U32(bytes, nBin);
        if (U32(bytes, nBin + 4) != 0x004E4942u || nBin + 8 + nLength > bytes.size()) {
            return false;
        }
        glb.bin = bytes.substr(nBin + 8, nLength);
    }
    return true;
}

// Pads both chunks to multiples of 4, JSON with spaces and binary data with zeros, and counts the
// padding in the lengths. A 5-byte bin thus comes back from SplitGlb as 8 bytes.
std::string JoinGlb(const Glb& glb)
{
    std::string json = glb.json.dump();
    while (json.size() % 4 != 0) {
        json += ' ';
    }
    std::string bin = glb.bin;
    while (bin.size() % 4 != 0) {
        bin += '\0';
    }
    std::string out = "glTF";
    PutU32(out, 2);
    // The total covers the file header, both chunk headers and the padded data: 32 bytes of JSON
    // and 8 of binary data give 12 + 8 + 32 + 8 + 8 = 68.
    PutU32(out, static_cast<uint32_t>(12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size())));
    PutU32(out, static_cast<uint32_t>(json.size()));
    PutU32(out, 0x4E4F534Au);
    out += json;
    if (!bin.empty()) {
        PutU32(out, static_cast<uint32_t>(bin.size()));
        PutU32(out, 0x004E4942u);
        out += bin;
    }
    return out;
}

} // namespace ovmodeltest
