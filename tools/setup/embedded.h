#pragma once
// The shipped rows (data/codes/*.txt, data/runctl/*.txt), compiled into the setup tool.
#include <optional>
#include <span>
#include <string_view>

namespace zephor::setup {

struct EmbeddedFile {
    const char* name;  // "codes/CARRIAGE.txt"
    const char* data;
    std::size_t size;
    std::string_view text() const { return {data, size}; }
};

std::span<const EmbeddedFile> EmbeddedFiles();
std::optional<std::string_view> EmbeddedText(std::string_view name);

}  // namespace zephor::setup
