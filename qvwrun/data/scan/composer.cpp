// The text-field composer: turns the raw text of a memo or of an RI_MEMO entry into printable
// text. Single line breaks fold into blanks, runs of breaks into line feeds, "\NAME" inserts the
// formatted value of a field, "<...>" style codes change font, size and style, and OEM text
// becomes ANSI.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <map>
#include <new>

#include "qvwrun/data/tables/qv_oem.h"
#include "qvwrun/data/scan/qv_scan.h"

namespace qvscan {

namespace {

// The states decide what a break becomes. AFTER_BREAK has read one break and written nothing yet;
// AFTER_PARAGRAPH has read at least two and still owes a line feed for the last one; KEEP_BREAKS
// follows an R code. The two IN_ states collect a code until its end.
enum ComposeState { TEXT, AFTER_BREAK, AFTER_PARAGRAPH, KEEP_BREAKS, IN_REFERENCE, IN_STYLE };

// What one style code asks for. A value of -1 leaves that property as it is; size is in tenths of
// a point. The other members count only when valid is set.
struct StyleResult {
    bool valid = false;
    bool keepBreaks = false;
    bool defaults = false;
    int font = -1;
    int size = -1;
    int style = -1;
};

// Reads the text between the angle brackets, in either case. The result stays invalid until the
// whole code has been accepted, so every early return on an error rejects all of it, including
// settings already stored.
StyleResult ApplyStyleCodes(std::string_view code, const std::function<int(std::string_view)>& findFont) {
    StyleResult r;
    bool b = false, u = false, i = false, n = false, d = false, f = false, p = false;
    int style = 0;
    for (std::size_t k = 0; k < code.size(); ++k) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(code[k])));
        // D stands first and tolerates nothing after it but R.
        if (d && c != 'R') return r;
        switch (c) {
            case 'B':
                if (b || n || d) return r;
                b = true;
                style |= 0x01;
                break;
            case 'U':
                if (u || n || d) return r;
                u = true;
                style |= 0x04;
                break;
            case 'I':
                if (i || n || d) return r;
                i = true;
                style |= 0x02;
                break;
            case 'N':
                // N asks for plain style, so it cannot be combined with B, U or I; the style bits
                // stay 0.
                if (b || u || i || n || d) return r;
                n = true;
                break;
            case 'D':
                if (k != 0) return r;
                d = true;
                break;
            case 'F': {
                if (f || d) return r;
                // The face name runs to the end of the code, so F has to come last: "BFArial" is
                // bold in Arial, while "FArialB" looks for a face called ArialB.
                const std::string face(TrimRightView(code.substr(k + 1)));
                const int font = findFont ? findFont(face) : -1;
                if (font < 0) return r;
                r.font = font;
                f = true;
                k = code.size();
                break;
            }
            case 'P': {
                if (p || d) return r;
                int whole = 0, tenths = 0, digits = 0, decimals = 0;
                bool point = false;
                std::size_t read = 0;
                ++k;
                // Accepts up to three whole digits and one decimal, five characters with the
                // point. "P12.5" gives 125 and "P12" gives 120.
                while (k < code.size() && read < 5) {
                    const char ch = code[k];
                    if (ch == '.') {
                        if (point) return r;
                        point = true;
                    } else if (std::isdigit(static_cast<unsigned char>(ch))) {
                        if (!point) {
                            if (++digits > 3) return r;
                            whole = whole * 10 + (ch - '0');
                        } else {
                            if (++decimals > 1) return r;
                            tenths = ch - '0';
                        }
                    } else {
                        break;
                    }
                    ++k;
                    ++read;
                }
                // The loop above stopped on the first character that is not part of the number;
                // stepping back lets the outer loop's increment land on it.
                --k;
                const int size = whole * 10 + tenths;
                // Refuses "P0" and also a P without digits.
                if (size == 0) return r;
                r.size = size;
                p = true;
                break;
            }
            case 'R':
                if (k + 1 != code.size()) return r;
                r.valid = true;
                r.keepBreaks = true;
                // R discards whatever the same code set before it, so "BR" keeps the breaks but
                // does not turn bold on.
                r.font = r.size = r.style = -1;
                r.defaults = false;
                return r;
            default: return r;
        }
    }
    r.valid = true;
    r.defaults = d;
    if (b || u || i || n) r.style = style;
    return r;
}

}  // namespace

