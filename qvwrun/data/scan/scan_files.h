#pragma once
// The run's own files: the plain temporary file, the record cache of look-aheads, the files a
// pass is replayed from and the totals file of the pre-pass with its levels.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qvwrun/data/tables/qv_composite.h"

namespace qvscan {

// Selection, binding and the scan work on the table engine and the runtime values.
using namespace qvdata;
using namespace qvvalues;

// One level of the totals file.
struct QvTotalsLevel {
    QvField* m_pGroupField = nullptr;
    std::uint16_t m_wGroupOrder = 0;
    std::uint16_t m_wGroupWidth = 0;
    QvField* m_pSortField = nullptr;
    std::uint16_t m_wSortOrder = 0;
    std::uint16_t m_wSortWidth = 0;
    std::uint8_t m_bSortNotKey = 0;
    std::vector<QvField*> m_pTotals;  // newest first, as they are put at the head of the list
    std::int32_t m_nFirstRecord = 0;
    std::int32_t m_nRecordSize = 0;
    std::int64_t m_nFilePos = -1;
};

// A plain file of the run's own (position files, totals file): opened exclusively by this
// process, removed by the owner of its name.
class QvTempFile {
public:
    QvTempFile() = default;
    ~QvTempFile() { Close(); }
    QvTempFile(const QvTempFile&) = delete;
    QvTempFile& operator=(const QvTempFile&) = delete;
    bool Create(const std::string& path);  // truncates
    bool OpenExisting(const std::string& path, bool readOnly);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Forgets the handle without closing it (the components file hands over to the replay).
    void Forget() {
        DropReadBuffer();
        fd_ = -1;
    }
    bool Write(const void* data, std::size_t n);
    // Bytes read (0 at the end), -1 on an error. Small reads are served from a block read ahead:
    // a replay reads one short position record per composite record.
    std::int64_t Read(void* data, std::size_t n);
    bool Seek(std::int64_t pos);
    std::int64_t Tell() const;
    const std::string& Path() const { return path_; }

private:
    // Puts the file position back where the reader is and forgets the block read ahead.
    void DropReadBuffer();
    int fd_ = -1;
    std::string path_;
    // While a block is held the file position stands at its end: the reader is at
    // readBase_ + readPos_.
    std::vector<std::uint8_t> readBuffer_;
    std::size_t readPos_ = 0, readLength_ = 0;
    std::int64_t readBase_ = 0;
};

// The record cache of look-aheads: the composite records read past the current one, written as
// they are read and read again once the look-ahead goes back. The newest bytes are held until
// enough of them are there to be worth a write.
struct QvRecordCache {
    QvTempFile file;
    std::int32_t active = 0;   // a look-ahead is saving records
    std::int32_t replay = 0;   // the saved records are being read again
    std::int32_t created = 0;  // the cache file was made in this run
    std::int64_t readPos = 0;
    std::int64_t writePos = 0;
    std::vector<std::uint8_t> tail;  // from file offset tailBase on, not yet written
    std::int64_t tailBase = 0;
    bool FlushTail();
    bool Write(const void* data, std::size_t n);  // at writePos
    bool Read(void* data, std::size_t n);         // n bytes at readPos
};

// What a pass replays its records from: the position file of a sort (a position record per
// composite record) and the components file the totals pre-pass writes.
struct QvReplayFiles {
    std::string positionFile;
    QvTempFile positions;
    QvTempFile components;
    std::int32_t componentsCreated = 0;  // the components file TMP was written in this run
    std::vector<std::uint32_t> words;    // the position record being replayed
    std::vector<std::uint8_t> bytes;
};

// The totals file of the pre-pass: a record of figures per group of each level, the levels'
// layout, and the totals index GF# that puts the groups in the order of the groups on totals.
struct QvTotalsFile {
    QvTempFile file;
    QvTempFile order;
    std::int32_t orderCreated = 0;
    std::array<QvTotalsLevel, 9> levels;
    std::array<std::int32_t, 8> sortLevel{{-1, -1, -1, -1, -1, -1, -1, -1}};
    std::int32_t lastLevel = -1;
    std::int32_t rebuild = 1;
    std::int32_t created = 0;
};

}  // namespace qvscan
