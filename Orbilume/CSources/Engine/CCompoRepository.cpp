/*
 * Collects the compositions of a shared repository and of a bundle's support folder into lists by
 * category, then finds, loads and flags them by identifier or display name. A scan fills a
 * temporary object, repository first, then the info file, then the folders, and swaps its lists
 * into the live one under a lock. Lookups walk the lists in that order and stop at the first
 * match, so the filling order decides which of two equal names wins. Loading goes back from an
 * entry to its file or to the repository, since the lists hold descriptions and not open
 * compositions.
 */
#include "Orbilume/CSources/Engine/CCompoRepository.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "Common/Stream/CXmlDom.h"
#include "Common/Stream/CXmlElement.h"
#include "Common/Stream/CXmlReader.h"
#include "Common/Stream/CXmlTokenizer.h"
#include "Lib3/LSources/CoreData/CStrArray.h"
#include "Lib3/LSources/CoreString/LCharIn.h"
#include "Orbilume/CSources/QCx/MQcComposition_.h"
#include "Platform/Composer/Repository.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/FileIO.h"

namespace {

constexpr char kCompositions[] = "compositions";
constexpr char kAnimators[] = "animators";
constexpr char kPrivateCompo[] = "privatecompo";
constexpr char kInfoFile[] = "obexinfo";
// Folder scans leave this file name out, and Load replaces it with the target name before it
// searches.
constexpr char kAliasName[] = "obImageSpherer.qtz";
constexpr char kAliasTarget[] = "obImageSphere.qtz";

// Holds a plain pointer that is stored and read but not deleted here, so its owner must clear it
// before the object goes away.
std::atomic<CCompoRepository*> gRepository{nullptr};

// List returns a reference, so a category out of range needs an empty list that outlives the call.
const std::vector<CompoRepoEntry> kNoEntries;

// A whole decimal integer (blanks around it allowed); anything else reads 0.
int64_t IntegerOf(const LString& text) {
    const char* p = text.CStr();
    const char* end = p + text.Length();
    while (p < end && *p == ' ') ++p;
    while (end > p && end[-1] == ' ') --end;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    // A lone sign or blank text ends here. " -12 " gives -12, while "+ 5" gives 0 because the
    // inner blank is not a digit.
    if (p == end) return 0;
    int64_t n = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9') return 0;
        // Past 2^40 further digits are still checked but no longer added, so n stays below about
        // 1.1e13 and cannot overflow, and a long number still reads as nonzero.
        if (n < (int64_t{1} << 40)) n = n * 10 + (*p - '0');
    }
    return negative ? -n : n;
}

struct FolderItem {
    std::string name;
    bool folder;
    bool operator<(const FolderItem& o) const { return name < o.name; }
};

// The items of a folder by name, at most max of them; symbolic links to folders are left out.
std::vector<FolderItem> FolderItems(const std::string& folder, uint32_t max) {
    std::vector<FolderItem> items;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return items;
    while (dirent* e = ::readdir(dir)) {
        // This skips hidden items and also "." and "..", which would send ScanFolder round in
        // circles.
        if (e->d_name[0] == '.') continue;
        const std::string path = folder + "/" + e->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        bool isFolder = S_ISDIR(st.st_mode);
        if (S_ISLNK(st.st_mode)) {
            // A link counts when its target is a regular file. Broken links fail the stat, and
            // links to folders are dropped, so a link cannot lead the recursion into a loop.
            if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            isFolder = false;
        } else if (!isFolder && !S_ISREG(st.st_mode)) {
            continue;
        }
        items.push_back({e->d_name, isFolder});
        // The bound counts the items kept, subfolders included, and not the names skipped above.
        if (items.size() >= max) break;
    }
    ::closedir(dir);
    // readdir gives no fixed order. Sorting makes the list order repeatable, and with it the first
    // match that the lookups return.
    std::sort(items.begin(), items.end());
    return items;
}

}  // namespace

