// Engine status codes and their message texts.
#include <cstdio>

#include "qvwrun/data/qv_composite.h"

namespace qvdata {

namespace {

// Entries are found by code alone in a linear search, so their order does not matter as long as a
// code stands here once.
struct CodeText {
    int code;
    const char* text;  // null: a code that is never shown
};

// Codes not listed here take "Cannot read %s database" with the failed table's alias.
constexpr CodeText kCodeTexts[] = {
    {1, "Internal file setup error"},
    {3073, "Look-up failure"},
    {3074, nullptr},
    {3075, nullptr},
    {3076, "Scan failure"},
    {3082, "Group scan failure"},
    {3090, "Not a database file"},
    {3091, "Cannot open database table (table may be in use)"},
    {3092, "Table contains unknown field type"},
    {3093, "Cannot open memo file for"},
    {3094, "Insufficient file handles"},
    {3095, "No data in worksheet range"},
    {3096, "Database encrypted"},
    {3097, nullptr},
    {3098, "Table contains no supported fields"},
    {3106, "Cannot open index file (file may be in use)"},
    {3107, "Invalid index file"},
    {3108, "Linking and index key fields are different types"},
    {3110, "Cannot read index file"},
    {3112, nullptr},
    {3113, "Duplicate alias"},
    {3115, "Index block size not supported"},
    {3117, "Cannot scan using total-related linking field"},
    {3118, "Cannot use index or tag on NULLable key"},
    {3121, "Insufficient memory"},
    {3123, "Invalid filter in control file"},
    {3124, "Invalid alias"},
    {3169, "Cannot read memo file"},
    {3170, "Cannot open text file (file may be in use)"},
    {3172, "Record caching error"},
    {3173, "Cannot create record cache"},
    {3174, "Record caching error"},
    {3175, "Cannot write record cache"},
    {3176, "Cannot read record cache"},
    {3177, "Cannot create components file"},
    {3178, "Cannot write components file"},
    {3185, "Cannot open totals file"},
    {3186, "Cannot read totals index"},
    {3187, "Cannot read components file"},
    {3188, nullptr},
    {3189, "Cannot create totals index"},
    {3190, "Sort and group fields are out of synch"},
    {3191, "Pre-processed total at unassigned group level"},
    {3192, "Unsupported totals sort"},
    {3193, "Cannot create totals file"},
    {3194, "Pre-processed total at total-related group level"},
    {3195, "Cannot query on running total if any totals are pre-processed"},
    {3196, "Can query only on highest level pre-processed totals"},
    {3197, "Unsupported combination of pre-processed totals"},
    {3198, "Cannot sort or group on running-total-related field"},
    {3199, "Cannot sort or group on running-total-related field"},
    {3200, "Cannot read totals file"},
    {3201, "Cannot write totals file"},
    {3202, "Cannot write totals index"},
    {3217, "Invalid low scope"},
    {3218, "Invalid high scope"},
    {3219, "Low value is greater than high value"},
};

// ShowFilterError searches this table to its end, so of two entries with one code the later would
// win. The text must not be null, since it is made into a std::string.
struct ParserText {
    int code;
    const char* text;
};
constexpr ParserText kParserTexts[] = {
    {0, "Syntax error"},
    {1, "Syntax error"},
    {2, "Too many arguments"},
    {4, "Invalid argument"},
    {5, "Required argument"},
    {6, "Invalid operation"},
    {9, "Calculation code overflow"},
    {10, "Syntax stack overflow"},
    {11, "Unbalanced parenthesis"},
    {12, "Unrecognized name or operator"},
    {13, "Unterminated string"},
    {15, "Duplicate field name must have table alias qualifier"},
    {17, "Invalid number of arguments"},
    {18, "Function requires field name argument"},
    {19, "Too many nested IIFs"},
};

const char* kDefaultText = "Cannot read %s database";

// Takes a format with at most one %s; a format without it comes back unchanged, as the surplus
// argument is ignored. The result is cut at 511 characters.
std::string Format1(const char* format, const char* arg) {
    char buf[512];
    std::snprintf(buf, sizeof buf, format, arg);
    return buf;
}

}  // namespace

// The returned pointer refers to m_szMessage and holds only until the next call changes that
// string. Null means that the code is not to be shown, which callers must test before using the
// text. Codes whose text needs values are handled first, then the table, then the default with the
// alias.
const char* CQvComposite::ErrorText(int code) {
    // Without a failed slot the alias is empty, so the default text still formats.
    const char* alias = m_pFailedSlot ? m_pFailedSlot->m_szAlias : "";
    char buf[512];
    if (code == 3114) {
        std::snprintf(buf, sizeof buf, "Match length must be between 1 and %d", m_nMaxMatchLen);
        m_szMessage = buf;
        return m_szMessage.c_str();
    }
    if (code == 3126) {
        m_szMessage = Format1("Cannot delete linking field '%s'", m_pErrorField ? m_pErrorField->m_szName : "");
        return m_szMessage.c_str();
    }
    if (code == 3220) {
        // An empty table gets its own text, as a range from 1 to 0 would make no sense.
        if (m_nMasterRecords == 0) {
            m_szMessage = "Cannot apply record number scope to empty master table";
        } else {
            // The count is printed as an unsigned 32-bit number; a negative one such as -1 would
            // appear as 4294967295.
            std::snprintf(buf, sizeof buf, "Record number scope must be between 1 and %lu",
                          static_cast<unsigned long>(static_cast<std::uint32_t>(m_nMasterRecords)));
            m_szMessage = buf;
        }
        return m_szMessage.c_str();
    }
    for (const auto& ct : kCodeTexts)
        if (ct.code == code) {
            // A code with null text also clears m_szMessage, so no earlier message lingers there.
            m_szMessage = ct.text ? ct.text : "";
            return ct.text ? m_szMessage.c_str() : nullptr;
        }
    m_szMessage = Format1(kDefaultText, alias);
    return m_szMessage.c_str();
}

// Stays silent for codes without a text and when no message callback is set.
void CQvComposite::ShowError(int code) {
    const char* text = ErrorText(code);
    if (text && m_showMessage) m_showMessage(text);
}

// Gives 0 for the three codes whose texts say that the file may be in use, and 1 for all others,
// including codes unknown to the table.
int CQvComposite::IsHardOpenError(int code) { return (code == 3091 || code == 3106 || code == 3170) ? 0 : 1; }

// Returns 0 on every path; the outcome reaches the user only through the message or fatal-error
// callback, and is dropped when that callback is not set.
int CQvComposite::ReportScanError(int code) {
    auto show = [this](const std::string& s) {
        if (m_showMessage) m_showMessage(s);
        return 0;
    };
    auto fatal = [this](int c) {
        if (m_fatalError) m_fatalError(c, 0);
        return 0;
    };
    // Names the link that was being followed. With made-up names, a failed look-up reads "Look-up
    // failure from ORDERS->CUSTID record 12 into CUST". Without a failed slot these codes fall
    // through to the plain text below.
    if ((code == 3073 || code == 3076 || code == 3082) && m_pFailedSlot) {
        std::string text = ErrorText(code);
        QvField* link = FieldAt(m_pFailedSlot->m_iLinkField);
        std::string prefix, suffix;
        // The owner's alias and record number are added only when the link field's table number is
        // below 128 and its slot exists; otherwise the field name stands alone.
        if (link && link->m_bTable < 128) {
            if (QvTableSlot* owner = Slot(link->m_bTable)) {
                prefix = std::string(owner->m_szAlias) + "->";
                char buf[64];
                std::snprintf(buf, sizeof buf, " record %ld", static_cast<long>(owner->m_nRecNo));
                suffix = buf;
            }
        }
        return show(text + " from " + prefix + (link ? link->m_szName : "") + suffix + " into " + m_pFailedSlot->m_szAlias);
    }
    if (code == 3080) return fatal(8);
    if (code == 3081) {
        // Kind 8 is reported as a message with the field's name. The other kinds go to the fatal
        // callback, 16 as code 9 and the rest as code 2.
        if (m_nOverflowKind == 8)
            return show(Format1("Evaluate stack overflow on field '%s'", m_pOverflowField ? m_pOverflowField->m_szName : ""));
        return fatal(m_nOverflowKind == 16 ? 9 : 2);
    }
    if (code == 3171) return show(Format1("Cannot find file '%s'", m_pMissingFile.c_str()));
    const char* text = ErrorText(code);
    // Codes marked as never shown end here without a message.
    if (!text) return 0;
    return show(Format1(text, m_pFailedSlot ? m_pFailedSlot->m_szAlias : ""));
}

// Code 3123 has its own text in the engine's table. For other codes the argument is not used
// further: the message comes from the parser's code and position kept in m_nFilterError and
// m_nFilterErrorPos.
void CQvComposite::ShowFilterError(int code) {
    if (code == 3123) {
        ShowError(code);
        return;
    }
    // Remains in place for parser codes that the table does not list, such as 3.
    const char* text = "Syntax error";
    for (const auto& pt : kParserTexts)
        if (pt.code == m_nFilterError) text = pt.text;
    char buf[256];
    // The position counts from 0 and is shown from 1, so an error at the first character reads
    // "offset 1".
    std::snprintf(buf, sizeof buf, " at offset %d of RI_FILTER", m_nFilterErrorPos + 1);
    if (m_showMessage) m_showMessage(std::string(text) + buf);
}

int CQvComposite::ShowProgressPhase(int phase, bool hasGroupField) {
    // Sorting without a group field has no caption of its own; it shows "Sorting" as well.
    static const char* const captions[] = {"Sorting", "Sorting Totals", "Totaling", "Merging"};
    (void)hasGroupField;
    // The range test guards the array: a negative phase or one above 3 takes the last caption.
    const char* caption = phase >= 0 && phase <= 3 ? captions[phase] : "Merging Totals";
    if (m_showProgress) m_showProgress(caption);
    return 0;
}

// Turns the status left by the page routines into an engine code that ErrorText can look up. A
// status without a case is reported as a failure to open the index.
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
