/*
 * Builds a small patch graph by hand, stores it in a show document, writes that document as XML
 * into memory and reads it into a second document, then checks what came back. The tree is filled
 * from the leaves up: a port, a connection and a patch go into a component, the component into a
 * root patch, the root into the graph. The checks walk the same path down from the second
 * document's schedule, so a value can only be found there if it went through the XML.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/Container/CBytes.h"
#include "Common/Stream/CMemStream.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Engine/CPatchGraphTypes.h"

namespace {

TEST(PatchGraphTypes, RoundTripThroughTheDocumentXml) {
    using P = CPatchGraphTypes;
    CRecord* graph = CRecord::New(P::Type(P::kMCMP));
    ASSERT_NE(graph, nullptr);
    CRecord* comp = CRecord::New(P::Type(P::kMCMC));
    CRecord* port = CRecord::New(P::Type(P::kMCPR));
    port->StringSlot(P::kPortKey) = LString("level");
    port->Slot(P::kPortMax).f32 = 2.5f;
    ASSERT_TRUE(CRecordRef(&comp).InsertRecord(nullptr, P::kCompIn, 0, port));
    CRecord* conn = CRecord::New(P::Type(P::kMCCN));
    conn->Slot(P::kConnSourceId).i32 = 3;
    conn->StringSlot(P::kConnDestPort) = LString("in");
    ASSERT_TRUE(CRecordRef(&comp).InsertRecord(nullptr, P::kCompConnections, 0, conn));
    CRecord* patch = CRecord::New(P::Type(P::kMCPT));
    patch->StringSlot(P::kPatchSpec) = LString("sum");
    patch->Slot(P::kPatchId).i32 = 7;
    // A new patch already has its values record, so it is fetched and filled here rather than
    // created.
    CRecord* values = patch->GetSubRecord(P::kPatchValues);
    CParamSet::SetString(CRecordRef(&values), nullptr, LString("a"), LString("1.5"));
    ASSERT_TRUE(CRecordRef(&comp).InsertRecord(nullptr, P::kCompPatches, 0, patch));
    CRecord* root = CRecord::New(P::Type(P::kMCPT));
    root->StringSlot(P::kPatchSpec) = LString("root");
    // Despite its name, this call puts the given record into the field: the read side expects the
    // component under the root's settings, and the same call places the root and the graph.
    CRecordRef(&root).DeleteSubRecord(nullptr, P::kPatchSettings, comp);
    CRecordRef(&graph).DeleteSubRecord(nullptr, P::kGraphRoot, root);
    graph->StringSlot(P::kGraphText) = LString("kept");
    // The graph rides in a schedule entry's any-type field of a show.
    CDocModelHolder doc;
    ASSERT_TRUE(doc.Schedule().InsertRecord(nullptr, CDocModelTypes::kSchdEntries, 0,
                                            CRecord::New(CDocModelTypes::Type(CDocModelTypes::kSCEV))));
    // The entry is fetched back from the schedule, so the graph is attached to the record that
    // gets written.
    CRecord* schedEntry = doc.Schedule()->GetElement(CDocModelTypes::kSchdEntries, 0);
    CRecordRef(&schedEntry).DeleteSubRecord(nullptr, CDocModelTypes::kScevCommand, graph);
    CBytes bytes;
    {
        CMemStream out(bytes);
        doc.WriteXml(out);
    }
    // The length is passed because the buffer is raw bytes with no promised terminator.
    const std::string xml(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    EXPECT_NE(xml.find("MCMC"), std::string::npos);
    CDocModelHolder back;
    {
        CMemStream in(bytes.Data(), static_cast<uint32_t>(bytes.Count()));
        ASSERT_TRUE(back.ReadXml(in));
    }
    const CRecord* readGraph = back.Schedule()
                                   ->GetElement(CDocModelTypes::kSchdEntries, 0)
                                   ->GetSubRecord(CDocModelTypes::kScevCommand);
    ASSERT_NE(readGraph, nullptr);
    // The field accepts any type, so the type is checked before graph fields are read from the
    // record.
    ASSERT_TRUE(readGraph->IsOfType(CDocModelTypes::kDomain, P::kMCMP));
    const CRecord* readRoot = readGraph->GetSubRecord(P::kGraphRoot);
    ASSERT_NE(readRoot, nullptr);
    EXPECT_EQ(readRoot->GetString(P::kPatchSpec), "root");
    const CRecord* read = readRoot->GetSubRecord(P::kPatchSettings);
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(read->IsOfType(CDocModelTypes::kDomain, P::kMCMC));
    ASSERT_EQ(read->ArrayCount(P::kCompPatches), 1u);
    const CRecord* p = read->GetElement(P::kCompPatches, 0);
    EXPECT_EQ(p->GetString(P::kPatchSpec), "sum");
    EXPECT_EQ(p->GetInt(P::kPatchId), 7);
    LString value;
    const CRecord* ival = p->GetSubRecord(P::kPatchValues);
    // Find gives an index, negative when the key is absent; the cast is needed because a reference
    // is built from a pointer to a non-const record.
    EXPECT_GE(CParamSet::Find(CRecordRef(const_cast<CRecord**>(&ival)), LString("a"), &value), 0);
    EXPECT_EQ(value, "1.5");
    EXPECT_EQ(read->GetElement(P::kCompIn, 0)->GetString(P::kPortKey), "level");
    EXPECT_FLOAT_EQ(read->GetElement(P::kCompIn, 0)->GetFloat(P::kPortMax), 2.5f);
    EXPECT_EQ(read->GetElement(P::kCompConnections, 0)->GetInt(P::kConnSourceId), 3);
    EXPECT_EQ(read->GetElement(P::kCompConnections, 0)->GetString(P::kConnDestPort), "in");
}

}  // namespace
