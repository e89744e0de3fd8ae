/*
 * Gives the central data module its quantity, amount and unit-price display formats, value checks,
 * size remark, binary-object store and FreeOfKingakuCal. Each one hands every argument unchanged
 * to the global routine of the same name and returns that routine's answer. The module keeps no
 * state of its own here, so all behaviour and errors belong to the global routines. Changing a
 * signature means changing both sides.
 */
#include "common/helvin_dm.h"

#include "common/class_hv_calc.h"
#include "common/dm_formats.h"

// The central data module's display formats and value checks: each method
// is the routine of the same name.

QString THelvinDM::OrvelSuryoFormatKeishiki() const { return ::OrvelSuryoFormatKeishiki(); }
QString THelvinDM::OrvelSuryoKeisiki() const { return ::OrvelSuryoKeisiki(); }
QString THelvinDM::OrvelKingakuFormatKeishiki() const { return ::OrvelKingakuFormatKeishiki(); }
QString THelvinDM::OrvelKingakuKeisiki() const { return ::OrvelKingakuKeisiki(); }
QString THelvinDM::OrvelTankaFormatKeishiki() const { return ::OrvelTankaFormatKeishiki(); }
QString THelvinDM::OrvelTankaKeisiki() const { return ::OrvelTankaKeisiki(); }

// Dummy is passed through untouched; the wrapper neither reads nor checks it.
QString THelvinDM::OrvelSuryoFormatFloat(const QString& Dummy, double Suryo) const
{
    return ::OrvelSuryoFormatFloat(Dummy, Suryo);
}

QString THelvinDM::OrvelKingakuFormatFloat(const QString& Dummy, double Kingaku, const QString& RateCD) const
{
    return ::OrvelKingakuFormatFloat(Dummy, Kingaku, RateCD);
}

QString THelvinDM::OrvelTankaFormatFloat(const QString& Dummy, double Kingaku, const QString& RateCD) const
{
    return ::OrvelTankaFormatFloat(Dummy, Kingaku, RateCD);
}

QString THelvinDM::OrvelKBSuryoFormatFloat(const QString& Dummy, double Suryo) const
{
    return ::OrvelKBSuryoFormatFloat(Dummy, Suryo);
}

QString THelvinDM::OrvelSiireSuryoFormatFloat(double Suryo) const { return ::OrvelSiireSuryoFormatFloat(Suryo); }
double THelvinDM::OrvelSuryoCheck(double Suryo) const { return ::OrvelSuryoCheck(Suryo); }

// Both flags are forwarded unchanged, so their whole effect is decided by the global check.
double THelvinDM::OrvelKingakuCheck(double Kingaku, bool CheckOverFlg, bool DispDialogFlg) const
{
    return ::OrvelKingakuCheck(Kingaku, CheckOverFlg, DispDialogFlg);
}

double THelvinDM::OrvelTankaCheck(double Tanka) const { return ::OrvelTankaCheck(Tanka); }

QString THelvinDM::SizeBikouSet(double KSIZEW, double KSIZEL, double KSIZEH, double MSIZEP, double MSIZEH) const
{
    return ::SizeBikouSet(KSIZEW, KSIZEL, KSIZEH, MSIZEP, MSIZEH);
}

// BlobSeqNo is taken by reference so that whatever number the global upload routine writes into it
// reaches the caller; the data pointer is forwarded as given, null included.
bool THelvinDM::BlobUpload(int& BlobSeqNo, const QByteArray* BinaryData, const QString& FileName,
                           const QString& Biko, const QString& BlobID, const QString& Title1, const QString& Title2)
{
    return ::BlobUpload(BlobSeqNo, BinaryData, FileName, Biko, BlobID, Title1, Title2);
}

// BinaryData, FileName and Biko are filled by the global routine; the wrapper adds no check of
// BlobSeqNo or of the pointer.
bool THelvinDM::BlobDownload(int BlobSeqNo, QByteArray* BinaryData, QString& FileName, QString& Biko)
{
    return ::BlobDownload(BlobSeqNo, BinaryData, FileName, Biko);
}

bool THelvinDM::BlobDelete(int BlobSeqNo) { return ::BlobDelete(BlobSeqNo); }

void THelvinDM::FreeOfKingakuCal() { ::FreeOfKingakuCal(); }
