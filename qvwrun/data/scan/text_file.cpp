// The RI_MEMO text file: a whole-file memo, or named entries (a line ".NAME", then "{", the text
// up to the first "}") that the report prints like memo columns.
#include <cstring>

#include "qvwrun/data/scan/qv_scan.h"

namespace qvscan {

namespace {

// Each character in the list turns into an underscore and the length stays the same, so "NET.PAY"
// becomes "NET_PAY". The caller's text is untouched, as the name is passed by value.
std::string EntryFieldName(std::string name) {
    static constexpr std::string_view replaced = ":. #+-/*^%(),=<>$!\"'[{";
    for (char& c : name)
        if (replaced.find(c) != std::string_view::npos) c = '_';
    return name;
}

}  // namespace

// The fields of the previous file go first, then the new file is opened and parsed. On failure the
// path is emptied again, and an error already set by the parser is kept; otherwise result 2
// becomes the memory error and any other the read error.
int CQvScan::OpenTextFile(const std::string& path, const std::string& alias) {
    DeleteTextFields();
    m_fileText.Close();
    m_pszTextFile = path;
    if (m_fileText.Open(path) != QvFile::OpenResult::Ok) {
        m_pszTextFile.clear();
        m_engine.SetStickyError(QVERR_OPEN_TEXT_FILE);
        return QVERR_OPEN_TEXT_FILE;
    }
    m_szTextAlias = alias.substr(0, 12);
    const int r = ReadMemoTextFile();
    if (r != 0) {
        m_fileText.Close();
        m_pszTextFile.clear();
        if (m_engine.m_nStickyError == 0) m_engine.SetStickyError(r == 2 ? QVERR_NO_MEMORY : QVERR_READ_MEMO);
        return m_engine.m_nStickyError;
    }
    return 0;
}

// The fields are walked from the last to the first because a deletion renumbers those behind it;
// the lower numbers still to be visited stay valid.
void CQvScan::DeleteTextFields() {
    // The entries of the current file only: fields added after it and the entries of a file
    // being replaced (owner 240) stay.
    for (int i = m_engine.m_nFields - 1; i >= 0; --i) {
        QvField* f = m_engine.FieldAt(i);
        if (f->m_bTable == OWNER_TEXT_FILE && !f->IsAlias() && !(f->m_dwKind & (KIND_CALC | KIND_ORDERED))) DeleteFieldRenumbered(f);
    }
    m_iFirstTextField = -1;
    m_textEntries.clear();
}

int CQvScan::ReadMemoTextFile() {
    const std::int64_t size = m_fileText.Size();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    if (size > 0 && !m_fileText.ReadExact(0, bytes)) {
        m_engine.SetStickyError(QVERR_READ_MEMO);
        return 1;
    }
    std::size_t pos = 0;
    // Line ends (LF, CR, CR LF, LF CR) read as one 10; 0x1A or the end of the file as 0.
    auto next = [&]() -> int {
        if (pos >= bytes.size() || bytes[pos] == 0x1A) return 0;
        const std::uint8_t b = bytes[pos++];
        if (b == '\r' || b == '\n') {
            // Two different line end bytes in a row count as one end and two equal ones as two, so
            // CR LF gives one 10 and LF LF gives two.
            if (pos < bytes.size() && (bytes[pos] == '\r' || bytes[pos] == '\n') && bytes[pos] != b) ++pos;
            return 10;
        }
        // A zero byte in the file comes back as 0 too and so ends the parse like the end of the
        // file.
        return b;
    };
    enum State { OUTSIDE, NAME, OPEN, TEXT, ERROR } state = OUTSIDE;
    // A name's dot must not follow a blank on its line; directly after a closing brace it may, as
    // the flag is cleared there.
    bool lineHasBlank = false;
    bool found = false;
    std::string name;
    std::int64_t start = 0;
    std::vector<QvTextEntry> entries;
    for (int c = next(); c != 0 && state != ERROR; c = next()) {
        switch (state) {
            case OUTSIDE:
                if (c == 10) lineHasBlank = false;
                else if (c == 0x0C) {}
                else if (c == ' ') lineHasBlank = true;
                else if (c == '.' && !lineHasBlank) {
                    state = NAME;
                    name.clear();
                } else state = ERROR;
                break;
            case NAME:
                if (c == 10) state = OPEN;
                else if (name.size() < 128) name.push_back(static_cast<char>(c));
                break;
            case OPEN:
                // The brace must be the first character after the name's line, so even an empty
                // line between them is an error.
                if (c == '{') {
                    start = static_cast<std::int64_t>(pos);
                    state = TEXT;
                } else state = ERROR;
                break;
            case TEXT:
                if (c == '}') {
                    // Both offsets are inclusive. In ".A", LF, "{Hi}" the text starts at 4; after
                    // the closing brace pos is 7, so the end is 5. An empty entry ends one byte
                    // before its start.
                    entries.push_back({EntryFieldName(name), start, static_cast<std::int64_t>(pos) - 2});
                    found = true;
                    state = OUTSIDE;
                    lineHasBlank = false;
                }
                break;
            default: break;
        }
        // Before the first complete entry a format error only stops the parse, and the file is
        // taken as one memo. After one it fails the whole file.
        if (state == ERROR && found) {
            m_engine.SetStickyError(QVERR_READ_MEMO);
            return 1;
        }
    }
    if (!found) entries = {{m_szTextAlias, 0, -1}};
    m_iFirstTextField = m_engine.m_nFields;
    for (const QvTextEntry& t : entries) {
        QvField* f = m_engine.NewField();
        // The entries made so far already carry the text file owner, so DeleteTextFields finds and
        // removes them.
        if (!f) {
            DeleteTextFields();
            return 2;
        }
        std::snprintf(f->m_szName, sizeof f->m_szName, "%s", t.name.c_str());
        f->m_dwKind = KIND_MEMO;
        f->m_bClass = 0x01;
        f->m_bTable = OWNER_TEXT_FILE;
        // For these fields the position and column length hold the first and last byte offset in
        // the text file, not a place in a record.
        f->m_nRecPos = static_cast<std::int32_t>(t.start);
        f->m_nColLen = static_cast<std::int32_t>(t.end);
        f->m_wFormat = m_engine.m_settings.memoWrap ? 0x140 : 0x11;
        f->m_nWidth = m_engine.m_settings.memoLimit;
        m_engine.LayoutChanged();
        f->m_memo.flags = MEMO_NEW | MEMO_TEXT_FILE;
        f->m_memo.startOffset = f->m_nRecPos;
        f->m_memo.currentOffset = f->m_nRecPos;
        f->m_memo.endOffset = f->m_nColLen;
    }
    m_textEntries = std::move(entries);
    m_bTextHasEntries = found ? 1 : 0;
    return 0;
}

}  // namespace qvscan
