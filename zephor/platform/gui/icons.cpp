/*
 * Paints the tool-bar pictures and the program icon with QPainter when they are asked for.
 * toolBarPicture looks a number up in kPictures and hands the drawing function it finds to paint,
 * which runs that function once per pixmap size and collects the results in one QIcon. The drawing
 * functions share four helpers (page, lines, triangle, bar) that leave their pen or brush set on
 * the painter, so whatever is drawn next has to choose its own. Nothing is cached: a second
 * request for the same number paints it again.
 */
#include "zephor/platform/gui/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <array>
#include <functional>

namespace zephor::gui {
namespace {

// Every picture is drawn on a 16 by 16 grid, scaled to the pixmap.
const QColor kInk{40, 48, 64};
const QColor kPaper{250, 250, 245};
const QColor kAccent{30, 110, 200};
const QColor kWarn{200, 40, 40};
const QColor kGreen{40, 140, 60};

// A sheet whose top right corner is cut off by 3 units. Callers pass rectangles at half units: at
// 16 pixels a 1 unit pen centred on 2.5 covers exactly the pixel from 2 to 3, so the outline stays
// sharp.
void page(QPainter& p, QRectF r) {
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 3, r.top());
    path.lineTo(r.right(), r.top() + 3);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setBrush(kPaper);
    p.setPen(QPen(kInk, 1));
    p.drawPath(path);
}

// The first line lies 4 units below the top of the sheet and the others follow every 2.5, without
// a check against the bottom. On a sheet 13 high, n = 4 puts the last one at 11.5; a fifth would
// fall at 14, outside it.
void lines(QPainter& p, QRectF r, int n) {
    p.setPen(QPen(kInk.lighter(200), 1));
    for (int i = 0; i < n; ++i) p.drawLine(QPointF(r.left() + 2, r.top() + 4 + 2.5 * i), QPointF(r.right() - 2, r.top() + 4 + 2.5 * i));
}

// Drawn without a pen, so the shape ends exactly at its three points. The painter is left with no
// pen, and a line drawn afterwards needs a new one, as in drawSort.
void triangle(QPainter& p, QPointF a, QPointF b, QPointF c, QColor color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF({a, b, c}));
}

void bar(QPainter& p, QRectF r, QColor color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRect(r);
}

void drawNew(QPainter& p) {
    page(p, {2.5, 1.5, 10, 13});
    lines(p, {2.5, 1.5, 10, 13}, 3);
    p.setPen(QPen(kGreen, 2));
    p.drawLine(QPointF(12, 9), QPointF(12, 15));
    p.drawLine(QPointF(9, 12), QPointF(15, 12));
}

void drawEdit(QPainter& p) {
    page(p, {1.5, 1.5, 10, 13});
    lines(p, {1.5, 1.5, 10, 13}, 4);
    p.setPen(QPen(kAccent, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14, 4), QPointF(7, 11));
    triangle(p, {6, 10}, {8, 12}, {5, 13}, kInk);
}

void drawDelete(QPainter& p) {
    page(p, {1.5, 1.5, 10, 13});
    p.setPen(QPen(kWarn, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(14, 14));
    p.drawLine(QPointF(14, 8), QPointF(8, 14));
}

void drawPrint(QPainter& p) {
    page(p, {4.5, 1.5, 7, 5});
    p.setPen(QPen(kInk, 1));
    p.setBrush(kInk.lighter(250));
    p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
    // Drawn after the body so that the sheet covers its lower edge: the body ends at 12.5, the
    // sheet runs from 10.5 to 14.5.
    page(p, {4.5, 10.5, 7, 4});
    bar(p, {11.5, 8, 1.5, 1.2}, kGreen);
}

void drawPackage(QPainter& p) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(214, 170, 110));
    p.drawRect(QRectF(2.5, 5.5, 11, 9));
    p.setBrush(QColor(232, 196, 140));
    p.drawPolygon(QPolygonF({QPointF(2.5, 5.5), QPointF(5, 2.5), QPointF(15.5, 2.5), QPointF(13.5, 5.5)}));
    p.setPen(QPen(kInk, 1));
    p.drawLine(QPointF(8, 5.5), QPointF(8, 14.5));
}

void drawSort(QPainter& p) {
    p.setPen(QPen(kAccent, 2));
    p.drawLine(QPointF(4.5, 3), QPointF(4.5, 12));
    triangle(p, {1.5, 10}, {7.5, 10}, {4.5, 15}, kAccent);
    p.setPen(QPen(kInk, 1.6));
    // Three lines of growing length, from x = 9 to 11, 13 and 15.
    for (int i = 0; i < 3; ++i) p.drawLine(QPointF(9, 3.5 + 4 * i), QPointF(11 + 2 * i, 3.5 + 4 * i));
}

