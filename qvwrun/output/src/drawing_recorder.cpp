#include "qvwrun/output/drawing_recorder.h"

#include <QPaintEngine>
#include <QPainter>

#include <cmath>

namespace qvoutput {

// Takes every primitive as a path: the painter hands over rectangles, lines, ellipses and
// polygons untransformed (the engine claims every feature), and its own fallbacks turn texts
// into glyph outlines filled through drawPath.
class DrawingRecorder::Engine : public QPaintEngine {
public:
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath& path) override {
        QPainterPath copy = path;
        Add(copy, true);
    }
    void drawRects(const QRectF* rects, int count) override {
        // The base engine's outlines, each path made here so that it is moved into place rather
        // than copied (a chart draws its bars as hundreds of rectangles). QPainterPath has no
        // move constructor: its paths are passed by reference.
        if (state->penNeedsResolving() || state->brushNeedsResolving()) {
            QPaintEngine::drawRects(rects, count);
            return;
        }
        for (int i = 0; i < count; ++i) {
            QPainterPath path;
            path.addRect(rects[i]);
            Add(path, true);
        }
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        if (count <= 0) return;
        QPainterPath path(points[0]);
        for (int i = 1; i < count; ++i) path.lineTo(points[i]);
        if (mode != PolylineMode) path.closeSubpath();
        path.setFillRule(mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
        Add(path, mode != PolylineMode);
    }

    PageDrawing drawing;

private:
    // Records a shape of `path`, which it takes (moved into the device's coordinates).
    void Add(QPainterPath& path, bool filled) {
        const QPainter* p = painter();
        if (!p || path.isEmpty()) return;
        const QTransform transform = p->combinedTransform();
        QPen pen = DevicePen(p->pen(), transform);
        const QBrush& brush = p->brush();
        const QColor fill = filled && brush.style() != Qt::NoBrush ? brush.color() : QColor(0, 0, 0, 0);
        if (pen.style() == Qt::NoPen && fill.alpha() == 0) return;
        // A moved drawing (the usual case) moves its own path; any other transform maps a copy.
        if (transform.type() == QTransform::TxTranslate) path.translate(transform.dx(), transform.dy());
        else if (!transform.isIdentity()) path = transform.map(path);
        // A chart comes to some hundred shapes.
        if (drawing.shapes.empty()) drawing.shapes.reserve(64);
        PageShape& shape = drawing.shapes.emplace_back();
        shape.pen = std::move(pen);
        shape.fill = fill;
        shape.path = std::move(path);
        if (p->hasClipping()) shape.clip = transform.mapRect(p->clipBoundingRect());
    }

    // The pen with its width in device units. Shapes painted with the same pen share the one
    // scaled copy.
    QPen DevicePen(const QPen& pen, const QTransform& transform) {
        const double scale = std::sqrt(std::abs(transform.determinant()));
        if (scale == penScale_ && pen.style() != Qt::CustomDashLine && pen == painterPen_) return devicePen_;
        painterPen_ = pen;
        penScale_ = scale;
        devicePen_ = pen;
        if (devicePen_.style() != Qt::NoPen && !devicePen_.isCosmetic())
            devicePen_.setWidthF(devicePen_.widthF() * scale);
        return devicePen_;
    }
    QPen painterPen_, devicePen_;
    double penScale_ = -1;
};

DrawingRecorder::DrawingRecorder() : engine_(std::make_unique<Engine>()) {}

DrawingRecorder::~DrawingRecorder() = default;

QPaintEngine* DrawingRecorder::paintEngine() const { return engine_.get(); }

PageDrawing DrawingRecorder::Take() { return std::exchange(engine_->drawing, PageDrawing{}); }

int DrawingRecorder::metric(PaintDeviceMetric metric) const {
    // Layout units: 720 to the inch, room for any page.
    switch (metric) {
        case PdmWidth:
        case PdmHeight: return 1 << 20;
        case PdmWidthMM:
        case PdmHeightMM: return int((1 << 20) * 25.4 / kUnitsPerInch);
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return kUnitsPerInch;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
    }
}

}  // namespace qvoutput
