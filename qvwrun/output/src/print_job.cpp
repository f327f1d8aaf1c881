#include "qvwrun/output/print_job.h"
#include "qvwrun/output/work_files.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cups/cups.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <type_traits>

#include "qvwrun/output/pdf_writer.h"
#include "qvwrun/platform/win/locator.h"
#include "qvwrun/messages/messages.h"

namespace qvoutput {

namespace {

QPageLayout LayoutOf(const PageSetup& setup) {
    const double w = double(setup.landscape ? setup.height : setup.width) / kUnitsPerInch;
    const double h = double(setup.landscape ? setup.width : setup.height) / kUnitsPerInch;
    return QPageLayout(QPageSize(QSizeF(w, h), QPageSize::Inch, QString(), QPageSize::ExactMatch),
                       setup.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

// Paints each finished page on a paged device: the painter is opened at the first page, a new
// page is started for each one after it, and the painter's units are made layout units.
class DevicePages : public PageSink {
public:
    explicit DevicePages(QPagedPaintDevice& device) : device_(device) {}
    void SetDriver(const PageDriver& driver) { driver_ = &driver; }

    int PageDone(StoredPage&& page) override {
        if (!painter_.isActive()) {
            if (!painter_.begin(&device_)) return Failed();
        } else if (!device_.newPage()) {
            return Failed();
        }
        painter_.save();
        painter_.scale(double(device_.logicalDpiX()) / kUnitsPerInch, double(device_.logicalDpiY()) / kUnitsPerInch);
        driver_->PaintPage(page, painter_);
        painter_.restore();
        ++pages_;
        return 0;
    }
    // Ends the document; a job that printed nothing still makes one empty page.
    bool Finish() {
        if (!painter_.isActive() && !painter_.begin(&device_)) return false;
        return painter_.end();
    }
    void Abandon() {
        if (painter_.isActive()) painter_.end();
    }
    int Pages() const { return pages_; }
    // Whether the device refused a page (the band engine then stops with a failure it has not
    // reported).
    bool DeviceFailed() const { return failed_; }

private:
    int Failed() {
        failed_ = true;
        return -1;
    }
    QPagedPaintDevice& device_;
    const PageDriver* driver_ = nullptr;
    QPainter painter_;
    int pages_ = 0;
    bool failed_ = false;
};

// Writes each finished page into a PDF file as it ends.
class PdfPages : public PageSink {
public:
    PdfPages(std::FILE* file, std::string title) : writer_(file, std::move(title)) {}
    void SetDriver(const PageDriver& driver) { driver_ = &driver; }
    int PageDone(StoredPage&& page) override {
        if (failed_ || !writer_.AddPage(page, *driver_)) {
            failed_ = true;
            return -1;
        }
        return 0;
    }
    bool Finish() { return !failed_ && writer_.Finish(*driver_); }
    // Nothing more goes into the file.
    void Abandon() { writer_.Abandon(); }
    // The error of a write that failed, after Finish or Abandon; 0 when none did.
    int WriteError() const { return writer_.WriteError(); }
    int Pages() const { return writer_.Pages(); }
    bool DeviceFailed() const { return failed_; }

private:
    PdfWriter writer_;
    const PageDriver* driver_ = nullptr;
    bool failed_ = false;
};

}  // namespace

CopyPlan PlanCopies(int copies, bool engineCopiesFlag, bool toFile, bool usesCopyFunction) {
    if (engineCopiesFlag || copies < 2 || toFile || usesCopyFunction) return {1, std::max(copies, 1)};
    return {copies, 1};
}

std::vector<std::string> PrinterNames() {
    std::vector<std::string> names;
    for (const QString& n : QPrinterInfo::availablePrinterNames()) names.push_back(n.toStdString());
    return names;
}

std::string DefaultPrinterName() { return QPrinterInfo::defaultPrinterName().toStdString(); }

bool CheckPrintable(const qvreport::QvReportDefinition& def, const FontTable& fonts, qvreport::MessageSink& messages) {
    if (fonts.Count() == 0) {
        messages.Error(633, qvreport::FormatMessage(633));
        return false;
    }
    auto onNewPageLine = [&](int line) {
        return line >= 0 && line < qvreport::LINE_TABLE_SIZE && def.lines[std::size_t(line)].band != qvreport::BAND_END &&
               (def.lines[std::size_t(line)].flags & qvreport::LINE_PAGE_BREAK);
    };
    bool found = false;
    for (const auto& f : def.fields) found = found || (f.placed && onNewPageLine(f.place.line));
    for (const auto& t : def.texts) found = found || onNewPageLine(t.place.line);
    for (const auto& b : def.lineBoxes) found = found || onNewPageLine(b.line);
    for (const auto& p : def.pictures) found = found || onNewPageLine(p.line);
    for (const auto& c : def.charts) found = found || onNewPageLine(c.line);
    if (found) {
        messages.Error(612, qvreport::FormatMessage(612));
        return false;
    }
    return true;
}

int PrintJob::Fail(int id, const std::string& argument) {
    messages_.Error(id, qvreport::FormatMessage(id, argument));
    return qvreport::RUN_FAILED;
}

int PrintJob::Run(const PageSetup& setup, const PrintTarget& target, const std::function<int(qvreport::PageOutput&)>& pass) {
    pages_ = 0;
    return target.outputFile.empty() ? RunToPrinter(setup, target, pass) : RunToFile(setup, target, pass);
}

int PrintJob::RunToFile(const PageSetup& setup, const PrintTarget& target, const std::function<int(qvreport::PageOutput&)>& pass) {
    namespace fs = std::filesystem;
    const fs::path final = target.outputFile;
    fs::path dir = final.parent_path();
    if (dir.empty()) dir = ".";
    // The job is written beside the file it is to become, under a name no one else can take.
    std::string work;
    const int fd = CreateWorkFile(dir.string(), work);
    if (fd < 0) return Fail(620, target.outputFile);
    const fs::path temp = work;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        fs::remove(temp);
        return Fail(620, target.outputFile);
    }
    PdfPages pages(file, target.documentName.empty() ? std::string(qvreport::MessageText(120)) : target.documentName);
    PageDriver driver(fonts_, setup, pages);
    driver.pageEnded = pageEnded;
    pages.SetDriver(driver);
    int status = pass(driver);
    pages_ = pages.Pages();
    bool outOfMemory = driver.OutOfMemory();
    bool written = !pages.DeviceFailed();
    if (status == qvreport::RUN_OK && !outOfMemory) {
        try {
            written = pages.Finish() && ::fsync(fd) == 0;
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    }
    if (outOfMemory) {
        pages.Abandon();
        std::fclose(file);
        std::error_code ignored;
        fs::remove(temp, ignored);
        return Fail(626);
    }
    int error = errno;
    pages.Abandon();
    // A write that failed on the writing thread says why.
    if (pages.WriteError() != 0) error = pages.WriteError();
    written = std::fclose(file) == 0 && written;
    if (status != qvreport::RUN_OK || !written) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        if (status == qvreport::RUN_CANCELLED) return status;
        // A failure of the report itself was reported where it happened.
        if (written) return status;
        return Fail(error == ENOSPC || error == EFBIG ? 639 : 640);
    }
    std::error_code failure;
    qvoutput::TakeModeOf(temp.string(), final.string());
    fs::rename(temp, final, failure);
    if (failure) {
        fs::remove(temp, failure);
        return Fail(620, target.outputFile);
    }
    return qvreport::RUN_OK;
}

// The printer of a target: the queue named, else the default one, checked first (asked for a
// queue that does not exist, the print system would take another). 0, or the message's id.
static int OpenPrinter(QPrinter& printer, const PageSetup& setup, const PrintTarget& target, std::string& name) {
    name = target.printer;
    if (name.empty()) name = DefaultPrinterName();
    if (name.empty()) {
        const auto names = PrinterNames();
        if (names.empty()) return 635;
        name = names.front();
    }
    if (QPrinterInfo::printerInfo(QString::fromStdString(name)).isNull()) return 641;
    printer.setPrinterName(QString::fromStdString(name));
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setFullPage(true);
    printer.setPageLayout(LayoutOf(setup));
    printer.setCopyCount(std::max(target.printerCopies, 1));
    printer.setCollateCopies(target.collate);
    printer.setDocName(QString::fromStdString(target.documentName.empty() ? std::string(qvreport::MessageText(120)) : target.documentName));
    return 0;
}

// The calls of the print system's library this file makes. The library is loaded when a job has
// been printed (the printer plugin has loaded it by then): a run that prints nothing, an export
// or a PDF file, starts without it and the libraries it brings.
struct PrintSystem {
    decltype(&cupsLastError) lastError = nullptr;
    decltype(&cupsGetNamedDest) getNamedDest = nullptr;
    decltype(&cupsGetOption) getOption = nullptr;
    decltype(&cupsFreeDests) freeDests = nullptr;

