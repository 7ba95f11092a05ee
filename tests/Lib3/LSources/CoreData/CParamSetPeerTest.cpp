// Parameter sets and tables saved in a document read back the same, and xmllint finds nothing to
// say about the file.
#include <gtest/gtest.h>

#include <string>

#include "Common/Stream/CMemStream.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/XmlDocument.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/fixtures/ParamTestTypes.h"
#include "tests/support/fixtures/RecordTestTypes.h"

namespace {

using namespace ptest;

TEST(ParamSetPeer, SetsAndTablesRoundTripThroughDocumentXml) {
    CRecord* root = CRecord::New(&gHolderType);
    ASSERT_TRUE(root);
    CRecordRef set(&root->Slot(kSets).record);
    CParamSet::SetString(set, nullptr, LString("title"), LString("A <b> & \"c\""));
    CParamSet::SetInt(set, nullptr, LString("count"), 3);
    // Creates the nested set on first use, so the saved tree holds a set inside a set as well as
    // plain entries.
    CRecord* sub = CParamSet::GetOrCreateSubSet(set, nullptr, LString("window"));
    CParamSet::SetRect(sub, LString("frame"), CLRect{10, 20, 300, 400});
    CParamSet::SetString(CRecordRef(&sub), nullptr, LString("note"),
                         LString("several lines\nof text, long enough to be written as CDATA"));
    CRecordRef table(&root->Slot(kTable).record);
    // The column count has to be set before rows are appended, because a row takes its number of
    // cells from it and a table with no columns gains nothing.
    table.SetUInt(nullptr, CParamTable::kCols, 2);
    CParamTable::AppendRow(table, nullptr);
    CParamTable::AppendRow(table, nullptr);
    // Column 1, row 1 is the last of the four cells. The other three stay empty, so cells without
    // entries go through the file too.
    CParamTable::SetCell(table, nullptr, 1, 1, LString("id"), LString("cell"));
    // The operation counters are internal (tag 0) and not saved.
    for (uint32_t n : {CParamTable::kBegin, CParamTable::kEnd, CParamTable::kOpIndex}) table->Slot(n).u32 = 0;

    testsupport::TempDir dir;
    const std::string path = dir.File("params.obm");
    ASSERT_TRUE(WriteXmlDocumentFile(path.c_str(), root));
    // The shell prints xmllint's messages first and its exit status last, so "0\n" demands success
    // and silence together.
    EXPECT_EQ(testsupport::CommandOutput("xmllint --noout " + path + " 2>&1; echo $?"), "0\n");

    std::string text = dir.Read("params.obm");
    CMemStream in(text.data(), uint32_t(text.size()));
    CRecord* back = CRecord::New(&gHolderType);
    EXPECT_EQ(ReadXmlDocument(in, CRecordRef(&back)), 1);
    // The two trees are separate records, so their dumped contents are compared, not their
    // addresses.
    EXPECT_EQ(rtest::Dump(back), rtest::Dump(root));
    // No holder owns either tree, so the test deletes both.
    CRecord::Delete(back);
    CRecord::Delete(root);
}

}  // namespace
