/*
 * Deforms a mesh on the CPU by the joints of a skeleton. Building a controller resolves its
 * skeleton root and then builds the skin, which reads its geometry, joints, influences and bind
 * shape in that order, each step using the results of the earlier ones. Most of the matrix work is
 * done once at load: every influence stores its weighted position in its joint's bind space. Skin
 * then needs one transform per joint influence, with the node's current world matrix, and writes
 * the sums into the geometry's own buffer.
 */
#include "Orbilume/CSources/Models/CColladaSkin.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "Orbilume/CSources/Models/CColladaBindMaterial.h"
#include "Orbilume/CSources/Models/CColladaDoc.h"
#include "Orbilume/CSources/Models/CColladaGeometry.h"
#include "Orbilume/CSources/Models/CColladaMeshBuffer.h"
#include "Orbilume/CSources/Models/CColladaNode.h"
#include "Orbilume/CSources/Models/CColladaSource.h"
#include "Orbilume/CSources/Models/CColladaTreeWalker.h"
#include "Orbilume/CSources/Models/UColladaNumbers.h"
#include "Orbilume/CSources/Models/UColladaXml.h"
#include "Orbilume/CSources/Models/UMat4.h"

namespace {

// Sixteen numbers row by row into a column-major matrix.
void FromRows(const float* rows, float* m) {
    // For example, rows[3], the last number of the first row, lands in m[12], where a column-major
    // matrix keeps its x translation.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[c * 4 + r] = rows[r * 4 + c];
}

// The accessor of the named input of an element (inputs whose semantic the geometry table lacks too).
CColladaAccessor* InputAccessor(CColladaDoc& doc, CXmlElement* element, const char* semantic) {
    // Only the first input with the semantic counts; if its source yields no accessor, later
    // inputs are not tried.
    for (CXmlElement* in = UColladaXml::FindChild(element, "input"); in;
         in = UColladaXml::FindChild(element, "input", in))
        if (in->GetAttribute("semantic") == semantic)
            return CColladaAccessor::Build(doc, doc.ResolveUrl(in->GetAttribute("source")));
    return nullptr;
}

const SColladaInput* FindInput(const SColladaIndexedList& list, uint32_t number) {
    // The result points into list.inputs, so the list must outlive it and stay unchanged
    // meanwhile.
    for (const SColladaInput& in : list.inputs)
        if (in.semantic->number == number) return &in;
    return nullptr;
}

}  // namespace

CColladaController* CColladaController::Build(CColladaDoc& doc, CXmlElement* instance,
                                              std::vector<CXmlElement*>& chain) {
    CXmlElement* copy = doc.ResolveInstance(instance, "url", "controller");
    if (!copy) return nullptr;
    // A controller copy is built once; later calls get the object already attached to it.
    if (copy->Attached()) return AttachedAs<CColladaController>(copy);
    CXmlElement* skin = copy->FindChild("skin");
    if (!skin) return nullptr;
    auto* c = new CColladaController;
    // Attached before the skin is built, so a nested Build that reaches the same copy finds this
    // object and does not start again. If the skin fails, the attachment is taken back below.
    copy->Attach(c);
    c->fBinding = CColladaBindMaterial::Build(doc, instance->FindChild("bind_material"));
    if (CXmlElement* skeleton = instance->FindChild("skeleton")) {
        LString text = UColladaXml::FirstToken(skeleton);
        // Only a local reference counts: "#hip" searches for the id "hip", while "hip" or a lone
        // "#" starts no search.
        if (text.Length() > 1 && text.CStr()[0] == '#')
            c->fSkeleton = doc.FindIdBelowScene(LString(text.CStr() + 1, text.Length() - 1));
    } else {
        c->fSkeleton = doc.scene();
    }
    c->fSkin = CColladaSkin::Build(doc, skin, c->fSkeleton, c->fBinding, chain);
    if (c->fSkin) return c;
    copy->Attach(nullptr);
    return nullptr;
}

CColladaSkin* CColladaSkin::Build(CColladaDoc& doc, CXmlElement* skin, CXmlElement* skeleton,
                                  CColladaBindMaterial* binding, std::vector<CXmlElement*>& chain) {
    if (!UColladaXml::NameIs(skin, "skin")) return nullptr;
    if (skin->Attached()) return AttachedAs<CColladaSkin>(skin);
    auto* s = new CColladaSkin;
    // Read works through element(), so the skin has to be attached before Read is called.
    skin->Attach(s);
    if (s->Read(doc, skeleton, binding, chain)) return s;
    skin->Attach(nullptr);
    return nullptr;
}

