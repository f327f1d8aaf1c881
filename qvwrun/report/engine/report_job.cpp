#include "qvwrun/report/engine/report_job.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/code_walk.h"
#include "qvwrun/expr/functions.h"
#include "qvwrun/expr/udf.h"
#include "qvwrun/expr/udf_file.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/report/engine/expression_compiler.h"
#include "qvwrun/report/engine/report_fields.h"
#include "qvwrun/report/engine/report_run.h"
#include "qvwrun/report/engine/table_opener.h"
#include "qvwrun/report/search.h"

namespace qvreport {

ReportJob::ReportJob(MessageSink& messages, std::string tempDirectory)
    : messages_(messages), tempDirectory_(std::move(tempDirectory)) {}

ReportJob::~ReportJob() = default;

void ReportJob::NewScan() {
    if (engine) {
        tables_.UseSettings(engine->tables);
        tables_.m_collation = engine->collation;
    }
    // The engine's fatal errors (a lookup without its cache, a calculated text longer than its
    // type) are the document's: "Fatal error. Save your report, and exit the program (n)".
    tables_.m_fatalError = [this](int code, int) { messages_.Error(627, FatalErrorText(code)); };
    scan_ = std::make_unique<qvscan::CQvScan>(tables_);
    scan_->m_settings.tempDirectory = tempDirectory_;
    if (engine) {
        scan_->m_settings.softenDBFields = engine->softenDBFields;
        scan_->m_settings.blankThruDBFieldsOnly = engine->blankThruDBFieldsOnly;
        scan_->m_settings.memoEditor = engine->memoEditor;
        scan_->m_settings.sortPoolSize = engine->sortPoolSize;
        scan_->m_settings.spaceSubstitute = static_cast<std::uint8_t>(engine->collation.SPACEDOT);
        scan_->m_dictionary = engine->dictionary;
        // The dictionary applies to a run whose query the user edits.
        scan_->m_runQueryLetter =
            std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(run.query))));
    }
    if (documentSettings) scan_->Calc().Settings() = *documentSettings;
    scan_->Calc().SetExternalLibraries(externalCalls);
    scan_->m_runFacts = {};
    scan_->m_runFacts.programDirectory = programDirectory;
}

bool ReportJob::LoadUserFunctions() {
    // Without a program directory there is no library (the current directory is never searched).
    if (programDirectory.empty()) return true;
    qvexpr::QvUdfFile file(library_, qvexpr::UdfLibraryPath(programDirectory));
    qvexpr::QvUserFunctions functions(scan_->Calc());
    const int r = functions.ReloadUserFunctions(file);
    if (r == 0) return true;
    static constexpr int kTextIds[] = {3558, 3550, 3551, 3554, 3553, 3552, 3555, 3556, 3557};
    messages_.Warning(r >= 1 && r <= 8 ? kTextIds[r] : kTextIds[0],
                      qvexpr::UdfLibraryErrorText(r, file.LastErrorText(), functions.CurrentFunction()));
    return false;
}

namespace {

// The open tables' fields, for the reader's check of each placed table field: a field that has
// left its table or changed its type is no longer placed (warning 731).
class EngineFieldCatalog : public FieldCatalog {
public:
    explicit EngineFieldCatalog(const qvdata::CQvComposite& engine) : engine_(engine) {}
    bool HasField(int table, std::uint32_t valueType, const std::string& name) override {
        if (!Checked(table)) return true;
        const qvdata::QvField* f = engine_.FindField(table, qvvalues::TrimRight(name, qvvalues::kBlanksAndNuls));
        return f && (f->ValueKind() & FT_VALUE_MASK) == (valueType & FT_VALUE_MASK);
    }
    std::string TableName(int table) override {
        if (const qvdata::QvTableSlot* t = Checked(table) ? engine_.Slot(table) : nullptr)
            return PathFileName(t->m_szTablePath);
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", unsigned(table));
        return text;
    }

private:
    // Tables the engine holds open; the fields of any other are taken as the report says.
    bool Checked(int table) const {
        return table >= 0 && table < qvdata::QV_MAX_SLOTS && engine_.Slot(table) != nullptr;
    }
    const qvdata::CQvComposite& engine_;
};

}  // namespace

