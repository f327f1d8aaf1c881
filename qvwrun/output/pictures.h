#pragma once
// The report's pictures: loaded through the imaging table when the report is read (one image
// for every use of the same file) and deleted from it when the report ends, and their failures
// told by the imaging error code.
#include <map>
#include <string>
#include <utility>

#include "qvwrun/platform/imaging/image_table.h"
#include "qvwrun/report/repio.h"

namespace qvoutput {

// The message of an imaging error: its id and text with the picture's file name; id 0 when the
// failure was told already (the imaging library could not be bound).
std::pair<int, std::string> PictureMessage(int code, const std::string& path);

class ReportPictures : public qvreport::PictureService {
public:
    ReportPictures(qvimaging::ImageTable& images, qvreport::MessageSink& messages) : images_(images), messages_(messages) {}
    // The report has ended: its pictures leave the table.
    ~ReportPictures() override;
    ReportPictures(const ReportPictures&) = delete;
    ReportPictures& operator=(const ReportPictures&) = delete;
    bool Exists(const std::string& path) override;
    // The picture's handle; a failure is told and gives its (negative) code.
    int Load(qvreport::QvPictureEntry& entry) override;
    qvimaging::ImageTable& Images() { return images_; }

private:
    qvimaging::ImageTable& images_;
    qvreport::MessageSink& messages_;
    std::map<std::string, int> loaded_;
};

}  // namespace qvoutput
