// Loads a record document as a program would at start-up, for timing the whole process beside
// `xmllint --noout` on the same file:
//   orbilume-xml-load --write FILE   writes the benchmark document to FILE
//   orbilume-xml-load FILE           reads FILE into a record; exit status 0 when it was read
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Common/Stream/CMemStream.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/XmlDocument.h"
#include "bench/XmlBenchDocument.h"

namespace {

// The file mapped read-only: its pages come from the page cache, with no copy and no zero-filled
// buffer, and the tokenizer reads them where they lie.
class MappedFile {
public:
    explicit MappedFile(const char* path) {
        const int fd = open(path, O_RDONLY);
        if (fd < 0) return;
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size > 0) {
            void* p =
                mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (p != MAP_FAILED) {
                fData = static_cast<char*>(p);
                fSize = static_cast<size_t>(st.st_size);
            }
        }
        close(fd);
    }
    ~MappedFile() {
        if (fData) munmap(fData, fSize);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const char* Data() const { return fData; }
    size_t Size() const { return fSize; }

private:
    char* fData = nullptr;
    size_t fSize = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
        CRecord* root = xmlbench::MakeRoot(xmlbench::kItems);
        bool ok = WriteXmlDocumentFile(argv[2], root);
        CRecord::Delete(root);
        return ok ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s --write FILE | FILE\n", argv[0]);
        return 2;
    }
    const MappedFile xml(argv[1]);
    if (!xml.Data() || xml.Size() > UINT32_MAX) return 1;
    CRecord* root = CRecord::New(&xmlbench::gRootType);
    // Only read: the stream's memory is never written.
    CMemStream stream(const_cast<char*>(xml.Data()), static_cast<uint32_t>(xml.Size()));
    int result = ReadXmlDocument(stream, CRecordRef(&root));
    CRecord::Delete(root);
    return result == 1 ? 0 : 1;
}
