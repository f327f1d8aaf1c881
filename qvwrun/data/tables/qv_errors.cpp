// Engine status codes and their message texts.
#include <cstdio>

#include "qvwrun/data/tables/qv_composite.h"
#include "qvwrun/data/values/language.h"

namespace qvdata {

namespace {

// ErrorText searches these rows from the top and takes the first whose code matches, so their
// order matters only if a code stands twice. Several codes may share one text number: 3198 and
// 3199 both show text 682.
struct CodeText {
    int code;
    int textId;        // the number of its text, for a language library
    const char* text;  // null: a code that is never shown
};

// Codes not listed here take "Cannot read %s database" with the failed table's alias.
constexpr CodeText kCodeTexts[] = {
    {1, 1427, "Internal file setup error"},
    {3073, 1451, "Look-up failure"},
    {3074, 0, nullptr},
    {3075, 0, nullptr},
    {3076, 1466, "Scan failure"},
    {3082, 1447, "Group scan failure"},
    {3090, 1454, "Not a database file"},
    {3091, 1459, "Cannot open database table (table may be in use)"},
    {3092, 1461, "Table contains unknown field type"},
    {3093, 1458, "Cannot open memo file for"},
    {3094, 754, "Insufficient file handles"},
    {3095, 1457, "No data in worksheet range"},
    {3096, 1456, "Database encrypted"},
    {3097, 0, nullptr},
    {3098, 1460, "Table contains no supported fields"},
    {3106, 1449, "Cannot open index file (file may be in use)"},
    {3107, 1448, "Invalid index file"},
    {3108, 1450, "Linking and index key fields are different types"},
    {3110, 1465, "Cannot read index file"},
    {3112, 0, nullptr},
    {3113, 1470, "Duplicate alias"},
    {3115, 606, "Index block size not supported"},
    {3117, 1430, "Cannot scan using total-related linking field"},
    {3118, 1455, "Cannot use index or tag on NULLable key"},
    {3121, 619, "Insufficient memory"},
    {3123, 1463, "Invalid filter in control file"},
    {3124, 1476, "Invalid alias"},
    {3169, 1452, "Cannot read memo file"},
    {3170, 1453, "Cannot open text file (file may be in use)"},
    {3172, 1467, "Record caching error"},
    {3173, 1429, "Cannot create record cache"},
    {3174, 1467, "Record caching error"},
    {3175, 1468, "Cannot write record cache"},
    {3176, 1464, "Cannot read record cache"},
    {3177, 1428, "Cannot create components file"},
    {3178, 1469, "Cannot write components file"},
    {3185, 1437, "Cannot open totals file"},
    {3186, 1442, "Cannot read totals index"},
    {3187, 1433, "Cannot read components file"},
    {3188, 0, nullptr},
    {3189, 1462, "Cannot create totals index"},
    {3190, 1444, "Sort and group fields are out of synch"},
    {3191, 1436, "Pre-processed total at unassigned group level"},
    {3192, 681, "Unsupported totals sort"},
    {3193, 1434, "Cannot create totals file"},
    {3194, 1431, "Pre-processed total at total-related group level"},
    {3195, 923, "Cannot query on running total if any totals are pre-processed"},
    {3196, 924, "Can query only on highest level pre-processed totals"},
    {3197, 1432, "Unsupported combination of pre-processed totals"},
    {3198, 682, "Cannot sort or group on running-total-related field"},
    {3199, 682, "Cannot sort or group on running-total-related field"},
    {3200, 1441, "Cannot read totals file"},
    {3201, 1445, "Cannot write totals file"},
    {3202, 1446, "Cannot write totals index"},
    {3217, 1472, "Invalid low scope"},
    {3218, 1473, "Invalid high scope"},
    {3219, 1474, "Low value is greater than high value"},
};

// These codes are a numbering of their own, matched against m_nFilterError and not against the
// engine's status codes. The numbering has gaps, 3 and 7 for example, and ShowFilterError falls
// back to the plain syntax error for them.
struct ParserText {
    int code;
    int textId;
    const char* text;
};
constexpr ParserText kParserTexts[] = {
    {0, 660, "Syntax error"},
    {1, 660, "Syntax error"},
    {2, 661, "Too many arguments"},
    {4, 662, "Invalid argument"},
    {5, 663, "Required argument"},
    {6, 664, "Invalid operation"},
    {9, 665, "Calculation code overflow"},
    {10, 666, "Syntax stack overflow"},
    {11, 667, "Unbalanced parenthesis"},
    {12, 668, "Unrecognized name or operator"},
    {13, 669, "Unterminated string"},
    {15, 670, "Duplicate field name must have table alias qualifier"},
    {17, 671, "Invalid number of arguments"},
    {18, 672, "Function requires field name argument"},
    {19, 673, "Too many nested IIFs"},
};

// The %s takes the alias that ErrorText settles on before it looks at the code.
const char* kDefaultText = "Cannot read %s database";

}  // namespace

// Every text goes by its number, so that a language library in use gives it.
const char* CQvComposite::ErrorText(int code) {
    // A failure no table was named for (the sort's work files, say) happened to the records of
    // the master table: its name stands in the message rather than none.
    const QvTableSlot* failed = m_pFailedSlot ? m_pFailedSlot : Slot(0);
    // With no failed slot and no master slot either, the alias is empty and the fallback message
    // names no table.
    const char* alias = failed ? failed->m_szAlias : "";
    // Codes whose message carries a value are handled ahead of the table, because its rows hold
    // fixed texts only. Left to the search below, 3114 would find no row and come out as a
    // database read failure.
    if (code == 3114) {
        m_szMessage =
            FillText(NumberedText(1471, "Match length must be between 1 and %d"), {std::to_string(m_nMaxMatchLen)});
        return m_szMessage.c_str();
    }
    if (code == 3126) {
        m_szMessage = FillText(NumberedText(1478, "Cannot delete linking field '%s'"),
                               {m_pErrorField ? m_pErrorField->m_szName : ""});
        return m_szMessage.c_str();
    }
    // An empty master table gets its own text, since the range message would otherwise read
    // "between 1 and 0".
    if (code == 3220) {
        if (m_nMasterRecords == 0) {
            m_szMessage = NumberedText(1435, "Cannot apply record number scope to empty master table");
        } else {
            m_szMessage = FillText(NumberedText(1475, "Record number scope must be between 1 and %lu"),
                                   {std::to_string(static_cast<std::uint32_t>(m_nMasterRecords))});
        }
        return m_szMessage.c_str();
    }
    for (const auto& ct : kCodeTexts)
        if (ct.code == code) {
            // A silent code empties the stored message and returns null, which tells callers to
            // show nothing. Any other result points into m_szMessage, so it holds only until the
            // next call that rewrites that member; a caller that needs it longer must copy it.
            m_szMessage = ct.text ? NumberedText(ct.textId, ct.text) : "";
            return ct.text ? m_szMessage.c_str() : nullptr;
        }
    m_szMessage = FillText(NumberedText(1509, kDefaultText), {alias});
    return m_szMessage.c_str();
}

void CQvComposite::ShowError(int code) {
    const char* text = ErrorText(code);
    if (text && m_showMessage) m_showMessage(text);
}

// Returns 0 for just the three codes whose default texts say that the file may be in use: table,
// index and text file. Any other value gives 1, even one that is no open error at all, such as 0.
int CQvComposite::IsHardOpenError(int code) { return (code == 3091 || code == 3106 || code == 3170) ? 0 : 1; }

// Shows a scan failure or hands it to the fatal error callback, and returns 0 on every path, so
// the result says nothing about what happened. The codes tested by number before the final
// ErrorText call need details or handling that the table cannot give.
int CQvComposite::ReportScanError(int code) {
    auto show = [this](const std::string& s) {
        if (m_showMessage) m_showMessage(s);
        return 0;
    };
    auto fatal = [this](int c) {
        if (m_fatalError) m_fatalError(c, 0);
        return 0;
    };
    if ((code == 3073 || code == 3076 || code == 3082) && m_pFailedSlot) {
        // The three codes admitted here all have a text in kCodeTexts. That must stay so, because
        // a null result cannot be made into a std::string.
        std::string text = ErrorText(code);
        QvField* link = FieldAt(m_pFailedSlot->m_iLinkField);
        std::string prefix, suffix;
        // The source alias and record number are added only when the link field belongs to a table
        // slot below 128. With link field CUSTNO in ORDERS at record 12 and the failed table
        // CUSTOMER, the default texts give "Look-up failure from ORDERS->CUSTNO record 12 into
        // CUSTOMER". Otherwise both parts stay empty and the field name stands alone.
        if (link && link->m_bTable < 128) {
            if (QvTableSlot* owner = Slot(link->m_bTable)) {
                prefix = std::string(owner->m_szAlias) + "->";
                suffix = FillText(NumberedText(1372, " record %ld"), {std::to_string(owner->m_nRecNo)});
            }
        }
        return show(FillText(NumberedText(1371, "%s from %s%s%s into %s"),
                             {text, prefix, link ? link->m_szName : "", suffix, m_pFailedSlot->m_szAlias}));
    }
    if (code == 3080) return fatal(8);
    // Overflow kind 8 is reported with the field's name; kind 16 becomes fatal error 9 and the
    // remaining kinds fatal error 2.
    if (code == 3081) {
        if (m_nOverflowKind == 8)
            return show(FillText(NumberedText(1388, "Evaluate stack overflow on field '%s'"),
                                 {m_pOverflowField ? m_pOverflowField->m_szName : ""}));
        return fatal(m_nOverflowKind == 16 ? 9 : 2);
    }
    if (code == 3171) return show(FillText(NumberedText(1389, "Cannot find file '%s'"), {m_pMissingFile}));
    const char* text = ErrorText(code);
    // Codes marked as never shown, 3074 for one, end here without a message.
    if (!text) return 0;
    return show(FillText(text, {m_pFailedSlot ? m_pFailedSlot->m_szAlias : ""}));
}

// Apart from 3123, the code passed in does not choose the wording: that comes from the parser's
// stored error and position.
void CQvComposite::ShowFilterError(int code) {
    if (code == 3123) {
        ShowError(code);
        return;
    }
    // This text stands when no row matches m_nFilterError.
    std::string text = NumberedText(660, "Syntax error");
    for (const auto& pt : kParserTexts)
        if (pt.code == m_nFilterError) text = NumberedText(pt.textId, pt.text);
    // The stored position counts from 0 and the message from 1, so an error at the first character
    // reads "at offset 1".
    text += FillText(NumberedText(1021, " at offset %d of RI_FILTER"), {std::to_string(m_nFilterErrorPos + 1)});
    if (m_showMessage) m_showMessage(text);
}

int CQvComposite::ShowProgressPhase(int phase, bool hasGroupField) {
    // Sorting without a group field has no caption of its own; it shows "Sorting" as well. The
    // captions are numbered texts, so that a language library words them.
    struct Caption {
        int id;
        const char* text;
    };
    static const Caption captions[] = {{212, "Sorting"}, {214, "Sorting Totals"}, {215, "Totaling"}, {213, "Merging"}};
    (void)hasGroupField;
    // The phase is the index into captions, so the order of its rows is fixed by the phase numbers
    // and not by the text numbers. Phase 3 shows "Merging"; 4, or a negative phase, shows "Merging
    // Totals".
    const Caption c = phase >= 0 && phase <= 3 ? captions[phase] : Caption{216, "Merging Totals"};
    if (m_showProgress) m_showProgress(NumberedText(c.id, c.text));
    return 0;
}

// There is no case for success: a status not listed comes out as an index open error, so call this
// only once an index operation has failed.
int CQvComposite::IndexStatusError(int status) {
    switch (status) {
    case IXS_INVALID: return QVERR_INVALID_INDEX;
    case IXS_READ_ERROR: return QVERR_READ_INDEX;
    case IXS_BLOCK_SIZE: return QVERR_INDEX_BLOCK_SIZE;
    case IXS_TAG_MISSING: return QVERR_TAG_NOT_FOUND;
    case IXS_NO_MEMORY: return QVERR_NO_MEMORY;
    default: return QVERR_OPEN_INDEX;
    }
}

}  // namespace qvdata
