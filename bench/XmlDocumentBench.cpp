// The XML readers and the writer beside libxml2 over the same bytes, and the whole load as a process
// beside `xmllint --noout`, beside a bare SAX2 parse (orbilume-xml-sax) and beside libxml2 building its
// tree (orbilume-xml-dom). Every case times ours and the peer by turns in each iteration and reports
// their ratio (ours / peer time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "Common/Container/CBytes.h"
#include "Common/Stream/CMemStream.h"
#include "Common/Stream/CXmlDom.h"
#include "Common/Stream/CXmlElement.h"
#include "Common/Stream/CXmlReader.h"
#include "Common/Stream/CXmlTokenizer.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/XmlDocument.h"
#include "Lib3/LSources/CoreString/LCharIn.h"
#include "bench/XmlBenchDocument.h"

namespace {

// Holds the record tree and the text written from it, so the writer and the readers work on the
// same content. The parser library is initialized here, before the first parse.
struct Document {
    CRecord* root = nullptr;
    std::string xml;
    Document() {
        xmlInitParser();
        root = xmlbench::MakeRoot(xmlbench::kItems);
        xml = xmlbench::Written(root);
    }
};

// Built on the first call and kept until the process ends. The benchmarks fetch it before their
// timed loops, so the building is not measured.
const Document& TheDocument() {
    static const Document* d = new Document;
    return *d;
}

// The thread's processor time: on a shared, loaded machine wall time mostly measures the others.
double ThreadSeconds() {
    // Counts the calling thread alone; work handed to another thread or process would not show,
    // which is why the whole-process cases measure their children differently.
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class F>
double Seconds(F&& f) {
    const double start = ThreadSeconds();
    f();
    return ThreadSeconds() - start;
}

// Runs ours and the peer by turns; reports MB/s of each and ours/peer time (below 1: ours faster).
template <class Ours, class Peer>
void ByTurns(benchmark::State& state, size_t bytes, Ours&& ours, Peer&& peer) {
    double oursTotal = 0, peerTotal = 0;
    for (auto _ : state) {
        // Ours runs first in each iteration. The callables are passed on as lvalues and called
        // again each time, so they must not use up what they capture.
        double a = Seconds(ours);
        double b = Seconds(peer);
        oursTotal += a;
        peerTotal += b;
        state.SetIterationTime(a + b);
    }
    // Total megabytes (10^6 bytes) over all iterations: 36 MB read 10 times in 2 s gives 180 MB/s.
    const double mb = static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["ours_MBps"] = mb / oursTotal;
    state.counters["peer_MBps"] = mb / peerTotal;
    state.counters["ratio"] = oursTotal / peerTotal;
}

// ---- the libxml2 SAX2 peer: the parse alone, events counted

struct SaxCounts {
    size_t elements = 0, attributes = 0, textBytes = 0;
};

void SaxStart(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**,
              int nAttributes, int, const xmlChar**) {
    // Only the number of attributes is taken; the array that holds their names and values is left
    // unread.
    auto* c = static_cast<SaxCounts*>(ctx);
    ++c->elements;
    c->attributes += static_cast<size_t>(nAttributes);
}

void SaxEnd(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

// The parser may deliver one text in several pieces, so the lengths are added up and not taken as
// one call per text.
void SaxText(void* ctx, const xmlChar*, int n) {
    static_cast<SaxCounts*>(ctx)->textBytes += static_cast<size_t>(n);
}

size_t LibxmlSax(const std::string& xml) {
    xmlSAXHandler h{};
    // Without this mark libxml2 falls back to its older SAX1 callbacks, and SaxStart would not be
    // called.
    h.initialized = XML_SAX2_MAGIC;
    h.startElementNs = SaxStart;
    h.endElementNs = SaxEnd;
    h.characters = SaxText;
    // The notes are written as CDATA; sending them to the same function counts them like other
    // text.
    h.cdataBlock = SaxText;
    SaxCounts counts;
    xmlSAXUserParseMemory(&h, &counts, xml.data(), static_cast<int>(xml.size()));
    // The sum depends on all three counts, so the caller can keep the parse from being optimized
    // away with one value.
    return counts.elements + counts.attributes + counts.textBytes;
}

// ---- ours

int OursRecordRead(const std::string& xml) {
    // Creating and deleting the records falls inside the timed call, while the SAX peer keeps
    // nothing. The ratio therefore includes the cost of building the result.
    CRecord* root = CRecord::New(&xmlbench::gRootType);
    // The reader does not write; the stream only wants a non-const pointer.
    CMemStream stream(const_cast<char*>(xml.data()), static_cast<uint32_t>(xml.size()));
    int result = ReadXmlDocument(stream, CRecordRef(&root));
    CRecord::Delete(root);
    return result;
}

uint32_t OursTreeRead(const std::string& xml) {
    LCStrCharIn in(reinterpret_cast<const unsigned char*>(xml.data()), static_cast<uint32_t>(xml.size()));
    CXmlTokenizer t(in);
    CXmlRootHolder holder;
    // The root's start tag is consumed here and names the root by hand; Build then carries on with
    // the same tokenizer from that point. With no start tag, the root stays as the holder made it.
    // The holder goes out of scope in here, so that is timed as well.
    if (!CXmlReader::NextStartTag(t).IsEmpty()) {
        if (!holder.Root()->SetTagName(t.TagName())) return 0;
        CXmlDom::Build(holder, t);
    }
    return holder.Root()->ChildCount();
}

uint64_t OursTokens(const std::string& xml) {
    LCStrCharIn in(reinterpret_cast<const unsigned char*>(xml.data()), static_cast<uint32_t>(xml.size()));
    CXmlTokenizer t(in);
    uint64_t n = 0;
    // Adds up token codes and piece lengths, so each token has an effect on the result. The loop
    // ends at kEnd alone.
    for (int e; (e = t.Next()) != CXmlTokenizer::kEnd;) n += static_cast<uint64_t>(e) + t.PieceLength();
    return n;
}

void BM_XmlReadRecordDocument(benchmark::State& state) {
    const Document& d = TheDocument();
    {
        // What is read writes the same document again.
        CRecord* root = CRecord::New(&xmlbench::gRootType);
        CMemStream stream(const_cast<char*>(d.xml.data()), static_cast<uint32_t>(d.xml.size()));
        // The read must return 1 before the tree is written again, and the text must match byte
        // for byte, so a lost or changed field stops the benchmark before any timing. The root is
        // deleted on both outcomes.
        const bool same = ReadXmlDocument(stream, CRecordRef(&root)) == 1 && xmlbench::Written(root) == d.xml;
        CRecord::Delete(root);
        if (!same) return state.SkipWithError("the document did not read back as written");
    }
    ByTurns(
        state, d.xml.size(), [&] { benchmark::DoNotOptimize(OursRecordRead(d.xml)); },
        [&] { benchmark::DoNotOptimize(LibxmlSax(d.xml)); });
}
BENCHMARK(BM_XmlReadRecordDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_XmlReadElementTree(benchmark::State& state) {
    const Document& d = TheDocument();
    ByTurns(
        state, d.xml.size(), [&] { benchmark::DoNotOptimize(OursTreeRead(d.xml)); },
        [&] { benchmark::DoNotOptimize(LibxmlSax(d.xml)); });
}
BENCHMARK(BM_XmlReadElementTree)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The tokenizer alone, for the profile of where the time goes.
void BM_XmlTokenize(benchmark::State& state) {
    const Document& d = TheDocument();
    ByTurns(
        state, d.xml.size(), [&] { benchmark::DoNotOptimize(OursTokens(d.xml)); },
        [&] { benchmark::DoNotOptimize(LibxmlSax(d.xml)); });
}
BENCHMARK(BM_XmlTokenize)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- the writer beside xmlTextWriter writing the same elements, attributes and CDATA

struct Node {
    std::string name;
    // A vector keeps the attributes in document order, so the peer writes them in the order they
    // were read.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string cdata;
    std::vector<Node> children;
};

// Copies an element and, by recursion, its child elements. Plain text nodes are passed over: just
// CDATA and elements are taken.
void Collect(xmlNode* from, Node& to) {
    to.name = reinterpret_cast<const char*>(from->name);
    for (xmlAttr* a = from->properties; a; a = a->next) {
        // The 1 asks for entities to be replaced, so the value holds a plain ampersand and the
        // peer writer has to escape it again, as ours does. The string is a new allocation and is
        // freed once copied.
        xmlChar* v = xmlNodeListGetString(from->doc, a->children, 1);
        to.attributes.emplace_back(reinterpret_cast<const char*>(a->name), reinterpret_cast<const char*>(v));
        xmlFree(v);
    }
    for (xmlNode* c = from->children; c; c = c->next) {
        if (c->type == XML_CDATA_SECTION_NODE) {
            to.cdata += reinterpret_cast<const char*>(c->content);
        } else if (c->type == XML_ELEMENT_NODE) {
            to.children.emplace_back();
            // The reference to the new child stays valid, because the recursion adds to the
            // child's own vector and not to this one.
            Collect(c, to.children.back());
        }
    }
}

const Node& TheTree() {
    // Runs once. The copy owns its strings, so the libxml2 document can be freed right after it.
    static const Node* tree = [] {
        const Document& d = TheDocument();
        xmlDoc* doc = xmlReadMemory(d.xml.data(), static_cast<int>(d.xml.size()), nullptr, nullptr, 0);
        auto* node = new Node;
        Collect(xmlDocGetRootElement(doc), *node);
        xmlFreeDoc(doc);
        return node;
    }();
    return *tree;
}

// The order matters: attributes can be written only while the start tag is open, and CDATA or a
// child closes it. CDATA goes before the children, wherever it stood among them.
void WriteNode(xmlTextWriterPtr w, const Node& n) {
    xmlTextWriterStartElement(w, reinterpret_cast<const xmlChar*>(n.name.c_str()));
    for (const auto& [name, value] : n.attributes)
        xmlTextWriterWriteAttribute(w, reinterpret_cast<const xmlChar*>(name.c_str()),
                                    reinterpret_cast<const xmlChar*>(value.c_str()));
    if (!n.cdata.empty()) xmlTextWriterWriteCDATA(w, reinterpret_cast<const xmlChar*>(n.cdata.c_str()));
    for (const Node& c : n.children) WriteNode(w, c);
    xmlTextWriterEndElement(w);
}

size_t LibxmlWrite(const Node& tree) {
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlTextWriterPtr w = xmlNewTextWriterMemory(buffer, 0);
    xmlTextWriterStartDocument(w, nullptr, "UTF-8", nullptr);
    WriteNode(w, tree);
    xmlTextWriterEndDocument(w);
    // The writer does not own the buffer, so it is freed on its own; the length is read after that
    // and before the buffer goes.
    xmlFreeTextWriter(w);
    size_t n = static_cast<size_t>(xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return n;
}

// The buffer starts empty on each call, so its growth is part of the time, as it is for the peer.
size_t OursWrite(const CRecord* root) {
    CBytes bytes;
    {
        CMemStream stream(bytes);
        WriteXmlDocument(stream, root);
    }
    return bytes.Count();
}

void BM_XmlWriteRecordDocument(benchmark::State& state) {
    const Document& d = TheDocument();
    // Fetched before ByTurns, so parsing and copying the tree stays out of the times.
    const Node& tree = TheTree();
    ByTurns(
        state, d.xml.size(), [&] { benchmark::DoNotOptimize(OursWrite(d.root)); },
        [&] { benchmark::DoNotOptimize(LibxmlWrite(tree)); });
}
BENCHMARK(BM_XmlWriteRecordDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- the whole process: orbilume-xml-load beside `xmllint --noout` on the same file

extern "C" char** environ;

// Runs argv to its end; the child's user + system seconds, or -1 when it did not exit 0.
double ChildSeconds(const std::vector<const char*>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Applies in the child alone; its output is thrown away and this process keeps its own.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    std::vector<char*> args;
    for (const char* a : argv) args.push_back(const_cast<char*>(a));
    // The argument list must end with a null pointer. posix_spawn does not search PATH, so the
    // first argument has to be a path to the program.
    args.push_back(nullptr);
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number and not -1, so any value but 0 means that no child was
    // started.
    if (failed) return -1;
    int status = 0;
    rusage use{};
    // wait4 gives the usage of this one child, not a total over all children so far. A child ended
    // by a signal counts as failed, like one with a nonzero exit code.
    if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// Both programs by turns on one temporary copy of the document; ratio = ours / peer CPU time.
void WholeProcessBeside(benchmark::State& state, const std::vector<const char*>& peerCommand) {
    const Document& d = TheDocument();
    // mkstemp replaces the X's in place, so this must be a writable array. Both commands point
    // into it and must not outlive it.
    char path[] = "/tmp/orbilume-xml-load-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return state.SkipWithError("no temporary file");
    // A short write counts as failure; otherwise both programs would load a cut-off document.
    const bool written = write(fd, d.xml.data(), d.xml.size()) == static_cast<ssize_t>(d.xml.size());
    close(fd);
    const std::vector<const char*> ours{ORBILUME_XML_LOAD, path};
    std::vector<const char*> peer = peerCommand;
    // The path goes last, after the peer's own options: xmllint, --noout, path.
    peer.push_back(path);
    if (!written || access(peer[0], X_OK) != 0) {
        unlink(path);
        return state.SkipWithError("the peer or the file is missing");
    }
    double oursTotal = 0, peerTotal = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        // The sides swap places each time, so neither always gains from what the other left in the
        // caches. With 10 iterations each goes first 5 times.
        double a = 0, b = 0;
        if (oursFirst) {
            a = ChildSeconds(ours);
            b = ChildSeconds(peer);
        } else {
            b = ChildSeconds(peer);
            a = ChildSeconds(ours);
        }
        oursFirst = !oursFirst;
        if (a < 0 || b < 0) {
            state.SkipWithError("a load failed");
            // Leaves the loop but not the function, so the temporary file is still removed below.
            break;
        }
        oursTotal += a;
        peerTotal += b;
        state.SetIterationTime(a + b);
    }
    unlink(path);
    if (peerTotal > 0) state.counters["ratio"] = oursTotal / peerTotal;
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursTotal / n * 1e3;
    state.counters["peer_ms"] = peerTotal / n * 1e3;
}

void BM_XmlLoadWholeProcess(benchmark::State& state) {
    // With --noout xmllint parses the file and prints no document, so no output is timed.
    WholeProcessBeside(state, {"/usr/bin/xmllint", "--noout"});
}
BENCHMARK(BM_XmlLoadWholeProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A cold load beside a bare SAX2 parse of the same file, each a fresh process.
void BM_XmlLoadWholeProcessBesideSax2(benchmark::State& state) {
    // The macro must expand to a string with the program's path; the file path is added as its one
    // argument.
    WholeProcessBeside(state, {ORBILUME_XML_SAX});
}
BENCHMARK(BM_XmlLoadWholeProcessBesideSax2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Beside libxml2 reading the file into its own tree and freeing it: a peer that keeps what it reads.
void BM_XmlLoadWholeProcessBesideDom(benchmark::State& state) {
    WholeProcessBeside(state, {ORBILUME_XML_DOM});
}
BENCHMARK(BM_XmlLoadWholeProcessBesideDom)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
