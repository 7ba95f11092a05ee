// The second peer of orbilume-xml-load: libxml2 reads FILE into its own tree (xmlReadFile, the
// DOM) in a fresh process, counts the elements and frees the tree, as ours keeps its records and
// deletes them. Exit status 0 when the file is well-formed.
//   orbilume-xml-dom FILE
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <cstdio>

namespace {

size_t CountElements(const xmlNode* node) {
    size_t n = 0;
    for (; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE) n += 1 + CountElements(node->children);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    xmlDoc* doc = xmlReadFile(argv[1], nullptr, XML_PARSE_NONET);
    if (!doc) return 1;
    const size_t elements = CountElements(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    return elements > 0 ? 0 : 1;
}
