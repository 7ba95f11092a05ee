#pragma once

#include "Lib3/LSources/Mac/LScrapType.h"

// The scrap types of the show's records that more than one window reads or writes: one definition,
// so the list that writes a type and the field that takes it agree on its name and code.
namespace DocScrapTypes {

// Sequences (SQNC records in a list scrap): dragged from the sequence list, taken as a schedule
// entry's command.
const LScrapType& Sequence();

}  // namespace DocScrapTypes
