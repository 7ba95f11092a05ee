// The document's composition commands: "CAppCmd_LoadCompo" through the open panel and
// "CAppCmd_AddCompo" from the repository's menu items, each inserting a layer at the console's
// insert position and selecting it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CUndoQueue.h"
#include "Lib3/LSources/CoreData/URsrc.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/App/CObDoc.h"
#include "Orbilume/CSources/App/DocDialogs.h"
#include "Orbilume/CSources/App/DocWindows.h"
#include "Orbilume/CSources/AppGlobals.h"
#include "Orbilume/CSources/CMainApp.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UDocUnits.h"
#include "Orbilume/CSources/Engine/CCompoRepository.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Engine/CUnit.h"
#include "tests/Orbilume/CSources/App/AppTestSupport.h"

namespace {

using apptest::AppFixture;
using T = CDocModelTypes;

// A console that answers an insert position and keeps the channels it was asked to select.
class InsertConsole : public IConsoleWin {
public:
    explicit InsertConsole(LHandler* upper) : handler(upper) {}
    LHandler* Handler() override { return &handler; }
    void Show() override {}
    void Hide() override {}
    bool IsVisible() const override { return true; }
    void Select() override {}
    CLRect Frame() const override { return CLRect{0, 0, 400, 300}; }
    void SetFrame(const CLRect&) override {}
    void SetTitle(const LString&) override {}
    float Divider(uint32_t) const override { return 0.5f; }
    void SetDivider(uint32_t, float) override {}
    // Fixed at 1, so an inserted layer becomes the second one, which is why the tests look at
    // LayerSpec(1). The show must already hold a layer for this position to exist.
    uint32_t InsertIndex() const override { return 1; }
    // Keeps each call in order, so a test also notices a selection made twice or made after a
    // cancel.
    void SelectChannel(uint32_t index) override { selected.push_back(index); }

    LHandler handler;
    std::vector<uint32_t> selected;
};

// Not owned; it points to the console of the document opened last.
InsertConsole* gConsole = nullptr;
// The path the chooser will answer with; empty means that the user cancels.
std::string gChosen;
// The start folder given to the chooser at its last call, kept for the test to check.
std::string gStartFolder;

// Answers in place of the open panel. It notes the start folder before deciding, so even a
// cancelled call shows where the panel would have opened.
bool ChooseCompo(const LFsSpec& folder, LFsSpec& chosen) {
    // An empty spec is noted as an empty string without asking for its path.
    gStartFolder = folder.IsEmpty() ? "" : CMacFileU::PathFromLFsSpec(folder).CStr();
    if (gChosen.empty()) return false;
    chosen = CMacFileU::LFsSpecFromPath(gChosen.c_str());
    return true;
}

class ObDocCompoTest : public ::testing::Test {
protected:
    // The factory and the chooser are set before the application is created and the show opened.
    // The ASSERT checks matter because a fatal failure in SetUp keeps the test body from running
    // with a null document or console.
    void SetUp() override {
        SDocWindowFactories f;
        // The return type is written out because make_unique yields a pointer to InsertConsole,
        // while the factory must return one to the interface. The lambda captures nothing, so the
        // console goes out through the global.
        f.console = [](const SDocWindowArgs& args) -> std::unique_ptr<IConsoleWin> {
            auto c = std::make_unique<InsertConsole>(args.upper);
            gConsole = c.get();
            return c;
        };
        SetDocWindowFactories(&f);
        SetCompoPathChooser(&ChooseCompo);
        app.Create();
        gMainApp->OpenRequest({CMacFileU::LFsSpecFromPath(app.ShowPath().c_str())});
        ASSERT_EQ(gMainApp->DocumentCount(), 1u);
        doc = gMainApp->DocumentAt(0);
        ASSERT_NE(gConsole, nullptr);
    }
    // The application goes first, while its chooser and factories still stand. Clearing gChosen
    // makes the next test start with a cancelling panel.
    void TearDown() override {
        app.Delete();
        SetCompoPathChooser(nullptr);
        SetDocWindowFactories(nullptr);
        gConsole = nullptr;
        gChosen.clear();
    }
    uint32_t Layers() { return doc->Model().Mix()->ArrayCount(T::kMixsLayers); }
    std::string LayerSpec(uint32_t n) {
        CRecord* layer = doc->Model().Mix()->GetElement(T::kMixsLayers, n);
        CRecord* unit = layer ? layer->GetSubRecord(T::kLayrUnit) : nullptr;
        return unit ? unit->GetString(T::kUnitSpec).CStr() : "<none>";
    }
    // Sends the command from a menu item titled `text`, as the "EDIT" menu's entries are.
    void Command(const char* command, const char* text = "") {
        // The bar stays in scope until Dispatch returns, so the item carried by the message exists
        // while the document handles it and reads its title.
        LMenuBar bar(nullptr);
        auto* menu = new LMenu(&bar, LString("Test"));
        bar.AppendMenu(menu);
        auto* item = new LMenuItem(menu);
        item->SetCommand(command);
        item->SetText(LString(text));
        menu->AppendItem(item);
        LHandler::Dispatch(LMessage(LMenuItem_Selected, item, doc));
    }

