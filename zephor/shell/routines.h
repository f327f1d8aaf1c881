#pragma once
// General routines of the shell: numbers in words, token and tag helpers, value checks of numeric
// filter texts, window geometry, bounding boxes and a reversible scrambler. Only SIGNCHAR (in
// filter_expr.h) is used by a window; the rest is kept complete for the code that may need it.
#include <QPoint>
#include <QSize>

#include <string>
#include <string_view>

class QWidget;

namespace zephor::shell {

std::string CWHOLE(double number);
std::string CWHOLE(double number, int width);
std::string CTHREEDIGIT(std::string_view digits, bool andFlag);
std::string CONESORTEENS(std::string_view digits);
std::string CTENS(char digit);
std::string CDECIMAL(double number, int places);

// Checks of typed numeric filter values; a wrong character shows the error box once.
bool NUMPFLT(std::string_view value);
bool NUMPFLTDEC(std::string_view value);

std::string GETTOKEN(std::string_view text, int n, std::string_view delimiters);
int TOKENCOUNT(std::string_view text, std::string_view delimiters);
int FINDGRID(std::string_view tag, std::string_view text);
int FNDSLASH(std::string_view tag, std::string_view text);
std::string FULLNAME(std::string_view first, std::string_view last);

QPoint CENTERWINORIGIN(const QWidget& window, const QWidget& reference);
QSize FULLWINSIZE();
void YIELDMESSAGELOOP(QWidget* window = nullptr);

struct BoundingBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool OVERLAP(const BoundingBox& other) const;
    BoundingBox INTERSECT(const BoundingBox& other) const;
    bool operator==(const BoundingBox&) const = default;
};

std::string INCODE(std::string_view text, std::string_view key);
std::string OUTCODE(std::string_view text, std::string_view key);

}  // namespace zephor::shell