void ApplyReportInternational(const QvReportDefinition& def, qvexpr::QvDocSettings& s) {
    const QvIntlSettings& I = def.intl;
    if (I.present) {
        s.decimalSeparator = char(I.decimalSep);
        s.thousandsSeparator = char(I.thousandsSep);
        s.negativeCurrencyStyle = I.negativeCurrency;
    }
    if (I.currencyGiven) {
        s.currency = I.currency;
        s.currencyBefore = I.currencyPosition != 0;
    }
    if (I.datePictures) {
        if (!I.longDate.empty()) s.longDatePicture = I.longDate;
        if (!I.shortDate.empty()) s.shortDatePicture = I.shortDate;
    }
    if (I.timeFormat) {
        s.timeSeparator = I.timeSep ? char(I.timeSep) : ' ';
        s.morningText = I.am;
        s.afternoonText = I.pm;
        s.clock24 = I.timeFlags & 0x2;
        s.leadingZero = I.timeFlags & 0x4;
    }
    if (!def.logicalTrue.empty()) s.trueText = def.logicalTrue;
    if (!def.logicalFalse.empty()) s.falseText = def.logicalFalse;
}

int ReportJob::Open(const std::string& path, const std::string& entry) {
    opened_ = false;
    NewScan();
    if (!LoadUserFunctions()) return -1;
    tables_.m_pContainer = nullptr;
    container_.FreeDbcTables();
    container_.showMessage = [this](const std::string& text) { messages_.Error(0, text); };
    container_.dataDir = dataDir;
    container_.libDir = libraryDir;
    CompositeTableOpener opener(tables_, scan_.get(), &container_);
    ScanExpressionCompiler compiler(*scan_, filter, &messages_);
    ReaderEnvironment env;
    env.messages = &messages_;
    env.dataDir = dataDir;
    env.tables = &opener;
    env.compiler = &compiler;
    EngineFieldCatalog catalog(tables_);
    env.catalog = &catalog;
    env.measureSystem = measureSystem;
    env.run = &run;
    env.reportPath = path;
    env.imageDir = imageDir;
    env.pictures = pictures;
    if (ReadReport(path, entry, library_, report_, env) != 1) return -1;
    // The report's own separators, currency, pictures and logical texts replace the document's.
    ApplyReportInternational(report_.def, scan_->Calc().Settings());
    scan_->m_engine.LayoutChanged();
    // The master's open brings the dictionary's global formulas; a report without one asks for them.
    if (report_.def.sources.masterPath.empty()) scan_->LoadGlobalFormulas();
    // The report's deleted-records option: 0 records not marked deleted, 1 only deleted ones, 2 all.
    const int deleted = report_.def.page.deletedRecords;
    scan_->m_settings.includeDeleted = deleted == 1 || deleted == 2;
    scan_->m_settings.includeUndeleted = deleted != 1;
    qvscan::CQvScan::RunFacts& facts = scan_->m_runFacts;
    facts.fromLibrary = report_.fromLibrary;
    facts.libraryFile = report_.fromLibrary ? path : std::string();
    facts.reportName = report_.reportName;
    facts.reportDisplayName = report_.fromLibrary ? report_.reportName : PathFileName(report_.reportName);
    ReportFieldBuilder fields(*scan_, &messages_);
    if (const int built = fields.Build(report_.def, compiler.Shells()); built != 0) return built;
    if (opener.LinkCalculatedLinks(report_.def, messages_) != 0) return -1;
    // From here on every field is found by name. A text that names a column by a name that
    // columns of other tables or entries of the text file bear too says whose column it means.
    scan_->ShowAllNames();
    for (int slot = 0; slot < qvdata::QV_MAX_SLOTS; ++slot)
        if (tables_.Slot(slot)) tables_.QualifyDuplicateNames(slot, scan_->Calc());
    tables_.QualifyDuplicateNames(-1, scan_->Calc());
    engineFields_ = fields.EngineFields();
    charts_.calculatedCode = [this](int field) {
        const int number =
            field >= 0 && std::size_t(field) < engineFields_.size() ? engineFields_[std::size_t(field)] : -1;
        const qvdata::QvField* f = number >= 0 ? scan_->m_engine.FieldAt(number) : nullptr;
        return f ? std::span<const std::uint8_t>(f->m_pCode) : std::span<const std::uint8_t>();
    };
    charts_.reportFieldOf = [this](int engineField) {
        const auto it = std::find(engineFields_.begin(), engineFields_.end(), engineField);
        return it == engineFields_.end() ? -1 : int(it - engineFields_.begin());
    };
    charts_.Load(report_.def);
    SaveScopeTexts(report_.def, run, *scan_);
    opened_ = true;
    return 0;
}

