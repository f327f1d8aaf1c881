#include "qvwrun/output/drawing_recorder.h"

#include <QPaintEngine>
#include <QPainter>

#include <cmath>

namespace qvoutput {

// Takes every primitive as a shape: the painter hands over rectangles, lines, ellipses and
// polygons untransformed (the engine claims every feature), and its own fallbacks turn texts
// into glyph outlines filled through drawPath. The painter's state is taken when it changes:
// the transform, the pen in device units, the fill and the clip serve every shape until then.
class DrawingRecorder::Engine : public QPaintEngine {
public:
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& changed) override {
        const QPainter* p = painter();
        if (!p) return;
        const QPaintEngine::DirtyFlags flags = changed.state();
        if (flags & DirtyTransform) transform_ = p->combinedTransform();
        if (flags & (DirtyTransform | DirtyPen)) {
            QPen pen = p->pen();
            const double scale = std::sqrt(std::abs(transform_.determinant()));
            if (pen.style() != Qt::NoPen && !pen.isCosmetic()) pen.setWidthF(pen.widthF() * scale);
            stroked_ = pen.style() != Qt::NoPen;
            if (drawing.pens.empty() || drawing.pens.back() != pen) drawing.pens.push_back(std::move(pen));
            pen_ = int(drawing.pens.size()) - 1;
        }
        if (flags & DirtyBrush) {
            const QBrush& brush = p->brush();
            fill_ = brush.style() != Qt::NoBrush ? brush.color().rgba() : 0;
        }
        if (flags & (DirtyTransform | DirtyClipPath | DirtyClipRegion | DirtyClipEnabled))
            clip_ = p->hasClipping() ? transform_.mapRect(p->clipBoundingRect()) : QRectF();
        if (flags & (DirtyPen | DirtyBrush)) resolving_ = changed.penNeedsResolving() || changed.brushNeedsResolving();
    }
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath& path) override {
        QPainterPath copy = path;
        Add(copy, true);
    }
    void drawRects(const QRectF* rects, int count) override {
        // A chart draws its bars as hundreds of rectangles: moved into place, each is kept as a
        // rectangle rather than as a path. Any other transform, or a pen or brush the painter
        // must resolve, takes the base engine's outlines.
        if (resolving_ || transform_.type() > QTransform::TxTranslate) {
            QPaintEngine::drawRects(rects, count);
            return;
        }
        for (int i = 0; i < count; ++i) {
            PageShape* shape = NewShape(true);
            if (!shape) return;
            shape->rect = rects[i].translated(transform_.dx(), transform_.dy());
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
        if (path.isEmpty()) return;
        PageShape* shape = NewShape(filled);
        if (!shape) return;
        // A moved drawing (the usual case) moves its own path; any other transform maps a copy.
        if (transform_.type() == QTransform::TxTranslate) path.translate(transform_.dx(), transform_.dy());
        else if (!transform_.isIdentity()) path = transform_.map(path);
        shape->path = std::move(path);
    }
    // A new shape with the painter's pen, fill and clip; none when it would show nothing.
    PageShape* NewShape(bool filled) {
        const QRgb fill = filled ? fill_ : 0;
        if (!painter() || (!stroked_ && qAlpha(fill) == 0)) return nullptr;
        // A chart comes to some hundred shapes.
        if (drawing.shapes.empty()) drawing.shapes.reserve(128);
        PageShape& shape = drawing.shapes.emplace_back();
        shape.pen = pen_;
        shape.fill = fill;
        shape.clip = clip_;
        return &shape;
    }

    QTransform transform_;
    int pen_ = 0;  // the drawing's pen in device units
    bool stroked_ = false;
    QRgb fill_ = 0;
    QRectF clip_;
    bool resolving_ = false;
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
