/*
 * Checks the in-memory stream over its three kinds of storage, fixed memory, a growable buffer and
 * a CBytes, and the text stream that skips a UTF-8 mark in front of it. Writes, reads and lends
 * share one position, while the end is kept apart from it, so tests seek back before reading what
 * they wrote. The first error sticks and stops later reads, writes and seeks. Growable targets get
 * their final length when the stream is destroyed, which is why several tests put the stream in an
 * inner block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Common/Container/CBytes.h"
#include "Common/Stream/CBomTextStream.h"
#include "Common/Stream/CMemStream.h"

namespace {

// The count goes in as the room available and comes back as the bytes read. Reading starts at the
// current position and takes at most 64 bytes; at the end or after an error the result is empty.
std::string ReadAll(CMemStream& s) {
    char buf[64];
    uint64_t n = sizeof buf;
    s.Get(buf, n);
    return std::string(buf, n);
}

TEST(CMemStream, FixedMemoryReadsFromStartAndNullMemoryReadsNothing) {
    char text[] = "hello";
    CMemStream s(text, 5);
    EXPECT_EQ(s.End(), 5u);
    EXPECT_EQ(ReadAll(s), "hello");
    EXPECT_EQ(s.Position(), 5u);

    // With null memory the given size of 16 is ignored, so even a one-byte write finds no room.
    CMemStream empty(nullptr, 16);
    EXPECT_EQ(empty.End(), 0u);
    EXPECT_EQ(ReadAll(empty), "");
    empty.Put("x", 1);
    EXPECT_EQ(empty.Error(), CStream::kErrFull);
}

TEST(CMemStream, OverflowSetsFullAndTheErrorSticks) {
    char mem[4] = {'a', 'b', 'c', 'd'};
    CMemStream s(mem, sizeof mem);
    s.Put("12", 2);
    // Two bytes written plus three is 5, over the 4 available. The write is refused whole rather
    // than cut to the two bytes that would fit, so c and d survive.
    s.Put("345", 3);  // passes the capacity: nothing written
    EXPECT_EQ(s.Error(), CStream::kErrFull);
    EXPECT_EQ(std::string(mem, 4), "12cd");
    EXPECT_EQ(s.Position(), 2u);

    // Everything does nothing from now on.
    s.Seek(0);
    EXPECT_EQ(s.Position(), 2u);
    s.Put("z", 1);
    EXPECT_EQ(std::string(mem, 4), "12cd");
    EXPECT_EQ(ReadAll(s), "");
    // The first error is kept; a later one doesn't replace it.
    s.SetError(CStream::kErrNotWritable);
    EXPECT_EQ(s.Error(), CStream::kErrFull);
}

// A stream that refuses writes, as a read-only file stream does.
class ReadOnlyStream : public CMemStream {
public:
    // The base constructor has already run, so the mode set here is the one that later writes
    // meet.
    ReadOnlyStream(void* data, uint32_t size) : CMemStream(data, size) { mMode = kModeRead; }
};

TEST(CMemStream, WriteToReadOnlyStreamIsNotWritableAndSticks) {
    char mem[4] = {'a', 'b', 'c', 'd'};
    ReadOnlyStream s(mem, sizeof mem);
    EXPECT_EQ(ReadAll(s), "abcd");
    s.Seek(0);
    s.Put("x", 1);
    EXPECT_EQ(s.Error(), CStream::kErrNotWritable);
    EXPECT_EQ(mem[0], 'a');
    EXPECT_EQ(ReadAll(s), "");  // reads stop too
    s.SetEnd();
    EXPECT_EQ(s.Error(), CStream::kErrNotWritable);
}

TEST(CMemStream, GrowableBufferIsTrimmedToWrittenLengthOnDestruction) {
    LVariBuffer<uint8_t> buf;
    {
        CMemStream s(buf);
        s.Put("0123456789", 10);
        // While the stream lives the buffer may be larger than what was written; only the end
        // tells the length.
        EXPECT_GE(buf.Capacity(), 10u);
        EXPECT_EQ(s.End(), 10u);
        s.Seek(2);
        EXPECT_EQ(ReadAll(s), "23456789");
        s.Seek(4);  // destruction moves back to the end before trimming
    }
    EXPECT_EQ(buf.Capacity(), 10u);
    EXPECT_EQ(std::memcmp(buf.Data(), "0123456789", 10), 0);
}

TEST(CMemStream, RewriteKeepsHighMarkUntilSetEnd) {
    LVariBuffer<uint8_t> buf;
    CMemStream s(buf);
    s.Put("abcdef", 6);
    s.Seek(1);
    // This overwrites offsets 1 and 2 and leaves the position at 3, but the end stays at the
    // highest point written, 6.
    s.Put("XY", 2);
    EXPECT_EQ(s.End(), 6u);
    s.Seek(0);
    EXPECT_EQ(ReadAll(s), "aXYdef");
    s.Seek(3);
    s.SetEnd();
    EXPECT_EQ(s.End(), 3u);
    EXPECT_EQ(buf.Capacity(), 3u);
    s.Seek(0);
    EXPECT_EQ(ReadAll(s), "aXY");
    EXPECT_EQ(s.Error(), CStream::kErrNone);
}

TEST(CMemStream, SeekPastEndReadsNothingAndWritingThereGrows) {
    LVariBuffer<uint8_t> buf;
    CMemStream s(buf);
    s.Put("ab", 2);
    // Seeking past the end is no error in itself: the read gives nothing, and one byte written at
    // offset 100 makes the end 101.
    s.Seek(100);
    EXPECT_EQ(ReadAll(s), "");
    s.Put("z", 1);
    EXPECT_EQ(s.End(), 101u);
    EXPECT_GE(s.Capacity(), 101u);
}

TEST(CMemStream, BytesTargetEndsAsLongAsWhatWasWritten) {
    CBytes bytes;
    EXPECT_TRUE(bytes.Append("previous content", 16));
    {
        CMemStream s(bytes);
        // Writing starts at offset 0 and the end counts only what this stream wrote, so the 16
        // earlier bytes neither precede the new text nor show up after it.
        s.Put("new", 3);
        s.Seek(0);
        EXPECT_EQ(ReadAll(s), "new");
    }
    ASSERT_EQ(bytes.Count(), 3u);
    EXPECT_EQ(std::memcmp(bytes.Data(), "new", 3), 0);
}

TEST(CMemStream, FixedMemorySetEndCutsTheReadableLength) {
    char mem[8] = "abcdefg";
    CMemStream s(mem, 7);
    s.Seek(3);
    s.SetEnd();
    EXPECT_EQ(s.End(), 3u);
    s.Seek(0);
    EXPECT_EQ(ReadAll(s), "abc");
    s.Seek(9);  // beyond the memory: refused rather than exposing bytes past it
    s.SetEnd();
    EXPECT_EQ(s.Error(), CStream::kErrFull);
}

TEST(CMemStream, FixedWidthHelpersRoundTrip) {
    LVariBuffer<uint8_t> buf;
    CMemStream s(buf);
    s.PutU8(7);
    s.PutU32(0xA1B2C3D4);
    s.PutU64(42);
    s.Seek(0);
    uint8_t a = 0;
    uint32_t b = 0;
    uint64_t c = 0, d = 0;
    EXPECT_TRUE(s.GetU8(a));
    EXPECT_TRUE(s.GetU32(b));
    EXPECT_TRUE(s.GetU64(c));
    // The three values take 1 + 4 + 8 = 13 bytes and have all been read, so a fourth read fails.
    EXPECT_FALSE(s.GetU64(d));
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 0xA1B2C3D4u);
    EXPECT_EQ(c, 42u);
}

// Lent bytes are the stream's own memory; the position moves past them as a read would.
TEST(CMemStream, LendsItsBytesWhereTheyLie) {
    char mem[] = "hello";
    CMemStream s(mem, 5);
    const void* bytes = nullptr;
    uint64_t n = 3;
    ASSERT_TRUE(s.Lend(bytes, n));
    EXPECT_EQ(bytes, mem);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(s.Position(), 3u);
    // The count is an upper limit on the way in: 100 are asked for, but only 5 - 3 = 2 remain.
    n = 100;
    ASSERT_TRUE(s.Lend(bytes, n));
    EXPECT_EQ(bytes, mem + 3);
    EXPECT_EQ(n, 2u);
    n = 100;
    // True with a count of 0 means the end was reached; false, as below, means nothing could be
    // lent.
    EXPECT_TRUE(s.Lend(bytes, n));  // at the end
    EXPECT_EQ(n, 0u);

    CBytes target;
    CMemStream written(target);
    written.Put("abc", 3);
    written.Seek(1);
    n = 10;
    ASSERT_TRUE(written.Lend(bytes, n));
    EXPECT_EQ(std::string(static_cast<const char*>(bytes), n), "bc");

    s.SetError(CStream::kErrFull);
    s.Seek(0);
    n = 5;
    EXPECT_FALSE(s.Lend(bytes, n));  // an error reads nothing
    EXPECT_EQ(n, 0u);
}

// Hands out its bytes only by copying them, a few at a time.
class CopyingStream : public CMemStream {
public:
    using CMemStream::CMemStream;

protected:
    void DoGet(void* bytes, uint64_t& count) override {
        // Two bytes at most per read means the three-byte mark can't arrive in one piece.
        count = std::min<uint64_t>(count, 2);
        CMemStream::DoGet(bytes, count);
    }
    bool DoLend(const void*&, uint64_t& count) override { return (count = 0, false); }
};

// The text after a UTF-8 byte-order mark, the same whether the stream lends its bytes or copies
// them a few at a time (the mark too may come in pieces).
TEST(CBomTextStream, SkipsAByteOrderMarkAndLendsWhatTheStreamLends) {
    // In these literals the character after a hex escape must not be a hex digit, or it would
    // become part of the escape.
    const struct {
        std::string bytes, text;
    } cases[] = {
        {"\xEF\xBB\xBF<a/>", "<a/>"},
        {"<a/>", "<a/>"},
        {"\xEF\xBB<a/>", "\xEF\xBB<a/>"},  // not a whole mark: text
        {"\xEF\xBB\xBF", ""},
        {"", ""},
        {"\xFF\xFE<a/>", "\xFF\xFE<a/>"},  // no other mark is taken off
    };
    for (const auto& c : cases) {
        std::string mem = c.bytes;
        {
            CMemStream s(mem.data(), static_cast<uint32_t>(mem.size()));
            CBomTextStream in(s);
            const unsigned char* lent = nullptr;
            const uint32_t n = in.Lend(lent, 100);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(lent), n), c.text);
            if (n) {
                // The text must be the tail of the original memory, not a copy: with a mark, 7
                // bytes in all and 4 of text put it at offset 3.
                EXPECT_EQ(reinterpret_cast<const char*>(lent), mem.data() + (mem.size() - n));
            }
            EXPECT_EQ(in.Lend(lent, 100), 0u);
        }
        CopyingStream s(mem.data(), static_cast<uint32_t>(mem.size()));
        CBomTextStream in(s);
        const unsigned char* lent = nullptr;
        // Here 0 doesn't mean the end, only that this stream doesn't lend; the text is still there
        // for Get.
        EXPECT_EQ(in.Lend(lent, 100), 0u);
        std::string text;
        unsigned char buf[8];
        // Get may return less than the buffer holds, so only 0 ends the loop.
        for (uint32_t n; (n = in.Get(buf, sizeof buf)) > 0;)
            text.append(reinterpret_cast<const char*>(buf), n);
        EXPECT_EQ(text, c.text);
    }
}

}  // namespace