    AppFixture app;
    CObDoc* doc = nullptr;
};

TEST_F(ObDocCompoTest, LoadCompoInsertsTheChosenFileAtTheInsertPositionAndRemembersItsFolder) {
    const uint32_t before = Layers();
    // Insert position 1 needs a layer before it.
    ASSERT_GE(before, 1u);
    // Cancelled: nothing changes.
    Command("CAppCmd_LoadCompo");
    EXPECT_EQ(Layers(), before);
    EXPECT_TRUE(gConsole->selected.empty());

    gChosen = app.shows.File("tint.qtz");
    Command("CAppCmd_LoadCompo");
    ASSERT_EQ(Layers(), before + 1);
    // The chosen file lies in the show's own folder, so the full path is shortened to the bare
    // file name.
    EXPECT_EQ(LayerSpec(1), "tint.qtz") << "stored beside the show";
    // A single entry: the cancelled call before it selected nothing.
    EXPECT_EQ(gConsole->selected, std::vector<uint32_t>{1});
    // Despite its name, gLastCompoFolder holds the path of the chosen file itself.
    EXPECT_EQ(std::string(CMacFileU::PathFromLFsSpec(gLastCompoFolder).CStr()), gChosen);
    // The next panel starts there.
    gChosen.clear();
    Command("CAppCmd_LoadCompo");
    EXPECT_EQ(gStartFolder, app.shows.File("tint.qtz"));
    // One undo step takes it away.
    ASSERT_TRUE(doc->Undo().Perform(0));
    // The cancelled panel just before left no undo step of its own, or this one step would not
    // have removed the layer.
    EXPECT_EQ(Layers(), before);
}

// Checks that the title of the menu item picks the composition, and that an unknown title changes
// nothing.
TEST_F(ObDocCompoTest, AddCompoInsertsTheRepositorysEntryOfTheItemsTitle) {
    const CCompoRepository* repository = CCompoRepository::Global();
    ASSERT_NE(repository, nullptr);
    const CompoRepoEntry* entry = nullptr;
    // Takes the first entry of the first category that has one; the condition on entry ends the
    // search.
    for (uint32_t c = 0; c < CCompoRepository::kCategoryCount && !entry; ++c)
        if (!repository->List(c).empty()) entry = &repository->List(c).front();
    if (!entry) GTEST_SKIP() << "the bundle's SharedSupport holds no composition";
    const uint32_t before = Layers();
    Command("CAppCmd_AddCompo", "No Such Composition");
    EXPECT_EQ(Layers(), before);
    Command("CAppCmd_AddCompo", entry->name.CStr());
    ASSERT_EQ(Layers(), before + 1);
    // The layer stores what the repository's lookup gives for the name, not the menu title itself.
    EXPECT_EQ(LayerSpec(1), std::string(repository->LookupEntry(entry->name).CStr()));
    EXPECT_EQ(gConsole->selected, std::vector<uint32_t>{1});
}

// A filter chosen from a category (stored by its repository identifier, as the chain frame sends
// it) runs with its parameters in the engine, and again after the show is saved and reopened.
TEST_F(ObDocCompoTest, ARepositoryFilterRunsWithItsParametersAndAfterAReopen) {
    const CCompoRepository* repository = CCompoRepository::Global();
    ASSERT_NE(repository, nullptr);
    const std::vector<CompoRepoEntry>& filters = repository->List(CCompoRepository::kImageFilter);
    const std::vector<CompoRepoEntry>& generators = repository->List(CCompoRepository::kGraphicAnimation);
    // The test needs both: a generator for the layer and a filter to put on it.
    if (filters.empty() || generators.empty()) GTEST_SKIP() << "no shipped filter or generator";
    Command("CAppCmd_AddCompo", generators.front().name.CStr());
    CRecord* unit = doc->Model().Mix()->GetElement(T::kMixsLayers, 1)->GetSubRecord(T::kLayrUnit);
    // Ids are plain numbers, so they can be used to find the units again after the application and
    // its records are gone.
    const uint32_t layerId = unit->GetUInt(T::kUnitId);
    const LString id = repository->LookupEntry(LString("FilterOther"), filters.front().name);
    ASSERT_FALSE(id.IsEmpty());
    ASSERT_TRUE(UDocUnits::AddFilterUnit(doc->Model().Mix(), doc, layerId, 0, id));
    const uint32_t filterId = unit->GetElement(T::kUnitFilters, 0)->GetUInt(T::kUnitId);
    // ASSERT inside the lambda leaves only the lambda, so a failed first check does not stop the
    // test from going on to save and reopen.
    auto expectRunning = [](CObDoc* d, uint32_t layer, uint32_t filter) {
        CUnit* l = d->Engine().FindUnit(layer);
        ASSERT_NE(l, nullptr);
        EXPECT_NE(l->composition(), nullptr);
        // The filter is looked up in the engine by its own id, just like the layer, and needs a
        // renderer besides its composition.
        CUnit* f = d->Engine().FindUnit(filter);
        ASSERT_NE(f, nullptr);
        EXPECT_NE(f->composition(), nullptr);
        EXPECT_NE(f->renderer(), nullptr);
        EXPECT_STRNE(f->name().CStr(), "?");
        EXPECT_GT(f->ParamCount(), 1u) << "the bypass and the composition's own inputs";
    };
    expectRunning(doc, layerId, filterId);
    ASSERT_TRUE(doc->SaveToFile(CMacFileU::LFsSpecFromPath(app.ShowPath().c_str())));
    // Every pointer into the old document ends here, including unit and doc. The factories from
    // SetUp still stand for the second application, and TearDown deletes that one.
    app.Delete();
    app.Create();
    gMainApp->OpenRequest({CMacFileU::LFsSpecFromPath(app.ShowPath().c_str())});
    ASSERT_EQ(gMainApp->DocumentCount(), 1u);
    doc = gMainApp->DocumentAt(0);
    expectRunning(doc, layerId, filterId);
}

// Searches depth first, testing an item's own command before its submenu, and returns the first
// match or null when the menu holds none.
LMenuItem* FindItem(LMenu* menu, const char* command) {
    for (LMenuItem* i = menu->FirstItem(); i; i = menu->NextItem(i)) {
        if (i->HasCommand(command)) return i;
        if (i->Submenu())
            if (LMenuItem* found = FindItem(i->Submenu(), command)) return found;
    }
    return nullptr;
}

// Enabled or not.
LMenuItem* FindItem(const LMenuBar& bar, const char* command) {
    for (LMenu* m = bar.FirstMenu(); m; m = bar.NextMenu(m))
        if (LMenuItem* found = FindItem(m, command)) return found;
    return nullptr;
}

// Every command of the application's inputs, windows and compositions is reachable from both menu
// bars; the Edit menu's compositions are filled once, when the document makes the bar ready.
TEST_F(ObDocCompoTest, MenuBarsHoldTheCommandsAndTheEditMenuListsTheCompositions) {
    const char* const kCommands[] = {"cDmxIn",   "cSoundIn",          "cFormSvr",     "cMidiIn",
                                     "cSMPTEIn", "CAppCmd_LoadCompo", "cArtIn",       "cSAcnIn",
                                     "cOscIn",   "cDeadZone",         "cSceneSelSend"};
    // These bars come straight from their resources and no document has prepared them, so the
    // composition menu must still be empty.
    for (const char* barName : {"APP", "APPW"}) {
        SCOPED_TRACE(barName);
        LMenuBar bar(nullptr, SRsrcRequest(barName));
        for (const char* c : kCommands) EXPECT_NE(FindItem(bar, c), nullptr) << c;
        LMenu* add = bar.FindMenu(LString("ADDCOMPO"));
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->ItemCount(), 0u);
    }
    LMenuBar bar(nullptr, SRsrcRequest("APPW"));
    (void)doc->Handle(LMessage(LMenuBar_Ready, &bar, doc));
    LMenu* add = bar.FindMenu(LString("ADDCOMPO"));
    // One row for each category, expected even when the bundle holds no compositions, as this
    // check comes before the lists are looked at.
    ASSERT_EQ(add->ItemCount(), 10u);
    EXPECT_NE(add->FindSubmenu(LString("GraphicAnimation")), nullptr);
    // Made ready again: still one row per category.
    (void)doc->Handle(LMessage(LMenuBar_Ready, &bar, doc));
    // Filling it a second time would give 20.
    EXPECT_EQ(add->ItemCount(), 10u);
    // May be null when the repository is empty, so it is required only if one of the two
    // categories has an entry.
    LMenuItem* entry = FindItem(bar, "CAppCmd_AddCompo");
    if (!CCompoRepository::Global()->List(CCompoRepository::kGraphicAnimation).empty() ||
        !CCompoRepository::Global()->List(CCompoRepository::kImageFilter).empty()) {
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->IsEnabled());
    }
    // Loading from a file does not depend on the repository, so this command is required in any
    // case.
    ASSERT_NE(bar.FindCommand("CAppCmd_LoadCompo"), nullptr);
    EXPECT_TRUE(bar.FindCommand("CAppCmd_LoadCompo")->IsEnabled());
}

}  // namespace
