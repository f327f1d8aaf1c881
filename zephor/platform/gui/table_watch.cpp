#include "zephor/platform/gui/table_watch.h"

#include <sys/stat.h>

namespace zephor::gui {
namespace {

// What a write leaves on a file: its time of change and its size.
std::string fileStamp(const std::filesystem::path& file) {
    struct stat st {};
    if (file.empty() || ::stat(file.c_str(), &st) != 0) return "-";
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_size);
}

}  // namespace

TableWatch::TableWatch(QObject* owner, DbServerCursor& table, std::function<void()> changed, int intervalMs)
    : QObject(owner), table_(table), changed_(std::move(changed)) {
    stamp_ = stamp();
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { check(); });
    timer_.start();
}

std::string TableWatch::stamp() const {
    const zephor::table::DbServer& t = table_.server();
    if (!t.Used()) return {};
    return fileStamp(t.FilePath()) + "|" + (t.IndexOrd() > 0 ? fileStamp(t.IndexFile()) : std::string());
}

bool TableWatch::check() {
    const std::string now = stamp();
    if (now == stamp_) return false;
    stamp_ = now;
    if (changed_) changed_();
    // What the reading itself left on the files is no change of another.
    stamp_ = stamp();
    return true;
}

}  // namespace zephor::gui
