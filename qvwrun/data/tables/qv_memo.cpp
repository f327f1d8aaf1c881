/*
 * Serves characters of memo values from a small cache over the memo file. A request names its
 * value by file handle and start offset, which select one of three nodes; the wanted index then
 * selects or loads one of that node's buffers. POSITION or REFRESH must come before READ_CHAR,
 * because reading a character does not set up a node. For a headed value the block header is read
 * before the first text and bounds the valid indexes.
 */
#include "qvwrun/data/tables/qv_memo.h"

#include <cstdlib>

#include "qvwrun/data/tables/qv_bytes.h"

namespace qvdata {

int QvMemoStream::Run(int operation, QvMemoRequest& r, const QvMemoSource& source) {
    switch (operation) {
    case RESET:
        // The order pointers are set up once after creation or Free; a later RESET empties the
        // nodes but keeps their order.
        if (!created_) {
            for (int i = 0; i < 3; ++i) order_[static_cast<std::size_t>(i)] = &nodes_[static_cast<std::size_t>(i)];
            created_ = true;
        }
        for (auto& n : nodes_) {
            n = Node{};
            n.start = -1;
        }
        return 0;
    case POSITION:
    case REFRESH: {
        if (!created_) Run(RESET, r, source);
        Node* n = FindMemoNode(r);
        if (!n) n = TakeMemoNode(r);
        Buffer* b = nullptr;
        int res = LocateMemoBuffer(*n, r.readPosition, source, b);
        // POSITION reports a failed load and leaves blockWords alone, while REFRESH copies the
        // state back and succeeds regardless.
        if (res != 0 && operation == POSITION) return res;
        CopyState(*n, r);
        return 0;
    }
    case READ_CHAR: {
        if (!created_) return 1;
        Node* n = FindMemoNode(r);
        if (!n) return 1;
        Buffer* b = nullptr;
        if (LocateMemoBuffer(*n, r.readPosition, source, b) != 0) return 1;
        if (r.resultByte) *r.resultByte = static_cast<char>(b->data[static_cast<std::size_t>(r.readPosition - b->first)]);
        return 0;
    }
    default: return 0;
    }
}

QvMemoStream::Node* QvMemoStream::FindMemoNode(const QvMemoRequest& r) {
    // Limit and flags are not compared, so a cached value keeps those it was taken with until its
    // node is reused or reset.
    for (Node* n : order_)
        if (n && n->fileHandle == r.fileHandle && n->start == r.startOffset) return n;
    return nullptr;
}

QvMemoStream::Node* QvMemoStream::TakeMemoNode(const QvMemoRequest& r) {
    // The node taken longest ago is recycled and moves to the front. A hit does not reorder the
    // nodes, so frequent use does not protect one.
    Node* last = order_[2];
    order_[2] = order_[1];
    order_[1] = order_[0];
    order_[0] = last;
    *last = Node{};
    last->fileHandle = r.fileHandle;
    last->start = r.startOffset;
    last->limit = r.limit;
    last->flags = r.flags;
    return last;
}

void QvMemoStream::CopyState(const Node& n, QvMemoRequest& r) const {
    r.blockWords = {n.curPos, n.curLen, n.curFirst, n.prevPos, n.prevLen, n.prevFirst, n.nextPos};
}

int QvMemoStream::LocateMemoBuffer(Node& node, std::int32_t index, const QvMemoSource& source, Buffer*& out) {
    if (index < 0) return 1;
    for (auto& b : node.buffers)
        if (b.first >= 0 && b.first <= index && index <= b.first + b.count - 1) {
            out = &b;
            return 0;
        }
    return LoadMemoBuffer(node, index, source, out);
}

int QvMemoStream::ReadBlockHeader(Node& node, std::int32_t position, const QvMemoSource& source) {
    std::uint8_t link[2], len[4];
    if (!source.file || !source.file->ReadExact(position, link) || !source.file->ReadExact(static_cast<std::int64_t>(position) + 4, len))
        return 1;
    std::int64_t length;
    if (source.fpt) {
        length = Be32(len);
        node.nextPos = 0;
    } else {
        std::uint16_t w = Le16(link);
        // The link is a block number: 3 with 512-byte blocks gives offset 1536. 0xFFFF ends the
        // chain and becomes 0.
        node.nextPos = w == 0xFFFF ? 0 : w * source.blockSize;
        // This length includes the 8-byte header, so a stored 108 means 100 characters; the FPT
        // length above counts the text alone.
        length = static_cast<std::int64_t>(Le32(len)) - 8;
    }
    // A length beyond the file is damage: the value then ends where the file does.
    const std::int64_t room = source.file->Size() - position - 8;
    if (length < 0) length = 0;
    if (length > room) length = room < 0 ? 0 : room;
    node.curLen = static_cast<std::int32_t>(length);
    node.curPos = position;
    node.curFirst = 0;
    return 0;
}

int QvMemoStream::LoadMemoBuffer(Node& node, std::int32_t index, const QvMemoSource& source, Buffer*& out) {
    const bool headed = (node.flags & 0x04) != 0;
    Buffer* b;
    if (!headed) {
        b = nullptr;
        for (auto& cand : node.buffers)
            if (cand.first < 0) {
                b = &cand;
                break;
            }
        if (!b) {
            // With both buffers filled, the one starting farther from the index is replaced: for
            // index 45 and starts 0 and 20, the distances are 45 and 25, so the first goes.
            auto dist = [index](const Buffer& x) { return std::abs(static_cast<long long>(x.first) - index); };
            b = dist(node.buffers[1]) > dist(node.buffers[0]) ? &node.buffers[1] : &node.buffers[0];
        }
    } else {
        // A zero sum means that no header has been read yet; an empty value therefore reads its
        // header again on each load.
        if (node.curLen + node.curFirst == 0 && ReadBlockHeader(node, node.start, source) != 0) return 1;
        if (index < node.curFirst || index >= node.curFirst + node.curLen) return 1;
        b = &node.buffers[0];
    }
    // Loads start at multiples of 20, so index 45 loads from 40. With a limit of 50, count then
    // shrinks to 10.
    std::int32_t first = index / BUFFER_SIZE * BUFFER_SIZE;
    if (headed && first < node.curFirst) first = node.curFirst;
    std::int64_t count = BUFFER_SIZE;
    if (!headed) {
        if (node.limit != -1) {
            if (node.limit < first) return 1;
            count = std::min<std::int64_t>(count, node.limit - first);
        }
    } else {
        count = std::min<std::int64_t>(count, node.curFirst + node.curLen - first);
    }
    std::int64_t pos = static_cast<std::int64_t>(node.start) + first + (headed ? 8 : 0);
    // Set before the read with a count of 0, so that after a failure the buffer matches no index
    // and old bytes are not served.
    b->first = first;
    b->count = 0;
    if (!source.file || pos < 0) return 1;
    std::int64_t got = count > 0 ? source.file->ReadAt(pos, std::span(b->data.data(), static_cast<std::size_t>(count))) : 0;
    if (got < 0) return 1;
    b->count = static_cast<std::int32_t>(got);
    out = b;
    // A short read is kept, but the call still fails when the wanted index lies beyond the bytes
    // received.
    return index >= b->first + b->count ? 1 : 0;
}

}  // namespace qvdata
