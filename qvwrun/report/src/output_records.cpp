// Records of the output settings.
#include "qvwrun/report/src/record_payload.h"

#include "qvwrun/messages/messages.h"

namespace qvreport {

// Stores one record of the output settings in the definition. A result of 0 lets reading go on,
// also for a type not handled here; the other exits return what EndRead gives. The export records
// all write X.type, so the last one read decides it, except that an export definition does so only
// when selected.
int CQvRepIO::OutputRecord(std::uint16_t type, const Rec& r, RecordInput& in) {
    auto& D = *def_;
    auto& X = D.exports;
    const RunValues* run = env_->run;
    switch (type) {
        case REPREC_FIELD_SELECTION: {
            std::uint8_t v = r.u8(0);
            // A run that brings its own filter, sorts or groups, or one of these query letters,
            // overrides the stored selection with 0.
            if (run &&
                (run->hasFilter || run->sortsOrGroups || run->query == 'I' || run->query == 'O' || run->query == '?'))
                v = 0;
            D.fieldSelection = v;
            return 0;
        }
        case REPREC_OUTPUT_UNUSED: return 0;
        case REPREC_FONT_NAME:
            // Names beyond the first 255 are dropped silently, and fonts that refer to them get
            // atom 0 below.
            if (atoms_.size() < 255) atoms_.push_back(Cut(r.text(0, compound_), 31));
            return 0;
        // Besides the printer, this record closes the font list: the names collected so far are
        // handed to the definition and resolved for the fields and texts already read. Those
        // therefore have to come first, as the list is emptied afterwards.
        case REPREC_PRINTER: {
            if (compound_) {
                std::size_t at = 0;
                D.printerDevice = r.textz(0, &at);
                D.printerDriver = r.textz(at, &at);
                D.printerPort = r.textz(at);
            } else {
                // Here device and driver each follow a length byte, and the port takes the rest.
                // With lengths 4 and 2, the device is at 1 to 4, the driver at 6 and 7, and the
                // port from 8. The min keeps the offset inside the record when a length is too
                // large.
                std::size_t at = 0;
                std::size_t n = r.u8(at);
                D.printerDevice = r.bytes(at + 1, n);
                at = std::min(r.len, at + 1 + n);
                n = r.u8(at);
                D.printerDriver = r.bytes(at + 1, n);
                at = std::min(r.len, at + 1 + n);
                D.printerPort = r.rest(at);
            }
            D.fontNames = atoms_;
            auto atomOf = [&](std::int32_t font) -> std::uint16_t {
                // Atoms count from 1 so that 0 can mean no font name: with three names, font 2
                // gives 3, while font 3 or -1 gives 0.
                return font >= 0 && std::size_t(font) < atoms_.size() ? std::uint16_t(font + 1) : 0;
            };
            for (auto& f : D.fields) f.place.fontAtom = atomOf(f.place.font);
            for (auto& t : D.texts) t.place.fontAtom = atomOf(t.place.font);
            atoms_.clear();
            return 0;
        }
        case REPREC_OEM_DATA: D.oemData = r.u8(0) != 0; return 0;
        case REPREC_OEM_TEXTS: D.oemTexts = true; return 0;
        case REPREC_REQUIREMENTS:
            // Either word being nonzero rejects the report with message 4210; the second is
            // checked only if the record reaches that far.
            if (r.u16(0) != 0 || (r.len > 2 && r.u16(2) != 0)) {
                Fail(4210, std::string(MessageText(4210)));
                return EndRead(1, false, false);
            }
            if (r.len > 4) D.hardSpace = std::uint8_t(r.u32(4));
            return 0;
        case REPREC_TEXT_EXPORT: {
            X.type = r.u8(0);
            X.options[2] = r.u8(1);
            // The file name starts at offset 2 in non-compound reports up to revision 7, and at 3
            // otherwise.
            std::size_t at = compound_ ? 3 : (revision_ <= 7 ? 2 : 3);
            X.textFile = r.text(at, compound_);
            return 0;
        }
        case REPREC_XBASE_EXPORT:
            X.type = r.u8(0);
            X.options[0] = r.u8(1);
            X.xbaseFile = r.text(2, compound_);
            return 0;
        case REPREC_WORKSHEET_EXPORT:
            X.type = r.u8(0);
            X.options[1] = r.u8(1);
            X.worksheetFile = r.text(2, compound_);
            return 0;
        case REPREC_FURTHER_EXPORT:
            X.type = r.u8(0);
            X.fourthFile = r.text(1, compound_);
            return 0;
        case REPREC_MAIL_TEXT:
            X.type = r.u8(0);
            X.mailText = r.text(1, compound_);
            return 0;
        case REPREC_OPTION_WORD_EXPORT:
            X.type = r.u8(0);
            X.optionWord = r.u8(1);
            X.optionWordFile = r.text(2, compound_);
            return 0;
        case REPREC_DELIMITED_EXPORT:
        case REPREC_MAIL_MERGE_EXPORT: {
            X.type = r.u8(0);
            auto& opts = type == REPREC_DELIMITED_EXPORT ? X.delimitedOptions : X.mergeOptions;
            // The options are bytes 1 to 3, right after the type, which is why the text pair
            // starts at offset 4.
            for (int i = 0; i < 3; ++i) opts[std::size_t(i)] = r.u8(1 + std::size_t(i));
            auto [text, file] = r.textPair(4, compound_);
            (type == REPREC_DELIMITED_EXPORT ? X.delimitedText : X.mergeText) = text;
            (type == REPREC_DELIMITED_EXPORT ? X.delimitedFile : X.mergeFile) = file;
            return 0;
        }
        case REPREC_HTML_OPTIONS: {
            std::vector<std::uint8_t> payload;
            if (ReadFree(in, r.len, payload)) return EndRead(1, false, true);
            if (payload.empty()) return EndRead(1, true, false);
            X.type = payload[0];
            // The bytes after the type are kept raw as well as decoded.
            X.htmlOptions.assign(payload.begin() + 1, payload.end());
            X.html = QvHtmlExportOptions{};
            X.html.ToPlainFields();
            if (!DecodeHtmlExportOptions(X.htmlOptions, X.html)) return EndRead(1, true, false);
            // Set only once decoding has succeeded; a failure leaves the read before this point.
            X.htmlStored = true;
            return 0;
        }
        case REPREC_EXPORT_DEFINITION: {
            std::vector<std::uint8_t> payload;
            if (ReadFree(in, r.len, payload)) return EndRead(1, false, true);
            Rec c{type, payload.data(), payload.size()};
            QvExportDefinition d;
            d.selected = c.u8(0) != 0;
            std::size_t at = 2;
            d.name = c.textz(2, &at);
            d.spec = c.textz(at, &at);
            if (at < payload.size()) d.data.assign(payload.begin() + std::ptrdiff_t(at), payload.end());
            // At most 100 definitions are accepted, which keeps the type computed below within 100
            // to 199 and so within its byte.
            if (X.definitions.size() >= 100) return EndRead(1, false, true);
            X.definitions.push_back(std::move(d));
            // The type is 100 plus the index of the definition: a selected third one gives 102. If
            // several are selected, the last wins.
            if (X.definitions.back().selected) X.type = std::uint8_t(100 + X.definitions.size() - 1);
            return 0;
        }
        // The payload is read and then discarded, but a failure to read it still ends the whole
        // read.
        case REPREC_OUTPUT_SKIPPED: {
            std::vector<std::uint8_t> payload;
            if (ReadFree(in, r.len, payload)) return EndRead(1, false, true);
            return 0;
        }
    }
    return 0;
}

}  // namespace qvreport