int ReportJob::OpenScript(const std::string& path, const std::string& masterTable, const ScriptEnvironment& script,
                          const PageDefaults& page) {
    opened_ = false;
    NewScan();
    if (!LoadUserFunctions()) return -1;
    report_ = OpenedReport{};
    report_.path = path;
    report_.reportName = path;
    scan_->m_runFacts.reportName = path;
    scan_->m_runFacts.reportDisplayName = PathFileName(path);
    QvReportDefinition& def = report_.def;
    CompositeTableOpener opener(tables_, scan_.get());
    if (const int r = opener.OpenMaster(masterTable); r != 0) {
        messages_.Error(r, opener.ErrorText(r) + ": " + PathFileName(masterTable));
        return -1;
    }
    def.sources.masterSeen = true;
    def.sources.masterPath = masterTable;
    char alias[16] = {};
    qvdata::CQvComposite::AliasFromFileName(qvvalues::LocalPath(masterTable), alias);
    def.sources.masterAlias = alias;
    // The master's fields are the report's database fields; the script places those it names.
    for (const qvdata::QvField* f : tables_.FieldsOfTable(opener.MasterSlot())) {
        QvField d;
        d.name = f->m_szName;
        d.typeWord = f->m_dwKind & FT_VALUE_MASK;
        d.width = f->m_nWidth;
        d.decimals = f->m_bDecimals;
        d.table = opener.MasterSlot();
        def.fields.push_back(d);
    }
    // A TextFile statement opens its file at once, so that the statements after it can place
    // the file's entries by name.
    ScriptEnvironment withTextFile = script;
    withTextFile.openTextFile = [&](const std::string& file) {
        const std::string local = qvvalues::LocalPath(file);
        char textAlias[16] = {};
        qvdata::CQvComposite::AliasFromFileName(local, textAlias);
        int dropped = 0;
        // A refused change goes back at once: the file the report had stays its text file.
        if (scan_->ChangeTextFile(local, textAlias, dropped) != 0) {
            scan_->CancelTextFileChange();
            scan_->m_engine.m_nStickyError = 0;
            return false;
        }
        // A script's text file is ANSI text.
        scan_->CommitTextFile(true);
        std::erase_if(def.fields, [](const QvField& d) { return d.table == qvscan::OWNER_TEXT_FILE; });
        for (const qvdata::QvField* f : tables_.FieldsOfTable(qvscan::OWNER_TEXT_FILE)) {
            if (f->IsAlias() || (f->m_dwKind & qvdata::KIND_CALC)) continue;
            QvField d;
            d.name = f->m_szName;
            d.typeWord = f->m_dwKind & FT_VALUE_MASK;
            d.width = f->m_nWidth;
            d.decimals = f->m_bDecimals;
            d.table = qvscan::OWNER_TEXT_FILE;
            def.fields.push_back(d);
        }
        return true;
    };
    // A calculated field or total is named like no field before it and not like a word operator.
    withTextFile.fieldNameValid = [&](const std::string& name) {
        if (scan_->ValidateFieldName(name, nullptr) != 0) return false;
        return std::none_of(def.fields.begin(), def.fields.end(),
                            [&](const QvField& d) { return qvvalues::EqualNoCase(d.name, name); });
    };
    if (LoadScript(def, path, withTextFile, page, {}) != 1) return -1;
    // A script has no rules of its own: the run's filter selects as it does for a stored report.
    ScanExpressionCompiler compiler(*scan_, filter, &messages_);
    if (run.query == 'O' && compiler.CompileFilter() != 0) return -1;
    def.reportName = def.reportName.empty() ? path : def.reportName;
    ReportFieldBuilder fields(*scan_, &messages_);
    if (const int built = fields.Build(def, {}); built != 0) return built;
    engineFields_ = fields.EngineFields();
    charts_.Load(def);
    opened_ = true;
    return 0;
}