int CQvScan::ComposeText(QvField& field, bool previous, bool styled, QvComposedText& out) {
    return ComposeTextPass(field, previous, styled, false, out);
}

// A field a text refers to keeps its previous value from now on: the text may be printed as its
// previous value later (a group footer), and then the reference must show the value of that
// record. The buffer takes the current value; the next record's aging overwrites it.
bool CQvScan::GivePreviousBuffer(QvField& f) {
    // Returns true with nothing changed when there is nothing to do or the value does not lie at
    // the start of the field's own store. False means only that memory ran out, and the field is
    // then still as it was.
    if (f.IsAlias() || !f.m_pValue || f.m_pPrevValue || f.m_valueStore.empty() || f.m_pValue != f.m_valueStore.data()) return true;
    const std::size_t one = f.m_valueStore.size();
    std::vector<std::uint8_t> store;
    try {
        store.resize(2 * one);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::copy(f.m_valueStore.begin(), f.m_valueStore.end(), store.begin());
    std::copy(f.m_valueStore.begin(), f.m_valueStore.end(), store.begin() + static_cast<std::ptrdiff_t>(one));
    // From here the old buffer belongs to the local vector and is freed on return, so every
    // pointer into it must be set anew: the field's own two here, those of its aliases below.
    f.m_valueStore.swap(store);
    f.m_pValue = f.m_valueStore.data();
    f.m_pPrevValue = f.m_valueStore.data() + one;
    f.m_nKeepPrev = std::max(f.m_nKeepPrev, 1);
    f.m_bPrevValueState = f.m_bValueState;
    if (f.m_dwKind & KIND_MEMO) {
        f.m_memo.secondCopySize = static_cast<std::int32_t>(one);
        // The previous header becomes a copy of the current one except for its attributes, which
        // it keeps.
        const auto attrs = f.m_prevMemo.attributes;
        f.m_prevMemo = f.m_memo;
        f.m_prevMemo.attributes = attrs;
        m_bHasKeptMemos = true;
    }
    if (std::find(m_keptFields.begin(), m_keptFields.end(), &f) == m_keptFields.end()) m_keptFields.push_back(&f);
    // Aliases read the buffers of the field they stand for.
    CQvComposite& e = m_engine;
    for (QvField* g = e.m_pFieldList; g; g = g->m_pNext) {
        if (!g->IsAlias()) continue;
        const QvField* t = e.FieldAt(g->m_iRefField);
        // An alias may stand for another alias; the chain is followed to the real field, with the
        // field count as the limit against a circle.
        for (int guard = 0; t && t->IsAlias() && guard < e.m_nFields; ++guard) t = e.FieldAt(t->m_iRefField);
        if (t != &f) continue;
        g->m_pValue = f.m_pValue;
        // Only an alias that itself keeps previous values gets the second half.
        g->m_pPrevValue = g->m_nKeepPrev ? f.m_pPrevValue : nullptr;
    }
    return true;
}

// Works in two stages: the raw text is fetched from the text file or the memo file, then a state
// machine reads it character by character. A field without text gives 0 and an empty result; a
// nonzero return follows a sticky error. A scan pass runs the same machine, but instead of writing
// text it gives the referenced fields their previous buffers.
int CQvScan::ComposeTextPass(QvField& field, bool previous, bool styled, bool scanOnly, QvComposedText& out) {
    out = {};
    if (!(field.m_dwKind & KIND_MEMO)) return 0;
    CQvComposite& e = m_engine;
    const bool textFile = field.m_bTable == OWNER_TEXT_FILE;
    const QvMemoHeader& header = previous && field.m_pPrevValue ? field.m_prevMemo : field.m_memo;
    std::string raw;
    if (textFile) {
        if (!m_fileText.IsOpen()) return 0;
        if (header.currentOffset == -1 && header.startOffset == -1) return 0;
        const std::int64_t size = m_fileText.Size();
        const std::int64_t start = field.m_nRecPos;
        // The range includes its last byte, and a negative end means the end of the file. In a
        // file of 100 bytes, start 10 with end -1 reads bytes 10 to 99, 90 in all. A start of 100
        // gives an empty text, not an error.
        const std::int64_t end = field.m_nColLen < 0 ? size - 1 : field.m_nColLen;
        if (start > size || end >= size) {
            e.SetStickyError(QVERR_READ_MEMO);
            return QVERR_READ_MEMO;
        }
        if (end >= start) {
            raw.resize(static_cast<std::size_t>(end - start + 1));
            if (!m_fileText.ReadExact(start, std::span(reinterpret_cast<std::uint8_t*>(raw.data()), raw.size()))) {
                e.SetStickyError(QVERR_READ_MEMO);
                return QVERR_READ_MEMO;
            }
        }
    } else {
        QvTableSlot* s = header.slot;
        // An offset of 0 marks a memo without text here, where the text file above uses -1 for
        // both offsets.
        if (!s || header.currentOffset == 0 || header.startOffset == 0) return 0;
        const int slot = e.SlotIndex(s);
        if (!s->m_fileMemo.IsOpen() && (slot < 0 || e.ReopenMemoFile(slot) != 0)) {
            e.SetStickyError(QVERR_READ_MEMO, s);
            return QVERR_READ_MEMO;
        }
        // A memo that starts beyond the end of its file has no byte to read: its text is empty,
        // and the record prints with the rest of its values.
        if (header.startOffset >= s->m_fileMemo.Size()) return 0;
        // The read works on a throwaway field with a copy of the header, so the real field's read
        // position is not moved.
        QvField probe;
        probe.m_dwKind = KIND_MEMO;
        probe.m_memo = header;
        const int dbchars = e.m_collation.DBCHARS;
        e.m_collation.DBCHARS = 1;  // the composer converts character by character
        // The whole memo, however long: the composed text is held in memory anyway.
        const int r = e.ReadMemoText(probe, raw, std::numeric_limits<std::size_t>::max());
        // Put back before the result is tested, so the error return leaves it right too, and
        // because the real setting decides below whether the text needs converting.
        e.m_collation.DBCHARS = dbchars;
        if (r != 0) {
            e.SetStickyError(QVERR_READ_MEMO, s);
            return QVERR_READ_MEMO;
        }
    }
    const bool ansi = textFile ? m_settings.textFileAnsi != 0 : e.m_collation.DBCHARS != 0;
    const bool memoRules = !textFile && m_settings.memoEditor;
    styled = styled && ((field.m_wFormat >> 4) & 0x0F) == 4;

    std::size_t pos = 0;
    int pushback = -1;
    // Reduces the raw bytes to a few signals: 0 for the end, 10 for a break that may fold, 1 for a
    // hard break under the memo rules, 141 for 0x8D without a line feed. Anything else is a
    // character to print, already in ANSI.
    auto readChar = [&]() -> int {
        if (pushback >= 0) {
            const int c = pushback;
            pushback = -1;
            return c;
        }
        for (;;) {
            if (pos >= raw.size()) return 0;
            const std::uint8_t b = static_cast<std::uint8_t>(raw[pos++]);
            if (b == 0x1A) {
                // Stays on the end mark, so each further call reports the end again.
                --pos;
                return 0;
            }
            // A blank before a soft break becomes one blank together with it; otherwise the fold
            // would add a second one between the two words.
            if (memoRules && b == ' ' && pos + 1 < raw.size() && static_cast<std::uint8_t>(raw[pos]) == 0x8D && raw[pos + 1] == 0x0A) {
                pos += 2;
                return ' ';
            }
            if (b == 0x0A || b == 0x0D || b == 0x8D) {
                if (pos >= raw.size()) return 0;
                const std::uint8_t c = static_cast<std::uint8_t>(raw[pos++]);
                if (b == 0x8D && c == 0x0A && memoRules) return 10;
                if (b == 0x0A && c == 0x0D) return 10;
                // Under the memo rules CR LF is a break the writer typed and must survive, while
                // 0x8D LF is mere word wrap. Without those rules CR LF folds like any other break.
                if (b == 0x0D && c == 0x0A) return memoRules ? 1 : 10;
                // The second byte was not part of a pair and must be read again: two LF bytes in a
                // row count as two breaks.
                --pos;
                if (b == 0x0A) return 10;
                if (b == 0x8D) return 141;
                continue;  // a lone CR
            }
            if (b == 9) return ' ';
            if (b < 32) continue;
            char ch = static_cast<char>(b);
            if (!ansi) OemToAnsi(&ch, 1);
            // Goes back through an unsigned type, so characters above 127 do not turn negative and
            // look like an empty pushback.
            return static_cast<std::uint8_t>(ch);
        }
    };

    std::uint8_t style = field.m_bFontStyle;
    int font = field.m_nFont;
    int size = field.m_nFontSize;
    // Text, style and attribute grow together, one entry per character. The attribute holds the
    // size in its upper 16 bits and the font in the lower: size 120 with font 3 gives 0x00780003.
    auto emit = [&](char c) {
        if (scanOnly) return;  // a scan pass composes nothing
        out.text.push_back(c);
        out.style.push_back(style);
        out.attribute.push_back(static_cast<std::uint32_t>(size) << 16 | static_cast<std::uint32_t>(font & 0xFFFF));
    };

    ComposeState state = TEXT;
    ComposeState returnState = TEXT;
    // Set when a code is rejected and reading goes back to its first character. That character
    // must then print as plain text; starting the code again would repeat the same rejection.
    bool literal = false;
    std::size_t escapePos = 0;
    std::string collected;

    // Ends a reference: finds the field and writes its value, or goes back to print the text as it
    // stands. Only a lack of memory gives a nonzero result; an unknown name does not.
    auto endReference = [&](int terminator) -> int {
        std::string name = collected;
        // Both spellings of a qualified name are accepted: CUST->NAME is looked up as CUST::NAME.
        for (std::size_t k; (k = name.find("->")) != std::string::npos;) name.replace(k, 2, "::");
        int index = -1;
        const bool found = FindFieldByName(name, index, true) != 0 && index >= 0;
        QvField* ref = found ? e.FieldAt(index) : nullptr;
        // Memo fields are refused, so a text cannot pull in another memo or itself.
        bool valid = ref && !(ref->m_dwKind & KIND_MEMO);
        if (valid && (ref->m_dwKind & KIND_CALC) && !ref->IsAlias() && ref->m_pCode.empty()) valid = false;
        if (valid && (ref->m_bClass & 0x02) && (ref->m_pTotalText.empty() != ref->m_pTotalExpr.empty())) valid = false;
        if (!valid) {
            pos = escapePos;
            pushback = -1;
            literal = true;
            state = returnState;
            return 0;
        }
        // During a blank test, a field of these kinds is still consumed as a reference but writes
        // nothing.
        const bool shown = !(m_bBlankTest && ((ref->m_dwKind & 0x48) || (ref->m_bClass & 0x02)));
        // A field the run does not read gets its value for the current record now.
        if (shown && (!ref->m_pValue || !(ref->m_dwKind & KIND_ACTIVE)) && AddFieldToRecord(*ref) != 0) {
            e.SetStickyError(QVERR_NO_MEMORY);
            return 1;
        }
        if (shown && scanOnly) {
            if (!GivePreviousBuffer(*ref)) {
                e.SetStickyError(QVERR_NO_MEMORY);
                return 1;
            }
        } else if (shown && ref->m_pValue) {
            std::string text = FormattedValue(*ref, previous);
            // A value ending in the substitute character keeps its tail, and each substitute
            // prints as a blank: with '_' as substitute, "ab_" prints as "ab" and one blank. Other
            // values lose their trailing blanks, and leading ones always go.
            const bool keepTrailing =
                !text.empty() && static_cast<std::uint8_t>(text.back()) == m_settings.spaceSubstitute;
            if (!keepTrailing) text = TrimRight(std::move(text));
            std::size_t lead = 0;
            while (lead < text.size() && std::isspace(static_cast<unsigned char>(text[lead]))) ++lead;
            for (std::size_t k = lead; k < text.size(); ++k)
                emit(static_cast<std::uint8_t>(text[k]) == m_settings.spaceSubstitute ? ' ' : text[k]);
        }
        // The character that ended the name is read again as text, except a backslash, which only
        // closes the reference: "\NAME\x" prints the value with x directly after it.
        if (terminator != 0 && terminator != '\\') pushback = terminator;
        state = returnState;
        return 0;
    };
    auto endStyle = [&]() {
        const StyleResult r = ApplyStyleCodes(collected, m_findFontByFace);
        if (!r.valid) {
            pos = escapePos;
            pushback = -1;
            literal = true;
            state = returnState;
            return;
        }
        // Returns to the field's own settings, not to those in force before the last code.
        if (r.defaults) {
            style = field.m_bFontStyle;
            font = field.m_nFont;
            size = field.m_nFontSize;
        } else {
            if (r.font >= 0) font = r.font;
            if (r.style >= 0) style = static_cast<std::uint8_t>(r.style);
            if (r.size >= 0) size = r.size;
        }
        state = r.keepBreaks ? KEEP_BREAKS : returnState;
    };
    auto startCode = [&](int c) -> bool {
        if (literal) {
            literal = false;
            return false;
        }
        // Position of the opening character, to which a rejected code returns. It holds after a
        // pushback too, since reading a pushed-back character does not move the position.
        escapePos = pos - 1;
        returnState = TEXT;
        collected.clear();
        state = c == '\\' ? IN_REFERENCE : IN_STYLE;
        return true;
    };

    // The count bounds the loop whatever the text holds; the normal way out is the end signal in
    // one of the states.
    for (int guard = 0; guard < (1 << 26); ++guard) {
        const int c = readChar();
        switch (state) {
            case TEXT:
                if (c == 0) return 0;
                if (c == 10) state = AFTER_BREAK;
                else if (c == 1) emit('\n');
                else if ((c == '\\' || c == '<') && startCode(c)) {}
                else emit(static_cast<char>(c));
                break;
            // The second character decides: "a", CR LF, "b" gives "a b" when the break folds, and
            // with two such breaks the result has two line feeds. A break at the very end of the
            // text writes nothing.
            case AFTER_BREAK:
                if (c == 0) return 0;
                if (c == 10) {
                    emit('\n');
                    state = AFTER_PARAGRAPH;
                } else if (c == 1) {
                    emit('\n');
                    state = TEXT;
                } else {
                    emit(' ');
                    // Handed back so that TEXT treats it, since it may open a reference or a style
                    // code.
                    pushback = c;
                    state = TEXT;
                }
                break;
            case AFTER_PARAGRAPH:
                if (c == 0) return 0;
                // Writes the line feed owed for the break before, so three breaks followed by text
                // give three line feeds, and the last of several breaks at the end of the text
                // gives none.
                emit('\n');
                if (c == 10) break;
                state = TEXT;
                if (c == 1) break;
                if ((c == '\\' || c == '<') && startCode(c)) break;
                pushback = c;
                break;
            // Each break directly after the code becomes a line feed, even a single one. The first
            // other character ends this state, so breaks further on fold again.
            case KEEP_BREAKS:
                if (c == 0) return 0;
                if (c == 10) emit('\n');
                else if (c == 1) {
                    emit('\n');
                    state = TEXT;
                } else {
                    pushback = c;
                    state = TEXT;
                }
                break;
            case IN_REFERENCE:
                if (c == 0) {
                    if (endReference(0) != 0) return 1;
                    // Not a field: the text from the backslash on prints as it stands.
                    if (literal) break;
                    return 0;
                }
                if (c == ' ' || c == 10 || c == 1 || c == '\\' || c == 9) {
                    if (endReference(c) != 0) return 1;
                } else {
                    collected.push_back(static_cast<char>(c));
                    // A name this long is closed by force; -1 stands for no terminator, so nothing
                    // is pushed back.
                    if (collected.size() >= 256 && endReference(-1) != 0) return 1;
                }
                break;
            case IN_STYLE:
                // A doubled "<<" prints one "<" and opens no code.
                if (c == '<' && collected.empty()) {
                    emit('<');
                    state = returnState;
                } else if (c == '>') {
                    endStyle();
                } else if (c == 1) {
                    endStyle();
                } else if (c == 0) {
                    endStyle();
                    // An unclosed "<" that holds no style codes prints as it stands.
                    if (literal) break;
                    // Characters beyond the limit are dropped, but reading goes on until the code
                    // ends.
                    return 0;
                } else if (collected.size() < 255) {
                    collected.push_back(static_cast<char>(c));
                }
                break;
        }
    }
    return 0;
}

int CQvScan::ComposeTextField(QvField& field, bool previous, int count, std::string& window) {
    // One cursor for each pair of field and current or previous value, so printing the previous
    // value does not disturb the position in the current one.
    QvComposeCursor& cur = m_composeCursors[{&field, previous}];
    // 255 composes the text anew and shows its start, so it is not available as a distance. Other
    // counts from 0 up move on through the text already composed.
    if (count == 255 || count < 0) {
        // A scan pass (count -1) reads the text through for its references and leaves the value
        // at its start with an empty window.
        const int r = ComposeTextPass(field, previous, false, count < 0, cur.text);
        cur.offset = 0;
        if (r != 0) {
            window.clear();
            return r;
        }
        if (count < 0) {
            window.clear();
            return 0;
        }
    } else {
        // Stops at the end of the text, where the window is empty: offset 60 plus 60 in a text of
        // 100 characters gives 100. A count of 0 shows the same window again.
        cur.offset = std::min(cur.offset + static_cast<std::size_t>(std::max(count, 0)), cur.text.text.size());
    }
    window = cur.text.text.substr(cur.offset, QV_MEMO_WINDOW);
    return 0;
}

// Reads new memo values through once, so that the fields they refer to have previous buffers
// before the next record replaces their values.
int CQvScan::ScanNewTextValues() {
    if (!m_bHasKeptMemos) return 0;
    std::string window;
    for (QvField* f = m_engine.m_pFieldList; f; f = f->m_pNext) {
        if (!(f->m_dwKind & KIND_MEMO) || f->IsAlias() || !f->m_pPrevValue || !(f->m_memo.flags & MEMO_NEW)) continue;
        if (const int r = ComposeTextField(*f, false, -1, window); r != 0) return r;
        f->m_memo.currentOffset = f->m_memo.startOffset;
        // Cleared only after a successful scan; after an error the value still counts as new.
        f->m_memo.flags &= static_cast<std::uint8_t>(~MEMO_NEW);
    }
    return 0;
}

// Brings fields the run does not read up to the current record. All active marks are taken off
// first, so that activation marks just this field and its sources and decoding is limited to them;
// the old marks come back on both ways out. Returns 1 only when a buffer cannot be had.
int CQvScan::AddFieldToRecord(QvField& field) {
    CQvComposite& e = m_engine;
    const int n = e.m_nFields;
    std::vector<char> wasActive(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        QvField* f = e.FieldAt(i);
        wasActive[static_cast<std::size_t>(i)] = (f->m_dwKind & KIND_ACTIVE) != 0;
        f->m_dwKind &= ~static_cast<std::uint32_t>(KIND_ACTIVE);
    }
    auto restore = [&] {
        for (int i = 0; i < n; ++i) {
            QvField* f = e.FieldAt(i);
            f->m_dwKind = wasActive[static_cast<std::size_t>(i)] ? f->m_dwKind | KIND_ACTIVE : f->m_dwKind & ~static_cast<std::uint32_t>(KIND_ACTIVE);
        }
    };
    // The field and everything it is computed from.
    ActivateWithSources({e.FieldIndex(&field)});
    std::vector<QvField*> added;
    std::vector<char> reread(QV_MAX_SLOTS, 0);
    for (int i = 0; i < n; ++i) {
        QvField* f = e.FieldAt(i);
        // Fields that were active before already have their value for this record and are not
        // blanked or computed again.
        if (!(f->m_dwKind & KIND_ACTIVE) || wasActive[static_cast<std::size_t>(i)] || (f->m_dwKind & KIND_MEMO) || f->IsAlias()) continue;
        if (f->m_bTable < QV_MAX_SLOTS) reread[f->m_bTable] = 1;
        AllocFieldBuffer(*f);
        if (!f->m_pValue) {
            restore();
            return 1;
        }
        BlankField(*f);
        added.push_back(f);
    }
    for (int slot = 0; slot < QV_MAX_SLOTS; ++slot) {
        QvTableSlot* t = e.Slot(slot);
        // A table without a current record leaves its added fields blank, as does a record that
        // cannot be read again.
        if (!reread[static_cast<std::size_t>(slot)] || !t || t->m_nRecNo <= 0) continue;
        if (e.GoToRecord(slot, t->m_nRecNo) == 0) e.DecodeRecord(slot);
    }
    auto isAdded = [&](const QvField* f) { return std::find(added.begin(), added.end(), f) != added.end(); };
    auto evalChain = [&](QvField* chain) {
        int steps = 0;
        // The step limit ends the walk even if the chain loops.
        for (QvField* f = chain; f && steps <= n; f = f->m_pNextEval, ++steps)
            if ((f->m_dwKind & KIND_CALC) && !f->IsAlias() && isAdded(f)) EvalCalcField(*f);
    };
    evalChain(m_pNoTableChain);
    for (int slot = 0; slot < QV_MAX_SLOTS; ++slot)
        if (const QvTableSlot* t = e.Slot(slot); t && t->m_iFirstChainField >= 0) evalChain(e.FieldAt(t->m_iFirstChainField));
    // The special chain belongs to the record before the one just completed.
    --m_nRecordsRead;
    evalChain(m_pSpecialChain);
    // Undone at once, since the completed record is still the current one for everything else.
    ++m_nRecordsRead;
    restore();
    return 0;
}

}  // namespace qvscan