// The four filter rows share the kImageFilter list and differ by filter kind; the other rows take
// their whole list, and their last column is not consulted.
const CCompoRepository::CategoryRow CCompoRepository::kCategoryRows[kCategoryRowCount] = {
    {"GraphicAnimation", kGraphicAnimation, false, 0},
    {"GraphicTransition", kGraphicTransition, false, 0},
    {"FilterDistortion", kImageFilter, true, MQcComposition_::kCategoryDistortion},
    {"FilterStylize", kImageFilter, true, MQcComposition_::kCategoryStylize},
    {"FilterUtility", kImageFilter, true, MQcComposition_::kCategoryUtility},
    {"FilterOther", kImageFilter, true, MQcComposition_::kCategoryOther},
    {"ScreenSaver", kScreenSaver, false, 0},
    {"RSSVisualizer", kRSSVisualizer, false, 0},
    {"MusicVisualizer", kMusicVisualizer, false, 0},
    {"Other", kOther, false, 0},
};

CCompoRepository* CCompoRepository::Global() {
    return gRepository.load();
}

void CCompoRepository::SetGlobal(CCompoRepository* repository) {
    gRepository.store(repository);
}

const std::vector<CompoRepoEntry>& CCompoRepository::List(uint32_t category) const {
    return category < kCategoryCount ? fLists[category] : kNoEntries;
}

void CCompoRepository::Scan() {
    Scan(plat::Repository::Shared(), plat::BundleSharedSupportPath(plat::MainBundlePath()));
}

void CCompoRepository::Scan(plat::Repository* repository, const std::string& sharedSupport) {
    // The slow work runs on a local object without the lock, so render threads wait just for the
    // swaps. The lock is released before next is destroyed, so the old entries are freed outside
    // it. Pointers and references to entries taken before a scan are dead after it.
    CCompoRepository next;
    next.Fill(repository, sharedSupport);
    std::lock_guard<std::mutex> lock(fListsLock);
    for (uint32_t i = 0; i < kCategoryCount; ++i) fLists[i].swap(next.fLists[i]);
    fRepository = repository;
    fSharedSupport = sharedSupport;
    ++fGeneration;
}

bool CCompoRepository::Refresh() {
    PLAT_DCHECK_MAIN_THREAD();
    // Needs an earlier Scan that was given a repository; until then there is nothing to rescan and
    // the result is false.
    if (!fRepository || !fRepository->RescanIfChanged()) return false;
    Scan(fRepository, fSharedSupport);
    return true;
}

int CCompoRepository::WatchFolders() {
    return fRepository ? fRepository->WatchFolders() : -1;
}

void CCompoRepository::Fill(plat::Repository* repository, const std::string& sharedSupport) {
    fRepository = repository;
    fSharedSupport = sharedSupport;

    if (repository) {
        std::vector<MQcComposition_*> all;
        MQcComposition_::AllRepositoryCompositions(all, repository);
        for (MQcComposition_* c : all) {
            CompoRepoEntry e;
            e.identifier = MQcComposition_::Identifier(c);
            e.name = MQcComposition_::Name(c);
            e.makerCategory = MQcComposition_::MakerCategory(c);
            e.filterKind = MQcComposition_::Category(c);
            e.fromRepository = 1;
            e.kind = kComposition;
            std::vector<uint32_t> codes;
            MQcComposition_::Protocols(c, codes);
            for (uint32_t code : codes) {
                if (code >= kCategoryCount) continue;
                // A repository composition without a filter kind is kept out of the filter list
                // but stays in its others: codes 0 and 2 with filter kind 0 give one entry, in
                // list 0. AddFile has no such test.
                if (code == kImageFilter && e.filterKind == 0) continue;
                fLists[code].push_back(e);
            }
        }
        // The entries have taken their texts and numbers by now, so the compositions can be let
        // go.
        MQcComposition_::ReleaseAll(all);
    }
    // With an empty folder name the paths below would start at the root of the disk, as
    // "/compositions".
    if (sharedSupport.empty()) return;
    // Runs before the folder scans, so during a fill the flags reach the repository's entries.
    ReadInfo(sharedSupport + "/" + kPrivateCompo + "/" + kInfoFile);
    ScanFolder(sharedSupport + "/" + kCompositions, kComposition, 0);
    ScanFolder(sharedSupport + "/" + kAnimators, kAnimator, 0);
}

