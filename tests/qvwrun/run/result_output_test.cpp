// The result of a run: the one-record table, byte for byte and read back by an outside reader;
// the text file; the events each checkpoint writes; the host channel with a host of the test's
// own; and where the result goes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qvwrun/run/host_channel.h"
#include "qvwrun/run/result_output.h"
#include "tests/support/tempdir.h"
#include "tests/qvwrun/run/host_block.h"

using namespace qvrun;

namespace {

// Opens in binary so that CR, LF and the closing 0x1A arrive unchanged. A file that can't be
// opened reads as an empty string, which the size and text checks then report.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns what the command writes to standard output. Its exit status is dropped and a failed
// popen gives an empty string, so callers judge by the text and add 2>&1 to see errors in it.
std::string Command(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(command.c_str(), "r"), ::pclose);
    char buf[4096];
    for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p.get())) > 0;) out.append(buf, n);
    return out;
}

}  // namespace

// One ResultOutput is taken through its checkpoints, and the file is read again after each step
// because the single record is rewritten in place. The sizes follow from the layout: 32 bytes of
// header, five 32-byte field descriptors, 0x0D at 192 and one more byte make 194. A record is a
// deletion mark plus 1+80+2+9+5, so 98 bytes, and 194+98 = 292.
TEST(ResultTable, EventsByCheckpointAndTheFileAsAnOutsideReaderSeesIt) {
    testsupport::TempDir dir;
    const std::string path = (dir / "QVUNOUT.DBF").string();
    ResultOutput out(ResultKind::Table, path);
    ASSERT_TRUE(out.Open());
    EXPECT_EQ(Read(path).size(), 194u);  // the header alone, no record yet
    const std::string header = Read(path);
    EXPECT_EQ(header[0], 0x03);
    EXPECT_EQ(header.substr(1, 7), std::string(7, '\0'));  // no date, no record
    EXPECT_EQ(header.substr(32, 11), std::string("RO_ECODE\0\0\0", 11));
    EXPECT_EQ(header[192], 0x0D);

    out.recordNumber = 7;
    out.status = 'R';
    for (int page = 0; page < 3; ++page) ASSERT_TRUE(out.Write(nullptr, 'P'));
    EXPECT_EQ(Read(path).size(), 194u);  // checkpoint R: pages are not written
    ASSERT_TRUE(out.Write(nullptr, 'R'));
    std::string file = Read(path);
    ASSERT_EQ(file.size(), 292u);
    // The three pages held back were still counted. The code is N although status is already R:
    // status shows up only once a message is written.
    EXPECT_EQ(file.substr(194), " N" + std::string(80, ' ') + " 1" + "        3" + "    7");
    EXPECT_EQ(file.substr(4, 4), std::string("\x01\0\0\0", 4));

    out.checkpoint = 'P';
    ASSERT_TRUE(out.Write(nullptr, 'P'));
    file = Read(path);
    // Offset 276 is 194 plus the deletion mark, the code and the 80 message bytes. The page count
    // restarted after the report's end, while the count of reports stays 1 until the next one
    // ends.
    EXPECT_EQ(file.substr(276, 16), " 1        1    7");  // the second report's first page
    out.status = 'J';
    const std::string message = "Cannot open control file\r\n/data/ctl.fil";
    ASSERT_TRUE(out.Write(&message, 0));  // a message ends the output
    file = Read(path);
    // Still one record: 292 bytes plus the 0x1A end mark.
    ASSERT_EQ(file.size(), 293u);
    EXPECT_EQ(file.back(), 0x1A);
    // The CR LF pair became one space, so the message is 38 characters, padded to 80.
    EXPECT_EQ(file.substr(195, 81), "JCannot open control file /data/ctl.fil" + std::string(80 - 38, ' '));

    // An outside reader takes the table as it stands.
    const std::string read = Command("/usr/bin/python3 -c \"import dbfread; t = dbfread.DBF('" + path +
                                     "'); print([(f.name, f.type, f.length) for f in t.fields]); print(list(t)[0])\" 2>&1");
    EXPECT_NE(read.find("[('RO_ECODE', 'C', 1), ('RO_EMSG', 'C', 80), ('RO_REPORTS', 'N', 2), ('RO_PAGES', 'N', 9), ('RO_RIRECNO', 'N', 5)]"),
              std::string::npos)
        << read;
    EXPECT_NE(read.find("'RO_ECODE', 'J'"), std::string::npos) << read;
    EXPECT_NE(read.find("'RO_EMSG', 'Cannot open control file /data/ctl.fil'"), std::string::npos) << read;
    EXPECT_NE(read.find("'RO_RIRECNO', 7"), std::string::npos) << read;
}

