/*
 * Checks a buffered file stream: whole blocks of 512 bytes go straight to the file and the rest
 * waits in a buffer until a flush or the end of the stream. Reads, seeks and truncation must
 * behave as if there were no buffer. Single cases come first, then a long random run is compared
 * with a string that models the file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>

#include "Lib3/LSources/FsFile/CFileStream.h"
#include "Lib3/LSources/FsFile/LFileCreate.h"
#include "tests/support/basics/SpecTempDir.h"

namespace {

class FileStreamTest : public ::testing::Test {
protected:
    // The stream opens a file that exists and does not create one, so an empty file is made first.
    void SetUp() override {
        fDir.Write("data", "");
        fSpec = fDir.Child("data");
    }
    uint64_t FileSize() {
        struct stat st;
        return stat(fDir.File("data").c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
    // The stream lowers n to the number of bytes it delivered, and the result is cut to that, so a
    // short read shows as a shorter string.
    std::string Get(CStream& s, uint64_t n) {
        std::string out(n, '\0');
        s.Get(out.data(), n);
        out.resize(n);
        return out;
    }

    testsupport::SpecTempDir fDir;
    LFsSpec fSpec;
};

TEST_F(FileStreamTest, WholeBlocksGoDirectlyAndTheRestWaits) {
    std::string data(1000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    {
        CFileStream s(fSpec, CStream::kModeWritable);
        s.Put(data.data(), data.size());
        EXPECT_EQ(FileSize(), 512u);  // one direct block; 488 bytes buffered
        // The position counts the 488 bytes still in the buffer, although the file does not hold
        // them yet.
        EXPECT_EQ(s.Position(), 1000u);
        s.Flush();
        EXPECT_EQ(FileSize(), 1000u);
    }
    EXPECT_EQ(fDir.Read("data"), data);
}

TEST_F(FileStreamTest, ReadsBackThroughTheBuffer) {
    CFileStream s(fSpec, CStream::kModeWritable);
    s.Put("abc", 3);
    // Nothing was flushed, so the read has to see the three bytes just written.
    s.Seek(1);
    EXPECT_EQ(Get(s, 2), "bc");
    EXPECT_EQ(s.Error(), 0u);

    s.Seek(0);
    EXPECT_EQ(Get(s, 100), "abc");  // past the end: what exists, no error
    EXPECT_EQ(s.Error(), 0u);
    s.SeekEnd();
    EXPECT_EQ(s.Position(), 3u);
}

// Bytes between the old end and a write after a seek past it read as zeros, whatever the buffer
// held before.
TEST_F(FileStreamTest, SeekPastTheEndLeavesZeros) {
    {
        CFileStream s(fSpec, CStream::kModeWritable);
        // 300 bytes are less than a block and stay in the buffer. SetEnd at 0 empties the file,
        // but old bytes 0 to 99 would come back as Z if the buffer kept them when "x" is written
        // at 100.
        std::string junk(300, 'Z');
        s.Put(junk.data(), junk.size());
        s.Seek(0);
        s.SetEnd();
        s.Seek(100);
        s.Put("x", 1);
    }
    EXPECT_EQ(fDir.Read("data"), std::string(100, '\0') + "x");
}

TEST_F(FileStreamTest, ReadOnlyAndResourceFork) {
    fDir.Write("data", "hello");
    // Mode 0 opens for reading only: the write sets error 2, and later reads then deliver nothing.
    CFileStream r(fSpec, 0);
    EXPECT_EQ(Get(r, 5), "hello");
    r.Put("x", 1);
    EXPECT_EQ(r.Error(), 2u);
    EXPECT_EQ(Get(r, 5), "");  // the error sticks
    EXPECT_EQ(fDir.Read("data"), "hello");

    CMacForkStream fork(fSpec, 0, CMacForkStream::kResourceFork);
    // Asking for a resource fork fails on opening with the same error as a missing file.
    EXPECT_EQ(fork.Error(), 1u);
    CFileStream missing(fDir.Child("missing"), 0);
    EXPECT_EQ(missing.Error(), 1u);
}

// Random seeks, reads, writes and truncations agree with a plain model of the file.
TEST_F(FileStreamTest, AgreesWithAModelUnderRandomUse) {
    // The fixed seed gives the same steps on each run, so the step number in a failure can be
    // reached again.
    std::mt19937 rng(7);
    std::string model;
    {
        CFileStream s(fSpec, CStream::kModeWritable);
        uint64_t pos = 0;
        for (int step = 0; step < 3000; ++step) {
            switch (rng() % 5) {
                case 0: {
                    // The target may lie up to 699 bytes past the end, which is more than a block.
                    pos = rng() % (model.size() + 700);
                    s.Seek(pos);
                    break;
                }
                case 1:
                case 2: {
                    // Up to 1299 bytes, enough to fill two whole blocks and leave a rest.
                    std::string bytes(rng() % 1300, '\0');
                    for (char& c : bytes) c = static_cast<char>('a' + rng() % 26);
                    s.Put(bytes.data(), bytes.size());
                    // The model grows with zeros first, so a gap left by a seek past the end reads
                    // as the file should.
                    if (model.size() < pos + bytes.size()) model.resize(pos + bytes.size(), '\0');
                    model.replace(pos, bytes.size(), bytes);
                    pos += bytes.size();
                    break;
                }
                case 3: {
                    uint64_t n = rng() % 1100;
                    std::string got = Get(s, n);
                    // substr throws if it starts past the end, so that case is answered with an
                    // empty string.
                    std::string want = pos < model.size() ? model.substr(pos, n) : std::string();
                    ASSERT_EQ(got, want) << "step " << step;
                    pos += got.size();
                    break;
                }
                case 4:
                    if (rng() % 4 == 0) {
                        // The end moves to the current position, which cuts the file or extends it
                        // with zeros.
                        s.SetEnd();
                        model.resize(pos, '\0');
                    }
                    break;
            }
            ASSERT_EQ(s.Position(), pos);
            ASSERT_EQ(s.Error(), 0u);
        }
    }
    // The stream is gone by now, so this also covers bytes that were still buffered at its end.
    EXPECT_EQ(fDir.Read("data"), model);
}

}  // namespace
