/*
 * Keeps the assert count and last expression in file-wide globals, because the handler is a plain
 * function with no object to write to. Counters alive together share one tally, and the first one
 * destroyed unregisters the handler for both.
 */
#include "ovtestsupport.h"

#include "ovassert.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ovtest {

namespace {
int g_count = 0;
std::string g_last;

void CountingHandler(const char* expr, const char*, int)
{
    ++g_count;
    g_last = expr ? expr : "";
}
} // namespace

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "ovtest-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so tmpl names the real folder only after this
    // call.
    if (mkdtemp(tmpl.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir()
{
    // With an error code, remove_all reports failure instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::file(const std::string& name) const
{
    return m_path + "/" + name;
}

AssertCounter::AssertCounter()
{
    g_count = 0;
    g_last.clear();
    ovSetAssertHandler(&CountingHandler);
}

AssertCounter::~AssertCounter()
{
    ovSetAssertHandler(nullptr);
}

int AssertCounter::count() const
{
    return g_count;
}

std::string AssertCounter::last() const
{
    return g_last;
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace ovtest