TEST(ResultTable, NumbersTooWideTakeTheLargestTheFieldHolds) {
    // ResultRecord has no deletion mark, so the numbers start at 81, after code and message. 123,
    // 1234567890 and 100000 exceed 2, 9 and 5 digits, giving 16 nines in a row.
    EXPECT_EQ(ResultRecord('N', "", 123, 1234567890, 100000).substr(81), "9999999999999999");
    EXPECT_EQ(ResultRecord('N', std::string(100, 'x'), 1, 2, 3), "N" + std::string(80, 'x') + " 1        2    3");
    EXPECT_EQ(FoldLineBreaks("a\r\nb\r\nc"), "a b c");
    // In a text this long, 532 characters, the line break is left as it is.
    const std::string longText = std::string(530, 'x') + "\r\n";
    EXPECT_EQ(FoldLineBreaks(longText), longText);
}

TEST(ResultTextFile, LinesOfEachEvent) {
    testsupport::TempDir dir;
    const std::string path = (dir / "qvwrun.out").string();
    ResultOutput out(ResultKind::TextFile, path);
    ASSERT_TRUE(out.Open());
    out.recordNumber = 2;
    ASSERT_TRUE(out.Write(nullptr, 'P'));
    ASSERT_TRUE(out.Write(nullptr, 'R'));
    // Two writes leave one block: the file is replaced, not appended to.
    EXPECT_EQ(Read(path), "[DAV Runtime output]\r\nRO_ECODE=N\r\nRO_EMSG=\r\nRO_REPORTS=1\r\nRO_PAGES=1\r\nRO_RIRECNO=2\r\n");
    out.status = 'R';
    const std::string message = std::string(90, 'm') + "\r\nmore";
    ASSERT_TRUE(out.Write(&message, 0));
    // Unlike the table's 80-character field, the text file keeps the whole message, all 90 letters
    // and the rest. Pages are back to 0 since the report ended.
    EXPECT_EQ(Read(path), "[DAV Runtime output]\r\nRO_ECODE=R\r\nRO_EMSG=" + std::string(90, 'm') +
                              " more\r\nRO_REPORTS=1\r\nRO_PAGES=0\r\nRO_RIRECNO=2\r\n\x1A");
}

TEST(ResultPath, FromTheSwitchOrTheDirectories) {
    testsupport::TempDir dir;
    CommandLine table;
    table.args = {"", "ctl.dbf"};
    // With a control file named, the result goes to the current directory; without one, as below,
    // to the home directory, whose trailing slash is not doubled.
    EXPECT_EQ(ResultPath(table, "/cur", "/home"), "/cur/QVUNOUT.DBF");
    CommandLine none;
    none.args = {""};
    EXPECT_EQ(ResultPath(none, "/cur", "/home/"), "/home/QVUNOUT.DBF");
    CommandLine text = table;
    text.mode = MODE_TEXT_CONTROL;
    EXPECT_EQ(ResultPath(text, "/cur", "/home"), "/cur/qvwrun.out");
    table.resultPath = dir.path().string() + "/";
    EXPECT_EQ(ResultPath(table, "/cur", "/home"), dir.path().string() + "/QVUNOUT.DBF");
    table.resultPath = "result";
    // A bare name is placed in the current directory and, for a table only, gets the extension
    // .FIL.
    EXPECT_EQ(ResultPath(table, "/cur", "/home"), "/cur/result.FIL");
    text.resultPath = "result";
    EXPECT_EQ(ResultPath(text, "/cur", "/home"), "/cur/result");
    table.resultPath = "/tmp/x/out.dbf";
    EXPECT_EQ(ResultPath(table, "/cur", "/home"), "/tmp/x/out.dbf");
}

