// Temporary files and folders for tests, removed when the owning object ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // Writes the bytes to name inside the folder (sub-folders are made) and returns its path.
    std::string Write(const std::string& name, const Bytes& bytes) const;
    std::string Write(const std::string& name, std::string_view text) const;

private:
    std::string m_path;
};

Bytes ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const Bytes& bytes);

// Little-endian and big-endian appenders for building file images.
void PutLe16(Bytes& b, uint32_t v);
void PutLe32(Bytes& b, uint32_t v);
void PutLe64(Bytes& b, uint64_t v);
void PutBe16(Bytes& b, uint32_t v);
void PutBe32(Bytes& b, uint32_t v);
void PutBe64(Bytes& b, uint64_t v);
void PutText(Bytes& b, std::string_view text);

// Runs a command line through the shell; true when it exits 0.
bool RunCommand(const std::string& command);
// Whether a program is on PATH.
bool HaveProgram(const std::string& name);

} // namespace testing_support
