/*
 * Loads the pictures a report uses through the image library, keeps one handle per path until the
 * object is destroyed, and turns load failures into numbered messages.
 */
#include "qvwrun/output/pictures.h"

#include "qvwrun/data/values/local_path.h"

#include <filesystem>

#include "qvwrun/messages/messages.h"

namespace qvoutput {

// An id of 0 means there is nothing to report: Load stays silent for it. Codes without a case get
// message 764.
std::pair<int, std::string> PictureMessage(int code, const std::string& path) {
    int id = 764;
    switch (code) {
    case qvimaging::IMAGE_NO_LIBRARY: return {0, {}};
    case qvimaging::IMAGE_DISK_FULL: id = 1281; break;
    case qvimaging::IMAGE_BAD_FORMAT: id = 702; break;
    case qvimaging::IMAGE_CANNOT_CREATE: id = 766; break;
    case qvimaging::IMAGE_CANNOT_OPEN: id = 620; break;
    case qvimaging::IMAGE_NO_MEMORY: id = 619; break;
    default: break;
    }
    return {id, qvreport::FormatMessage(id, path)};
}

ReportPictures::~ReportPictures() {
    for (const auto& [path, handle] : loaded_) images_.Delete(handle);
}

bool ReportPictures::Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(qvvalues::LocalPath(path), error);
}

int ReportPictures::Load(qvreport::QvPictureEntry& entry) {
    // The key is the path as the report gives it, before LocalPath. Failures are not stored, so a
    // later call tries again and reports again.
    if (auto it = loaded_.find(entry.path); it != loaded_.end()) return it->second;
    const int handle = images_.Load(qvvalues::LocalPath(entry.path));
    if (handle < 0) {
        const auto [id, text] = PictureMessage(handle, entry.path);
        if (id != 0) messages_.Error(id, text);
        return handle;
    }
    loaded_.emplace(entry.path, handle);
    return handle;
}

}  // namespace qvoutput