namespace {

// A host of the test's own: it makes the block and the semaphores, and takes each value the
// runtime writes.
class TestHost {
public:
    // The thread starts in the body, when all members it uses exist. With answering false nobody
    // serves the semaphores, and the test plays the host's part itself.
    explicit TestHost(const HostNames& names, bool answering = true) : side_(names) {
        EXPECT_TRUE(side_.block);
        if (answering) thread_ = std::thread([this] { Serve(); });
    }
    ~TestHost() {
        // Set before the post, so that the woken thread sees it and leaves without recording a
        // value. The join must come before the members go.
        stop_ = true;
        ::sem_post(side_.reply);
        if (thread_.joinable()) thread_.join();
    }
    void Say(const std::string& text) { std::strcpy(side_.block, text.c_str()); }
    std::vector<std::string> Taken() {
        std::lock_guard<std::mutex> lock(mutex_);
        return taken_;
    }

private:
    // Signals that the block may be written, waits for the reply, keeps what came.
    void Serve() {
        while (!stop_) {
            ::sem_post(side_.start);
            ::sem_wait(side_.reply);
            if (stop_) break;
            // Read before the next start post, which lets the runtime overwrite the block.
            const std::string reply = HostBlockReply(side_.block);
            std::lock_guard<std::mutex> lock(mutex_);
            taken_.push_back(reply);
        }
    }
    HostSide side_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> taken_;
};

}  // namespace

TEST(HostChannel, ValuesTheHostTakes) {
    // Semaphore and shared memory names are system-wide; the process id keeps test runs at the
    // same time apart.
    const HostNames names = HostNamesOf("test" + std::to_string(::getpid()), "/a");
    EXPECT_EQ(names.map.find('/', 1), std::string::npos);
    {
        TestHost host(names);
        ResultOutput out(ResultKind::Host, "", names);
        ASSERT_TRUE(out.Open());
        out.recordNumber = 4;
        out.status = 'R';
        ASSERT_TRUE(out.Write(nullptr, 'R'));
        const std::string message = "Report canceled";
        ASSERT_TRUE(out.Write(&message, 0));
        out.Close();
        // The host's thread may still be storing the last value when Close returns.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The number before the colon tells the value: 4 reports, 5 pages, 6 the control record, 3
        // the message, 2 the status. An event without a message sends only 4 to 6; one with a
        // message sends 3 and 2 first.
        EXPECT_EQ(host.Taken(), (std::vector<std::string>{"4:1", "5:0", "6:4", "3:Report canceled", "2:R", "4:1", "5:0", "6:4", "7", "7"}));
    }
    // The handshake: the host's version text compared and answered.
    {
        TestHost host(names, false);
        host.Say("Conversation Version = 2");
        // Opens the semaphore TestHost made, without creating one. The single post stands for the
        // host's signal that its text is in the block.
        sem_t* start = ::sem_open(names.start.c_str(), 0);
        ::sem_post(start);
        ::sem_close(start);
        ResultOutput out(ResultKind::Host, "", names);
        std::string version;
        EXPECT_EQ(out.Handshake(version), -2);
        EXPECT_EQ(version, "Conversation Version = 2");
    }
    // No host has made these names, so the result is -1, distinct from the -2 for a host whose
    // version text does not match.
    ResultOutput nobody(ResultKind::Host, "", HostNamesOf("none", "here"));
    std::string version;
    EXPECT_EQ(nobody.Handshake(version), -1);
    // A host that never makes room is the program test's (each value waits its full time).
}