bool CColladaSkin::Read(CColladaDoc& doc, CXmlElement* skeleton, CColladaBindMaterial* binding,
                        std::vector<CXmlElement*>& chain) {
    CXmlElement* joints = element()->FindChild("joints");
    if (!joints) return false;

    // The skinned geometry first: its source indices bound the vertex records worth keeping.
    CXmlElement* geometry = doc.ResolveInstance(element(), "source", "geometry");
    fGeometry = geometry ? CColladaGeometry::Build(doc, geometry, binding, true) : nullptr;
    if (!fGeometry) return false;
    const CColladaMeshBuffer& mesh = *fGeometry->buffer();
    uint64_t usedRecords = 0;
    // The highest index used plus one: indices 0, 4, 2 give 5 records. Widening to 64 bits first
    // keeps the + 1 from wrapping at the largest 32-bit index.
    for (uint32_t i : mesh.positionIndices) usedRecords = std::max<uint64_t>(usedRecords, uint64_t{i} + 1);

    // The order matters: ReadInfluences looks names up in fJoints, and ReadBindShape fills in the
    // records that ReadInfluences creates. None of the three can fail the skin; whatever they
    // cannot read is simply absent.
    ReadJoints(doc, joints, skeleton, chain);
    ReadInfluences(doc, usedRecords);
    ReadBindShape(mesh);
    return true;
}

// Joints, found below the skeleton root by id (IDREF names) or sid; the list stops at the first
// that does not resolve.
void CColladaSkin::ReadJoints(CColladaDoc& doc, CXmlElement* joints, CXmlElement* skeleton,
                              std::vector<CXmlElement*>& chain) {
    CColladaAccessor* names = InputAccessor(doc, joints, "JOINT");
    CColladaAccessor* inverse = InputAccessor(doc, joints, "INV_BIND_MATRIX");
    if (!names || !skeleton) return;
    bool byId = names->array()->type() == CColladaDataArray::kIdRef;
    std::unordered_map<std::string, CXmlElement*> scope;
    for (CColladaTreeWalker w(doc.root(), skeleton); w.Next();) {
        LString key = w.current()->GetAttribute(byId ? "id" : "sid");
        // emplace keeps the first entry, so of several elements with the same key the one walked
        // first becomes the joint.
        if (!key.IsEmpty()) scope.emplace(std::string(key.CStr(), key.Length()), w.current());
    }
    for (int64_t j = 0; j < names->count(); ++j) {
        LString name;
        if (names->ReadNames(j, 1, &name) < 1) break;
        auto found = scope.find(std::string(name.CStr(), name.Length()));
        // Influences that name this joint or an unlisted later one are dropped afterwards by
        // ReadJointOf.
        if (found == scope.end()) break;
        CColladaNode* node = CColladaNode::Build(doc, found->second, chain);
        if (!node) break;
        Joint joint{name, node, {}};
        // Starts as the identity, which is what a joint gets when there is no INV_BIND_MATRIX
        // input.
        float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        if (inverse && inverse->ReadValues(j, 16, rows) < 0) break;
        FromRows(rows, joint.inverseBind);
        fJoints.push_back(joint);
    }
}

// Influences per vertex record, for the first records (those the geometry uses); an influence
// whose joint or weight does not read, or whose weight is 0, is left out.
void CColladaSkin::ReadInfluences(CColladaDoc& doc, uint64_t records) {
    SColladaIndexedList weights;
    CXmlElement* vw = element()->FindChild("vertex_weights");
    if (!vw || !weights.Read(doc, vw, "v")) return;
    const SColladaInput* jointIn = FindInput(weights, SColladaSemantic::kJoint);
    const SColladaInput* weightIn = FindInput(weights, SColladaSemantic::kWeight);
    records = std::min<uint64_t>(static_cast<uint64_t>(weights.count), records);
    fVertices.resize(records);
    uint64_t at = 0;
    for (uint64_t v = 0; v < records; ++v) {
        int64_t n = v < weights.vcount.size() ? weights.vcount[v] : 1;
        // With a stride of 2 and vcount 2, 1, record 0 reads its influences at 0 and 2 and record
        // 1 reads at 4. The step sits in the loop header so that a continue still moves past the
        // influence it leaves out.
        for (int64_t k = 0; k < n; ++k, at += weights.stride) {
            // The indices have run out. Since at no longer moves, later records find nothing
            // either and stay without influences.
            if (at + weights.stride > weights.indices.size()) break;
            // These defaults stand when an input is missing: the bind shape without a JOINT input,
            // weight 1 without a WEIGHT input.
            Influence inf{-1, 1, {}};
            if (jointIn && !ReadJointOf(weights.indices[at + jointIn->offset], *jointIn, inf)) continue;
            if (weightIn) {
                int32_t index = weights.indices[at + weightIn->offset];
                float w = 0;
                if (index < 0 || weightIn->accessor->ReadValues(index, 1, &w) < 0) continue;
                inf.weight = w;
            }
            if (inf.weight == 0) continue;
            fVertices[v].influences.push_back(inf);
        }
    }
}