    // The library's calls; null when it cannot be loaded.
    static const PrintSystem* Get() {
        static const PrintSystem loaded = Load();
        return loaded.lastError ? &loaded : nullptr;
    }

private:
    static PrintSystem Load() {
        // Kept for the rest of the process, as a linked library would be.
        static const std::unique_ptr<qvwin::LoadedModule> library = qvwin::LoadedModule::Load("libcups.so.2");
        PrintSystem calls;
        if (!library) return calls;
        const auto bind = [&](auto& call, const char* name) {
            call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(library->Symbol(name));
        };
        bind(calls.getNamedDest, "cupsGetNamedDest");
        bind(calls.getOption, "cupsGetOption");
        bind(calls.freeDests, "cupsFreeDests");
        if (calls.getNamedDest && calls.getOption && calls.freeDests) bind(calls.lastError, "cupsLastError");
        return calls;
    }
};

// The print system takes a job only once it is whole, and the painter does not say whether it
// did: its answer to the submission (the last request of this thread) must be a success, and the
// queue must still be there and accept jobs (a queue set to reject them takes nothing).
static bool PrinterTookTheJob(const QPrinter& printer, const std::string& name) {
    const PrintSystem* cups = PrintSystem::Get();
    if (!cups || printer.printerState() == QPrinter::Error || cups->lastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        return false;
    cups_dest_t* dest = cups->getNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
    if (!dest) return false;
    const char* accepting = cups->getOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const bool accepts = !accepting || std::strcmp(accepting, "false") != 0;
    cups->freeDests(1, dest);
    return accepts;
}

int PrintStoredPage(const StoredPage& page, const PageDriver& driver, const PrintTarget& target, qvreport::MessageSink& messages) {
    PrintJob job(FontTable(), messages);
    QPrinter printer(QPrinter::HighResolution);
    std::string name;
    if (const int refused = OpenPrinter(printer, driver.Setup(), target, name); refused != 0) return job.Fail(refused);
    DevicePages pages(printer);
    pages.SetDriver(driver);
    if (pages.PageDone(StoredPage(page)) != 0) return job.Fail(641);
    if (!pages.Finish() || !PrinterTookTheJob(printer, name)) return job.Fail(640);
    return qvreport::RUN_OK;
}

int PrintJob::RunToPrinter(const PageSetup& setup, const PrintTarget& target, const std::function<int(qvreport::PageOutput&)>& pass) {
    QPrinter printer(QPrinter::HighResolution);
    std::string name;
    if (const int refused = OpenPrinter(printer, setup, target, name); refused != 0) return Fail(refused);
    DevicePages pages(printer);
    PageDriver driver(fonts_, setup, pages);
    driver.pageEnded = pageEnded;
    pages.SetDriver(driver);
    const int status = pass(driver);
    pages_ = pages.Pages();
    if (driver.OutOfMemory()) {
        printer.abort();
        pages.Abandon();
        return Fail(626);
    }
    if (status == qvreport::RUN_CANCELLED) {
        printer.abort();
        pages.Abandon();
        return status;
    }
    if (status != qvreport::RUN_OK) {
        printer.abort();
        pages.Abandon();
        if (!pages.DeviceFailed()) return status;
        return Fail(pages_ == 0 ? 641 : 640);
    }
    if (!pages.Finish()) return Fail(pages_ == 0 ? 641 : 640);
    if (!PrinterTookTheJob(printer, name)) return Fail(640);
    return qvreport::RUN_OK;
}

}  // namespace qvoutput
