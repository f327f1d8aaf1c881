#pragma once
// Waiting for the runs of QVWRUN that ZEPHOR's prints started. ZEPHOR itself never waits for
// them; a test or a benchmark does, to read what a run wrote once it has ended.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

#include "zephor/printing/hand_off.h"

namespace testsupport {

// Lets the program's events run until no print's run is going; false on a time-out.
inline bool WaitForPrintRuns(int milliseconds) {
    using zephor::printing::Document;
    const auto going = [] {
        for (Document d : {Document::Event, Document::Package, Document::Report})
            if (zephor::printing::RuntimeRuns::Instance().Running(d)) return true;
        return false;
    };
    QElapsedTimer timer;
    timer.start();
    while (going()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The ended runs let go of their print-line tables and are deleted.
    QCoreApplication::processEvents();
    return true;
}

}  // namespace testsupport