// The joint an influence names (index -1: the bind shape); false when it names none of the joints.
bool CColladaSkin::ReadJointOf(int32_t index, const SColladaInput& jointIn, Influence& inf) const {
    if (index < -1) return false;
    // The joint stays at its initial -1, which ReadBindShape and Skin take to mean the bind shape.
    if (index < 0) return true;
    LString name;
    if (jointIn.accessor->ReadNames(index, 1, &name) < 1) return false;
    // A value distinct from -1, so a name that matches no joint is not mistaken for the bind
    // shape.
    inf.joint = -2;
    for (size_t j = 0; j < fJoints.size(); ++j)
        if (fJoints[j].name == name) {
            inf.joint = static_cast<int32_t>(j);
            break;
        }
    return inf.joint >= 0;
}

// The bind shape, the records' bind-shape positions, and each influence's vector in its joint's
// bind space.
void CColladaSkin::ReadBindShape(const CColladaMeshBuffer& mesh) {
    std::vector<float> bindRows;
    UColladaNumbers::ReadFloats(element()->FindChild("bind_shape_matrix"), bindRows, 16);
    // Any other count of numbers leaves fBindShape as it was.
    if (bindRows.size() == 16) FromRows(bindRows.data(), fBindShape);
    // Position k of the mesh comes from source record positionIndices[k], so several mesh vertices
    // can share one record. The second test makes sure all three coordinates exist.
    for (size_t k = 0; k < mesh.positionIndices.size() && 3 * k + 2 < mesh.positions.size(); ++k) {
        uint32_t i = mesh.positionIndices[k];
        if (i >= fVertices.size()) continue;
        const float p[4] = {mesh.positions[3 * k], mesh.positions[3 * k + 1], mesh.positions[3 * k + 2], 1};
        auto bound = UMat4::Transform4(p, fBindShape);
        std::copy(bound.begin(), bound.end(), fVertices[i].position);
    }
    for (Vertex& v : fVertices) {
        for (Influence& inf : v.influences) {
            std::array<float, 4> r{v.position[0], v.position[1], v.position[2], v.position[3]};
            if (inf.joint >= 0) r = UMat4::Transform4(v.position, fJoints[inf.joint].inverseBind);
            // The weight scales w as well, so a joint's translation is later weighted too: with w
            // 1 and weight 0.25, a translation of 8 adds 2.
            for (int c = 0; c < 4; ++c) inf.vector[c] = inf.weight * r[c];
        }
    }
}

// Node world matrices must be up to date before this runs. Repeated calls do not accumulate,
// because the sums start from the stored influence vectors and not from the positions written last
// time.
void CColladaSkin::Skin() {
    CColladaMeshBuffer& mesh = *fGeometry->buffer();
    for (size_t k = 0; k < mesh.positionIndices.size() && 3 * k + 2 < mesh.positions.size(); ++k) {
        uint32_t i = mesh.positionIndices[k];
        if (i >= fVertices.size()) continue;
        float sum[3] = {0, 0, 0};
        for (const Influence& inf : fVertices[i].influences) {
            // Bind-shape influences have no node, so their part stays the same however the joints
            // move.
            if (inf.joint < 0) {
                for (int c = 0; c < 3; ++c) sum[c] += inf.vector[c];
            } else {
                // The weight and the inverse bind matrix are already in inf.vector; applying
                // either again here would count it twice.
                auto r = UMat4::Transform4(inf.vector, fJoints[inf.joint].node->world());
                for (int c = 0; c < 3; ++c) sum[c] += r[c];
            }
        }
        std::copy(sum, sum + 3, &mesh.positions[3 * k]);
    }
}