namespace {

// The passes that lay out nothing (the export pass, the charts' own pass): the band engine gets a
// page output that has room everywhere.
class NoPages : public PageOutput {
public:
    int FontHeight(int, int, int, bool) override { return 1; }
    int EndPage(bool) override { return 1; }
    int SpaceLeft(int) override { return 1 << 30; }
    int BeginPage(int, bool) override { return 1; }
    int Skip(int, bool) override { return 1; }
    int EndBand(int, bool) override { return 1; }
    int DrawGraphic(const GraphicRecord&, bool, bool) override { return 1; }
    int CurrentY() override { return 0; }
    int OutputLine(std::span<const std::uint8_t>, int, int, bool) override { return 0; }
};

// The charts read the values of the band printing through the scan's fields.
class BandChartValues : public ChartValues {
public:
    BandChartValues(ScanBandSource& values, qvscan::CQvScan& scan) : values_(values), scan_(scan) {}
    bool Present(int field, bool previous) override { return values_.Present(field, previous); }
    double Number(int field, bool previous) override {
        const qvdata::QvField* f = scan_.m_engine.FieldAt(values_.EngineField(field));
        const std::uint8_t* v = !f ? nullptr : previous && f->m_pPrevValue ? f->m_pPrevValue : f->m_pValue;
        if (!v) return 0;
        const std::uint32_t type = f->m_dwKind & qvdata::KIND_TYPE_MASK;
        if (type & qvdata::KIND_NUMERIC) {
            double d;
            std::memcpy(&d, v, 8);
            return d;
        }
        if (type & (qvdata::KIND_DATE | qvdata::KIND_DATETIME)) {
            std::int32_t day;
            std::memcpy(&day, v, 4);
            return day;
        }
        if (type & qvdata::KIND_LOGICAL) return v[0] != 0;
        return 0;
    }
    bool RunningFigures(int field, double& sum, double& squares, std::int32_t& count) override {
        const qvdata::QvField* f = scan_.m_engine.FieldAt(values_.EngineField(field));
        if (!f) return false;
        sum = f->m_dTotalAcc;
        squares = f->m_dTotalAcc2;
        count = f->m_nTotalCount;
        return true;
    }
    void TextInto(int field, bool previous, std::string& text) override {
        values_.TextInto(field, previous, text);
        const auto last = text.find_last_not_of(' ');
        text.resize(last == std::string::npos ? 0 : last + 1);
        const auto first = text.find_first_not_of(' ');
        if (first != 0 && first != std::string::npos) text.erase(0, first);
    }

private:
    ScanBandSource& values_;
    qvscan::CQvScan& scan_;
};

// The engine's message for a scan that stopped on an error (a record that cannot be read, say):
// the band engine ends the pass without a word of its own.
void ShowScanError(qvdata::CQvComposite& engine, int code, MessageSink& messages) {
    const auto saved = engine.m_showMessage;
    bool shown = false;
    engine.m_showMessage = [&](const std::string& text) {
        messages.Error(code, text);
        shown = true;
    };
    const auto savedFatal = engine.m_fatalError;
    engine.m_fatalError = [&](int fatal, int detail) {
        if (savedFatal) savedFatal(fatal, detail);
        shown = true;
    };
    engine.ReportScanError(code);
    engine.m_showMessage = saved;
    engine.m_fatalError = savedFatal;
    if (shown) return;
    const char* text = engine.ErrorText(code);
    messages.Error(code, text ? text : "");
}

}  // namespace

int ReportJob::Print(PageOutput& out, const BandRunOptions& options, CQvBandEngine** engine) {
    // The band engine is the caller's to cancel while a pass prints.
    const auto printReport = [&](CQvBandEngine& band) {
        if (engine) *engine = &band;
        const int status = band.PrintReport();
        if (engine) *engine = nullptr;
        // A first page beyond the report's end shows nothing: that is no printed report.
        if (band.StartingPageTooLarge()) {
            messages_.Error(600, FormatMessage(600));
            return int(RUN_FAILED);
        }
        return status;
    };
    // Charts are checked before anything prints; those in the title or a group header take their
    // values in a pass of their own first.
    const bool charts = opened_ && !charts_.Empty();
    if (charts) {
        if (charts_.Validate(report_.def, messages_) != 0) return RUN_FAILED;
        charts_.Clear();
        if (charts_.HasHeaderCharts()) {
            NoPages none;
            charts_.SetMode(2);
            if (passBegins) passBegins(355);
            const int pass = RunPass(none, options, printReport, false);
            if (pass != RUN_OK) return pass;
        }
        charts_.SetMode(3);
    }
    return RunPass(out, options, printReport);
}