void drawFilter(QPainter& p) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(kAccent.lighter(140));
    p.drawPolygon(QPolygonF({QPointF(1.5, 2.5), QPointF(14.5, 2.5), QPointF(9.5, 8.5), QPointF(9.5, 14.5),
                             QPointF(6.5, 12.5), QPointF(6.5, 8.5)}));
}

void drawFind(QPainter& p) {
    p.setPen(QPen(kInk, 1.6));
    p.setBrush(kPaper);
    p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
    p.setPen(QPen(kInk, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
}

void drawExport(QPainter& p) {
    page(p, {1.5, 1.5, 9, 13});
    lines(p, {1.5, 1.5, 9, 13}, 3);
    p.setPen(QPen(kGreen, 2));
    p.drawLine(QPointF(7, 11), QPointF(12, 11));
    triangle(p, {11.5, 8}, {15.5, 11}, {11.5, 14}, kGreen);
}

void drawCut(QPainter& p) {
    p.setPen(QPen(kInk, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(4.5, 12.5), 2.3, 2.3);
    p.drawEllipse(QPointF(11.5, 12.5), 2.3, 2.3);
    p.setPen(QPen(kInk, 1.4));
    p.drawLine(QPointF(6, 10.5), QPointF(11.5, 1.5));
    p.drawLine(QPointF(10, 10.5), QPointF(4.5, 1.5));
}

void drawCopy(QPainter& p) {
    page(p, {1.5, 1.5, 8, 10});
    // The second sheet comes after the first and hides the part it overlaps.
    page(p, {6.5, 4.5, 8, 10});
    lines(p, {6.5, 4.5, 8, 10}, 3);
}

void drawPaste(QPainter& p) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(190, 150, 100));
    p.drawRoundedRect(QRectF(1.5, 2.5, 10, 12), 1, 1);
    bar(p, {4, 1, 5, 3}, kInk);
    page(p, {6.5, 6.5, 8, 8.5});
    lines(p, {6.5, 6.5, 8, 8.5}, 2);
}

void drawTop(QPainter& p) {
    bar(p, {3, 2, 10, 2}, kInk);
    triangle(p, {8, 5}, {13.5, 13}, {2.5, 13}, kAccent);
}

void drawPrevious(QPainter& p) { triangle(p, {3, 8}, {12, 2.5}, {12, 13.5}, kAccent); }
void drawNext(QPainter& p) { triangle(p, {13, 8}, {4, 2.5}, {4, 13.5}, kAccent); }

void drawBottom(QPainter& p) {
    bar(p, {3, 12, 10, 2}, kInk);
    triangle(p, {8, 11}, {13.5, 3}, {2.5, 3}, kAccent);
}

void drawProgram(QPainter& p) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(250, 210, 40));
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // Qt counts pie angles in sixteenths of a degree, hence the factor 16. The sectors start at
    // 30, 150 and 270 degrees and span 60 each, which leaves gaps of 60 between them.
    for (int i = 0; i < 3; ++i) p.drawPie(QRectF(3, 3, 10, 10), (30 + 120 * i) * 16, 60 * 16);
    p.setBrush(QColor(250, 210, 40));
    // Covers the point at the centre where the three sectors meet.
    p.drawEllipse(QPointF(8, 8), 1.6, 1.6);
}

struct Picture {
    int number;
    void (*draw)(QPainter&);
};

// The order is free, since the lookup walks the table. The size must equal the number of entries:
// with too few, the rest would be filled with number 0 and a null function, which
// toolBarPicture(0) would then call.
constexpr std::array<Picture, 16> kPictures{{
    {100, drawNew}, {2, drawEdit}, {121, drawDelete}, {5, drawPrint}, {82, drawPackage}, {38, drawSort},
    {88, drawFilter}, {126, drawFind}, {111, drawExport}, {101, drawCut}, {31, drawCopy}, {102, drawPaste},
    {129, drawTop}, {127, drawPrevious}, {128, drawNext}, {130, drawBottom},
}};

QIcon paint(void (*draw)(QPainter&)) {
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pm(size, size);
        // A new pixmap has undefined contents, so it is cleared before anything is drawn.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The divisor is a double because 24 / 16 in integers would give 1 instead of 1.5. Pen
        // widths scale along with the shapes.
        p.scale(size / 16.0, size / 16.0);
        draw(p);
        // Painting has to be finished before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace

QIcon toolBarPicture(int number) {
    for (const Picture& pic : kPictures)
        if (pic.number == number) return paint(pic.draw);
    return {};
}

QIcon programIcon() { return paint(drawProgram); }

}  // namespace zephor::gui
