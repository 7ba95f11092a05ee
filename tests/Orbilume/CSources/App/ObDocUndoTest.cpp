// Undo and Redo of a show's edits through the Edit menu: each kind of edit, undone and redone from
// the menu items, gives back the saved bytes of the show before and after it, the engine follows
// every step, and the items name the edit.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/App/CInParamNote.h"
#include "Orbilume/CSources/App/CObDoc.h"
#include "Orbilume/CSources/App/DocDialogs.h"
#include "Orbilume/CSources/App/DocWindows.h"
#include "Orbilume/CSources/AppGlobals.h"
#include "Orbilume/CSources/CMainApp.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Document/UDocScenes.h"
#include "Orbilume/CSources/Document/UDocUnits.h"
#include "Orbilume/CSources/Engine/CLayer.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "tests/Orbilume/CSources/App/AppTestSupport.h"

namespace {

using apptest::AppFixture;
using T = CDocModelTypes;

// A console with one selected scene and an insert position at the end of two layers.
class SceneConsole : public IConsoleWin {
public:
    explicit SceneConsole(LHandler* upper) : handler(upper) {}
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
    bool HasSceneList() const override { return true; }
    std::vector<uint32_t> SelectedScenes() const override { return {0}; }
    uint32_t InsertIndex() const override { return 2; }

    LHandler handler;
};

std::string gChosenCompo;

bool ChooseCompo(const LFsSpec&, LFsSpec& chosen) {
    chosen = CMacFileU::LFsSpecFromPath(gChosenCompo.c_str());
    return !gChosenCompo.empty();
}

// The Edit menu's two items, as the resources give them.
class EditMenu {
public:
    EditMenu() : bar(nullptr) {
        auto* menu = new LMenu(&bar, LString("EDIT"));
        bar.AppendMenu(menu);
        undo = Add(menu, "LStdCmd_Undo", "Undo");
        redo = Add(menu, "LStdCmd_Redo", "Redo");
    }
    // The items' texts after the readiness pass reached the document; "-" for a disabled item.
    std::string Ready(CObDoc* doc) {
        bar.ResetItemStates();
        LHandler::Dispatch(LMessage(LMenuBar_Ready, &bar, doc));
        auto text = [](LMenuItem* i) {
            return i->IsEnabled() ? std::string(i->Text().CStr()) : std::string("-");
        };
        return text(undo) + " | " + text(redo);
    }
    void Choose(CObDoc* doc, LMenuItem* item) { LHandler::Dispatch(LMessage(LMenuItem_Selected, item, doc)); }

