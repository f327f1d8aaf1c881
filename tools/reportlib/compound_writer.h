#pragma once
// Writes compound (structured storage) files of version 3 (512-byte sectors) whose root holds
// a few streams and storages of streams: enough for ".DAV" report files and for test fixtures.
// Streams below 4096 bytes go into the mini stream, larger ones into regular sectors.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace reportlib {

struct CompoundStream {
    std::string name;  // ASCII, at most 31 characters
    std::vector<std::uint8_t> bytes;
    std::string storage = {};  // the storage of the root it lies in; empty: the root itself
};

std::vector<std::uint8_t> BuildCompoundFile(const std::vector<CompoundStream>& streams);
bool WriteCompoundFile(const std::filesystem::path& path, const std::vector<CompoundStream>& streams);

// A summary information property set with the given texts (empty texts are left out) and a
// revision number written as text.
struct SummaryTexts {
    std::string title, subject, author, keywords, revision;
};
std::vector<std::uint8_t> BuildSummaryInformation(const SummaryTexts& texts);

}  // namespace reportlib
