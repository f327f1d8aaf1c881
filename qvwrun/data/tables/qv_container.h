#pragma once
// Database container: a DBC table with its DCT memo file that lists the tables of a database by
// name, with their file paths and their fields' long names. Only read, never written.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvdata {

struct QvDbcField {
    std::string longName;
    std::string shortName;
};

struct QvDbcTable {
    std::int32_t objectId = 0;
    std::string name;
    std::string path;
    std::vector<QvDbcField> fields;
};

class QvDbcContainer {
public:
    std::function<void(const std::string&)> showMessage;
    // Offered when the container cannot be found: the file-open dialog for a ".DBC" file
    // starting in the given directory; returns "" when cancelled.
    std::function<std::string(const std::string& startDir)> browseForFile;
    // The table-picking dialog "DBCTable": returns the chosen name, "" when cancelled.
    std::function<std::string(const std::vector<std::string>& names)> pickTable;
    std::string libDir;   // the report-library directory (/R)
    std::string dataDir;  // the data directory (/D)
    bool readingReport = true;

    // Opens the container, reads its tables and fields and checks every table. Returns false
    // (after one message) on failure. On success path holds the name that opened and the chosen
    // path (empty unless a table was picked) is returned through chosen.
    bool OpenDatabaseContainer(std::string& path, std::string& chosen);

    const char* DbcTablePath(const std::string& name, std::string& result) const;
    const char* DbcTableName(const std::string& path) const;
    void DbcFieldLongName(const std::string& tablePath, const std::string& shortName, std::string& result) const;
    void FreeDbcTables() { tables_.clear(); }
    const std::vector<QvDbcTable>& Tables() const { return tables_; }
    const std::string& Directory() const { return dir_; }

    // A stored table path resolved against the container's directory (ending in a separator).
    static std::string ResolveTablePath(const std::string& dir, const std::string& path);

private:
    bool Fail(int textId, const std::string& arg);
    std::vector<QvDbcTable> tables_;
    std::string dir_;
    std::string fullPath_;
};

}  // namespace qvdata
