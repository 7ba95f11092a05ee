#pragma once

// The input keys the engine reserves for its own unit and layer settings. A unit record stores them
// as inputs like any composition port; the text form is what is saved.
namespace ReservedInputKeys {

// A unit's bypass: a non-zero integer bypasses it.
inline constexpr char kUnitBypass[] = "_obunit_Bypass";
// A layer's mix function: one of the names in MixFunctions.h (any other text draws as the first).
inline constexpr char kLayerMixFunc[] = "_oblayer_MixFunc";
// A layer's opacity, 0 to 1.
inline constexpr char kLayerBlend[] = "_oblayer_Blend";
// A transition's progress, written by its animator.
inline constexpr char kProgress[] = "obspecial_Progress";

}  // namespace ReservedInputKeys
