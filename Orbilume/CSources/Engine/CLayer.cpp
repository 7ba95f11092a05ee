/*
 * Builds a layer's parameters from its composition and reads the mix function and opacity back by
 * index, with 0 for a parameter the list is too short to hold.
 */
#include "Orbilume/CSources/Engine/CLayer.h"

#include "Lib3/LSources/Mac/GetEventTimeMs.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"

CLayer::CLayer(MQcComposition_* composition, CUnitHost* host)
    : CChainUnit(nullptr, kLayer, 0), fStart(static_cast<uint32_t>(GetEventTimeMs())) {
    BuildParams(composition, host, 6);
}

uint32_t CLayer::MixFunc() const {
    return ParamCount() > kMixFuncIndex ? static_cast<uint32_t>(ParamAt(kMixFuncIndex)->Number()) : 0;
}

float CLayer::Blend() const {
    return ParamCount() > kBlendIndex ? ParamAt(kBlendIndex)->Number() : 0;
}