int ReportJob::Export(std::uint8_t band, ExportLineSink& sink) {
    NoPages none;
    return RunPass(none, {}, [&](CQvBandEngine& engine) { return engine.ExportReport(band, sink); });
}

int ReportJob::PrintTestPattern(PageOutput& out, const BandRunOptions& options) {
    if (!opened_) return RUN_FAILED;
    qvscan::QvScanRecordSource records(*scan_);
    ScanBandSource source(report_.def, records);
    source.SetEngineFields(engineFields_);
    CQvBandEngine band(report_.def, source, source, out, options);
    return band.PrintTestPage();
}

bool ReportJob::UsesCopyFunction() {
    if (!opened_) return false;
    const auto callsCopy = [](std::span<const std::uint8_t> code) {
        return !code.empty() && qvexpr::CodeCallsFunction(code, qvexpr::FN_COPY, true);
    };
    for (const qvdata::QvField* f = scan_->m_engine.m_pFieldList; f; f = f->m_pNext)
        if (callsCopy(f->m_pCode) || callsCopy(f->m_pTotalExpr)) return true;
    for (const auto& u : scan_->Calc().UserFunctions())
        if (u->hasCode && callsCopy(u->code)) return true;
    return false;
}

std::vector<int> ReportJob::EngineFieldNumbers() {
    std::vector<int> numbers;
    if (!opened_) return numbers;
    qvscan::QvScanRecordSource records(*scan_);
    ScanBandSource source(report_.def, records);
    source.SetEngineFields(engineFields_);
    for (std::size_t i = 0; i < report_.def.fields.size(); ++i) numbers.push_back(source.ValueField(int(i)));
    return numbers;
}

int ReportJob::RunPass(PageOutput& out, const BandRunOptions& options, const std::function<int(CQvBandEngine&)>& pass,
                       bool printing) {
    if (!opened_) return RUN_FAILED;
    qvscan::QvScanRecordSource records(*scan_);
    ScanBandSource source(report_.def, records);
    source.SetEngineFields(engineFields_);
    if (PrepareSelection(report_.def, &run, *scan_, source, &messages_) != 0) return RUN_FAILED;
    // The sort of the selection reads every record before the pass: it tells them too.
    source.sortRead = recordRead;
    records.m_bPagesPass = dynamic_cast<const NoPages*>(&out) == nullptr;
    const int begun = source.BeginPass();
    if (begun != 0) {
        source.EndPass();
        if (begun == qvdata::QVERR_CANCELLED) return RUN_CANCELLED;
        const char* text = tables_.ErrorText(begun);
        messages_.Error(begun, text ? text : "");
        return RUN_FAILED;
    }
    if (passBegins && printing) passBegins(0);
    CQvBandEngine band(report_.def, source, source, out, options);
    // COPY() counts the copies the band engine makes.
    std::int32_t copyNumber = 1;
    band.copyStarting = [&](int copy) {
        copyNumber = copy + 1;
        if (copyStarting) copyStarting(copy);
    };
    scan_->m_runFacts.copyNumber = [&copyNumber] { return copyNumber; };
    struct ForgetCopy {
        qvscan::CQvScan& scan;
        ~ForgetCopy() { scan.m_runFacts.copyNumber = nullptr; }
    } forgetCopy{*scan_};
    if (recordRead)
        source.afterRecord = [&] {
            if (recordRead() != 0) band.Cancel();
        };
    BandChartValues chartValues(source, *scan_);
    if (!charts_.Empty()) {
        band.bandStarting = [&](std::uint8_t b, int firstBroken) {
            charts_.BandStarting(report_.def, b, firstBroken, chartValues);
        };
        band.chartPlan = [&](std::uint32_t entry) { return charts_.Plan(report_.def, entry, chartValues); };
    }
    values_ = &source;
    const int status = pass(band);
    values_ = nullptr;
    if (status == RUN_FAILED && source.ScanError() != 0 && source.ScanError() != qvdata::QVERR_CANCELLED)
        ShowScanError(scan_->m_engine, source.ScanError(), messages_);
    source.EndPass();
    pages_ = band.PagesProduced();
    records_ = band.RecordsPrinted();
    return status;
}

}  // namespace qvreport
