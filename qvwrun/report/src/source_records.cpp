// Records of the data sources: the master table and its index, related tables, the scope, and the
// search for a data file whose saved path fails.
#include "qvwrun/report/src/record_payload.h"

#include "qvwrun/data/tables/qv_types.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/report/search.h"

namespace qvreport {

using qvvalues::EqualNoCase;

// Each record fills def_->sources, and with a TableOpener the file it names is opened at once, so
// order matters. The container and its table take effect on the master only if read before it, and
// the master must precede its index. Returns 0 to go on, including for types not handled here,
// otherwise what EndRead gives or READ_BAD_REVISION.
int CQvRepIO::SourceRecord(std::uint16_t type, const Rec& r) {
    auto& S = def_->sources;
    RunValues* run = env_->run;
    switch (type) {
        case REPREC_MASTER_TABLE:
        case REPREC_MASTER_TABLE_FIXED: {
            if (type == REPREC_MASTER_TABLE_FIXED) S.tryReportDir = false;
            std::string stored = Text(r.text(0, compound_));
            bool override = run && !run->master.empty();
            // Neither the report nor the run names a master. It still counts as seen, with an
            // empty path, so a following index record is passed over with 0 instead of being
            // answered with READ_BAD_REVISION.
            if (stored.empty() && !override) {
                S.masterSeen = true;
                S.masterPath.clear();
                return 0;
            }
            S.masterSeen = true;
            pendingAlias_ = -1;
            TableOpener* tables = env_->tables;
            if (override && tables && !S.containerPath.empty()) {
                // With a database container the run names a table of the container.
                S.containerTable = run->master;
                S.masterPath = tables->ContainerTablePath(run->master);
                if (S.masterPath.empty()) {
                    Fail(qvdata::QVERR_OPEN_TABLE, tables->ErrorText(qvdata::QVERR_OPEN_TABLE) + ": " + run->master);
                    return EndRead(1, false, false);
                }
                S.tryReportDir = false;
            } else if (!override) {
                // The container knows where its table lies now, whatever path the report saved.
                const std::string inContainer = tables && !S.containerPath.empty() && !S.containerTable.empty()
                                                    ? tables->ContainerTablePath(S.containerTable)
                                                    : std::string();
                S.masterPath = inContainer.empty() ? stored : inContainer;
                if (!inContainer.empty()) S.tryReportDir = false;
            } else {
                S.tryReportDir = false;
                std::string result;
                int rc = ApplyPathOverride(stored, run->master, ".DBF", result, &PathFileExists);
                if (rc == -2) {
                    run->statusLetter = 'J';
                    Fail(1020, FormatMessage(1020, "RI_MASTER"));
                }
                S.masterPath = result;
            }
            // Slot 0 is the master; RelationRecord hands out slots from 1 upwards.
            currentTable_ = 0;
            if (TableOpener* t = env_->tables) {
                std::string opened;
                // A run override, a container path or the fixed record type has cleared
                // tryReportDir by now, so such a path is tried first as it stands. Otherwise,
                // while the flag is set, a copy beside the report comes before the saved path.
                int first = S.tryReportDir ? PATH_REPORT_DIR : PATH_AS_SAVED;
                int rc = OpenWithSearch(S.masterPath, true, first, opened,
                                        [t](const std::string& p) { return t->OpenMaster(p); });
                if (rc != 0) return EndRead(1, false, false);
                // Keep the path that really opened. OpenWithSearch hands it to later searches as
                // masterPath, so index and related tables are looked for with the master's actual
                // place, not the saved one.
                S.masterPath = opened;
            }
            return 0;
        }
        case REPREC_TABLE_ALIAS: {
            std::string alias = r.text(0, compound_);
            // Only the older, non-compound records below revision 7 hold OEM text. Converting
            // other text would garble characters outside ASCII.
            if (!compound_ && revision_ < 7) alias = OemToAnsi(alias);
            S.masterAlias = alias;
            return 0;
        }
        case REPREC_MASTER_INDEX: {
            if (!S.masterSeen) return READ_BAD_REVISION;
            if (S.masterPath.empty()) return 0;
            std::uint8_t stored = r.u8(0);
            std::string path = r.textz(3);
            // In the run, order letter 0 asks for no index and -1 means nothing was given. For 0
            // the path is emptied, which skips the open below, and the order is then recorded as
            // 'R'.
            if (run && run->orderLetter == 0) {
                path.clear();
            } else if (run && !run->indexPath.empty()) {
                std::string result;
                int rc = ApplyPathOverride(path, run->indexPath, run->defaultIndexExt, result, &PathFileExists);
                if (rc == -2) {
                    run->statusLetter = 'J';
                    Fail(1020, FormatMessage(1020, "RI_MINDEX"));
                }
                path = result;
            }
            S.indexPath = path;
            // The run's tag has to be in place before the open below, which passes S.tag on to the
            // opener.
            if (run && !run->indexTag.empty()) S.tag = run->indexTag;
            S.orderLetter = stored;
            if (TableOpener* t = env_->tables; t && !path.empty()) {
                std::string opened;
                std::string tag = S.tag;
                int rc = OpenWithSearch(path, false, 0, opened,
                                        [t, &tag](const std::string& p) { return t->OpenMasterIndex(p, tag); });
                if (rc != 0) return EndRead(1, false, false);
                S.indexPath = opened;
            }
            if (run && run->orderLetter != -1) {
                std::uint8_t given = run->orderLetter == 0 ? 'R' : std::uint8_t(run->orderLetter);
                // An order other than the stored one makes the stored scope bounds meaningless, so
                // the scope becomes 'E' and ScopeRecord then drops them. Stored 'R' with a run
                // letter of 0 gives 'R' on both sides and changes nothing. Scopes 'O' and '?' stay
                // as the run set them.
                if (given != stored && run->scope != 'O' && run->scope != '?') run->scope = 'E';
                S.orderLetter = given;
            }
            return 0;
        }
        case REPREC_MASTER_INDEX_TAG:
            // A tag from the run wins over the stored one. The stored tag reaches the opener only
            // if this record is read before the index record, since the index is opened there.
            if (!(env_->run && !env_->run->indexTag.empty())) S.tag = r.text(0, compound_);
            return 0;
        case REPREC_MEMO_FILE: {
            currentTable_ = 252;
            auto [path, second] = r.textPair(0, compound_);
            bool giveUp = false;  // a full path or a directory from the run is tried there only
            if (run && !run->memo.empty()) {
                std::string result;
                int rc = ApplyPathOverride(path, run->memo, "TXT", result, &PathFileExists);
                if (rc == -2) {
                    run->statusLetter = 'J';
                    Fail(1020, FormatMessage(1020, "RI_MEMO"));
                }
                giveUp = rc == 2 || rc == 4;
                path = result;
            }
            S.memoSecond = second;
            if (TableOpener* t = env_->tables; t && !path.empty()) {
                // Where it was saved, else in the data directory.
                int first = 0;
                // Two rounds at most. If the saved path fails softly, its error is kept in first,
                // the path moves to the data directory and giveUp is set, so a second failure ends
                // the loop. The message then carries the error of the first try; when the first
                // try is also the last, first is still 0 and err is used.
                for (;;) {
                    const int err = t->OpenTextFile(qvvalues::LocalPath(path), second);
                    if (err == 0) break;
                    if (t->IsHardError(err) || giveUp) {
                        Fail(0, t->ErrorText(first ? first : err) + ": " + PathFileName(path));
                        return EndRead(1, false, false);
                    }
                    first = err;
                    path = MoveToDirectory(path, env_->dataDir);
                    giveUp = true;
                }
            }
            S.memoPath = path;
            return 0;
        }
        case REPREC_BACK_TO_MASTER: currentTable_ = 0; return 0;
        case REPREC_FONT_FILE: {
            std::string f = r.text(0, compound_);
            if (!f.empty()) S.fontFile = f;
            return 0;
        }
        case REPREC_CONTAINER: {
            // The run's container replaces the saved one. If the open fails the path is cleared,
            // because a non-empty containerPath is what the other records and the search take as
            // the sign of a container.
            S.containerPath = run && !run->container.empty() ? run->container : r.textz(0);
            if (TableOpener* t = env_->tables; t && t->OpenContainer(S.containerPath) != 0) {
                S.containerPath.clear();
                return EndRead(1, false, false);
            }
            return 0;
        }
        case REPREC_CONTAINER_TABLE: S.containerTable = r.textz(0); return 0;
    }
    return 0;
}

// Reads one related table, applies the run's override, checks the parent, opens table and index,
// and only then appends it to the list, so a record that fails leaves the list unchanged. A
// partial match record comes first and is just held in partialMatch_ for the table that follows.
int CQvRepIO::RelationRecord(std::uint16_t type, const Rec& r) {
    if (type == REPREC_PARTIAL_MATCH) {
        partialMatch_ = r.u16(0);
        return 0;
    }
    auto& S = def_->sources;
    bool tagPresent = type == REPREC_RELATED_TABLE_TAG || type == REPREC_RELATED_TABLE_TYPED_TAG;
    // Wide records store the link type in four bytes instead of two, so the strings start at
    // offset 7 instead of 5.
    bool wide = compound_ || type == REPREC_RELATED_TABLE_TYPED || type == REPREC_RELATED_TABLE_TYPED_TAG ||
                type == (REPREC_VARIANT_BIT | REPREC_RELATED_TABLE_TYPED);
    QvRelatedTable t;
    t.number = r.u8(0);
    t.linkOptions = r.u8(1);
    t.parent = r.u8(2);
    t.linkType = wide ? r.u32(3) : r.u16(3);
    std::size_t at = wide ? 7 : 5;
    // Reads the next string and moves at past it, so the calls must keep the order of the record.
    // Compound strings end in a zero; the others have a length byte in front. With at 5 and a
    // length of 8, the text is bytes 6 to 13 and at becomes 14. The minimum keeps at from passing
    // the end of a record that is too short.
    auto next = [&]() {
        if (compound_) return r.textz(at, &at);
        std::size_t n = r.u8(at);
        std::string s = r.bytes(at + 1, n);
        at = std::min(r.len, at + 1 + n);
        return s;
    };
    t.linkField = next();
    t.path = next();
    t.indexPath = next();
    if (tagPresent) t.tag = next();
    // The alias is the last string. In the non-compound layout it has no length byte and takes
    // what is left of the record.
    t.alias = compound_ ? r.textz(at) : r.bytes(at, r.len);
    if (revision_ < 7) {
        t.path = OemToAnsi(t.path);
        // A first byte of 0xFF marks a link by record number and is no character of a path. It
        // must stay unconverted, as it is tested again before the index is opened.
        if (t.indexPath.empty() || std::uint8_t(t.indexPath[0]) != 0xFF) t.indexPath = OemToAnsi(t.indexPath);
        t.alias = OemToAnsi(t.alias);
    }
    // The first run override for this alias applies, and no other.
    if (RunValues* run = env_->run) {
        for (std::size_t i = 0; i < run->aliases.size() && i < 99; ++i) {
            const AliasOverride& o = run->aliases[i];
            if (o.alias.empty() || !EqualNoCase(o.alias, t.alias)) continue;
            auto apply = [&](std::string& path, const std::string& value, std::string_view ext) {
                // An override without a value for this file leaves the saved path alone.
                if (value.empty()) return;
                std::string result;
                if (ApplyPathOverride(path, value, ext, result, &PathFileExists) == -2) {
                    run->statusLetter = 'J';
                    Fail(1020, FormatMessage(1020, "RI_ALIAS" + std::to_string(o.number)));
                }
                path = result;
            };
            apply(t.path, o.file, ".DBF");
            apply(t.indexPath, o.index, run->defaultIndexExt);
            if (!o.tag.empty()) t.tag = o.tag;
            break;
        }
    }
    // The parent must be the master or a table read before.
    if (t.parent < 0x80 && t.parent != 0) {
        // Only tables already in the list count, and this one is not there yet, so it cannot be
        // accepted as its own parent on the strength of this record. Parent 0 is the master, and
        // numbers from 0x80 up skip the check.
        bool known = std::any_of(S.related.begin(), S.related.end(),
                                 [&](const QvRelatedTable& x) { return x.number == t.parent; });
        if (!known) return EndRead(1, true, false);
    }
    if (S.related.size() >= 99) return EndRead(1, false, true);
    // Slots follow the order of reading: the first related table gets 1, and the limit above makes
    // 99 the last. The parent's slot is looked up now because the opener calls below work with
    // slots, not with the numbers stored in the report.
    t.slot = int(S.related.size()) + 1;
    t.parentSlot = TableIndexOfNumber(t.parent);
    t.partialMatch = partialMatch_;
    if (TableOpener* opener = env_->tables) {
        // The link field must still be in its parent: a field of the table, or a calculated
        // field of the report (linked once the report's fields are built).
        const std::uint32_t valueType = t.linkType & FT_VALUE_MASK;
        // A result of -1 means the parent table has no such field. If a calculated field of that
        // name and type exists, the record is accepted and linkFieldNumber stays -1.
        t.linkFieldNumber = opener->FieldNumber(t.parentSlot, valueType, t.linkField);
        if (t.linkFieldNumber == -1 && FindField(valueType | FT_CALCULATED, t.linkField, t.parentSlot) < 0) {
            Fail(730, FormatMessage(730, TypeNameText(valueType), t.linkField, opener->TableName(t.parentSlot)));
            return EndRead(1, false, false);
        }
        std::string opened;
        if (OpenWithSearch(t.path, true, 0, opened, [&](const std::string& p) { return opener->OpenRelated(t, p); }))
            return EndRead(1, false, false);
        t.path = opened;
        // Without an index the table is linked by record number.
        if (t.indexPath.empty()) t.indexPath = std::string(1, '\xFF');
        if (std::uint8_t(t.indexPath[0]) == 0xFF) {
            // The marker names no file, so there is nothing to search for and the opener is called
            // directly. For the same reason an error is reported with the name of the table.
            if (const int rc = opener->OpenRelatedIndex(t, t.indexPath); rc != 0) {
                Fail(rc, opener->ErrorText(rc) + ": " + PathFileName(t.path));
                return EndRead(1, false, false);
            }
        } else {
            const auto openIndex = [&](const std::string& p) {
                const int rc = opener->OpenRelatedIndex(t, p);
                // A missing tag is reported here, while the file just tried is known. The code
                // still goes back to OpenWithSearch, which decides whether to try further places.
                if (rc == qvdata::QVERR_TAG_NOT_FOUND) Fail(688, FormatMessage(688, t.tag, PathFileName(p)));
                return rc;
            };
            if (OpenWithSearch(t.indexPath, false, 0, opened, openIndex)) return EndRead(1, false, false);
            t.indexPath = opened;
        }
    }
    // The held partial match value belongs to this table alone; without the reset the next table
    // would inherit it.
    partialMatch_ = -1;
    S.related.push_back(std::move(t));
    // t has been moved from, so the slot is read from the list.
    currentTable_ = S.related.back().slot;
    return 0;
}

int CQvRepIO::ScopeRecord(std::uint16_t type, const Rec& r) {
    auto& S = def_->sources;
    char scope = env_->run ? env_->run->scope : 'S';
    // Low and high bounds share the code below: an even record type sets the low bound, an odd one
    // the high bound. A new scope record type has to keep to this numbering.
    bool low = (type & 1) == 0;
    // Entire file and overrides keep the stored scope out.
    if (scope == 'E' || scope == 'O') return 0;
    switch (type) {
        case REPREC_SCOPE:
        case REPREC_SCOPE_HIGH: {
            // The key is kept as raw bytes over the full record length, so zero bytes inside it
            // survive.
            std::vector<std::uint8_t> v(r.p, r.p + r.len);
            (low ? S.lowKey : S.highKey) = std::move(v);
            break;
        }
        case REPREC_NUMERIC_SCOPE:
        case REPREC_NUMERIC_SCOPE_HIGH: (low ? S.lowNumeric : S.highNumeric) = r.bytes(0, r.len); break;
        // Any type not named above is taken as a record number bound.
        default: (low ? S.lowRecno : S.highRecno) = r.u32(0); break;
    }
    (low ? S.hasLowScope : S.hasHighScope) = true;
    return 0;
}

// Opens a data file, looking for it along the search places when its saved path fails. A hard
// error or a give-up is reported with "%s: %s" (the engine's text and the file name).
int CQvRepIO::OpenWithSearch(const std::string& saved, bool isTable, int firstKind, std::string& opened,
                             const std::function<int(const std::string&)>& open) {
    // The callers have checked that env_->tables is set; it is used here without another test.
    TableOpener* t = env_->tables;
    SearchPlaces places;
    places.masterPath = def_->sources.masterPath;
    places.dataDir = env_->dataDir;
    places.reportPath = env_->reportPath;
    places.defaultIndexExt = env_->run ? env_->run->defaultIndexExt : std::string();
    places.container = !def_->sources.containerPath.empty();
    SearchResult r;
    if (firstKind == PATH_REPORT_DIR) {
        // The report's own directory first, then the saved path and the data directory.
        std::string beside = PathForKind(PATH_REPORT_DIR, saved, places);
        int err = open(beside);
        if (err == 0) {
            opened = beside;
            return 0;
        }
        // A hard error ends the search at once, since trying other places is meant only for files
        // that were not found or failed softly.
        if (t->IsHardError(err)) {
            r.error = err;
            r.hardError = true;
        } else {
            r = SearchDataFile(saved, isTable, places, open, [t](int e) { return t->IsHardError(e); });
            // When the wider search fails softly too, the error from the report's directory is the
            // one reported, as that was the first place tried.
            if (r.error != 0 && !r.hardError) r.error = err;
        }
    } else {
        r = SearchDataFile(saved, isTable, places, open, [t](int e) { return t->IsHardError(e); });
    }
    if (r.error == 0) {
        // opened is written only on success. On failure the caller gets 1 with the message already
        // reported, so it has only to end the read.
        opened = r.path;
        return 0;
    }
    Fail(0, t->ErrorText(r.error) + ": " + PathFileName(saved));
    return 1;
}

}  // namespace qvreport
