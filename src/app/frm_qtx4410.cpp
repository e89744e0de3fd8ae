#include "app/frm_qtx4410.h"

#include <QShowEvent>

#include "common/kotei_lib.h"
#include "controls/hv_label.h"
#include "controls/hv_status_bar.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/frm_qtx4420.h"
#include "util/cv_ini_file.h"
#include "util/orvel_dates.h"
#include "util/orvel_messages.h"

TFrmQtx4410* FrmQtx4410 = nullptr;

namespace {
const QString kLastDateFormat = QStringLiteral("YYYY/MM/DD HH:MM:DD");
}

TFrmQtx4410::TFrmQtx4410(QWidget* parent) : TFrmBaseImport(parent)
{
    FrmQtx4410 = this;
    setObjectName(QStringLiteral("FrmQtx4410"));
    HVTitle->SetHVResourceKey(QStringLiteral("BUHININFOIMPORT"));
    HVLabel2 = new THVLabel(panTop);
    HVLabel2->SetHVResourceKey(QStringLiteral("FILE"));
    HVLabel2->SetBounds(8, 9, 60, 16);
    labCsvFile = new THVLabel(panTop);
    labCsvFile->setObjectName(QStringLiteral("labCsvFile"));
    labCsvFile->SetAutoSize(false);
    labCsvFile->SetBorderStyle(hvbsEdit);
    labCsvFile->SetBounds(72, 6, 440, 22);
    HVLabel3 = new THVLabel(panTop);
    HVLabel3->SetHVResourceKey(QStringLiteral("UPDYMD"));
    HVLabel3->SetBounds(524, 9, 80, 16);
    labLastDate = new THVLabel(panTop);
    labLastDate->setObjectName(QStringLiteral("labLastDate"));
    labLastDate->SetAutoSize(false);
    labLastDate->SetBorderStyle(hvbsEdit);
    labLastDate->SetBounds(608, 6, 150, 22);

    FImpDate = 0;
    stbBase->TimerTick();
    FormCreate();
}

TFrmQtx4410::~TFrmQtx4410()
{
    FormDestroy();
    if (FrmQtx4410 == this)
        FrmQtx4410 = nullptr;
}

void TFrmQtx4410::showEvent(QShowEvent* event)
{
    TFrmBaseImport::showEvent(event);
    const TImportManager* m = ImpManager();
    if (m && !m->CsvFileFolderPath.isEmpty()) {
        QString folder = m->CsvFileFolderPath;
        if (!folder.endsWith(u'/') && !folder.endsWith(u'\\'))
            folder += u'/';
        labCsvFile->SetCaption(folder + m->CsvFileNM);
    }
}

void TFrmQtx4410::DefineColumns()
{
    struct TCol
    {
        const char* Field;
        const char* Key;
        TFieldType Type;
        const char* LengthKey; // the field-length keyword, or none
        int Length;
        int Decimals;
        bool Must;
        bool Default;
    };
    static const TCol columns[] = {
        {"SEIZONO", "SEIZONO", ftString, "SEIZONO", 0, 0, true, true},
        {"BUBAN", "BUBAN", ftString, "BUBAN", 0, 0, false, true},
        {"BUCD", "BUCD", ftString, "BUCD", 0, 0, false, true},
        {"BUNM", "BUNM", ftString, "BUNM", 0, 0, false, true},
        {"ZUBAN", "ZUBAN1", ftString, nullptr, 30, 0, false, true},
        {"SURYO", "BUHINSURYO", ftFloat, nullptr, 10, 3, false, true},
        {"ZAISITU", "ZAISITU", ftString, nullptr, 12, 0, false, true},
        {"CYAKUYMD", "BUCYAKUYMD", ftDateTime, nullptr, 10, 0, false, true},
        {"NOUKIYMD", "BUNOUKIYMD", ftDateTime, nullptr, 10, 0, false, true},
        // The first part option's length keyword is "BOPTION", not "BOPTION1".
        {"OPTION1", "BOPTION1", ftString, "BOPTION", 0, 0, false, true},
        {"OPTION2", "BOPTION2", ftString, "BOPTION2", 0, 0, false, true},
        {"OPTIONFILE1", "BOPTIONFILE1", ftString, nullptr, 255, 0, false, false},
        {"KOTEIPTNCD", "KOTEIPTNCD", ftString, nullptr, 6, 0, false, false},
    };
    for (const TCol& c : columns) {
        const int length =
            c.LengthKey ? gloKoteiLib_GetMaxLength(QString::fromLatin1(c.LengthKey), QString()) : c.Length;
        AddColumn(QString::fromLatin1(c.Field), gloOrvelLib_GetCaption(QString::fromLatin1(c.Key)), c.Type, length,
                  c.Decimals, false, c.Must, c.Default, false);
    }
}

