// Helpers that every test program shares: a temporary folder that removes itself, and an
// ovassert handler that counts reports.
#pragma once
#include <string>

namespace ovtest {

// A fresh folder below the system's temporary folder, removed with everything in it on destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string m_path;
};

// Counts ovassert reports while it lives and remembers the last expression text.
class AssertCounter
{
public:
    AssertCounter();
    ~AssertCounter();
    int count() const;
    std::string last() const;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

} // namespace ovtest
