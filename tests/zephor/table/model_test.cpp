// Random sequences of changes through two cursors of one table, checked after every step against
// a plain model of the records: the order walk, seeks and what a fresh open reads from the files.
#include <algorithm>
#include <map>
#include <optional>
#include <random>

#include "fixture.h"

using namespace tabletest;
namespace rt = zephor::rt;

namespace {

struct ModelRecord {
    std::string key;
    bool deleted = false;
};

std::vector<std::string> ModelOrder(const std::vector<ModelRecord>& m) {
    std::vector<std::pair<std::string, size_t>> v;
    for (size_t i = 0; i < m.size(); ++i)
        if (!m[i].deleted) v.emplace_back(rt::PadR(m[i].key, 20), i);
    std::sort(v.begin(), v.end());
    std::vector<std::string> out;
    for (auto& [k, i] : v) out.push_back(rt::Trim(k));
    return out;
}

}  // namespace

// A cursor of the test with the change it holds in its record buffer: a write reaches the file
// when the cursor flushes (moves, commits, appends), and only fields it changed are written.
struct ModelCursor {
    DbServer* server;
    struct Pending {
        size_t index;
        std::string key, readKey;
    };
    std::optional<Pending> pending;
    void Flushed(std::vector<ModelRecord>& m) {
        if (pending && pending->key != pending->readKey) m[pending->index].key = pending->key;
        pending.reset();
    }
};

TEST(TableModel, RandomChangesKeepOrderAndFilesInStep) {
    TableSettings settings;
    testsupport::TempDir dir;
    auto path = MakeTable(dir, "Event.dbf", {});
    std::mt19937 rng(12345);
    std::vector<ModelRecord> model;
    DbServer a(path.string()), b(path.string());
    ASSERT_TRUE(a.CreateIndex((dir / "Event").string(), "EV1010"));
    ASSERT_TRUE(b.SetIndex((dir / "Event.ntx").string()));
    ModelCursor cursors[2] = {{&a, {}}, {&b, {}}};
    auto randomKey = [&] { return std::string(1, static_cast<char>('A' + rng() % 6)) + std::to_string(rng() % 40); };

    for (int step = 0; step < 1000; ++step) {
        ModelCursor& mc = cursors[rng() % 2];
        DbServer& c = *mc.server;
        switch (rng() % 8) {
        case 0:
        case 1: {
            std::string k = randomKey();
            ASSERT_TRUE(c.Append());
            mc.Flushed(model);
            model.push_back({"", false});
            ASSERT_TRUE(c.FieldPut("EV1010", k));
            mc.pending = ModelCursor::Pending{model.size() - 1, k, ""};
            break;
        }
        case 2:
        case 3: {  // change the key of a record
            if (model.empty()) break;
            size_t i = rng() % model.size();
            c.GoTo(static_cast<long>(i + 1));
            mc.Flushed(model);
            std::string read = rt::Trim(c.GetString("EV1010"));
            std::string k = randomKey();
            ASSERT_TRUE(c.FieldPut("EV1010", k));
            mc.pending = ModelCursor::Pending{i, k, read};
            break;
        }
        case 4: {
            if (model.empty()) break;
            size_t i = rng() % model.size();
            c.GoTo(static_cast<long>(i + 1));
            mc.Flushed(model);
            ASSERT_TRUE(c.Delete());
            model[i].deleted = true;
            break;
        }
        case 5: {
            std::string k = randomKey();
            c.Commit();
            mc.Flushed(model);
            bool expect = false;
            std::string first;
            for (const auto& key : ModelOrder(model))
                if (key.compare(0, k.size(), k) == 0) {
                    expect = true;
                    first = key;
                    break;
                }
            ASSERT_EQ(c.Seek(Value(k)), expect) << k << " step " << step;
            if (expect) {
                EXPECT_EQ(rt::Trim(c.GetString("EV1010")), first);
            }
            break;
        }
        case 6:
            c.Commit();
            mc.Flushed(model);
            break;
        default:
            if (rng() % 10 == 0) {
                // A rebuild by one cursor, as the reindex does; the other keeps its order.
                ASSERT_TRUE(c.CreateIndex((dir / "Event").string(), "EV1010"));
                mc.Flushed(model);
            }
            break;
        }
        if (step % 25 == 0 || step == 999) {
            for (auto& m : cursors) {
                m.server->Commit();
                m.Flushed(model);
            }
            auto expect = ModelOrder(model);
            ASSERT_EQ(Walk(a), expect) << "step " << step;
            ASSERT_EQ(Walk(b), expect) << "step " << step;
            DbServer fresh(path.string());
            ASSERT_TRUE(fresh.SetIndex((dir / "Event.ntx").string()));
            ASSERT_EQ(Walk(fresh), expect) << "step " << step;
            // Walking backwards gives the same records in reverse.
            std::vector<std::string> back;
            for (fresh.GoBottom(); !fresh.Bof(); fresh.Skip(-1)) back.push_back(rt::Trim(fresh.GetString("EV1010")));
            std::reverse(back.begin(), back.end());
            ASSERT_EQ(back, expect) << "step " << step;
        }
    }
    // Pack through an exclusive open keeps exactly the live records, in order.
    a.Close();
    b.Close();
    DbServer x(path.string(), false);
    ASSERT_TRUE(x.SetIndex((dir / "Event.ntx").string()));
    ASSERT_TRUE(x.Pack());
    auto expect = ModelOrder(model);
    EXPECT_EQ(x.LastRec(), static_cast<long>(expect.size()));
    EXPECT_EQ(Walk(x), expect);
}
