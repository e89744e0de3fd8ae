// The group check of a step: would the step's group still be a group the
// rules allow once the caller's pending changes are applied to the step?
// The group's steps are cloned into a scratch plan through the clipboard row
// and the rules are asked on the clones; the real plan is never changed.

#include <QSet>
#include <QStringList>

#include <memory>

#include "plan/clipboard/koutei_clip_rows.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/model/koutei_group.h"
#include "platform/format.h"
#include "util/orvel_messages.h"

namespace {

// The first step that GroupStart (Start) or GroupEnd (!Start) holds for:
// the step itself, else its same-part neighbours (predecessors for the
// start, successors for the end) in list order, else the same search from
// each of those neighbours in turn. Every step is searched once, so a cycle
// of links ends the search.
TKoutei* FindBoundary(TKoutei* Step, int Kind, bool Start, QSet<const TKoutei*>& Visited)
{
    Visited.insert(Step);
    const TLinkList<TKoutei>& next = Start ? Step->KetugouBList : Step->KetugouAList;
    QList<TKoutei*> samePart;
    for (TKoutei* n : next)
        if (n->Parent == Step->Parent && !Visited.contains(n))
            samePart << n;
    for (TKoutei* n : samePart)
        if (Start ? n->GroupStart(Kind) : n->GroupEnd(Kind))
            return n;
    for (TKoutei* n : samePart) {
        if (Visited.contains(n))
            continue;
        if (TKoutei* found = FindBoundary(n, Kind, Start, Visited))
            return found;
    }
    return nullptr;
}

TKoutei* Boundary(TKoutei* Step, int Kind, bool Start)
{
    if (Start ? Step->GroupStart(Kind) : Step->GroupEnd(Kind))
        return Step;
    QSet<const TKoutei*> visited;
    return FindBoundary(Step, Kind, Start, visited);
}

// The clone of Source through the row, with the fields the row does not carry.
void CloneThroughRow(const TKoutei* Source, TKoutei* Target)
{
    // Split at every TAB: empty fields keep their column.
    const QStringList fields = KoteiCopyRow(Source, Source->SeqNo, 1, QString()).split(QLatin1Char('\t'));
    KoteiPasteRow(Target, fields, -1, 0);
    Target->FKMSEQNO = Source->FKMSEQNO;
    Target->FKikaiFukaGr = Source->FKikaiFukaGr;
    Target->FKikaiCode = Source->FKikaiCode;
    Target->FTantoFukaGr = Source->FTantoFukaGr;
    Target->FTantoCode = Source->FTantoCode;
    Target->FTANTOGAEKBN = Source->FTANTOGAEKBN;
    Target->TantoRes = Source->TantoRes;
    Target->TantoCodeJ = Source->TantoCodeJ;
    Target->AtodantantoCDJ = Source->AtodantantoCDJ;
}

} // namespace

bool TKoutei::Check_Group(int ErrorMsgType, QString& Result_ErrorMsg,
                          const TObjProc_Datatype2_Check_Group_GetDispData& AProc_GetDispData)
{
    Result_ErrorMsg.clear();
    if (Groups().Empty() || !AProc_GetDispData || !Parent)
        return true;

    // A chain inside an any-order group is judged within the any-order
    // group's boundaries and formed again there.
    const int kind = RenzokuKakou;
    const bool chain = JUNFUDOGRSEQNO > 0 && RenzokuKakou == kgJunkotei;
    const int boundaryKind = chain ? 0 : kind;
    TKoutei* first = Boundary(this, boundaryKind, true);
    TKoutei* last = Boundary(this, boundaryKind, false);
    if (!first || !last)
        return true;

    bool result = false;
    {
        // Freed on every exit; freeing it empties the group manager when its
        // last build covered the scratch plan.
        auto scratch = std::make_unique<TKeikaku>();
        TBuhin* part = scratch->BuhinAdd();
        part->BUSeqNo = Parent->BUSeqNo;
        part->SeqNo = Parent->SeqNo;
        part->FBuNo = Parent->FBuNo;
        for (int pos = first->SeqNo; pos <= last->SeqNo; ++pos) {
            const TKoutei* source = Parent->GetKoutei(pos);
            TKoutei* clone = part->KouteiInsL();
            CloneThroughRow(source, clone);
            if (chain) {
                clone->JUNFUDOGRSEQNO = source->JUNFUDOGRSEQNO;
                clone->GRSEQNO = source->GRSEQNO;
                clone->Selected = clone->GRSEQNO == GRSEQNO;
                if (clone->Selected)
                    clone->GRSEQNO = 0;
            } else {
                clone->Selected = true;
            }
            if (source == this)
                AProc_GetDispData(clone);
        }
        if (part->KouteiCount() > 1) {
            TKouteiGroups enabled;
            scratch->CheckGroupEnabled(enabled, part);
            result = kind >= 0 && kind < 8 && enabled.Contains(static_cast<TKouteiGroup>(kind));
        } else {
            result = true;
        }
    }

    if (!result) {
        Result_ErrorMsg = gloOrvelLib_GetCaption(ErrorMsgType > 0 ? QStringLiteral("MES_CANTSETWITHNOWGROUP")
                                                                  : QStringLiteral("MES_STATECANTSETWITHNOWGROUP"));
        if (Result_ErrorMsg.contains(QStringLiteral("%s")))
            Result_ErrorMsg = plat::Format(
                Result_ErrorMsg, {gloOrvelLib_GetCaption(QStringLiteral("MNKGROUP%1").arg(kind + 1))});
    }
    return result;
}
