#pragma once
// The lists window's checks against the head office ("Compare Invoice's to HQ",
// "Fix Stock at HQ") on the head-office data module, the fault list in the
// extraction window's list.

#include "branches/ui/ListsMnu.h"

class ExtractList;
class TDataForm;

ListsMenuLinks HeadOfficeChecks(TDataForm2 &dm, TDataForm &hq, Prompt &prompt, ExtractList &faults);
