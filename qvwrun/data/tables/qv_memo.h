#pragma once
// The memo stream: reads memo texts one character at a time through a cache of three values
// with two 20-byte buffers each, so that a character costs one file read per 20.
#include <array>
#include <cstdint>

#include "qvwrun/data/tables/qv_file.h"

namespace qvdata {

struct QvMemoRequest {
    std::int32_t readPosition = 0;  // 0-based index of the wanted character
    std::int32_t fileHandle = -1;   // part of the cache key
    std::int32_t startOffset = 0;   // part of the cache key
    std::int32_t limit = -1;        // length of the value, -1 none
    std::int32_t flags = 0;         // the value's header flags (0x04 headed)
    char* resultByte = nullptr;
    // Block state, in order: current position, length, first index; previous position, length,
    // first index; next block position.
    std::array<std::int32_t, 7> blockWords{};
};

// Where the stream reads: the memo file (or the RI_MEMO text file), its kind and block size.
struct QvMemoSource {
    const QvFile* file = nullptr;
    bool fpt = false;  // FPT block headers are big-endian and have no next block
    std::uint16_t blockSize = 512;
};

class QvMemoStream {
public:
    enum Op { RESET = 1, POSITION = 2, READ_CHAR = 3, REFRESH = 4 };
    static constexpr int BUFFER_SIZE = 20;

    // 0 success, 1 end of the value or a read failure.
    int Run(int operation, QvMemoRequest& request, const QvMemoSource& source);
    bool Created() const { return created_; }
    void Free() { created_ = false; }

    struct Buffer {
        std::int32_t first = -1;
        std::int32_t count = 0;
        std::int32_t capacity = BUFFER_SIZE;
        std::array<std::uint8_t, BUFFER_SIZE> data{};
    };
    struct Node {
        std::int32_t fileHandle = -1;
        std::int32_t start = -1;
        std::int32_t limit = -1;
        std::int32_t flags = 0;
        // current block position, length, first index; previous the same; next position
        std::int32_t curPos = 0, curLen = 0, curFirst = 0;
        std::int32_t prevPos = 0, prevLen = 0, prevFirst = 0;
        std::int32_t nextPos = 0;
        std::array<Buffer, 2> buffers;
    };
    const std::array<Node*, 3>& Order() const { return order_; }

private:
    Node* FindMemoNode(const QvMemoRequest& r);
    Node* TakeMemoNode(const QvMemoRequest& r);
    int LocateMemoBuffer(Node& node, std::int32_t index, const QvMemoSource& source, Buffer*& out);
    int LoadMemoBuffer(Node& node, std::int32_t index, const QvMemoSource& source, Buffer*& out);
    int ReadBlockHeader(Node& node, std::int32_t position, const QvMemoSource& source);
    void CopyState(const Node& node, QvMemoRequest& r) const;

    bool created_ = false;
    std::array<Node, 3> nodes_{};
    std::array<Node*, 3> order_{};  // most recently taken first
};

}  // namespace qvdata
