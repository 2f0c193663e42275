/*
 * Builds input files for tests and reads results back. The Put appenders grow a byte vector, which
 * TempDir::Write stores in a folder unique to its object. File trouble in TempDir's constructor or
 * Write throws, while the free functions report it by their result.
 */
#include "support/TestFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#ifndef VELMORA_TEST_TMP
#define VELMORA_TEST_TMP "/tmp"
#endif

namespace testing_support {

TempDir::TempDir() {
    std::string templ = std::string(VELMORA_TEST_TMP) + "/t-XXXXXX";
    // mkdtemp makes only the last folder of the path, so the parent must exist first.
    std::filesystem::create_directories(VELMORA_TEST_TMP);
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    // mkdtemp has replaced the X's in place, so templ now holds the real name.
    m_path = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // With ec, a failed removal is ignored instead of throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::Write(const std::string& name, const Bytes& bytes) const {
    std::string p = m_path + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    if (!WriteFileBytes(p, bytes))
        throw std::runtime_error("cannot write " + p);
    return p;
}

std::string TempDir::Write(const std::string& name, std::string_view text) const {
    return Write(name, Bytes(text.begin(), text.end()));
}

// A file that cannot be opened gives an empty result, just as an empty file does.
Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

void PutLe16(Bytes& b, uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
// Low half first: 0x11223344 appends 44 33 22 11.
void PutLe32(Bytes& b, uint32_t v) {
    PutLe16(b, v & 0xFFFF);
    PutLe16(b, v >> 16);
}
void PutLe64(Bytes& b, uint64_t v) {
    PutLe32(b, static_cast<uint32_t>(v));
    PutLe32(b, static_cast<uint32_t>(v >> 32));
}
void PutBe16(Bytes& b, uint32_t v) {
    b.push_back((v >> 8) & 0xFF);
    b.push_back(v & 0xFF);
}
void PutBe32(Bytes& b, uint32_t v) {
    PutBe16(b, v >> 16);
    PutBe16(b, v & 0xFFFF);
}
void PutBe64(Bytes& b, uint64_t v) {
    PutBe32(b, static_cast<uint32_t>(v >> 32));
    PutBe32(b, static_cast<uint32_t>(v));
}
void PutText(Bytes& b, std::string_view text) {
    b.insert(b.end(), text.begin(), text.end());
}

bool RunCommand(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

bool HaveProgram(const std::string& name) {
    // The shell looks the name up without running the program; only the exit status counts.
    return RunCommand("command -v " + name + " >/dev/null 2>&1");
}

} // namespace testing_support
