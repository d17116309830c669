#pragma once
// Whole files as bytes, for tests that compare what a transfer left on disk.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tern::test {

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

} // namespace tern::test