    LMenuBar bar;
    LMenuItem* undo;
    LMenuItem* redo;

private:
    static LMenuItem* Add(LMenu* menu, const char* command, const char* text) {
        auto* item = new LMenuItem(menu);
        item->SetCommand(command);
        item->SetTexts(LString(text));
        menu->AppendItem(item);
        return item;
    }
};

class ObDocUndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        SDocWindowFactories f;
        f.console = [](const SDocWindowArgs& args) -> std::unique_ptr<IConsoleWin> {
            return std::make_unique<SceneConsole>(args.upper);
        };
        SetDocWindowFactories(&f);
        SetCompoPathChooser(&ChooseCompo);
        app.Create();
        gMainApp->OpenRequest({CMacFileU::LFsSpecFromPath(app.ShowPath().c_str())});
        ASSERT_EQ(gMainApp->DocumentCount(), 1u);
        doc = gMainApp->DocumentAt(0);
        ASSERT_GE(Mix()->ArrayCount(T::kMixsLayers), 2u);
    }
    void TearDown() override {
        app.Delete();
        SetCompoPathChooser(nullptr);
        SetDocWindowFactories(nullptr);
        gChosenCompo.clear();
    }

    CRecord* Mix() { return doc->Model().Mix().Get(); }
    CRecord* Layer(uint32_t n) { return Mix()->GetElement(T::kMixsLayers, n); }
    uint32_t UnitId(uint32_t layer) { return Layer(layer)->GetSubRecord(T::kLayrUnit)->GetUInt(T::kUnitId); }
    // The first filter of the first layer (the fixture's tint with its "Amount").
    uint32_t TintId() {
        return Layer(0)->GetSubRecord(T::kLayrUnit)->GetElement(T::kUnitFilters, 0)->GetUInt(T::kUnitId);
    }
    // The show as it would be saved. The last unit id handed out is kept by undo (ids stay unique),
    // so it is left out of the comparison.
    std::string Saved(const char* name) {
        const std::string path = app.shows.File(name);
        EXPECT_TRUE(doc->SaveToFile(CMacFileU::LFsSpecFromPath(path.c_str())));
        return std::regex_replace(AppFixture::ReadFile(path), std::regex(" luid=\"[0-9]*\""), "");
    }
    // Layer by layer: unit id, mix function, blend, then the filter ids; from the model and from
    // the engine, which must agree after every step.
    std::string ModelLayers() {
        std::string out;
        for (uint32_t i = 0; i < Mix()->ArrayCount(T::kMixsLayers); ++i) {
            const CRecord* unit = Layer(i)->GetSubRecord(T::kLayrUnit);
            const CRecord* mix = UDocModel::FindUnitInput(unit, LString("_oblayer_MixFunc"));
            const CRecord* blend = UDocModel::FindUnitInput(unit, LString("_oblayer_Blend"));
            const std::string mixText = mix ? mix->GetString(T::kInptValue).CStr() : "";
            const uint32_t mixIndex = mixText == "add" ? 1 : mixText == "sub" ? 2 : mixText == "rep" ? 3 : 0;
            out += Line(unit->GetUInt(T::kUnitId), mixIndex,
                        blend ? CUnitParam::ReadFloat(blend->GetString(T::kInptValue)) : 1.0f);
            for (uint32_t f = 0; f < unit->ArrayCount(T::kUnitFilters); ++f)
                out += " f" + std::to_string(unit->GetElement(T::kUnitFilters, f)->GetUInt(T::kUnitId));
            out += ";";
        }
        return out;
    }
    std::string EngineLayers() {
        CMixEngine& engine = doc->Engine();
        std::lock_guard<plat::OrderedRecursiveMutex> lock(engine.FrameLock());
        std::string out;
        for (uint32_t i = 0; i < engine.LayerCount(); ++i) {
            const CLayer* layer = engine.LayerAt(i);
            out += Line(layer->id(), layer->MixFunc(), layer->Blend());
            for (uint32_t f = 0; f < layer->ChainCount(); ++f)
                if (const CUnit* filter = layer->ChainAt(f)) out += " f" + std::to_string(filter->id());
            out += ";";
        }
        return out;
    }
    static std::string Line(uint32_t id, uint32_t mix, float blend) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%u m%u b%.3f", id, mix, blend);
        return buf;
    }
    void Edit(uint32_t unit, const char* key, const char* value) {
        CInParamNote note{unit, LString(key), LString(value)};
        LHandler::Dispatch(LMessage(CInParamNote_Change, &note, doc));
    }
    std::string Value(uint32_t unit, const char* key) {
        const CRecord* input = UDocModel::FindUnitInput(UDocModel::FindUnitById(Mix(), unit), LString(key));
        return input ? input->GetString(T::kInptValue).CStr() : "<none>";
    }

    AppFixture app;
    CObDoc* doc = nullptr;
    EditMenu menu;
};

