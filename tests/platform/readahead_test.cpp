// Tests of the host platform's read-ahead: call by call the results of the unbuffered read.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/host_platform.h"
#include "platform/posix/syscalls.h"
#include "tests/support/test_platform.h"

namespace veld {
namespace {

using test::TempDir;

char* no_args[] = {const_cast<char*>("veld"), nullptr};

template <class F>
F* original(posix::Call call) {
    return reinterpret_cast<F*>(posix::syscalls[static_cast<std::size_t>(call)].original);
}

// --- A kernel as a disk may behave, behind the table's read ----------------------------------

enum class Kernel {
    plain,
    dribbling,    // at most 1000 bytes a read
    interrupted,  // every second read fails with EINTR first
    bad_block,    // 512 bad bytes at kBad: a read up to them comes back short, one at them fails
    bad_request,  // the same bad bytes, but a read that touches them fails whole
};

constexpr off_t kBad = 70000;  // inside the first refill of a file read from its start
constexpr off_t kBadEnd = kBad + 512;

Kernel g_kernel = Kernel::plain;
int g_reads = 0;  // reads the platform asked of the kernel

ssize_t kernel_read(int fd, void* buffer, std::size_t n) {
    ++g_reads;
    auto read = original<ssize_t(int, void*, std::size_t)>(posix::Call::read);
    off_t pos = original<off_t(int, off_t, int)>(posix::Call::lseek)(fd, 0, SEEK_CUR);
    auto end = pos + static_cast<off_t>(n);
    switch (g_kernel) {
        case Kernel::plain: break;
        case Kernel::dribbling: n = std::min<std::size_t>(n, 1000); break;
        case Kernel::interrupted:
            if (g_reads % 2 == 1) {
                errno = EINTR;
                return -1;
            }
            break;
        case Kernel::bad_block:
            if (pos >= kBad && pos < kBadEnd) {
                errno = EIO;
                return -1;
            }
            if (pos < kBad && end > kBad) n = static_cast<std::size_t>(kBad - pos);
            break;
        case Kernel::bad_request:
            if (pos < kBadEnd && end > kBad) {
                errno = EIO;
                return -1;
            }
            break;
    }
    return read(fd, buffer, n);
}

// --- Scripts of platform calls, run buffered and unbuffered ----------------------------------

struct Step {
    enum Kind { read, seek, grow } kind;
    std::int64_t amount;  // bytes to read or to append; the seek's offset
    SeekFrom from = SeekFrom::start;
};
Step R(std::int64_t n) { return {Step::read, n}; }
Step S(std::int64_t offset, SeekFrom from) { return {Step::seek, offset, from}; }
Step G(std::int64_t n) { return {Step::grow, n}; }  // another program appends n bytes

struct Outcome {
    bool ok = false;
    std::uint16_t code = 0;
    std::size_t count = 0;
    std::int64_t position = 0;
    std::string bytes;
    bool operator==(const Outcome&) const = default;
};

std::string pattern(std::size_t from, std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((from + i) * 7 + (from + i) / 251);
    return s;
}

// How the script's reads are made: read_file, or read_file_in_place (whose bytes are compared).
enum class Reads { copied, in_place };

std::vector<Outcome> run_script(const std::vector<Step>& steps, std::size_t size, FileAccess access,
                                Reads reads = Reads::copied) {
    TempDir::write_file("a.sav", pattern(0, size));
    std::size_t file_size = size;
    HostPlatform os{1, no_args};
    FileHandle h = -1;
    EXPECT_TRUE(os.open_file("A.SAV", access, h));
    EXPECT_TRUE(posix::replace_syscall("read", &kernel_read));
    std::vector<Outcome> out;
    for (const Step& step : steps) {
        Outcome o;
        switch (step.kind) {
            case Step::read: {
                std::string buffer(static_cast<std::size_t>(step.amount), '\xEE');
                if (reads == Reads::in_place) {
                    std::span<const char> bytes;
                    o.ok = os.read_file_in_place(h, buffer, bytes);
                    o.count = bytes.size();
                    o.bytes = std::string(bytes.begin(), bytes.end());
                } else {
                    o.ok = os.read_file(h, buffer, o.count);
                    o.bytes = buffer.substr(0, o.count);
                }
                break;
            }
            case Step::seek: o.ok = os.seek_file(h, step.amount, step.from, o.position); break;
            case Step::grow: {
                std::ofstream f("a.sav", std::ios::binary | std::ios::app);
                f << pattern(file_size, static_cast<std::size_t>(step.amount));
                file_size += static_cast<std::size_t>(step.amount);
                o.ok = true;
                break;
            }
        }
        o.code = os.return_code;
        out.push_back(o);
    }
    posix::restore_syscalls();
    EXPECT_TRUE(os.close_file(h));
    return out;
}

struct Script {
    const char* name;
    std::size_t size;
    std::vector<Step> steps;
};

std::vector<Step> records(int n) { return std::vector<Step>(static_cast<std::size_t>(n), R(528)); }
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Script>& scripts() {
    static const std::vector<Script> s = {
        {"a probe, then records over the bad block and on past it", 300000,
         std::vector<Step>{R(2), S(0, SeekFrom::start)} + records(140) +
             std::vector<Step>{S(kBadEnd, SeekFrom::start)} + records(10)},
        {"seeks backwards and forwards, into and past the buffer", 300000,
         records(5) + std::vector<Step>{S(-1000, SeekFrom::current)} + records(3) +
             std::vector<Step>{S(0, SeekFrom::current), S(30000, SeekFrom::current)} + records(2) +
             std::vector<Step>{S(100000, SeekFrom::current)} + records(2) +
             std::vector<Step>{S(-300, SeekFrom::end)} + records(3) +
             std::vector<Step>{S(-1, SeekFrom::start), S(5, SeekFrom::start)} + records(2)},
        {"a file that grows after the first read", 1000,
         std::vector<Step>{R(528), G(100)} + records(3) + std::vector<Step>{G(3000)} + records(8) +
             std::vector<Step>{G(1)} + records(2)},
        {"requests of every size, from one byte to more than a buffer", 300000,
         std::vector<Step>{R(1), R(1), R(3), R(65535), R(65536), R(1), R(70000), R(528), R(100000),
                           R(528), R(528)}},
        {"requests of a buffer's size and more, between records", 700000,
         std::vector<Step>{R(528), R(528), R(131072), R(528), R(131071), R(131073), R(528), R(200000),
                           R(528)}},
    };
    return s;
}

struct ReadAheadTest : ::testing::Test {
    void TearDown() override {
        posix::restore_syscalls();
        g_kernel = Kernel::plain;
    }
};

TEST_F(ReadAheadTest, EachCallGivesWhatTheUnbufferedReadGives) {
    const std::pair<Kernel, const char*> kernels[] = {
        {Kernel::plain, "plain"},
        {Kernel::dribbling, "short reads"},
        {Kernel::interrupted, "interrupted reads"},
        {Kernel::bad_block, "a bad block: short read up to it, then EIO"},
        {Kernel::bad_request, "a bad block failing every read that touches it"},
    };
    for (const auto& [kernel, kernel_name] : kernels) {
        for (const Script& script : scripts()) {
            SCOPED_TRACE(std::string(kernel_name) + ", " + script.name);
            TempDir scratch;
            g_kernel = kernel;
            g_reads = 0;
            auto unbuffered = run_script(script.steps, script.size, FileAccess::read_write);
            int unbuffered_reads = g_reads;
            g_reads = 0;
            auto buffered = run_script(script.steps, script.size, FileAccess::read);
            int buffered_reads = g_reads;
            g_reads = 0;
            auto in_place = run_script(script.steps, script.size, FileAccess::read, Reads::in_place);
            // A read in place asks the kernel exactly what the read asks.
            EXPECT_EQ(g_reads, buffered_reads);
            for (const auto* way : {&buffered, &in_place}) {
                SCOPED_TRACE(way == &buffered ? "read" : "read in place");
                ASSERT_EQ(way->size(), unbuffered.size());
                for (std::size_t i = 0; i < way->size(); ++i) {
                    SCOPED_TRACE("step " + std::to_string(i));
                    const Outcome& o = (*way)[i];
                    EXPECT_EQ(o.ok, unbuffered[i].ok);
                    EXPECT_EQ(o.code, unbuffered[i].code);
                    EXPECT_EQ(o.count, unbuffered[i].count);
                    EXPECT_EQ(o.position, unbuffered[i].position);
                    EXPECT_TRUE(o.bytes == unbuffered[i].bytes);
                }
            }
            if (kernel == Kernel::plain && script.steps.size() > 100) {
                EXPECT_LT(buffered_reads * 10, unbuffered_reads);
            }
        }
    }
}

TEST_F(ReadAheadTest, TheBadBlockShowsAsAShortRecordThenReadFaults) {
    // The outcome both ways, spelled out for the first script.
    TempDir scratch;
    g_kernel = Kernel::bad_block;
    auto out = run_script(scripts()[0].steps, 300000, FileAccess::read);
    // Steps 2.. are records from 0: record 132 starts at 69696 and stops at the bad block.
    EXPECT_EQ(out[2 + 132].count, 304u);
    EXPECT_TRUE(out[2 + 132].ok);
    EXPECT_FALSE(out[2 + 133].ok);
    EXPECT_EQ(out[2 + 133].code, dos::kReadFault);
    EXPECT_EQ(out[2 + 139].code, dos::kReadFault);
    // Past the bad block the records come again.
    EXPECT_EQ(out[2 + 140].position, kBadEnd);
    EXPECT_EQ(out[2 + 141].bytes, pattern(kBadEnd, 528));
}

TEST_F(ReadAheadTest, RecordsReadInOrderCostOneKernelReadPerBuffer) {
    TempDir scratch;
    constexpr std::size_t kSize = 1 << 20;
    TempDir::write_file("a.sav", pattern(0, kSize));
    HostPlatform os{1, no_args};
    FileHandle h = -1;
    ASSERT_TRUE(os.open_file("A.SAV", FileAccess::read, h));
    ASSERT_TRUE(posix::replace_syscall("read", &kernel_read));
    g_reads = 0;
    std::string all;
    char record[528];
    std::size_t n = 0;
    do {
        ASSERT_TRUE(os.read_file(h, record, n));
        all.append(record, n);
    } while (n > 0);
    EXPECT_TRUE(all == pattern(0, kSize));
    // The first read, one refill of the buffer's size each, and the end asked for once.
    EXPECT_LE(g_reads, 1 + static_cast<int>(kSize / (64 * 1024)) + 2);
    EXPECT_TRUE(os.close_file(h));
}

// A record the buffer holds whole comes where the buffer holds it: the caller's buffer is left
// as it was. Only the reads that go to the kernel (the first, and one at each refill) fill it.
TEST_F(ReadAheadTest, RecordsReadInPlaceAreHandedOverFromTheBuffer) {
    TempDir scratch;
    constexpr std::size_t kSize = 1 << 20;
    TempDir::write_file("a.sav", pattern(0, kSize));
    HostPlatform os{1, no_args};
    FileHandle h = -1;
    ASSERT_TRUE(os.open_file("A.SAV", FileAccess::read, h));
    ASSERT_TRUE(posix::replace_syscall("read", &kernel_read));
    g_reads = 0;
    std::string all;
    int in_caller_buffer = 0;
    int records = 0;
    for (;;) {
        std::string record(528, '\xEE');
        std::span<const char> bytes;
        ASSERT_TRUE(os.read_file_in_place(h, record, bytes));
        all.append(bytes.begin(), bytes.end());
        if (bytes.empty()) break;
        ++records;
        if (bytes.data() == record.data()) ++in_caller_buffer;
        else EXPECT_EQ(record, std::string(528, '\xEE'));
    }
    EXPECT_TRUE(all == pattern(0, kSize));
    EXPECT_LE(in_caller_buffer, g_reads);
    EXPECT_EQ(records, static_cast<int>((kSize + 527) / 528));
    EXPECT_TRUE(os.close_file(h));
}

TEST_F(ReadAheadTest, AFileWithoutMemoryForItsBufferIsReadUnbuffered) {
    TempDir scratch;
    TempDir::write_file("a.sav", pattern(0, 5000));
    HostPlatform os{1, no_args};
    FileHandle h = -1;
    ASSERT_TRUE(posix::replace_syscall("malloc", +[](std::size_t) -> void* {
        errno = ENOMEM;
        return nullptr;
    }));
    ASSERT_TRUE(os.open_file("A.SAV", FileAccess::read, h));
    posix::restore_syscalls();
    ASSERT_TRUE(posix::replace_syscall("read", &kernel_read));
    g_reads = 0;
    char record[528];
    std::size_t n = 0;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(os.read_file(h, record, n));
    EXPECT_EQ(std::string(record, n), pattern(4 * 528, 528));
    EXPECT_EQ(g_reads, 5);
    EXPECT_TRUE(os.close_file(h));
}

// Without locks on the file system the same process may write a file it reads: a write, a create
// over it or a rename of it drops the reading handle's buffer.
TEST_F(ReadAheadTest, AChangeThroughThisProcessDropsTheBufferOfThatFile) {
    TempDir scratch;
    TempDir::write_file("a.sav", pattern(0, 10000));
    TempDir::write_file("b.sav", pattern(0, 10000));
    ASSERT_TRUE(posix::replace_syscall("flock", +[](int, int) -> int {
        errno = EOPNOTSUPP;
        return -1;
    }));
    HostPlatform os{1, no_args};
    FileHandle reader = -1;
    FileHandle other = -1;
    ASSERT_TRUE(os.open_file("A.SAV", FileAccess::read, reader));
    ASSERT_TRUE(os.open_file("B.SAV", FileAccess::read, other));
    char record[528];
    std::size_t n = 0;
    ASSERT_TRUE(os.read_file(reader, record, n));
    ASSERT_TRUE(os.read_file(reader, record, n));  // the rest of the file is in the buffer
    ASSERT_TRUE(os.read_file(other, record, n));
    ASSERT_TRUE(os.read_file(other, record, n));

    // A write.
    FileHandle writer = -1;
    std::int64_t position = 0;
    ASSERT_TRUE(os.open_file("A.SAV", FileAccess::read_write, writer));
    ASSERT_TRUE(os.seek_file(writer, 2000, SeekFrom::start, position));
    ASSERT_TRUE(os.write_file(writer, std::string_view("NEW BYTES"), n));
    std::string rest;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(os.read_file(reader, record, n));
        rest.append(record, n);
    }
    EXPECT_EQ(rest, TempDir::read_file("a.sav").substr(1056, 3 * 528));
    EXPECT_TRUE(os.close_file(writer));

    // A create over it, which empties it.
    ASSERT_TRUE(os.create_file("A.SAV", writer));
    ASSERT_TRUE(os.read_file(reader, record, n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(os.close_file(writer));

    // A rename of the other file: its next read goes to the kernel at the same place.
    ASSERT_TRUE(posix::replace_syscall("read", &kernel_read));
    g_reads = 0;
    ASSERT_TRUE(os.read_file(other, record, n));
    EXPECT_EQ(g_reads, 0);
    ASSERT_TRUE(os.rename_file("B.SAV", "C.SAV"));
    ASSERT_TRUE(os.read_file(other, record, n));
    EXPECT_EQ(g_reads, 1);
    EXPECT_EQ(std::string(record, n), pattern(3 * 528, 528));
    EXPECT_TRUE(os.close_file(reader));
    EXPECT_TRUE(os.close_file(other));
}

}  // namespace
}  // namespace veld
