#include "report_engine/report_job.h"

#include "report_engine/expression_compiler.h"
#include "report_engine/report_fields.h"
#include "report_engine/report_run.h"
#include "report_engine/table_opener.h"

namespace qvreport {

ReportJob::ReportJob(MessageSink& messages, std::string tempDirectory)
    : messages_(messages), tempDirectory_(std::move(tempDirectory)) {}

ReportJob::~ReportJob() = default;

int ReportJob::Open(const std::string& path, const std::string& entry) {
    opened_ = false;
    scan_ = std::make_unique<qvw::CQvScan>(tables_);
    scan_->m_tempDirectory = tempDirectory_;
    if (documentSettings) scan_->Calc().Settings() = *documentSettings;
    CompositeTableOpener opener(tables_, scan_.get());
    ScanExpressionCompiler compiler(*scan_, filter, &messages_);
    ReaderEnvironment env;
    env.messages = &messages_;
    env.dataDir = dataDir;
    env.tables = &opener;
    env.compiler = &compiler;
    env.run = &run;
    env.reportPath = path;
    env.imageDir = imageDir;
    env.pictures = pictures;
    if (ReadReport(path, entry, library_, report_, env) != 1) return -1;
    ReportFieldBuilder fields(*scan_, &messages_);
    if (const int built = fields.Build(report_.def, compiler.Shells()); built != 0) return built;
    engineFields_ = fields.EngineFields();
    opened_ = true;
    return 0;
}

int ReportJob::Print(PageOutput& out, const BandRunOptions& options, CQvBandEngine** engine) {
    return RunPass(out, options, [&](CQvBandEngine& band) {
        if (engine) *engine = &band;
        const int status = band.PrintReport();
        if (engine) *engine = nullptr;
        return status;
    });
}

namespace {

// The export pass lays out nothing: the band engine gets a page output that has room everywhere.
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

}  // namespace

int ReportJob::Export(std::uint8_t band, ExportLineSink& sink) {
    NoPages none;
    return RunPass(none, {}, [&](CQvBandEngine& engine) { return engine.ExportReport(band, sink); });
}

int ReportJob::RunPass(PageOutput& out, const BandRunOptions& options, const std::function<int(CQvBandEngine&)>& pass) {
    if (!opened_) return RUN_FAILED;
    qvw::QvScanRecordSource records(*scan_);
    ScanBandSource source(report_.def, records);
    source.SetEngineFields(engineFields_);
    if (PrepareSelection(report_.def, &run, *scan_, source, &messages_) != 0) return RUN_FAILED;
    if (const int begun = source.BeginPass(); begun != 0) {
        const char* text = tables_.ErrorText(begun);
        messages_.Error(begun, text ? text : "");
        source.EndPass();
        return RUN_FAILED;
    }
    CQvBandEngine band(report_.def, source, source, out, options);
    values_ = &source;
    const int status = pass(band);
    values_ = nullptr;
    source.EndPass();
    pages_ = band.PagesProduced();
    records_ = band.RecordsPrinted();
    return status;
}

}  // namespace qvreport