void CCompoRepository::ReadInfo(const std::string& path) {
    std::string bytes;
    if (plat::ReadWholeFile(path, kMaxInfoBytes, bytes) != plat::ReadFileResult::kOk) return;
    ApplyInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void CCompoRepository::ApplyInfo(const uint8_t* data, size_t size) {
    // The size bound also keeps the cast to 32 bits below from cutting anything off.
    if (!data || size > kMaxInfoBytes) return;
    LCStrCharIn in(data, static_cast<uint32_t>(size));
    CXmlTokenizer tokenizer(in);
    // The root tag must carry the same name as the file. Build then goes on from the tokenizer's
    // place just after that tag.
    if (!(CXmlReader::NextStartTag(tokenizer) == LString(kInfoFile))) return;
    CXmlRootHolder holder;
    if (CXmlDom::Build(holder, tokenizer) != CXmlDom::kBuilt) return;
    for (SSLink* l = holder.Root()->Children().First(); !l->IsEnd(); l = l->next) {
        auto* compo = static_cast<CXmlElement*>(l);
        if (!(compo->Name() == "compo")) continue;
        const LString id = compo->GetAttribute("id");
        if (id.IsEmpty()) continue;
        if (CompoRepoEntry* e = FindMutableEntry(id)) {
            // A nonzero whole number sets the flag: "1" gives 1, "0" and "yes" give 0. When an id
            // occurs twice in the document, the later element overwrites both flags.
            const uint8_t plane = IntegerOf(compo->GetAttribute("plane")) != 0;
            const uint8_t clear = IntegerOf(compo->GetAttribute("clear")) != 0;
            // Every listing of the composition carries the flags.
            for (auto& list : fLists)
                for (CompoRepoEntry& same : list)
                    if (same.identifier == e->identifier) same.plane = plane, same.clear = clear;
        }
    }
}

void CCompoRepository::ScanFolder(const std::string& folder, uint32_t kind, uint32_t depth) {
    // The top folder has depth 0, so folders down to depth 15 are read and deeper ones are
    // ignored.
    if (depth >= kMaxDepth) return;
    for (const FolderItem& item : FolderItems(folder, kMaxFilesPerFolder)) {
        const std::string path = folder + "/" + item.name;
        if (item.folder)
            ScanFolder(path, kind, depth + 1);
        else if (item.name != kAliasName)
            AddFile(path, item.name, kind);
    }
}

void CCompoRepository::AddFile(const std::string& path, const std::string& fileName, uint32_t kind) {
    // FromFile hands over a reference, which the Ref gives back on return. A file that does not
    // load is left out of the lists.
    plat::Ref<MQcComposition_> c = plat::Adopt(MQcComposition_::FromFile(path));
    if (!c) return;
    CompoRepoEntry e;
    // The identifier is the bare file name without its subfolder, so files of equal name in two
    // folders share it and FindEntry returns the one listed first.
    e.identifier = LString(fileName.data(), static_cast<uint32_t>(fileName.size()));
    e.name = MQcComposition_::DisplayName(c.get());
    e.makerCategory = MQcComposition_::MakerCategory(c.get());
    e.filterKind = MQcComposition_::Category(c.get());
    e.fromRepository = 0;
    e.kind = kind;
    e.file = LFsSpec(LString(path.data(), static_cast<uint32_t>(path.size())));
    if (kind == kAnimator) {
        CStrArray outputs;
        MQcComposition_::OutputKeys(c.get(), outputs);
        CQcPortDesc desc;
        // Stays 0 when there is no output port or its description cannot be read, which puts the
        // animator in BuildMenu's first group.
        if (outputs.Count() > 0 && MQcComposition_::ReadPortDesc(c.get(), outputs[0], desc))
            e.animatorKind = desc.kind;
    }
    std::vector<uint32_t> codes;
    MQcComposition_::Protocols(c.get(), codes);
    // A file that names no category is listed as an image filter, whatever its filter kind. One
    // whose codes are all out of range is listed nowhere.
    if (codes.empty()) codes.push_back(kImageFilter);
    for (uint32_t code : codes)
        if (code < kCategoryCount) fLists[code].push_back(e);
}

CompoRepoEntry* CCompoRepository::FindMutableEntry(const LString& identifier) {
    for (auto& list : fLists)
        for (CompoRepoEntry& e : list)
            if (e.identifier == identifier) return &e;
    return nullptr;
}

const CompoRepoEntry* CCompoRepository::FindEntry(const LString& identifier) const {
    // The cast is harmless because the search changes nothing and the result is handed out as
    // const.
    return const_cast<CCompoRepository*>(this)->FindMutableEntry(identifier);
}

LString CCompoRepository::LookupEntry(const LString& name) const {
    for (const auto& list : fLists)
        for (const CompoRepoEntry& e : list)
            if (e.name == name) return e.identifier;
    return LString();
}

LString CCompoRepository::LookupEntry(const LString& key, const LString& itemText) const {
    for (const CategoryRow& row : kCategoryRows) {
        if (!(key == row.name)) continue;
        for (const CompoRepoEntry& e : fLists[row.category])
            if (e.name == itemText) return e.identifier;
        // A known key confines the search to its list, so a name found just in another list gives
        // an empty text. The four filter keys search the same list, without regard to filter kind.
        return LString();
    }
    return LookupEntry(itemText);
}

MQcComposition_* CCompoRepository::Load(const LString& identifier) const {
    const LString id = identifier == kAliasName ? LString(kAliasTarget) : identifier;
    const CompoRepoEntry* e = FindEntry(id);
    // Repository entries have no file and go straight to the last line. So does an entry whose
    // file no longer loads, and an identifier that is in no list.
    if (e && !e->file.IsEmpty()) {
        if (MQcComposition_* c = MQcComposition_::FromFile(std::string(e->file.CStr(), e->file.Length())))
            return c;
    }
    return fRepository ? MQcComposition_::FromRepository(id, fRepository) : nullptr;
}

bool CCompoRepository::IsPlane(const MQcComposition_* composition) const {
    if (MQcComposition_::IsPlane(composition)) return true;
    // FindEntry takes no lock itself; this one must cover both the search and the read of the
    // flag, because the entry lives inside a list that Scan may swap out. The mutex is not
    // recursive, so FindEntry must not lock it too.
    std::lock_guard<std::mutex> lock(fListsLock);
    const CompoRepoEntry* e = composition ? FindEntry(MQcComposition_::Identifier(composition)) : nullptr;
    return e && e->plane;
}

bool CCompoRepository::IsClear(const MQcComposition_* composition) const {
    if (MQcComposition_::IsClear(composition)) return true;
    std::lock_guard<std::mutex> lock(fListsLock);
    const CompoRepoEntry* e = composition ? FindEntry(MQcComposition_::Identifier(composition)) : nullptr;
    return e && e->clear;
}

LFsSpec CCompoRepository::PrivateCompoSpec(const char* name) const {
    // A null name gives the folder's own path with a slash at the end. Whether the file exists is
    // not checked.
    const std::string path = fSharedSupport + "/" + kPrivateCompo + "/" + (name ? name : "");
    return LFsSpec(LString(path.data(), static_cast<uint32_t>(path.size())));
}
