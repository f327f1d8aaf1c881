#pragma once
// The scope dialog: a run whose control record has RI_SCOPE "?" asks for the start and end values
// of the master index before the report runs; the answers become RI_LOSCOPE and RI_HISCOPE with
// the scope letter "O". Controls carry their dialog ids as object names: 203 the table's first
// end, 204 "&Start Value:", 205 its edit; 206 the table's other end, 207 "End &Value:", 208 its
// edit; 217 the hint; 1 OK, 2 Cancel.
#include <QDialog>

#include <functional>
#include <string>

#include "qvwrun/expr/datetext.h"

class QLabel;
class QLineEdit;
class QRadioButton;

namespace qvrun {

// The master table as the dialog shows it.
struct ScopeMaster {
    std::string table;       // empty: the report has no master table, nothing to scope
    std::string index;
    std::string low, high;   // the saved scope texts
    int keyBits = 0;         // 1 character, 2 date, 4 numeric, 8 date-time, 0x10 descending index
};

enum ScopeType : int { SCOPE_NUMERIC = 0, SCOPE_DATE = 1, SCOPE_ALPHANUMERIC = 2, SCOPE_DATETIME = 3 };

// The scope type by the low four key bits; other values keep `previous`.
int ScopeTypeOf(int keyBits, int previous);
// The hint under the values: empty while neither value is chosen; else what the values must be
// ("typed" when the key's type is known) and the index's order.
std::string ScopeHint(bool valueChosen, bool typed, int scopeType, bool descending, const std::string& dateOrder);
// A date value with a one- or two-digit year gets a four-digit one (texts of five characters or
// more).
std::string ExpandScopeYear(const std::string& text, const qvexpr::QvDateOrder& order);

class ScopeDialog : public QDialog {
public:
    ScopeDialog(const std::string& caption, const ScopeMaster& master, const qvexpr::QvDateOrder& dateOrder,
                QWidget* owner = nullptr);
    void accept() override;
    // The values confirmed; empty for the beginning or the end of the table.
    const std::string& Low() const { return low_; }
    const std::string& High() const { return high_; }
    // Checks the values before the dialog closes; false keeps it open (the check tells why).
    std::function<bool(const std::string& low, const std::string& high)> check;

private:
    void ShowHint();
    qvexpr::QvDateOrder order_;
    int type_ = SCOPE_NUMERIC;
    bool typed_ = false, descending_ = false;
    QRadioButton *tableStart_, *startValue_, *tableEnd_, *endValue_;
    QLineEdit *lowEdit_, *highEdit_;
    QLabel* hint_;
    std::string low_, high_;
};

}  // namespace qvrun
