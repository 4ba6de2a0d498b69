/*
 * Packs the two head-office checks as openers keyed by menu caption; each makes its own link per
 * click, and the modules, prompt and fault list are held by reference and must outlive them.
 */
#include "HqCheckRuns.h"

#include "branches/HqChecks.h"
#include "core/DataFrm.h"
#include "core/DataFrm2.h"

ListsMenuLinks HeadOfficeChecks(TDataForm2 &dm, TDataForm &hq, Prompt &prompt, ExtractList &faults)
{
    return {{QStringLiteral("Compare Invoice's to HQ"),
             [&dm, &hq, &prompt, &faults](QWidget *) {
                 HqLink link = HeadOfficeLink(dm, hq);
                 CompareInvoicesWithHq(SiteOf(dm), link, prompt, faults);
             }},
            {QStringLiteral("Fix Stock at HQ"), [&dm, &hq, &prompt](QWidget *) {
                 HqLink link = HeadOfficeLink(dm, hq);
                 FixStockAtHq(SiteOf(dm), link, prompt);
             }}};
}
