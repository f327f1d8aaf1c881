// A compound report file: the records of its "Contents" stream, the embedded objects after them
// and the summary information.
#include "qvwrun/report/src/record_payload.h"

#include "qvwrun/platform/compound/compound_file.h"
#include "qvwrun/report/archive_reader.h"

namespace qvreport {

// The document's embedded objects after the records of "Contents": a count (u32), then for each
// object its number (u32), its aspect (u16) and its item record. What the object shows lies in
// the storage "Embedding <number>": the class stream "\1CompObj" names its kind, the presentation
// stream "\2OlePres000" holds its picture. No bytes after the records: no objects.
static bool ReadEmbeddedItems(std::span<const std::uint8_t> tail, const qvcompound::CompoundFile& file,
                              QvReportDefinition& def) {
    def.embedded.clear();
    if (tail.empty()) return true;
    ArchiveReader r(tail);
    const std::uint32_t count = r.U32();
    if (!r.ok() || count > r.Left() / (4 + 2 + kItemRecordSize)) return false;
    for (std::uint32_t k = 0; k < count; ++k) {
        QvEmbeddedEntry e;
        e.itemNumber = r.U32();
        e.aspect = std::uint16_t(r.U16());
        if (!DecodeEmbeddedItem(r.Bytes(kItemRecordSize), e.item)) return false;
        // The report's units are 720 to the inch across and down.
        RescaleOnLoad(e.item, LAYOUT_UNITS_PER_INCH, LAYOUT_UNITS_PER_INCH);
        const std::string storage = "Embedding " + std::to_string(e.itemNumber);
        std::vector<std::uint8_t> bytes;
        if (file.ReadStream(storage, "\1CompObj", bytes) == qvcompound::CF_OK) e.className = ObjectClassName(bytes);
        if (file.ReadStream(storage, "\2OlePres000", bytes) == qvcompound::CF_OK &&
            !ReadPresentation(bytes, e.presentationFormat, e.presentation)) {
            e.presentationFormat = PRESENT_NONE;
            e.presentation.clear();
        }
        def.embedded.push_back(std::move(e));
    }
    return r.ok();
}

int CQvRepIO::ReadFromStorage(const qvcompound::CompoundFile& file, QvReportDefinition& def, QvSummaryInfo& summary,
                              const ReaderEnvironment& env) {
    std::vector<std::uint8_t> contents;
    summary = QvSummaryInfo{};
    def.oemTexts = false;
    if (file.ReadStream("Contents", contents) != qvcompound::CF_OK) {
        def.Clear();
        lastStatus_ = READ_NOT_OPENED;
        return lastStatus_;
    }
    MemoryRecordInput in(contents);
    int status = ReadDefinition(in, true, def, env);
    // The embedded objects follow the records; a damaged list fails the report like a damaged
    // record.
    if (status == READ_OK &&
        !ReadEmbeddedItems(std::span(contents).subspan(std::min(in.Position(), contents.size())), file, def)) {
        def.Clear();
        status = READ_NOT_OPENED;
    }
    if (status == READ_OK) {
        std::vector<std::uint8_t> bytes;
        if (file.ReadStream(qvcompound::SummaryStreamName(), bytes) == qvcompound::CF_OK) {
            auto info = qvcompound::ParseSummaryInformation(bytes);
            if (info.hasTitle) summary.title = info.title;
            if (info.hasSubject) summary.subject = info.subject;
            if (info.hasAuthor) summary.author = info.author;
            if (info.hasKeywords) summary.keywords = info.keywords;
            if (info.hasRevision) summary.revision = info.revision;
        }
    }
    lastStatus_ = status;
    return status;
}

}  // namespace qvreport
