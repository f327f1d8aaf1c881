#pragma once
// A PDF file of stored pages, written as the pages end. Report texts are single bytes of one
// code page, so every font is a simple TrueType font in that encoding with the installed
// family's file embedded (of a TrueType file only the outlines of the characters shown), and each text goes out as one
// string with the widths the page driver measured: the file is small and quick to write, and readers place every
// character where the driver did. Lines, boxes and pictures are drawn as on any other device.
// A thread of the writer's own draws the pages' drawings into their content, deflates and writes
// while the next pages are laid out; it holds a few pages at most.
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qvwrun/output/page_driver.h"

namespace qvoutput {

class PdfWriter {
public:
    // Writes to `file` (not closed here); `title` goes into the document's information.
    PdfWriter(std::FILE* file, std::string title);
    ~PdfWriter();

    // A page of the driver's store. False after a write error.
    bool AddPage(const StoredPage& page, const PageDriver& driver);
    // The fonts, the page tree and the cross-reference table, all written when it returns. False
    // after a write error.
    bool Finish(const PageDriver& driver);
    // Ends the writing without finishing the file: nothing more is written into it once this returns.
    void Abandon();
    // After Finish or Abandon: the errno of the write that failed on the writing thread, 0 when none did.
    int WriteError() const;
    int Pages() const { return int(pages_.size()); }

private:
    class Deflater;
    class Output;
    struct Job;
    struct Font {
        int object = 0;      // the font dictionary
        int slot = 0;        // a driver font of this family and style (for its tables)
        std::string name;    // resource name, F1...
        std::array<bool, 256> used{};  // the characters the pages show in it
    };
    int NewObject();
    void BeginObject(int object);
    void Put(const std::string& s) { buffer_ += s; }
    // What was put since the last hand-over, moved into `job` to go first.
    void TakePut(Job& job);
    void PutStream(int object, const std::string& dictionary, std::string data, bool compress);
    Font& FontOf(const PageDriver& driver, int slot);
    int ImageOf(const QImage& image);
    // The shapes of a drawing into the content `c`; the opacities it uses into `alphasUsed`.
    static void PutDrawing(std::string& c, const PageDrawing& drawing, std::map<int, int>& alphasUsed);
    void WriteFont(const PageDriver& driver, const Font& font);

    std::string title_;
    std::string buffer_;                               // put since the last hand-over to the output
    std::vector<std::pair<int, std::size_t>> starts_;  // the objects beginning in it, and where
    std::string content_;                              // a page's texts and lines
    std::unique_ptr<Output> output_;                   // deflates and writes on a thread of its own
    int objects_ = 3;                                  // the catalog, the page tree and the information come first
    std::vector<int> pages_;
    std::map<std::string, Font> fonts_;      // by family and style
    std::map<int, Font*> fontOfSlot_;
    std::map<qint64, int> images_;           // by the image's cache key
};

}  // namespace qvoutput
