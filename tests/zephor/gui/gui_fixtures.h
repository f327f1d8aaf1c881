/*
 * Supplies the window and grid tests with a filled table and with windows that record what reaches
 * them. The table comes with two orders and a small filter, and is handed over on the first record
 * of the first order. The recording windows can share one log, so a test can check the order of
 * delivery across them.
 */
#pragma once
// Small fixtures of the window tests: an event-like table in memory and a child window that counts
// the commands and broadcasts it receives.
#include "zephor/platform/gui/data_window.h"
#include "tests/support/memory_cursor.h"

#include <QStringList>

#include <memory>

namespace guitest {

using namespace zephor::gui;
using namespace testsupport;

// Records are numbered as they are added, so DE/3 is record 1 although AT/1 comes first in order
// 1.
inline std::unique_ptr<MemoryCursor> eventTable() {
    auto t = std::make_unique<MemoryCursor>(std::vector<FieldInfo>{
        {"EV1010", FieldType::Character, 20, 0},
        {"EV1015", FieldType::Character, 4, 0},
        {"EV1020", FieldType::Date, 8, 0},
        {"EV1150", FieldType::Numeric, 2, 0},
        {"EV1221", FieldType::Numeric, 4, 2},
        {"COMPLETE", FieldType::Logical, 1, 0},
    });
    t->addOrder([](const MemoryCursor::Record& r) { return r[0].toString(); });
    // Written as year, month and day, dates sort as text in their true order. The first field
    // decides between equal dates.
    t->addOrder([](const MemoryCursor::Record& r) { return r[2].toDate().toString("yyyyMMdd") + r[0].toString(); });
    t->addRecord({"DE/3", "DE", QDate(2001, 5, 1), 2.0, 1.5, true});
    t->addRecord({"AT/1", "AT", QDate(1999, 1, 9), 1.0, 0.0, false});
    t->addRecord({"FR/2", "FR", QDate(1995, 3, 3), 0.0, 0.0, false});
    t->addRecord({"BE/7", "BE", QDate(2003, 7, 7), 3.0, 12.25, true});
    // "EV1015 = 'XX'" is the only filter the fixtures need.
    t->setFilterCompiler([](const QString& expr) -> MemoryCursor::Predicate {
        // Splitting "EV1015 = 'DE'" at the quotes puts DE in the second part. Other expressions
        // give an empty predicate.
        const QStringList parts = expr.split('\'');
        if (parts.size() < 2 || !expr.startsWith("EV1015")) return {};
        const QString code = parts[1];
        return [code](const MemoryCursor::Record& r) { return r[1].toString().trimmed() == code; };
    });
    t->setOrder(1);
    t->goTop();
    return t;
}

class CountingWindow : public DataWindow, public BroadcastReceiver {
public:
    // The log may be null, and then nothing is recorded. The window does not own it, so it must
    // outlive the window.
    explicit CountingWindow(QWidget* owner, QStringList* log = nullptr, QString name = {})
        : DataWindow(owner), log_(log), name_(std::move(name)) {
        setObjectName(name_);
        setWindowTitle(name_);
    }
    void receiveBroadcastMessage(const QString& symbol) override {
        if (log_) log_->append(name_ + ":" + symbol);
    }

private:
    QStringList* log_;
    QString name_;
};

// A window without the broadcast receiver.
class PlainWindow : public DataWindow {
public:
    using DataWindow::DataWindow;
};

}  // namespace guitest
