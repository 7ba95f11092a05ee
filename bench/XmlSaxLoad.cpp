// The peer of orbilume-xml-load: a bare libxml2 SAX2 parse of FILE in a fresh process, events
// counted and nothing kept. Exit status 0 when the file is well-formed.
//   orbilume-xml-sax FILE
#include <libxml/SAX2.h>
#include <libxml/parser.h>

#include <cstddef>
#include <cstdio>

namespace {

struct Counts {
    size_t elements = 0, textBytes = 0;
};

void Start(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
           const xmlChar**) {
    ++static_cast<Counts*>(ctx)->elements;
}

void End(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

void Text(void* ctx, const xmlChar*, int n) {
    static_cast<Counts*>(ctx)->textBytes += static_cast<size_t>(n);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    xmlSAXHandler h{};
    h.initialized = XML_SAX2_MAGIC;
    h.startElementNs = Start;
    h.endElementNs = End;
    h.characters = Text;
    h.cdataBlock = Text;
    Counts counts;
    const int result = xmlSAXUserParseFile(&h, &counts, argv[1]);
    return result == 0 && counts.elements > 0 ? 0 : 1;
}
