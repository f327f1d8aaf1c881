#pragma once
// A paint device that keeps what is painted on it as the shapes of a page drawing: every
// outline, fill and text (as glyph outlines) in the device's coordinates, with the pen, the fill
// colour and the clip it was painted with. Pixel images are not kept.
#include <QPaintDevice>

#include <memory>

#include "qvwrun/output/page_driver.h"

namespace qvoutput {

class DrawingRecorder : public QPaintDevice {
public:
    DrawingRecorder();
    ~DrawingRecorder() override;
    QPaintEngine* paintEngine() const override;
    // The shapes painted so far (the painter ended first); the recorder starts empty again.
    PageDrawing Take();

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    std::unique_ptr<Engine> engine_;
};

}  // namespace qvoutput