// Every kind of edit is one step: the menu names it, Undo gives back the show's bytes before it and
// Redo those after it, and the engine holds the model's layers after each of the three.
TEST_F(ObDocUndoTest, EachEditUndoesAndRedoesFromTheMenuToTheSameBytesAndEngine) {
    gChosenCompo = app.shows.File("tint.qtz");
    CRecordRef mix = doc->Model().Mix();
    const struct Case {
        const char* what;
        std::function<void()> edit;
        const char* undoText;
    } cases[] = {
        {"add a layer", [&] { AppFixture::Command(doc, "CAppCmd_LoadCompo"); }, "Undo Add Layer"},
        {"a typing run of a value",
         [&] {
             for (const char* v : {"0", "0.", "0.5", "0.55"}) Edit(TintId(), "Amount", v);
         },
         "Undo Value Change"},
        {"a mix mode", [&] { UDocUnits::SetLayerMixFunc(Layer(1), doc, 2); }, "Undo"},
        {"all faders to zero", [&] { AppFixture::Command(doc, "cFaderZero"); }, "Undo All Faders to Zero"},
        {"save into the selected scene", [&] { AppFixture::Command(doc, "cSaveScene"); }, "Undo Save Scene"},
        {"add a filter",
         [&] { ASSERT_TRUE(UDocUnits::AddFilterUnit(mix, doc, UnitId(1), 0, LString("tint.qtz"))); }, "Undo"},
        {"move a layer", [&] { mix.MoveRecord(doc, T::kMixsLayers, 0, 2); }, "Undo"},
        {"delete a layer", [&] { UDocUnits::DeleteLayer(doc->Model(), doc, 1); }, "Undo"},
        {"a new scene", [&] { AppFixture::Command(doc, "cNewScene"); }, "Undo New Scene"},
        {"delete a sequence", [&] { doc->Model().Scenes().DeleteElement(doc, T::kScnsSequences, 0); },
         "Undo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = Saved("before.obm");
        const std::string layersBefore = ModelLayers();
        c.edit();
        ASSERT_TRUE(doc->IsDirty());
        const std::string after = Saved("after.obm");
        ASSERT_NE(after, before);
        const std::string layersAfter = ModelLayers();
        EXPECT_EQ(EngineLayers(), layersAfter);
        EXPECT_EQ(menu.Ready(doc), std::string(c.undoText) + " | -");

        menu.Choose(doc, menu.undo);
        EXPECT_TRUE(doc->IsDirty()) << "an undo after a save leaves the show changed";
        EXPECT_EQ(Saved("undone.obm"), before);
        EXPECT_EQ(ModelLayers(), layersBefore);
        EXPECT_EQ(EngineLayers(), layersBefore);
        const std::string redoText = std::string("Redo") + (std::string(c.undoText).substr(4));
        const std::string ready = menu.Ready(doc);
        EXPECT_EQ(ready.substr(ready.find(" | ")), " | " + redoText);

        menu.Choose(doc, menu.redo);
        EXPECT_EQ(Saved("redone.obm"), after);
        EXPECT_EQ(EngineLayers(), layersAfter);
        EXPECT_EQ(menu.Ready(doc).substr(0, 4), "Undo");
    }
    // Back through every step to the show as it was opened.
    int steps = 0;
    while (doc->Undo().CanUndo()) {
        menu.Choose(doc, menu.undo);
        ++steps;
        ASSERT_LE(steps, 20);
    }
    EXPECT_EQ(steps, int(std::size(cases)));
    EXPECT_EQ(menu.Ready(doc).substr(0, 4), "- | ");
    EXPECT_EQ(EngineLayers(), ModelLayers());
}

// A typing run is one step, but a run in another field, or after an undo, starts a new one; an
// edit after an undo drops what could have been redone.
TEST_F(ObDocUndoTest, TypingRunsAreStepsOfTheirOwn) {
    const uint32_t fill = TintId();
    const std::string amount = Value(fill, "Amount");
    for (const char* v : {"0", "0.", "0.9"}) Edit(fill, "Amount", v);
    const uint32_t layer = UnitId(1);
    const std::string mixFunc = Value(layer, "_oblayer_MixFunc");
    for (const char* v : {"s", "su", "sub"}) Edit(layer, "_oblayer_MixFunc", v);
    menu.Choose(doc, menu.undo);
    EXPECT_EQ(Value(fill, "Amount"), "0.9");
    EXPECT_EQ(Value(layer, "_oblayer_MixFunc"), mixFunc);
    Edit(fill, "Amount", "0.1");
    EXPECT_EQ(menu.Ready(doc), "Undo Value Change | -");
    menu.Choose(doc, menu.undo);
    EXPECT_EQ(Value(fill, "Amount"), "0.9") << "the edit after the undo was a step of its own";
    menu.Choose(doc, menu.undo);
    EXPECT_EQ(Value(fill, "Amount"), amount);
    EXPECT_FALSE(doc->Undo().CanUndo());
}

}  // namespace
