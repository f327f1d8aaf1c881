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
    void drawPath(const QPainterPath& path) override { Add(path, true); }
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
    void Add(const QPainterPath& path, bool filled) {
        const QPainter* p = painter();
        if (!p || path.isEmpty()) return;
        const QTransform transform = p->combinedTransform();
        PageShape shape;
        shape.pen = p->pen();
        if (shape.pen.style() != Qt::NoPen && !shape.pen.isCosmetic())
            shape.pen.setWidthF(shape.pen.widthF() * std::sqrt(std::abs(transform.determinant())));
        const QBrush& brush = p->brush();
        if (filled && brush.style() != Qt::NoBrush) shape.fill = brush.color();
        else shape.fill = QColor(0, 0, 0, 0);
        if (shape.pen.style() == Qt::NoPen && shape.fill.alpha() == 0) return;
        shape.path = transform.isIdentity() ? path : transform.map(path);
        if (p->hasClipping()) shape.clip = transform.mapRect(p->clipBoundingRect());
        drawing.shapes.push_back(std::move(shape));
    }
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
