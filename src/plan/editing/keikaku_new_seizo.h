#pragma once

// The pieces of TKeikaku::NewSeizo (keikaku_new_seizo.cpp), the copy of an
// order, or of another plan's parts, to a new production number. They are
// usable on their own; NewSeizo is their only caller in the program.

#include <QString>

#include "common/kotei_lib.h"

class TBuhin;
class TKeikaku;
class TKoutei;
class THVGaicyuKouhoData;

// The resource codes carried over a step's reset: machine, person, supplier
// and jig, and the four load groups, each with its name. One record per
// thread, so that plans on different threads never share it.
struct TKeptResourceCodes
{
    QString KikaiCode, KikaiName, TantoCode, TantoName, SiCode, SiName, JiguCD, JiguNm;
    QString KikaiFukaGr, KikaiFukaNm, TantoFukaGr, TantoFukaNm, JiguwariGRCD, JiguwariGRNM, SiWARICD, SiWARINM;
};
const TKeptResourceCodes& KeptResourceCodes();

// Empties the kept record; then, when Keep is set and there is a step: with
// WithPlanned its planned codes and names, and for an allocated step
// (JoutaiKubun 1) the allocation's machine, person, supplier and jig in
// place of the planned ones, with the planned load groups.
void SaveResourceCodes(bool Keep, bool WithPlanned, const TKoutei* Koutei);
// With Keep and a step, writes the sixteen kept values into it (codes through
// their writers, names directly). An empty record clears the codes.
void RestoreResourceCodes(bool Keep, TKoutei* Koutei);

// Clears the part fields that ClearFieldSet names (part number, name,
// material, quantity, drawing, sizes, image, third option file). The caller
// decides whether the site clears anything at all (UserCode14).
void ClearBuhinFields(TBuhin* Buhin, const TClearFieldSet& ClearFieldSet);

// Whether every actual-result row of the part (of the step) under order
// SeizoNo carries a defect code; false when there is no row. Runs on the
// central data module's check query, closed before and after. A refused
// query or a count that is no number raises; without the central data module
// it raises too.
bool IsAllFuryoBuhin(const QString& SeizoNo, const TBuhin* Buhin);
bool IsAllFuryoKoutei(const QString& SeizoNo, const TBuhin* Buhin, const TKoutei* Koutei);

// With the login's UserCode14 and cleFuryoKotei in ClearFieldSet: forgets the
// read-copy twins of Plan's parts and steps, then deletes, last first, each
// part whose results are all defective and, in the other parts, each such
// step. Nothing otherwise (no request either).
void DeleteFuryoBuhinKoutei(TKeikaku* Plan, const QString& SeizoNo, const TClearFieldSet& ClearFieldSet);

// The planned man-hours of Target from Source by KosuHenkan (Source may be
// Target): 0 clears them, 1 keeps them, 2 takes them from the actuals, 3 as 2
// when Source has actual minutes, else keeps them; 2 and 3 set NissuK to
// Source's NissuJ. 0 to 3 also clear Target's actuals, fixed allocation,
// overtime and purchase record (and GAICYUH except with 1). Any other value
// does nothing.
void NewSeizoKosuHenkan(const TKoutei& Source, TKoutei& Target, int KosuHenkan);

// An outsourcing candidate becomes a new one: number, arrangement, actual
// supplier, dates and amount cleared. Nothing for nullptr.
void ResetGaicyuKouhoForNewSeizo(THVGaicyuKouhoData* Data);
