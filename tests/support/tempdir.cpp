/*
 * Creates a uniquely named directory on construction and deletes the whole tree on destruction;
 * write and read take names relative to it.
 */
#include "tests/support/tempdir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zephor-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern holds the real path afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal there instead of throwing from the
    // destructor.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view name, std::string_view bytes) const {
    auto p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::string TempDir::read(std::string_view name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path sourceDir() {
    // The environment variable wins over the compiled-in path.
    if (const char* s = std::getenv("ZEPHOR_SOURCE_DIR"))
        return s;
    return ZEPHOR_SOURCE_DIR;
}

}  // namespace testsupport
