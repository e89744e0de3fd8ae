#pragma once

#include <QByteArray>
#include <QString>

// The central data module's rules for showing and checking quantities,
// amounts and unit prices, from the configured numbers of decimals
// (THVSetUp), and the size remark of a part. THelvinDM offers each of them
// under its own name.

// Display patterns with thousands separators and N decimals: "#," for N
// below 0, "0," for 0, "0.0," for 1, "0." + (N-1) "#" + "0," above 1.
QString BuildAmountFormat(int N);
// The same, with "0," for every N of 0 or below.
QString BuildQuantityFormat(int N);
// "%.Nn" (N of 0 or below: "%.0n").
QString BuildNFormat(int N);
// The switch UserCode71: quantities follow SuryoDecimal.
bool UseSuryoDecimal();

QString OrvelSuryoFormatKeishiki();
QString OrvelSuryoKeisiki();
QString OrvelKingakuFormatKeishiki();
QString OrvelKingakuKeisiki();
QString OrvelTankaFormatKeishiki();
QString OrvelTankaKeisiki();

// The display text of X under display pattern P: thousands separators and
// the pattern's decimals. A pattern without decimals shows the integer part
// (truncated towards zero: 1234.5 shows 1,234); with decimals the value is
// rounded half away from zero to them, carrying into the integer part
// (1234.996 at two decimals shows 1,235.00) and keeping the sign (-0.5
// shows -0.5). A value beyond the amount range is formatted as it is.
QString OrvelSplitFormat(double X, const QString& P);

QString OrvelSuryoFormatFloat(const QString& Dummy, double Suryo);
// A foreign rate code (Rate_use and UserCode70 on, RateCD not empty and not
// StdRateCD) shows two decimals.
QString OrvelKingakuFormatFloat(const QString& Dummy, double Kingaku, const QString& RateCD = QString());
QString OrvelTankaFormatFloat(const QString& Dummy, double Kingaku, const QString& RateCD = QString());
QString OrvelKBSuryoFormatFloat(const QString& Dummy, double Suryo);
QString OrvelSiireSuryoFormatFloat(double Suryo);

// RoundSuryo with UseSuryoDecimal; else Suryo cut towards zero to three
// decimals with the library's tolerance (0.29 stays 0.29).
double OrvelSuryoCheck(double Suryo);
// RoundKingaku; with CheckOverFlg an amount too long for the site's digits
// gives 0, telling the user (MES_OVERPRICE) when DispDialogFlg is set.
double OrvelKingakuCheck(double Kingaku, bool CheckOverFlg, bool DispDialogFlg);
// The same with KingakuDecimal decimals instead of the site's (the shared
// setting stays untouched).
double OrvelKingakuCheck(double Kingaku, bool CheckOverFlg, bool DispDialogFlg, int KingakuDecimal);
double OrvelTankaCheck(double Tanka);

// "W×L×H" or "φP×H" from the non-zero sizes, all with the decimals the
// most precise of them needs (at most 3); empty when all are 0.
QString SizeBikouSet(double KSIZEW, double KSIZEL, double KSIZEH, double MSIZEP, double MSIZEH);

// Attachments: the server offers no way to store them, so these answer
// False, store nothing and draw no number. BlobDownload empties FileName
// and Biko.
bool BlobUpload(int& BlobSeqNo, const QByteArray* BinaryData, const QString& FileName, const QString& Biko,
                const QString& BlobID = QString(), const QString& Title1 = QString(),
                const QString& Title2 = QString());
bool BlobDownload(int BlobSeqNo, QByteArray* BinaryData, QString& FileName, QString& Biko);
bool BlobDownload(int BlobSeqNo, QByteArray* BinaryData, QString& FileName, QString& Biko, QString& BlobID,
                  QString& Title1, QString& Title2);
bool BlobDelete(int BlobSeqNo);