std::unique_ptr<TFrmQtxColSelect> TFrmQtx4410::CreateColSelectForm()
{
    auto dlg = std::make_unique<TFrmQTX4420>(this);
    dlg->chbUniqueBuban->setChecked(FChecked_UniqueBuban);
    dlg->chbSameBubanNG->setChecked(FChecked_SameBubanNG);
    dlg->chbBubanLengthCut->setChecked(FChecked_BubanLengthCut);
    FColSelect = dlg.get();
    connect(dlg.get(), &QObject::destroyed, this, [this] { FColSelect = nullptr; });
    return dlg;
}

void TFrmQtx4410::SetGridColumns(int Mode)
{
    TFrmBaseImport::SetGridColumns(Mode);
    if (Mode != 1)
        return;
    if (auto dlg = qobject_cast<TFrmQTX4420*>(FColSelect)) {
        FChecked_UniqueBuban = dlg->chbUniqueBuban->isChecked();
        FChecked_SameBubanNG = dlg->chbSameBubanNG->isChecked();
        FChecked_BubanLengthCut = dlg->chbBubanLengthCut->isChecked();
    }
}

std::unique_ptr<TCsvFile> TFrmQtx4410::CreateCsvFile(const QString& Path)
{
    std::unique_ptr<TCsvFile> file = TFrmBaseImport::CreateCsvFile(Path);
    labCsvFile->SetCaption(Path);
    return file;
}

void TFrmQtx4410::ReadGridIni(TCvMemIniFile& Ini)
{
    TFrmBaseImport::ReadGridIni(Ini);
    const QString section = ClassSection();
    FChecked_UniqueBuban = Ini.ReadBool(section, QStringLiteral("UNIQUE_BUBAN"), false);
    FChecked_SameBubanNG = Ini.ReadBool(section, QStringLiteral("SAME_BUBAN_NG"), false);
    FChecked_BubanLengthCut = Ini.ReadBool(section, QStringLiteral("BUBAN_LENGTHCUT"), false);
    labLastDate->SetCaption(gloOrvelLib_FormatDate(kLastDateFormat, Ini.ReadDateTime(section, QStringLiteral("LAST_DATE"), 0)));
}

void TFrmQtx4410::WriteGridIni(TCvMemIniFile& Ini)
{
    TFrmBaseImport::WriteGridIni(Ini);
    const QString section = ClassSection();
    Ini.WriteBool(section, QStringLiteral("UNIQUE_BUBAN"), FChecked_UniqueBuban);
    Ini.WriteBool(section, QStringLiteral("SAME_BUBAN_NG"), FChecked_SameBubanNG);
    Ini.WriteBool(section, QStringLiteral("BUBAN_LENGTHCUT"), FChecked_BubanLengthCut);
    if (FImpDate > 0)
        Ini.WriteDateTime(section, QStringLiteral("LAST_DATE"), FImpDate);
}

void TFrmQtx4410::SetImportEnabled(bool Value)
{
    (void)Value;
    TFrmBaseImport::SetImportEnabled(false);
}
