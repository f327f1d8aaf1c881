// Stub so that dependants can build against the interface; the engine follows.
#include "zephor/platform/table/dbserver.h"

namespace zephor::table {
namespace detail {
class Cursor {};
}  // namespace detail

using rt::Value;

DbServer::DbServer() = default;
DbServer::DbServer(const FileSpec& f, bool s, bool r, std::string_view d) { Open(f, s, r, d); }
DbServer::DbServer(std::string_view f, bool s, bool r, std::string_view d) { Open(f, s, r, d); }
DbServer::~DbServer() = default;
DbServer::DbServer(DbServer&&) noexcept = default;
DbServer& DbServer::operator=(DbServer&&) noexcept = default;

bool DbServer::Open(const FileSpec&, bool, bool, std::string_view) { lastError_ = {Status::NotOpen, "stub"}; return false; }
bool DbServer::Open(std::string_view, bool, bool, std::string_view) { lastError_ = {Status::NotOpen, "stub"}; return false; }
bool DbServer::Close() { return true; }
bool DbServer::Used() const { return false; }
bool DbServer::Shared() const { return true; }
bool DbServer::ReadOnly() const { return false; }
const std::filesystem::path& DbServer::FilePath() const { static std::filesystem::path p; return p; }
std::string DbServer::Name() const { return {}; }
Status DbServer::LastStatus() const { return lastError_.code; }
const Error& DbServer::LastError() const { return lastError_; }
int DbServer::FCount() const { return 0; }
int DbServer::FieldPos(std::string_view) const { return 0; }
std::string DbServer::FieldName(int) const { return {}; }
const FieldDef* DbServer::FieldInfo(int) const { return nullptr; }
std::vector<FieldDef> DbServer::Structure() const { return {}; }
bool DbServer::SetDataField(int, DataField) { return false; }
const DataField* DbServer::GetDataField(int) const { return nullptr; }
const DataField* DbServer::GetDataField(std::string_view) const { return nullptr; }
Value DbServer::FieldGet(std::string_view) const { return {}; }
Value DbServer::FieldGet(int) const { return {}; }
bool DbServer::FieldPut(std::string_view, const Value&) { return false; }
bool DbServer::FieldPut(int, const Value&) { return false; }
std::string DbServer::FieldGetRaw(int) const { return {}; }
bool DbServer::FieldPutRaw(int, std::string_view) { return false; }
bool DbServer::SetIndex(const FileSpec&) { return false; }
bool DbServer::SetIndex(std::string_view) { return false; }
bool DbServer::ClearIndexes() { return false; }
bool DbServer::SetOrder(int) { return false; }
int DbServer::IndexOrd() const { return 0; }
int DbServer::OrderCount() const { return 0; }
std::string DbServer::IndexKey(int) const { return {}; }
std::filesystem::path DbServer::IndexFile(int) const { return {}; }
bool DbServer::CreateIndex(const FileSpec&, std::string_view) { return false; }
bool DbServer::CreateIndex(std::string_view, std::string_view) { return false; }
void DbServer::SetOrderCondition(Progress) {}
bool DbServer::Reindex() { return false; }
bool DbServer::GoTop() { return false; }
bool DbServer::GoBottom() { return false; }
bool DbServer::GoTo(long) { return false; }
bool DbServer::Skip(long) { return false; }
bool DbServer::Eof() const { return true; }
bool DbServer::Bof() const { return true; }
long DbServer::RecNo() const { return 0; }
long DbServer::LastRec() const { return 0; }
bool DbServer::Refresh() { return false; }
bool DbServer::Seek(const Value&) { return false; }
bool DbServer::Found() const { return false; }
bool DbServer::SetFilter(Filter) { return false; }
bool DbServer::HasFilter() const { return false; }
bool DbServer::Append() { return false; }
bool DbServer::Delete() { return false; }
bool DbServer::Recall() { return false; }
bool DbServer::Deleted() const { return false; }
bool DbServer::Commit() { return false; }
bool DbServer::Zap() { return false; }
bool DbServer::Pack() { return false; }
bool DbServer::FLock() { return false; }
bool DbServer::RLock(long) { return false; }
bool DbServer::UnLock() { return false; }
bool DbServer::AppendDB(DbServer&) { return false; }
bool DbServer::AppendDB(std::string_view) { return false; }
bool DbServer::AppendDelimited(const std::filesystem::path&, std::string_view, std::span<const std::string>) { return false; }
bool DbServer::CopyDelimited(const std::filesystem::path&, std::string_view) { return false; }
ClientId DbServer::RegisterClient(NotifyFn) { return 0; }
void DbServer::UnRegisterClient(ClientId) {}
void DbServer::SuspendNotification() {}
void DbServer::ResetNotification() {}
bool DbServer::NotificationsSuspended() const { return false; }
void DbServer::Notify(Notice, std::string_view) {}

}  // namespace zephor::table
