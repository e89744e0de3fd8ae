#include "app/frm_qtx4410.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <map>
#include <thread>

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QShowEvent>
#include <QTimer>

#include "app/step_id_forecast.h"
#include "common/helvin_dm.h"
#include "common/kotei_lib.h"
#include "common/master_dm.h"
#include "component/hv_refusal.h"
#include "component/hv_request.h"
#include "controls/hv_label.h"
#include "controls/hv_status_bar.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/keikaku_save_check.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/http_client.h"
#include "platform/http_limits.h"
#include "platform/spool_file.h"
#include "platform/text.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/frm_qtx4420.h"
#include "qtxcommon/import_preview.h"
#include "qtxcommon/import_run_files.h"
#include "qtxcommon/import_run_record.h"
#include "qtxcommon/import_run_settling.h"
#include "qtxcommon/import_stored_rows.h"
#include "util/cv_ini_file.h"
#include "util/orvel_dates.h"
#include "util/orvel_messages.h"

TFrmQtx4410* FrmQtx4410 = nullptr;

namespace {
// The date of the last import, with its seconds.
const QString kLastDateFormat = QStringLiteral("YYYY/MM/DD HH:MM:SS");

// While the program ends (its requests cancelled, one budget of 5 s for
// what is still sent): a save already sent may use the budget up to the
// last 2 s; its read-back is tried when 1.8 s are left and ends with 1.5 s
// left; the release ends with 0.8 s left; the logout, sent by the worker
// right after the release (before the window's last work), has the rest.
constexpr int kSaveReserveMs = 2000;
constexpr int kReadBackMinMs = 1800;
constexpr int kReadBackReserveMs = 1500;
constexpr int kReleaseReserveMs = 800;
// Settling a killed run's record: the largest expectation read.
constexpr qsizetype kMaxExpectBytes = 16 * 1024 * 1024;
// A pending release: the first try after a failure, the longest gap.
constexpr int kFirstReleaseGapMs = 2000;
constexpr int kLongestReleaseGapMs = 25000;

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const QString kNotFound = QStringLiteral("NOTFOUND");
const QString kLock = QStringLiteral("LOCK");
const QString kError = QStringLiteral("ERROR");

// The steps of one process pattern with the names of their process, group
// process, supplier and capacity groups. Every line but the first starts with
// a blank, so the statement holds together when its line breaks are removed.
const QStringList kPatternSql = {
    QStringLiteral("SELECT KP.KEIKOTEICD    KEIKOTEICD                                   "),
    QStringLiteral("      ,KK.KOTEINM       KOTEINM                                      "),
    QStringLiteral("      ,KP.NISUU         NISUU                                        "),
    QStringLiteral("      ,KP.KEIDANH       KEIDANH                                      "),
    QStringLiteral("      ,KP.KEIYUJINH     KEIYUJINH                                    "),
    QStringLiteral("      ,KP.KEIMUJINH     KEIMUJINH                                    "),
    QStringLiteral("      ,KP.KEIATODANH    KEIATODANH                                   "),
    QStringLiteral("      ,KP.SICD          SICD                                         "),
    QStringLiteral("      ,SM.SINM_S        SINM_S                                       "),
    QStringLiteral("      ,KP.DANCALCKBN    DANCALCKBN                                   "),
    QStringLiteral("      ,KP.YUJINCALCKBN  YUJINCALCKBN                                 "),
    QStringLiteral("      ,KP.MUJINCALCKBN  MUJINCALCKBN                                 "),
    QStringLiteral("      ,KP.ATODANCALKBN  ATODANCALKBN                                 "),
    QStringLiteral("      ,KK.KOTEINM_S     KOTEINM_S                                    "),
    QStringLiteral("      ,KK.KIKAIWARIGR   KIKAIWARIGR                                  "),
    QStringLiteral("      ,KK.TANTOWARIGR   TANTOWARIGR                                  "),
    QStringLiteral("      ,KWG.KIKAIWARIGRNM                                             "),
    QStringLiteral("      ,TWG.TANTOWARIGRNM                                             "),
    QStringLiteral("      ,KK.JIKANKAKUD    JIKANKAKUD                                   "),
    QStringLiteral("      ,KK.JIKANKAKUH    JIKANKAKUH                                   "),
    QStringLiteral("      ,KK.TORIKBN       TORIKBN                                      "),
    QStringLiteral("      ,KK.TANTOGAEKBN   TANTOGAEKBN                                  "),
    QStringLiteral("      ,KK.STWARIFLG     STWARIFLG                                    "),
    QStringLiteral("      ,KP.BUCD                                                       "),
    QStringLiteral("      ,BM.BUNM                                                       "),
    QStringLiteral("      ,KK.GKOTEICD      GKOTEICD                                     "),
    QStringLiteral("      ,KG.GKOTEINM      GKOTEINM                                     "),
    QStringLiteral("      ,KG.GHIMOKUCD     GHIMOKUCD                                    "),
    QStringLiteral("      ,GM.GHIMOKUNM     GHIMOKUNM                                    "),
    QStringLiteral("      ,KG.MTANKA        MTANKA                                       "),
    QStringLiteral("      ,KK.MYUJINTANKA   MYUJINTANKA                                  "),
    QStringLiteral("      ,KK.MMUJINTANKA   MMUJINTANKA                                  "),
    QStringLiteral("      ,KK.UNYOKBN       UNYOKBN                                      "),
    QStringLiteral("      ,KP.GROUPKBN      GROUPKBN                                     "),
    QStringLiteral("      ,KP.JUNKOKBN      JUNKOKBN                                     "),
    QStringLiteral("     ,KP.KOTEIPTNCD, KP.KPSEQNO, KP.KOTEIPTNNM                       "),
    QStringLiteral(" FROM KPTNMST     KP                                                 "),
    QStringLiteral("     LEFT JOIN BUHINMST    BM ON KP.BUCD       = BM.BUCD             "),
    QStringLiteral("     LEFT JOIN KOUTEIKMST  KK ON KP.KEIKOTEICD = KK.KEIKOTEICD       "),
    QStringLiteral("     LEFT JOIN SIIREMST    SM ON KP.SICD       = SM.SICD             "),
    QStringLiteral("     LEFT JOIN KOUTEIGMST  KG ON KK.GKOTEICD   = KG.GKOTEICD         "),
    QStringLiteral("     LEFT JOIN GHIMOKUMST  GM ON KG.GHIMOKUCD  = GM.GHIMOKUCD        "),
    QStringLiteral("     LEFT JOIN (select kikaiwarigr, kikaiwarigrnm from kikaitbl where ktseqno = 0) KWG "),
    QStringLiteral("       ON KK.KIKAIWARIGR = KWG.KIKAIWARIGR                           "),
    QStringLiteral("     LEFT JOIN (select tantowarigr, tantowarigrnm from tantotbl where tgseqno = 0) TWG "),
    QStringLiteral("       ON KK.TANTOWARIGR = TWG.TANTOWARIGR                           "),
    QStringLiteral(" WHERE KP.KOTEIPTNCD = :KOTEIPTNCD AND KP.KPSEQNO > 0                "),
    QStringLiteral(" ORDER BY KP.KOTEIPTNCD, KP.KPSEQNO                                  "),
};

const plat::Json& Member(const plat::Json& Row, const char* Key)
{
    static const plat::Json null;
    if (!Row.is_object())
        return null;
    const auto it = Row.find(Key);
    return it == Row.end() ? null : *it;
}

TKPtnMstRec PatternRecord(const plat::Json& Row)
{
    auto text = [&](const char* key) { return gloOrvelLib_JsonToStr(Member(Row, key)); };
    auto integer = [&](const char* key) { return gloOrvelLib_JsonToInt(Member(Row, key)); };
    auto number = [&](const char* key) { return gloOrvelLib_JsonToFloat(Member(Row, key)); };
    TKPtnMstRec r;
    r.KoteiCd = text("keikoteicd");
    r.KoteiNm = text("koteinm");
    r.KoteiNm_S = text("koteinm_s");
    r.KoteiKikaiGrCd = text("kikaiwarigr");
    r.KoteiTantoCd = text("tantowarigr");
    r.KoteiSiCd = text("sicd");
    r.KoteiJikankakuD = integer("jikankakud");
    r.KoteiJikankakuH = integer("jikankakuh");
    r.KoteiToriKbn = integer("torikbn");
    r.MaedanH = integer("keidanh");
    r.YujinH = integer("keiyujinh");
    r.MujinH = integer("keimujinh");
    r.AtodanH = integer("keiatodanh");
    r.MaeDanCal = integer("dancalckbn");
    r.YujinCal = integer("yujincalckbn");
    r.MujinCal = integer("mujincalckbn");
    r.AtodanCal = integer("atodancalkbn");
    r.Nisuu = integer("nisuu");
    r.TantoGaeKBN = integer("tantogaekbn");
    r.Tadaikbn = integer("stwariflg");
    r.GKouteiCode = text("gkoteicd");
    r.GKouteiName = text("gkoteinm");
    r.GHimokuCode = integer("ghimokucd");
    r.GHimokuName = text("ghimokunm");
    r.MituTanka = number("mtanka");
    r.YTanka = number("myujintanka");
    r.MTanka = number("mmujintanka");
    r.GroupKbn = integer("groupkbn");
    r.JunKoKbn = integer("junkokbn");
    r.SINM_S = text("sinm_s");
    r.UNYOKBN = integer("unyokbn");
    return r;
}

TKeikaku& PlanOrder()
{
    if (!damLQPDM || !damLQPDM->Keikaku())
        throw Exception(QStringLiteral("The plan data module is not created."));
    return *damLQPDM->Keikaku();
}
// Holds the client's transfer time-out to at most a limit while it lives
// and puts the earlier one back at its end.
class TTransferCeiling
{
public:
    explicit TTransferCeiling(plat::THttpClient& Http) : FHttp(Http), FPrevious(Http.TransferTimeout()) {}
    TTransferCeiling(plat::THttpClient& Http, int LimitMs) : TTransferCeiling(Http) { Limit(LimitMs); }
    ~TTransferCeiling() { FHttp.SetTransferTimeout(FPrevious); }
    TTransferCeiling(const TTransferCeiling&) = delete;
    TTransferCeiling& operator=(const TTransferCeiling&) = delete;
    // At most LimitMs (nothing changes for 0 or less), never more than before.
    void Limit(int LimitMs)
    {
        if (LimitMs > 0)
            FHttp.SetTransferTimeout(FPrevious > 0 ? std::min(FPrevious, LimitMs) : LimitMs);
    }

private:
    plat::THttpClient& FHttp;
    int FPrevious;
};

} // namespace

TFrmQtx4410::TFrmQtx4410(QWidget* parent) : TFrmBaseImport(parent)
{
    // The program's window from here on; a creation that raises (a log
    // folder that cannot be written) leaves no pointer to a window that never
    // was behind.
    FrmQtx4410 = this;
    struct TForgetUnlessMade
    {
        TFrmQtx4410* Self;
        bool Made = false;
        ~TForgetUnlessMade()
        {
            if (!Made && FrmQtx4410 == Self)
                FrmQtx4410 = nullptr;
        }
    } made{this};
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
    // A save whose outcome a killed run's record does not know is decided
    // by reading its order back when the record is settled.
    SetSaveDecider([](const QByteArray& Expect, int CeilingMs, QString& Why, std::vector<int>& Changed) {
        return DecideRecordedSave(Expect, CeilingMs, Why, Changed);
    });
    FormCreate();

    // The pattern codes are read once; a server that cannot answer now gets
    // asked again when an import starts.
    try {
        ReadKoteiPtnList();
    } catch (const std::exception&) {
        FKoteiPtnList.clear();
    }
    quePtn = std::make_unique<THVQuery>();
    quePtn->SQL().SetLines(kPatternSql);

    // A pending release goes out on its own schedule (ScheduleRelease); the
    // timer only looks whether its time has come.
    FReleaseTimer = std::make_unique<QTimer>();
    FReleaseTimer->setInterval(std::max(1, std::min(500, THelvinDM::KeepAliveInterval())));
    connect(FReleaseTimer.get(), &QTimer::timeout, this, [this] { RetryPendingRelease(); });
    FReleaseTimer->start();
    made.Made = true;
}

TFrmQtx4410::~TFrmQtx4410()
{
    SetSaveDecider(nullptr);
    FReleaseTimer.reset();
    FormDestroy();
    // A release still not confirmed when the window goes: the logout the
    // end of the program sends goes now, and drops the session's locks;
    // confirmed, the ended run's record goes too. Else it stays for the
    // next start, which names the order and when it is free.
    if (ReleaseRecordKept()) {
        LogoutNow();
        if (HelvinDM && HelvinDM->LogID() <= 0)
            NoteReleaseConfirmed(QString());
    }
    if (FrmQtx4410 == this)
        FrmQtx4410 = nullptr;
}

void TFrmQtx4410::showEvent(QShowEvent* event)
{
    TFrmBaseImport::showEvent(event);
    if (!CsvFile())
        OpenTargetChanged();
}

void TFrmQtx4410::OpenTargetChanged()
{
    // The file Open would take, or nothing: never a file that has gone.
    if (ImpManager())
        labCsvFile->SetCaption(OpenTarget());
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
    FCsvPath = Path;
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

TFrmBaseImport::TSettings TFrmQtx4410::RunSettings() const
{
    TSettings settings = TFrmBaseImport::RunSettings();
    settings.emplace_back(QStringLiteral("UNIQUE_BUBAN"), FChecked_UniqueBuban ? QStringLiteral("1") : QStringLiteral("0"));
    settings.emplace_back(QStringLiteral("SAME_BUBAN_NG"), FChecked_SameBubanNG ? QStringLiteral("1") : QStringLiteral("0"));
    return settings;
}

QString TFrmQtx4410::RowKeyText(const TCsvFile& Line, const TSettings& Settings) const
{
    return KeyText(Line, Settings, false);
}

QString TFrmQtx4410::FormerRowKeyText(const TCsvFile& Line, const TSettings& Settings) const
{
    return KeyText(Line, Settings, true);
}

QString TFrmQtx4410::LayoutRowKeyText(const TCsvFile& Line, const TSettings& Settings, const TSettings& Other) const
{
    const auto named = std::find_if(Other.begin(), Other.end(),
                                    [](const auto& s) { return s.first == QStringLiteral("columns"); });
    if (named == Other.end())
        return QString();
    return KeyText(Line, Settings, false, named->second.split(u','));
}

QString TFrmQtx4410::KeyText(const TCsvFile& Line, const TSettings& Settings, bool Former,
                             const QStringList& AbsentAsEmpty) const
{
    TImportManager& m = *ImpManager();
    const auto named = std::find_if(Settings.begin(), Settings.end(),
                                    [](const auto& s) { return s.first == QStringLiteral("columns"); });
    // A record of a version that kept no settings: its fields.
    if (named == Settings.end())
        return FieldsKeyText(Line);
    const QStringList columns = named->second.split(u',');
    // A row that may update a part: a part number, with "Update the same
    // part number" ticked (ImportLine). Any other row adds a new part.
    const auto option = std::find_if(Settings.begin(), Settings.end(),
                                     [](const auto& s) { return s.first == QStringLiteral("UNIQUE_BUBAN"); });
    const bool updates = option != Settings.end() && option->second == QStringLiteral("1");
    const qsizetype partAt = columns.indexOf(QStringLiteral("BUBAN"));
    const bool mayUpdate = updates && partAt >= 0 && partAt < Line.FieldCount() &&
                           !Line.GetFields(partAt).AsString().isEmpty();
    // An empty value is no value where the row stores with it what it stores
    // without its column, so that a file without its empty columns (or with
    // columns added empty) keys the same rows. Column by column, as
    // ImportLine sets a part from a row:
    // - the part number (BUBAN): none either way, a new part;
    // - the pattern (KOTEIPTNCD): an empty one adds no steps, as none does;
    // - the code, name, drawing number, material, options, file and both
    //   dates: a new part holds them empty (no date) without the column, so
    //   on a row that adds one the empty value is no value; on a row that may
    //   update a part it clears what the part holds, where no column leaves
    //   it: keyed apart;
    // - the quantity (SURYO): an empty one is 0, a new part without the
    //   column takes the suite's default quantity: keyed apart always;
    // - the order (SEIZONO) is never empty in a row that stores.
    static const QStringList leftAsNew = {
        QStringLiteral("BUCD"),     QStringLiteral("BUNM"),     QStringLiteral("ZUBAN"),
        QStringLiteral("ZAISITU"),  QStringLiteral("CYAKUYMD"), QStringLiteral("NOUKIYMD"),
        QStringLiteral("OPTION1"),  QStringLiteral("OPTION2"),  QStringLiteral("OPTIONFILE1")};
    const auto noValue = [&](const QString& Field) {
        if (Field == QStringLiteral("BUBAN"))
            return true;
        if (Former)
            return false;
        if (Field == QStringLiteral("KOTEIPTNCD"))
            return true;
        return !mayUpdate && leftAsNew.contains(Field);
    };
    // By name, so that another order of the columns keys the same row.
    // Laid out as another file: the columns it lacks of that file's that an
    // empty value clears, empty.
    QStringList laid = columns;
    if (mayUpdate)
        for (const QString& field : AbsentAsEmpty)
            if (leftAsNew.contains(field) && !laid.contains(field))
                laid << field;
    std::map<QString, QString> values;
    for (int i = 0; i < laid.size(); ++i) {
        const TColumnInfo* defined = nullptr;
        for (int j = 0; j < m.AllColInfoCount() && !defined; ++j)
            if (m.GetAllColInfo(j)->FieldNM == laid[i])
                defined = m.GetAllColInfo(j);
        if (!defined)
            continue;
        const QString text = i < columns.size() && i < Line.FieldCount() ? Line.GetFields(i).AsString() : QString();
        // Empty as the import takes it: a text column's nothing at all, a
        // number's or date's blanks.
        const bool empty = defined->FieldType == ftString ? text.isEmpty() : plat::Trim(text).isEmpty();
        if (empty && noValue(defined->FieldNM))
            continue;
        // A copy: the run's columns are the worker's.
        TColumnInfo c = *defined;
        QString message, id;
        if (!m.ColumnValueSet(&c, text, message, id)) {
            values[c.FieldNM] = u'!' + text.trimmed();
            continue;
        }
        QString value;
        switch (c.FieldType) {
        case ftInteger:
            value = QString::number(c.AsInteger());
            break;
        case ftFloat:
            value = QString::number(c.AsFloat(), 'g', 17);
            break;
        case ftDateTime:
        case ftTime:
            value = QString::number(c.AsDateTime(), 'g', 17);
            break;
        default:
            value = c.AsString();
            break;
        }
        values[c.FieldNM] = u'=' + value;
    }
    const auto take = [&](const QString& Name) {
        const auto it = values.find(Name);
        QString member = Name;
        if (it == values.end())
            member += QStringLiteral(" absent");
        else
            member += it->second;
        if (it != values.end())
            values.erase(it);
        return member + u'\n';
    };
    QString key = take(QStringLiteral("SEIZONO")) + take(QStringLiteral("BUBAN"));
    for (const auto& [name, value] : values)
        key += name + value + u'\n';
    return key;
}

QString TFrmQtx4410::RowPartText(const TCsvFile& Line, const TSettings& Settings) const
{
    TImportManager& m = *ImpManager();
    const auto named = std::find_if(Settings.begin(), Settings.end(),
                                    [](const auto& s) { return s.first == QStringLiteral("columns"); });
    if (named == Settings.end())
        return QString();
    const QStringList columns = named->second.split(u',');
    // As the row's checks read them; a value they refuse names no part.
    const auto value = [&](const QString& Name) {
        const qsizetype at = columns.indexOf(Name);
        const TColumnInfo* defined = nullptr;
        for (int j = 0; j < m.AllColInfoCount() && !defined; ++j)
            if (m.GetAllColInfo(j)->FieldNM == Name)
                defined = m.GetAllColInfo(j);
        if (at < 0 || !defined)
            return QString();
        TColumnInfo c = *defined;
        QString message, id;
        const QString text = at < Line.FieldCount() ? Line.GetFields(static_cast<int>(at)).AsString() : QString();
        return m.ColumnValueSet(&c, text, message, id) ? c.AsString() : QString();
    };
    const QString order = value(QStringLiteral("SEIZONO"));
    const QString part = value(QStringLiteral("BUBAN"));
    if (order.isEmpty() || part.isEmpty())
        return QString();
    return QStringLiteral("SEIZONO=") + order + QStringLiteral("\nBUBAN=") + part + u'\n';
}

bool TFrmQtx4410::RowWithoutPartNumber(const TCsvFile& Line, const TSettings& Settings) const
{
    // The part number's field as the run lays the columns out: empty, or
    // no such column at all (every row a standard part).
    const auto named = std::find_if(Settings.begin(), Settings.end(),
                                    [](const auto& s) { return s.first == QStringLiteral("columns"); });
    if (named == Settings.end())
        return false;
    const qsizetype at = named->second.split(u',').indexOf(QStringLiteral("BUBAN"));
    return at < 0 || at >= Line.FieldCount() || Line.GetFields(static_cast<int>(at)).AsString().trimmed().isEmpty();
}

bool TFrmQtx4410::RowsUpdateTheirPart(const TSettings& Settings) const
{
    return std::any_of(Settings.begin(), Settings.end(), [](const auto& s) {
        return s.first == QStringLiteral("UNIQUE_BUBAN") && s.second == QStringLiteral("1");
    });
}

std::pair<QString, QString> TFrmQtx4410::RunSettingText(const QString& Key, const QString& Value) const
{
    if (Key == QStringLiteral("UNIQUE_BUBAN"))
        return {Caption(QStringLiteral("UNIQUEBUBAN")), TickedText(Value)};
    if (Key == QStringLiteral("SAME_BUBAN_NG"))
        return {Caption(QStringLiteral("SAMEBUBANNG")), TickedText(Value)};
    return TFrmBaseImport::RunSettingText(Key, Value);
}

void TFrmQtx4410::ReadKoteiPtnList()
{
    queImport->Close();
    queImport->SQL().SetLines({QStringLiteral(" SELECT KOTEIPTNCD FROM KPTNMST WHERE KPSEQNO = 0 ORDER BY KOTEIPTNCD ")});
    queImport->Open();
    QStringList codes;
    for (; !queImport->Eof(); queImport->Next())
        codes << queImport->FieldByName(QStringLiteral("KOTEIPTNCD"))->AsString();
    queImport->Close();
    FKoteiPtnList = codes;
    FKoteiPtnListRead = true;
}

// ---- Order marks ----------------------------------------------------------------------------

QString TFrmQtx4410::SeizoNoMark(const QString& SeizoNo) const
{
    const std::lock_guard<std::mutex> lock(FSeizoNoMutex);
    const auto it = FSeizoNoList.find(SeizoNo);
    return it == FSeizoNoList.end() ? QString() : it->second;
}

void TFrmQtx4410::SetMark(const QString& SeizoNo, const QString& Mark)
{
    const std::lock_guard<std::mutex> lock(FSeizoNoMutex);
    FSeizoNoList[SeizoNo] = Mark;
    // The rows of this visit of the order are not saved.
    if (Mark == kError)
        if (const auto it = FOrderVisit.find(SeizoNo); it != FOrderVisit.end())
            FCancelledVisits.insert(it->second);
}

void TFrmQtx4410::ClearVisits()
{
    const std::lock_guard<std::mutex> lock(FSeizoNoMutex);
    FRowVisit.clear();
    FOrderVisit.clear();
    FCancelledVisits.clear();
    FUnknownVisits.clear();
    FNotStoredRows.clear();
    FRowNotStoredMsg.clear();
    FTooLargeNotes.clear();
    FFoundStoredRows.clear();
    FPlanParts.clear();
    FAddedParts.clear();
    FPartNumbers.clear();
    FPartNumbersIndexed = 0;
    FPartBefore.clear();
    FPartLines.clear();
    FLastRowSeizoNo.clear();
    FVisitCount = 0;
    FPlanRows.clear();
}

void TFrmQtx4410::NoteRowVisit(int RowIndex, const QString& SeizoNo)
{
    const std::lock_guard<std::mutex> lock(FSeizoNoMutex);
    if (FVisitCount == 0 || SeizoNo != FLastRowSeizoNo) {
        ++FVisitCount;
        FLastRowSeizoNo = SeizoNo;
        FOrderVisit[SeizoNo] = FVisitCount;
    }
    if (RowIndex < 0)
        return;
    if (FRowVisit.size() <= static_cast<std::size_t>(RowIndex))
        FRowVisit.resize(static_cast<std::size_t>(RowIndex) + 1, 0);
    FRowVisit[static_cast<std::size_t>(RowIndex)] = FVisitCount;
}

void TFrmQtx4410::SetUnknown(const QString& SeizoNo)
{
    const std::lock_guard<std::mutex> lock(FSeizoNoMutex);
    if (const auto it = FOrderVisit.find(SeizoNo); it != FOrderVisit.end())
        FUnknownVisits.insert(it->second);
}

bool TFrmQtx4410::RowVisitIn(int ARow, const std::set<int>& Visits) const
{
    const std::lock_guard<std::mutex> lock(FSeizoNoMutex);
    const auto index = static_cast<std::size_t>(ARow - 1);
    if (ARow < 1 || index >= FRowVisit.size())
        return false;
    return Visits.count(FRowVisit[index]) > 0;
}

bool TFrmQtx4410::RowFoundStored(int ARow) const
{
    const std::lock_guard<std::mutex> lock(FSeizoNoMutex);
    return FFoundStoredRows.count(ARow) > 0;
}

bool TFrmQtx4410::RowUnknown(int ARow) const
{
    if (RowFoundStored(ARow))
        return false;
    {
        const std::lock_guard<std::mutex> lock(FSeizoNoMutex);
        if (const auto it = FNotStoredRows.find(ARow); it != FNotStoredRows.end())
            return it->second;
    }
    return RowVisitIn(ARow, FUnknownVisits);
}

bool TFrmQtx4410::RowCancelled(int ARow) const
{
    if (RowFoundStored(ARow))
        return false;
    {
        const std::lock_guard<std::mutex> lock(FSeizoNoMutex);
        if (FNotStoredRows.count(ARow) > 0)
            return true;
    }
    return RowVisitIn(ARow, FCancelledVisits);
}

void TFrmQtx4410::LogPlanRowsNotStored(bool Unknown, const QString& Msg)
{
    std::vector<std::pair<int, QString>> rows;
    rows.swap(FPlanRows);
    if (rows.empty())
        return;
    const QString msg =
        !Msg.isEmpty() ? Msg
                       : gloOrvelLib_GetMessage(Unknown ? QStringLiteral("MES_UNKNOWNUPDATE")
                                                        : QStringLiteral("MES_CANCELLEDUPDATE"),
                                                gloOrvelLib_GetCaption(QStringLiteral("DATA")));
    {
        const std::lock_guard<std::mutex> lock(FSeizoNoMutex);
        for (const auto& row : rows) {
            FNotStoredRows[row.first + 1] = Unknown;
            if (!Msg.isEmpty())
                FRowNotStoredMsg[row.first + 1] = Msg;
        }
    }
    for (const auto& row : rows)
        WriteLogWithText(2, msg, {lgFailure}, LineNoOfRow(row.first), row.second);
}

QString TFrmQtx4410::LineSeizoNo() const
{
    const TImportManager& m = *ImpManager();
    const TColumnInfo* c = m.SearchSelColInfo(QStringLiteral("SEIZONO"));
    if (!c || !CsvFile())
        return QString();
    return CsvFile()->GetFields(m.IndexOfSelColumns(c)).AsString();
}

// ---- Opening and starting ---------------------------------------------------------------------

bool TFrmQtx4410::OpenCsv(int& ColCount)
{
    {
        const std::lock_guard<std::mutex> lock(FSeizoNoMutex);
        FSeizoNoList.clear();
        FLockMessages.clear();
    }
    ClearVisits();
    const bool result = TFrmBaseImport::OpenCsv(ColCount);
    if (result && damLQPDM && HelvinDM) {
        // The lock, read and save requests of the run go through the plan
        // data module's client with the session's credentials.
        plat::THttpClient& http = damLQPDM->IdHTTP;
        PrepareSessionHeaders(http, HelvinDM->SessionID(), HelvinDM->TokenType());
        http.SetHeader(QStringLiteral("Accept"), QStringLiteral("application/json"));
        HelvinDM->SetSaveTagID(0);
    }
    return result;
}

bool TFrmQtx4410::CanStartImport(QString& ErrMsg)
{
    // Without the order number every row would pass and nothing be saved.
    if (!ImpManager()->SearchSelColInfo(QStringLiteral("SEIZONO"))) {
        ErrMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_NULLERROR"), gloOrvelLib_GetCaption(QStringLiteral("SEIZONO")));
        return false;
    }
    return true;
}

bool TFrmQtx4410::BeforeImport()
{
    // What the program changed of setup.ini's values goes into the info
    // log once, at the first import of the program's start.
    if (HelvinDM)
        for (const QString& note : HelvinDM->TakeSetupNotes())
            WriteLogWithText(1, note, {lgInfo}, 0, QString());
    PlanOrder().Clear();
    FPatternRows.clear();
    FStepIdsAhead = -1;
    // A master code that is missing reloads its table once in the run, not
    // with every order.
    if (MasterDM)
        MasterDM->BeginLookupRound();
    if (!FStepIdForecast)
        FStepIdForecast = std::make_unique<TStepIdForecast>(
            *ImpManager(), [this](const QString& Code) { return static_cast<int>(PatternRows(Code).size()); },
            [this](const QString& Code) { return FKoteiPtnList.contains(Code); });
    if (CsvFile())
        FStepIdForecast->Start(*CsvFile(), FChecked_UniqueBuban, FChecked_SameBubanNG);
    FOrderFailed = false;
    FSaveUnknown = false;
    FUnknownSaves.clear();
    // A check file as the run end or a settling writes it: "<name>-check-<stamp>".
    FCheckFileRun = IsCheckFileName(QFileInfo(FCsvPath).fileName());
    FCheckSaves.clear();
    FCheckVerdicts.clear();
    if (FCheckFileRun) {
        // The saves that carried its undecided rows, found at the click.
        for (const TCheckSaveFound& save : CheckSavesFound()) {
            TCheckSave check;
            check.Lines = save.Lines;
            check.SeizoNo = save.SeizoNo;
            if (plat::JsonTryParse(save.Expect.toStdString(), check.Expect) && check.Expect.is_object())
                FCheckSaves.push_back(std::move(check));
        }
        // Rows no save can decide: imported on the user's word, else left.
        for (const auto& [line, why] : CheckUndecidable())
            FCheckVerdicts[line] = {CheckTakenOnWord().count(line) ? TCheckVerdict::Import : TCheckVerdict::Undecided,
                                    why};
    }
    ClearVisits();
    if (!FKoteiPtnListRead)
        ReadKoteiPtnList();
    return true;
}

void TFrmQtx4410::ImportRows(QStringList& LeftList, QStringList& DelList)
{
    // Once the program is being ended this thread sends nothing new; the
    // releases and a read-back open their own scopes.
    const plat::THttpCancelScope noNewStep({false, false, 0});
    FImpDate = HelvinDM ? HelvinDM->GetSysDate() : plat::Now();
    try {
        TFrmBaseImport::ImportRows(LeftList, DelList);
    } catch (...) {
        // The run ends here: the order held is not saved, but released.
        LogPlanRowsNotStored(false);
        EndRunRounds();
        if (damLQPDM && damLQPDM->Keikaku())
            ReleaseLock(*damLQPDM->Keikaku());
        throw;
    }
}

bool TFrmQtx4410::TakesRowWhileStopping()
{
    // The order in hand is finished as a whole: the rest of its visit (the
    // rows up to the first row of another order) is taken, while it is
    // held, read and not failed. Not once the program is being ended: no
    // save goes any more, and the rows would only hold off the release and
    // the logout.
    if (plat::HttpRequestsCancelled())
        return false;
    const TKeikaku& plan = PlanOrder();
    return !plan.SeizoNo.isEmpty() && plan.EditMode() == emEdit && !HasMark(plan.SeizoNo) &&
           LineSeizoNo() == plan.SeizoNo;
}

void TFrmQtx4410::EndRunRounds()
{
    if (MasterDM)
        MasterDM->EndLookupRound();
    if (FStepIdForecast)
        FStepIdForecast->Stop();
}

// ---- One row ----------------------------------------------------------------------------------

bool TFrmQtx4410::ColumnValueSet(TColumnInfo* Column, const TFieldData& Field, QString& ErrMsg, QString& ErrID)
{
    if (!TFrmBaseImport::ColumnValueSet(Column, Field, ErrMsg, ErrID)) {
        if (!ErrID.isEmpty())
            ErrMsg = gloOrvelLib_GetMessage(ErrID, Column->Caption);
        return false;
    }
    const QString& field = Column->FieldNM;
    const QString text = Column->AsString();
    if (field == QStringLiteral("SEIZONO")) {
        const QString mark = SeizoNoMark(text);
        if (mark == kNotFound) {
            ErrMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_NOTFOUND"), Column->Caption);
            return false;
        }
        // A marked order sends no request; the rows of the order held were
        // checked with its first row.
        if (mark.isEmpty() && text != PlanOrder().SeizoNo) {
            int id = 0;
            bool found = false;
            try {
                found = FindOrder(text, id);
            } catch (const EHttpTransportError& E) {
                if (E.Kind() != EHttpTransportError::hteConnect)
                    throw;
                // A stop ended the wait for the server: the row is not reached.
                if (StopRequested()) {
                    LeaveRowUnreached();
                    return false;
                }
                // The server did not answer (it was waited for): the order
                // could not be locked, as its lock would say.
                ErrMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_LOCKNOANSWER"), Column->Caption) +
                         QStringLiteral(" ") + E.Message().simplified().left(200);
                {
                    const std::lock_guard<std::mutex> guard(FSeizoNoMutex);
                    FLockMessages[text] = ErrMsg;
                }
                SetMark(text, kLock);
                ErrID.clear();
                return false;
            }
            // The switch to this order in the same row takes its id from here.
            FCheckedSeizoNo = text;
            FCheckedSeizoID = id;
            if (!found) {
                SetMark(text, kNotFound);
                ErrMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_NOTFOUND"), Column->Caption);
                return false;
            }
        }
    } else if (field == QStringLiteral("BUCD") && !text.isEmpty()) {
        bool found = false;
        if (MasterDM) {
            auto lock = MasterDM->LockTable(hvmstBuhinMst);
            THVDataSet* ds = MasterDM->Locate(hvmstBuhinMst, text, {mloNoReload});
            found = ds && !ds->Eof();
        }
        if (!found) {
            ErrMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_NOTFOUND"), Column->Caption);
            return false;
        }
    } else if (field == QStringLiteral("KOTEIPTNCD") && !text.isEmpty() && !FKoteiPtnList.contains(text)) {
        ErrMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_NOTFOUND"), Column->Caption);
        return false;
    }
    return true;
}

bool TFrmQtx4410::FindOrder(const QString& SeizoNo, int& ID)
{
    queImport->Close();
    queImport->SQL().SetLines(
        {QStringLiteral(" SELECT ID, SEIZONO, HINNM1 FROM SEIZOMST WHERE SEIZONO = :SEIZONO  ")});
    queImport->ParamByName(QStringLiteral("SEIZONO"))->SetAsString(SeizoNo);
    TServerWait wait;
    for (;;) {
        try {
            queImport->Open();
            break;
        } catch (const EHttpTransportError& E) {
            // Refused or closed before an answer: the server is away.
            if (E.Kind() != EHttpTransportError::hteConnect || !WaitForServer(wait, -1)) {
                EndServerWait(wait);
                throw;
            }
        }
    }
    EndServerWait(wait);
    const bool found = !queImport->Eof();
    ID = found ? queImport->FieldByName(QStringLiteral("ID"))->AsInteger() : 0;
    queImport->Close();
    return found;
}

bool TFrmQtx4410::CsvImport(int RowIndex, QString& ErrMsg, TLogKbn& LogKbn)
{
    FCheckedSeizoNo = QString();
    FCheckedSeizoID = 0;
    // The order of the row is read from the line itself: a column that fails
    // before SEIZONO leaves the column object on the previous row's value.
    const QString seizoNo = LineSeizoNo();
    NoteRowVisit(RowIndex, seizoNo);
    TKeikaku& plan = PlanOrder();
    try {
        if (!TFrmBaseImport::CsvImport(RowIndex, ErrMsg, LogKbn)) {
            // Even when it fails its check (a line of a cell holding a line
            // break, a code not found).
            EndVisitOfOrderHeld(seizoNo);
            if (!HasMark(seizoNo)) {
                SetMark(seizoNo, kError);
                // The order held is not saved: its lock goes now.
                if (plan.SeizoNo == seizoNo) {
                    LogPlanRowsNotStored(false);
                    ReleaseLock(plan);
                }
            }
            LogKbn = lgFailure;
            return false;
        }
        FRowPassedOver = false;
        FRowLeftChanged = false;
        FRowPart = 0;
        FRowLine = LineNoOfRow(RowIndex);
        if (!ImportLine(seizoNo, ErrMsg, LogKbn)) {
            // Left as its part is now: offered again in no file.
            if (FRowLeftChanged)
                if (TImportRunRecord* record = RunRecord())
                    record->Stored({FRowLine});
            return false;
        }
        if (FRowPassedOver) {
            // Already stored: nothing of it is sent, and it is no rest.
            if (TImportRunRecord* record = RunRecord())
                record->Stored({FRowLine});
            return true;
        }
        // In the order held until its save.
        FPlanRows.emplace_back(RowIndex, CsvFile() ? CsvFile()->Text() : QString());
        FPartLines[FRowPart].push_back(FRowLine);
        return true;
    } catch (const EPatternInsertError& E) {
        // A pattern that cannot be inserted (no step or group number, minutes
        // beyond their range) fails the row and its order.
        AbandonOrder(plan, seizoNo);
        ErrMsg = E.Message();
        LogKbn = lgFailure;
        return false;
    } catch (...) {
        // A half-added part must not be saved.
        AbandonOrder(plan, seizoNo);
        throw;
    }
}

void TFrmQtx4410::EndVisitOfOrderHeld(const QString& SeizoNo)
{
    // Saved and released now, so that a later visit of the same order,
    // failing, does not take this visit's rows down with it. Stopping: the
    // order in hand is saved at the run's end.
    TKeikaku& plan = PlanOrder();
    if (StopRequested() || plan.SeizoNo.isEmpty() || plan.SeizoNo == SeizoNo)
        return;
    LeaveOrder(plan);
    plan.SetEditMode(emNone);
    plan.SeizoNo.clear();
}

void TFrmQtx4410::RowPassedOver(int RowIndex)
{
    const QString seizoNo = LineSeizoNo();
    NoteRowVisit(RowIndex, seizoNo);
    EndVisitOfOrderHeld(seizoNo);
}

void TFrmQtx4410::AbandonOrder(TKeikaku& Plan, const QString& SeizoNo)
{
    if (!HasMark(SeizoNo))
        SetMark(SeizoNo, kError);
    if (Plan.SeizoNo == SeizoNo) {
        LogPlanRowsNotStored(false);
        ReleaseLock(Plan);
        Plan.SetEditMode(emNone);
        Plan.SeizoNo.clear();
    }
}

bool TFrmQtx4410::ImportLine(const QString& SeizoNo, QString& ErrMsg, TLogKbn& LogKbn)
{
    TKeikaku& plan = PlanOrder();
    const QString mark = SeizoNoMark(SeizoNo);
    // A row of an order locked, not found or failed before.
    if (!mark.isEmpty())
        EndVisitOfOrderHeld(SeizoNo);
    if (mark == kLock) {
        LogKbn = lgWarn;
        const std::lock_guard<std::mutex> lock(FSeizoNoMutex);
        ErrMsg = FLockMessages[SeizoNo];
        return false;
    }
    if (!mark.isEmpty()) {
        LogKbn = lgFailure;
        ErrMsg.clear();
        return false;
    }
    bool switched = false;
    if (SeizoNo != plan.SeizoNo) {
        // Stopping: the order in hand is the last one; this row of another
        // order is not reached. A stop asked for during the save of the
        // order left takes no new order either.
        if (StopRequested()) {
            LeaveRowUnreached();
            return false;
        }
        LeaveOrder(plan);
        if (StopRequested()) {
            LeaveRowUnreached();
            return false;
        }
        if (!SwitchOrder(plan, SeizoNo, ErrMsg, LogKbn))
            return false;
        switched = true;
    }
    // Decided again now that the order is locked and read: a row of it can
    // be stored only by a save sent under its lock, and every save's rows
    // are noted before it is sent, so what the note holds now is what it
    // holds when this visit's save goes. Read once per visit.
    switch (RecheckStoredRow(FRowLine, switched, ErrMsg)) {
    case TRowRecheck::PassOver:
        FRowPassedOver = true;
        LogKbn = lgSkip;
        return true;
    case TRowRecheck::Fail: {
        // Unknown whether others stored them: none of its rows is saved.
        const QString why = ErrMsg;
        AbandonOrder(plan, SeizoNo);
        ErrMsg = why;
        LogKbn = lgFailure;
        return false;
    }
    case TRowRecheck::Import:
        break;
    }

    TImportManager& m = *ImpManager();
    TBuhin* part = nullptr;
    LogKbn = lgNew;
    // A row of a check file is decided by what the save that carried it
    // made (its order as read when it was taken): stored, passed over; its
    // part changed since by someone, left as it is; not stored, imported.
    if (FCheckFileRun) {
        const auto found = FCheckVerdicts.find(FRowLine);
        // A row of a save not judged (its order not read) stays undecided;
        // a row no save carried is an ordinary row.
        const bool carried = std::any_of(FCheckSaves.begin(), FCheckSaves.end(), [&](const TCheckSave& Save) {
            return std::find(Save.Lines.begin(), Save.Lines.end(), FRowLine) != Save.Lines.end();
        });
        const TCheckVerdict verdict = found != FCheckVerdicts.end() ? found->second.first
                                      : carried                     ? TCheckVerdict::Undecided
                                                                    : TCheckVerdict::Import;
        switch (verdict) {
        case TCheckVerdict::Stored:
            FRowPassedOver = true;
            LogKbn = lgInfo;
            ErrMsg = gloOrvelLib_GetCaption(QStringLiteral("MES_CHECKROWSTORED"));
            return true;
        case TCheckVerdict::StoredChanged:
            FRowPassedOver = true;
            LogKbn = lgInfo;
            ErrMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_CHECKROWSTOREDCHANGED"), found->second.second);
            return true;
        case TCheckVerdict::Changed:
            FRowLeftChanged = true;
            LogKbn = lgWarn;
            ErrMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_CHECKROWCHANGED"), found->second.second);
            return false;
        case TCheckVerdict::Undecided:
            LogKbn = lgFailure;
            ErrMsg = gloOrvelLib_GetMessageArgs(
                QStringLiteral("MES_CHECKROWUNDECIDED"),
                {found != FCheckVerdicts.end() ? found->second.second : QStringLiteral("its order was not read"),
                 SeizoNo});
            return false;
        case TCheckVerdict::Import:
            break;
        }
    }
    // The part-number options need the part number; an empty one names no
    // part, so such a row is always a new part.
    if (const TColumnInfo* buban = m.SearchSelColInfo(QStringLiteral("BUBAN"));
        buban && (FChecked_UniqueBuban || FChecked_SameBubanNG) && !buban->AsString().isEmpty()) {
        if (TBuhin* candidate = PartByNumber(plan, buban->AsString())) {
            if (!FChecked_UniqueBuban) {
                LogKbn = lgFailure;
                ErrMsg = gloOrvelLib_GetCaption(QStringLiteral("MES_BUBANCHECK"));
                return false;
            }
            part = candidate;
            LogKbn = lgEdit;
            // What it held before this save, from the order read.
            if (!FPlanParts.count(part->No()) && !FPartBefore.count(part->No()))
                FPartBefore[part->No()] = KeikakuPartValues(*part);
        }
    }
    if (!part) {
        part = plan.BuhinAdd();
        part->NewNo();
        FAddedParts.insert(part->No());
    }
    FPlanParts.insert(part->No());
    FRowPart = part->No();

    auto column = [&](const char* name) { return m.SearchSelColInfo(QString::fromLatin1(name)); };
    if (auto c = column("BUBAN"))
        part->Bangou = c->AsString();
    if (auto c = column("BUCD"))
        part->BuhinCode = c->AsString();
    if (auto c = column("BUNM"))
        part->BuhinName = c->AsString();
    if (auto c = column("ZUBAN"))
        part->Zuban1 = c->AsString();
    if (auto c = column("SURYO"))
        part->Suryo = c->AsFloat();
    if (auto c = column("ZAISITU"))
        part->Zaisitu = c->AsString();
    if (auto c = column("CYAKUYMD"))
        part->Cyakusyu = c->AsDateTime();
    if (auto c = column("NOUKIYMD"))
        part->Nouki = c->AsDateTime();
    if (auto c = column("OPTION1"))
        part->OPTION1 = c->AsString();
    if (auto c = column("OPTION2"))
        part->OPTION2 = c->AsString();
    if (auto c = column("OPTIONFILE1"))
        part->Image = c->AsString();

    // A part that has steps keeps them; an empty pattern code adds none.
    if (auto c = column("KOTEIPTNCD"); c && part->KouteiCount() == 0 && !c->AsString().isEmpty()) {
        const TKPtnMstRecArray& rows = PatternRows(c->AsString());
        if (!rows.empty()) {
            plan.SetSelBuSeqNo(part->SeqNo);
            plan.KoteiPtnAdd(part->SeqNo, rows, StepIdBlock(plan, *part, static_cast<int>(rows.size())));
        }
    }
    return true;
}

bool TFrmQtx4410::SaveExpectJudgeable(const QByteArray& Expect, QString& Why) const
{
    plat::Json expect;
    if (!plat::JsonTryParse(Expect.toStdString(), expect, &Why) || !expect.is_object()) {
        Why = QStringLiteral("its save's expectation is no JSON object ") + Why;
        return false;
    }
    // Judged against an order without parts: only the expectation's form
    // can fail.
    try {
        (void)KeikakuJudgeSave(expect, plat::JsonParse(R"({"parts":[],"processes":[]})"));
    } catch (const Exception& E) {
        Why = E.Message();
        return false;
    } catch (const std::exception& E) {
        Why = QString::fromUtf8(E.what());
        return false;
    }
    return true;
}

std::pair<QString, QString> TFrmQtx4410::RowOrderAndPart(const TCsvFile& Line) const
{
    const TImportManager& m = *ImpManager();
    QString order, part;
    for (int i = 0; i < m.SelColInfoCount() && i < Line.FieldCount(); ++i) {
        const QString name = m.GetSelColInfo(i)->FieldNM;
        if (name == QStringLiteral("SEIZONO"))
            order = Line.GetFields(i).AsString().trimmed();
        else if (name == QStringLiteral("BUBAN"))
            part = Line.GetFields(i).AsString().trimmed();
    }
    return {order, part};
}

void TFrmQtx4410::JudgeCheckSaves(const QString& SeizoNo, const plat::Json& Answer)
{
    for (const TCheckSave& save : FCheckSaves) {
        if (save.SeizoNo != SeizoNo)
            continue;
        // A save found only by standard parts alike at their serials is
        // counted against the equal rows other files stored since it, as
        // the memory of rows stored keeps them (see KeikakuJudgeSave).
        const auto since = [this, &save](const QByteArray& DigestHex, int MaxRank) {
            TEqualRowsSince facts;
            TEqualRowsNoted noted;
            // The save's run, known by any row of it that waits for it.
            for (const int line : save.Lines)
                if (CheckEqualRowsSince(line, QByteArray::fromHex(DigestHex), MaxRank, noted)) {
                    facts.Known = noted.Placed;
                    facts.Stored = noted.Stored;
                    facts.Undecided = noted.Undecided;
                    break;
                }
            return facts;
        };
        TSaveJudgement j;
        try {
            j = KeikakuJudgeSave(save.Expect, Answer, since);
        } catch (const std::exception& E) {
            j.Found = TSaveFound::Unknown;
            j.Why = QString::fromUtf8(E.what());
        }
        for (const int line : save.Lines) {
            TCheckVerdict verdict = TCheckVerdict::Undecided;
            QString why = j.Why;
            if (j.Found == TSaveFound::Saved) {
                verdict = TCheckVerdict::Stored;
                if (const auto since = j.ChangedSince.find(line); since != j.ChangedSince.end()) {
                    verdict = TCheckVerdict::StoredChanged;
                    why = QString::number(since->second);
                }
            } else if (j.Found == TSaveFound::Absent) {
                verdict = std::find(j.ChangedLines.begin(), j.ChangedLines.end(), line) != j.ChangedLines.end()
                              ? TCheckVerdict::Changed
                              : TCheckVerdict::Import;
            }
            FCheckVerdicts[line] = {verdict, why};
        }
    }
}

const TKPtnMstRecArray& TFrmQtx4410::PatternRows(const QString& KoteiPtnCd)
{
    if (const auto it = FPatternRows.find(KoteiPtnCd); it != FPatternRows.end())
        return it->second;
    TKPtnMstRecArray rows;
    quePtn->Close();
    quePtn->ParamByName(QStringLiteral("KOTEIPTNCD"))->SetAsString(KoteiPtnCd);
    quePtn->Open();
    quePtn->AllNext([&](const plat::Json& Row) {
        rows.push_back(PatternRecord(Row));
        return true;
    });
    quePtn->Close();
    return FPatternRows.emplace(KoteiPtnCd, std::move(rows)).first->second;
}

TBuhin* TFrmQtx4410::PartByNumber(TKeikaku& Plan, const QString& Number)
{
    if (FPartNumbersIndexed > Plan.BuhinCount()) {
        FPartNumbers.clear();
        FPartNumbersIndexed = 0;
    }
    // The rows add parts at the end, their numbers set by the time the
    // next row looks.
    for (; FPartNumbersIndexed < Plan.BuhinCount(); ++FPartNumbersIndexed)
        FPartNumbers.try_emplace(Plan.GetBuhin(FPartNumbersIndexed + 1)->Bangou, FPartNumbersIndexed + 1);
    const auto found = FPartNumbers.find(Number);
    if (found != FPartNumbers.end() && Plan.GetBuhin(found->second)->Bangou == Number)
        return Plan.GetBuhin(found->second);
    // A number changed or a part moved since it was indexed: the index is
    // made again.
    if (found != FPartNumbers.end()) {
        FPartNumbers.clear();
        FPartNumbersIndexed = 0;
        return PartByNumber(Plan, Number);
    }
    return nullptr;
}

int TFrmQtx4410::StepIdBlock(const TKeikaku& Plan, const TBuhin& Part, int Size)
{
    // The number service hands out at most 10 000 numbers a request.
    constexpr int kMaxBlock = 5000;
    if (FStepIdsAhead < 0)
        FStepIdsAhead = Size + (FStepIdForecast && CsvFile()
                                    ? FStepIdForecast->IdsAfter(CsvFile()->LineNo(), Plan.SeizoNo, Plan, Part)
                                    : 0);
    const int block = std::max(Size, std::min(FStepIdsAhead, kMaxBlock));
    FStepIdsAhead = std::max(0, FStepIdsAhead - Size);
    return block;
}

// ---- Orders -----------------------------------------------------------------------------------

bool TFrmQtx4410::SwitchOrder(TKeikaku& Plan, const QString& SeizoNo, QString& ErrMsg, TLogKbn& LogKbn)
{
    FStepIdsAhead = -1;
    // Rows of an order left behind were settled when it was left.
    LogPlanRowsNotStored(false);
    FPlanParts.clear();
    FAddedParts.clear();
    FPartNumbers.clear();
    FPartNumbersIndexed = 0;
    FPartBefore.clear();
    FPartLines.clear();
    Plan.Clear();
    Plan.SeizoNo = SeizoNo;
    const QString caption = gloOrvelLib_GetCaption(QStringLiteral("SEIZONO"));
    auto refuse = [&](const QString& Mark, TLogKbn Kind, const QString& Msg) {
        Plan.SetEditMode(emNone);
        SetMark(SeizoNo, Mark);
        Plan.SeizoNo.clear();
        LogKbn = Kind;
        ErrMsg = Msg;
        return false;
    };

    // The row's order-number check read the id with the order; only a number
    // the check saw otherwise (cut to its column's length) is asked again.
    int id = 0;
    if (FCheckedSeizoNo.isNull() || FCheckedSeizoNo != SeizoNo)
        FindOrder(SeizoNo, id);
    else
        id = FCheckedSeizoID;
    if (id < 1)
        return refuse(kError, lgFailure, gloOrvelLib_GetMessage(QStringLiteral("MES_NOTFOUND"), caption));
    // No lock once the program is being ended.
    if (plat::HttpRequestsCancelled())
        return refuse(kError, lgFailure, gloOrvelLib_GetCaption(QStringLiteral("MES_PROGRAMENDING")));

    // The record knows of the lock before it is asked for; a record that
    // cannot say so takes no new order (the run stops before this row).
    if (TImportRunRecord* record = RunRecord();
        record && !record->OrderLocked(SeizoNo, HelvinDM ? HelvinDM->LogID() : 0)) {
        Plan.SetEditMode(emNone);
        Plan.SeizoNo.clear();
        LeaveRowUnreached();
        ErrMsg.clear();
        return false;
    }
    // A server that is away (no answer) or busy (503 or 429 with
    // Retry-After) is waited for; a lock asked again by the same session
    // is the same lock.
    THVResponseRec lock;
    bool lostLock = false;
    TKeikakuAnswerNote note;
    {
        TServerWait wait;
        for (;;) {
            lock = Plan.LockData(id);
            if (lock.StatusCode == 200)
                break;
            lostLock = lostLock || !KeikakuLockAnswered();
            note = KeikakuLastAnswer();
            if (!(note.Away || note.RetryAfterS >= 0) || !WaitForServer(wait, note.RetryAfterS))
                break;
        }
        EndServerWait(wait);
    }
    if (lock.StatusCode != 200) {
        // A refusal is the server's answer; without one (a lost connection)
        // the lock may have been taken all the same, so the session's locks
        // are given back, and once more later: a lock request still on its
        // way may be granted after this release.
        const bool answered = KeikakuLockAnswered();
        if (lostLock) {
            // The server may grant the lock until well after the client gave
            // up: releases go on until then.
            FLostLockUntilMs = NowMs() + 2LL * std::max(0, damLQPDM->IdHTTP.StallTimeout());
            FReleaseAfterLostLock = true;
            FReleasePending = true;
            ScheduleRelease();
        }
        if (lostLock || lock.StatusCode < 400 || lock.StatusCode >= 500) {
            if (SendRelease(Plan).StatusCode != 200) {
                FReleasePending = true;
                ScheduleRelease();
            }
        }
        // A stop ended the wait for the server: the row is not reached.
        if (StopRequested() && (note.Away || note.RetryAfterS >= 0)) {
            Plan.SetEditMode(emNone);
            Plan.SeizoNo.clear();
            LeaveRowUnreached();
            return false;
        }
        // A refusal the server answered, with no lock request left on its
        // way: the run does not hold the order (a kill now must not name it).
        if (answered && !lostLock && lock.StatusCode >= 400 && lock.StatusCode < 500)
            if (TImportRunRecord* record = RunRecord())
                record->OrderRefused(SeizoNo);
        // Only 423 says that another user holds the order.
        QString msg;
        if (lock.StatusCode == 423 && answered) {
            msg = gloOrvelLib_GetMessage(QStringLiteral("MES_LOCKITEM"), caption);
            // The server may name the session holding it, and a run of
            // another PC sharing the error log's folder may be the one.
            TLockHolderAnswer answer;
            QString why;
            TLockHolderSaid said;
            if (KeikakuLockHolder(lock.ResultText, answer, why)) {
                said.LogId = answer.LogId;
                said.DropAt = answer.DropAt.isValid() || !answer.LastCall.isValid()
                                  ? answer.DropAt
                                  : answer.LastCall.addSecs(kServerSessionMinutes * 60);
            }
            // An import of this folder that ended without its release
            // confirmed, and whose program ended, holds it: no other user.
            bool ended = false;
            if (const QString holder = LockHolderText(SeizoNo, said, &ended, caption); !holder.isEmpty())
                msg = ended ? holder : msg + u' ' + holder;
            if (!why.isEmpty())
                msg += u' ' + gloOrvelLib_GetMessage(QStringLiteral("MES_LOCKHOLDERBAD"), why);
        } else if (!answered) {
            msg = gloOrvelLib_GetMessage(QStringLiteral("MES_LOCKNOANSWER"), caption) + ServerText(lock);
        } else {
            msg = gloOrvelLib_GetMessage(QStringLiteral("MES_LOCKFAILED"), caption) + u' ' +
                  QString::number(lock.StatusCode) + ServerText(lock);
        }
        {
            const std::lock_guard<std::mutex> guard(FSeizoNoMutex);
            FLockMessages[SeizoNo] = msg;
        }
        return refuse(kLock, lgWarn, msg);
    }
    FOrderID = id;

    // No read once the program is being ended: the lock goes back.
    if (plat::HttpRequestsCancelled()) {
        ReleaseLock(Plan);
        return refuse(kError, lgFailure, gloOrvelLib_GetCaption(QStringLiteral("MES_PROGRAMENDING")));
    }
    std::unique_ptr<plat::Json> root;
    THVResponseRec read;
    // A check file's saves are judged on the whole answer.
    Plan.KeepWholeAnswer = FCheckFileRun;
    // Each read of a cut answer cost the server the whole answer: it is sent
    // CutReadTries times at most, the second at once (the read's own), the
    // later ones after pauses that double from 2 s.
    int cutReads = 0;
    {
        TServerWait wait;
        struct TRetryBack
        {
            TKeikaku& Plan;
            ~TRetryBack() { Plan.RetryLostRead = true; }
        } retryBack{Plan};
        for (;;) {
            // The read's own second try only where two reads still fit.
            Plan.RetryLostRead = cutReads + 2 <= CutReadTries;
            read = Plan.RequestAPI(id, root);
            note = KeikakuLastAnswer();
            cutReads += note.CutReads;
            if ((read.StatusCode == 200 && root) || !(note.Away || note.RetryAfterS >= 0))
                break;
            if (note.CutReads > 0 && cutReads >= CutReadTries)
                break;
            const int pauseS = note.CutReads > 0 ? 1 << std::min(cutReads - 1, 4) : note.RetryAfterS;
            if (!WaitForServer(wait, pauseS))
                break;
        }
        EndServerWait(wait);
    }
    if (read.StatusCode == 200 && root) {
        if (FCheckFileRun)
            JudgeCheckSaves(SeizoNo, *root);
        Plan.ReadProcesses(SeizoNo, *root);
        // The rows' patterns place the chart columns of the whole order
        // once, when the order is left, not once a row.
        Plan.HoldKouteiCols();
        Plan.SetEditMode(emEdit);
        return true;
    }
    ReleaseLock(Plan);
    // A stop ended the wait for the server: the row is not reached.
    if (StopRequested() && (note.Away || note.RetryAfterS >= 0)) {
        Plan.SetEditMode(emNone);
        Plan.SeizoNo.clear();
        LeaveRowUnreached();
        return false;
    }
    // A limit of the site's stopped the read: the row names the setting,
    // its value and what to do.
    if (note.Silent)
        return refuse(kError, lgFailure,
                      gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ORDERREADSILENT"),
                                                 {SeizoNo, QString::number(damLQPDM->IdHTTP.StallTimeout() / 1000.0)}));
    if (note.TooLarge)
        return refuse(kError, lgFailure,
                      gloOrvelLib_GetMessageArgs(
                          QStringLiteral("MES_ORDERREADTOOLARGE"),
                          {SeizoNo, QString::number(static_cast<double>(plat::HttpMaxAnswerBytes()) / (1024.0 * 1024.0))}));
    if (cutReads > 0 && note.CutReads > 0)
        return refuse(kError, lgFailure,
                      gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ORDERREADCUT"), {SeizoNo, QString::number(cutReads)}) +
                          ServerText(read));
    return refuse(kError, lgFailure,
                  gloOrvelLib_GetMessage(QStringLiteral("MES_ORDERREADFAILED"), SeizoNo) + ServerText(read));
}

void TFrmQtx4410::LeaveOrder(TKeikaku& Plan)
{
    try {
        Plan.PlaceHeldKouteiCols();
        if (!Plan.SeizoNo.isEmpty() && !HasMark(Plan.SeizoNo) && Plan.EditMode() == emEdit && SaveOrder(Plan))
            FPlanRows.clear();
        // Not saved: its rows are named (SaveOrder has done so when the
        // save failed).
        LogPlanRowsNotStored(false);
    } catch (...) {
        // Only what is no error of the program's family gets here; the lock
        // goes all the same.
        ReleaseLock(Plan);
        throw;
    }
    ReleaseLock(Plan);
    // The order is left: a later change of mode has no lock to give back.
    if (Plan.EditMode() == emEdit)
        Plan.SetFEditMode(emNone);
}

bool TFrmQtx4410::SaveOrder(TKeikaku& Plan)
{
    const QString seizoNo = Plan.SeizoNo;
    QString failure;
    bool unknown = false;
    // Lines of a save read back not stored whose part someone changed since.
    std::vector<int> changed;
    QString changedWhy;
    // The save was refused for its size (by the server or a gateway).
    bool tooLarge = false;
    // The rows' text of a save that could not be written before sending,
    // or that the server did not take in for the moment.
    QString spoolFailure;
    // The run record knows of the save before it goes, and of its outcome
    // before the rows move on, so that a run killed at any moment is settled.
    TImportRunRecord* record = RunRecord();
    bool sent = false;
    const auto settle = [&](TImportRunRecord::TOutcome Outcome) {
        if (record && sent)
            record->SaveSettled(Outcome, Outcome == TImportRunRecord::TOutcome::NotStored ? changed : std::vector<int>{});
    };
    // What decides the save when its answer is lost: the parts its rows set.
    const plat::Json expect = KeikakuSaveExpect(Plan, FOrderID, FPlanParts, FAddedParts, FPartBefore, FPartLines);
    std::vector<int> lines, rows;
    for (const auto& row : FPlanRows) {
        lines.push_back(LineNoOfRow(row.first));
        rows.push_back(row.first);
    }
    try {
        QString scheduleMsg;
        if (plat::HttpRequestsCancelled()) {
            // The program is being ended: no save starts any more.
            failure = gloOrvelLib_GetCaption(QStringLiteral("MES_PROGRAMENDING"));
        } else if (!Plan.SaisouSaichi(FImpDate, dusHelvin, scheduleMsg, false)) {
            failure = scheduleMsg;
        } else {
            THVResponseRec answer;
            {
                // A save under way when the program is being ended is waited
                // for; the rest of the budget stays for what follows it.
                const plat::THttpCancelScope scope({false, true, kSaveReserveMs});
                // However alive the connection stays, the save ends at the
                // plan data module's save ceiling, as one whose answer was
                // lost: the read-back below decides.
                const TTransferCeiling ceiling(damLQPDM->IdHTTP, damLQPDM->SaveCeilingMs);
                if (record) {
                    const QByteArray expectText = QByteArray::fromStdString(plat::JsonDump(expect));
                    // Kept with the memory of rows before they are noted sent.
                    StageSaveExpect(seizoNo, expectText);
                    sent = record->SaveSent(seizoNo, lines, expectText);
                }
                // A save the record cannot name is not sent: after a kill
                // nothing could tell whether it was stored.
                if (record && !sent)
                    throw Exception(record->WriteFailure());
                answer = damLQPDM->PostRequest(damLQPDM->SaveKeikaku(), &Plan);
            }
            // Only a whole answer counts.
            if (answer.StatusCode != 200 || answer.RaiseException)
                failure = QString::number(answer.StatusCode) + ServerText(answer);
            // A refusal for the body's size, whoever gave it, was not
            // carried out: no read-back.
            tooLarge = answer.StatusCode != 200 && HVRefusedForSize(answer);
            // A save the server did not take in for the moment (busy with
            // other large saves, or no room to keep its body): not carried
            // out; the rows say why and when to import the rest file.
            QString refusalWhy;
            const THVBodyRefusal refusal = HVBodyRefusal(answer, &refusalWhy);
            if (refusal != THVBodyRefusal::None) {
                // On the server's clock, as every time the rows say.
                const QString after = ServerSecsText(
                    (ServerNowMsLatest() + 999) / 1000 + std::max(0, answer.RetryAfterS));
                spoolFailure = refusal == THVBodyRefusal::Busy
                                   ? gloOrvelLib_GetMessageArgs(QStringLiteral("MES_BUSYUPDATE"), {after})
                                   : gloOrvelLib_GetMessageArgs(QStringLiteral("MES_NOROOMUPDATE"), {refusalWhy, after});
            }
            // No answer at all, or an error status that is not the server's
            // own refusal (a gateway's 502, 503 or 504 after it forwarded the
            // save): the server may have stored the save, so the order read
            // back decides.
            if (!tooLarge && (answer.StatusCode == 0 || (answer.StatusCode != 200 && !ServerRefused(answer)))) {
                QString why;
                switch (ReadBackSave(seizoNo, expect, why, changed)) {
                case TSaveFound::Saved:
                    settle(TImportRunRecord::TOutcome::Stored);
                    LogOrderLine(gloOrvelLib_GetMessage(QStringLiteral("MES_SAVEANSWERLOST"), seizoNo) + u' ' + failure);
                    return true;
                case TSaveFound::Unknown:
                    unknown = true;
                    break;
                case TSaveFound::Absent:
                    changedWhy = why;
                    break;
                }
                failure += QStringLiteral(" (") + why + u')';
            }
        }
    } catch (const plat::ESpoolFileError& E) {
        // Nothing went out: the rows say why, with the folder to make room in.
        failure = E.Message();
        spoolFailure = E.DiskFull() ? gloOrvelLib_GetMessageArgs(QStringLiteral("MES_NOTSAVEDFULL"), {E.Folder()})
                                    : gloOrvelLib_GetMessageArgs(QStringLiteral("MES_NOTSAVEDLOCAL"),
                                                                 {E.Folder(), plat::FileErrorText(E.Error())});
    } catch (const Exception& E) {
        failure = E.Message();
    } catch (const std::exception& E) {
        failure = QString::fromUtf8(E.what());
    }
    if (failure.isNull()) {
        settle(TImportRunRecord::TOutcome::Stored);
        return true;
    }
    settle(unknown ? TImportRunRecord::TOutcome::Unknown : TImportRunRecord::TOutcome::NotStored);
    SetMark(seizoNo, kError);
    if (unknown) {
        SetUnknown(seizoNo);
        FSaveUnknown = true;
        if (sent)
            FUnknownSaves.push_back({expect, seizoNo, lines, rows});
    } else {
        FOrderFailed = true;
    }
    QString rowMsg = spoolFailure;
    if (tooLarge) {
        // Every later save of the order is refused the same way: the
        // messages say so, with the order's size and what to do.
        int steps = 0;
        for (int i = 1; i <= Plan.BuhinCount(); ++i)
            steps += Plan.GetBuhin(i)->KouteiCount();
        const QStringList size = {seizoNo, QString::number(Plan.BuhinCount()), QString::number(steps)};
        LogOrderLine(gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ORDERTOOLARGE"), size) + u' ' + failure);
        rowMsg = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_TOOLARGEUPDATE"), size);
        FTooLargeNotes << gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTTOOLARGE"), size);
    } else {
        LogOrderLine(gloOrvelLib_GetMessage(unknown ? QStringLiteral("MES_SAVEUNKNOWN") : QStringLiteral("MES_ORDERNOTSAVED"),
                                            seizoNo) +
                     u' ' + failure);
    }
    if (!unknown && !changed.empty())
        LeaveChangedRows(seizoNo, changed, changedWhy);
    LogPlanRowsNotStored(unknown, rowMsg);
    return false;
}

void TFrmQtx4410::LeaveChangedRows(const QString& SeizoNo, const std::vector<int>& Changed, const QString& Why)
{
    TImportManager& m = *ImpManager();
    const QString msg = gloOrvelLib_GetMessage(QStringLiteral("MES_CHECKROWCHANGED"), Why);
    QStringList numbers;
    std::vector<std::pair<int, QString>> kept;
    for (auto& row : FPlanRows) {
        const int line = LineNoOfRow(row.first);
        if (std::find(Changed.begin(), Changed.end(), line) == Changed.end()) {
            kept.push_back(std::move(row));
            continue;
        }
        numbers << QString::number(line);
        // Not imported (NG), the message saying why.
        m.Results().Set(row.first + 1, QStringLiteral("NG:") + msg);
        WriteLogWithText(2, msg, {lgWarn}, line, row.second);
    }
    FPlanRows = std::move(kept);
    if (!numbers.isEmpty())
        LogOrderLine(gloOrvelLib_GetMessageArgs(gloOrvelLib_CountKey(QStringLiteral("MES_SAVECHANGEDSINCE"), numbers.size()),
                                                {SeizoNo, numbers.join(QStringLiteral(", "))}));
}

TImportRunRecord::TOutcome TFrmQtx4410::DecideRecordedSave(const QByteArray& Expect, int CeilingMs, QString& Why,
                                                           std::vector<int>& Changed)
{
    if (!damLQPDM || !HelvinDM || plat::HttpRequestsCancelled()) {
        Why = QStringLiteral("no session");
        return TImportRunRecord::TOutcome::Unknown;
    }
    plat::Json expect;
    if (Expect.size() > kMaxExpectBytes || !plat::JsonTryParse(Expect.toStdString(), expect) || !expect.is_object()) {
        Why = QStringLiteral("the record's expectation of the save cannot be read");
        return TImportRunRecord::TOutcome::Unknown;
    }
    plat::THttpClient& http = damLQPDM->IdHTTP;
    PrepareSessionHeaders(http, HelvinDM->SessionID(), HelvinDM->TokenType());
    http.SetHeader(QStringLiteral("Accept"), QStringLiteral("application/json"));
    // One read, within a short ceiling: settling keeps the window waiting.
    // The ceiling holds for each request and the deadline for all of them
    // (a lost connection is asked once more).
    const int limit = std::max(1, std::min(CeilingMs, SettleReadMs));
    const TTransferCeiling ceiling(http, limit);
    struct TDeadline
    {
        plat::THttpClient& Http;
        std::function<bool(plat::THttpClient*)> Previous;
        ~TDeadline() { Http.OnProgress = Previous; }
    } deadline{http, http.OnProgress};
    http.OnProgress = [until = NowMs() + limit, previous = deadline.Previous](plat::THttpClient* Sender) {
        return NowMs() < until && (!previous || previous(Sender));
    };
    switch (KeikakuDecideSave(expect, Why, nullptr, &Changed)) {
    case TSaveFound::Saved:
        return TImportRunRecord::TOutcome::Stored;
    case TSaveFound::Absent:
        return TImportRunRecord::TOutcome::NotStored;
    case TSaveFound::Unknown:
        break;
    }
    return TImportRunRecord::TOutcome::Unknown;
}

void TFrmQtx4410::LogoutNow()
{
    if (!HelvinDM || !damLQPDM)
        return;
    const int logId = HelvinDM->LogID();
    if (logId <= 0)
        return;
    try {
        const THVResponseRec answer =
            SendDeleteRequest(HelvinDM->MainWindowHandle(), &damLQPDM->IdHTTP,
                              QStringLiteral("/setting/initialize/") + QString::number(logId), HelvinDM->SessionID());
        // Confirmed: the end of the program sends no second logout.
        if (answer.StatusCode == 200)
            HelvinDM->SetLogID(0);
    } catch (const std::exception&) {
        // The end of the program sends it again.
    }
}

bool TFrmQtx4410::ServerRefused(const THVResponseRec& Answer)
{
    // The server answers every refusal with its JSON error body
    // {"errorDetails": {...}} (a 500 "Unexpected" one comes decoded to its
    // message); a gateway's page or an empty body is not its refusal.
    if (Answer.StatusCode < 400 || Answer.ContentType != QLatin1String("application/json"))
        return false;
    plat::Json body;
    if (plat::JsonTryParse(plat::ToUtf8(Answer.ResultText), body))
        return body.is_object() && plat::JsonMember(body, "errorDetails") &&
               plat::JsonMember(body, "errorDetails")->is_object();
    return Answer.StatusCode == 500;
}

TSaveFound TFrmQtx4410::ReadBackSave(const QString& SeizoNo, const plat::Json& Expect, QString& Why,
                                      std::vector<int>& Changed)
{
    // Too little left of the program's last seconds: the release and the
    // logout come first.
    const int left = plat::HttpCancelBudgetLeft();
    if (left >= 0 && left < kReadBackMinMs) {
        Why = gloOrvelLib_GetCaption(QStringLiteral("MES_PROGRAMENDING"));
        return TSaveFound::Unknown;
    }
    const plat::THttpCancelScope scope({true, true, kReadBackReserveMs});
    // However the server answers, the read-back ends at its own ceiling,
    // so that the release follows within a bounded time (the outcome is not
    // known then); a server that is away is asked again within it.
    TTransferCeiling ceiling(damLQPDM->IdHTTP);
    const long long until = NowMs() + std::max(1, ReadBackCeilingMs);
    // The wait is shown as the other waits for the server are, with its
    // seconds left, and the progress bar runs while no row moves.
    struct TWaitShown
    {
        TFrmQtx4410* Form;
        ~TWaitShown()
        {
            QMetaObject::invokeMethod(Form, [F = Form] { F->EndWaitShown(); }, Qt::QueuedConnection);
        }
    } shown{this};
    QMetaObject::invokeMethod(
        this,
        [this, SeizoNo, left = std::max(1, ReadBackCeilingMs)] {
            ShowWait(
                [SeizoNo](int Seconds) {
                    return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_READBACKWAIT"), {SeizoNo, QString::number(Seconds)});
                },
                left);
        },
        Qt::QueuedConnection);
    int gap = 500;
    for (;;) {
        const int rest = static_cast<int>(std::max(1LL, until - NowMs()));
        ceiling.Limit(rest);
        bool away = false;
        const TSaveFound found = KeikakuDecideSave(Expect, Why, &away, &Changed);
        // Only a server that is away or busy is asked again.
        if (found != TSaveFound::Unknown || !away || plat::HttpRequestsCancelled() || StopRequested())
            return found;
        // Tried again after a pause while the ceiling allows it.
        if (NowMs() + gap >= until)
            return found;
        for (const long long wake = NowMs() + gap; NowMs() < wake;) {
            if (plat::HttpRequestsCancelled() || StopRequested())
                return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        gap = std::min(gap * 2, 4000);
    }
}

bool TFrmQtx4410::WaitForServer(TServerWait& Wait, int RetryAfterS)
{
    const long long now = NowMs();
    if (Wait.Tries == 0)
        Wait.StartMs = now;
    ++Wait.Tries;
    const long long until = Wait.StartMs + std::max(0, ServerAwayMs);
    if (StopRequested() || now >= until)
        return false;
    // As the server asks; without its word a short pause, longer each time.
    const long long pause = RetryAfterS >= 0 ? std::max(200LL, RetryAfterS * 1000LL)
                                             : std::min(4000LL, 250LL << std::min(Wait.Tries - 1, 4));
    const long long wake = std::min(until, now + pause);
    if (RetryAfterS >= 0 && now + pause > until)
        return false;
    const QString note = gloOrvelLib_GetMessage(QStringLiteral("MES_SERVERWAIT"),
                                                QString::number(std::max(1LL, (until - now + 999) / 1000)));
    QMetaObject::invokeMethod(this, [this, note] { stbBase->SetMessage(note); }, Qt::QueuedConnection);
    Wait.Waited = true;
    // A stop (Close, or the end of the program) ends the wait at once.
    while (NowMs() < wake) {
        if (StopRequested())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !StopRequested();
}

void TFrmQtx4410::EndServerWait(TServerWait& Wait)
{
    if (!Wait.Waited)
        return;
    Wait.Waited = false;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!StopRequested())
                stbBase->SetMessage(QString());
        },
        Qt::QueuedConnection);
}

void TFrmQtx4410::DecideUnknownSaves()
{
    std::vector<TUnknownSave> saves;
    saves.swap(FUnknownSaves);
    if (saves.empty() || plat::HttpRequestsCancelled())
        return;
    TImportRunRecord* record = RunRecord();
    bool stillUnknown = false;
    for (const TUnknownSave& save : saves) {
        QString why;
        TSaveFound found = TSaveFound::Unknown;
        std::vector<int> changed;
        if (!plat::HttpRequestsCancelled()) {
            const plat::THttpCancelScope scope({true, true, kReadBackReserveMs});
            const TTransferCeiling ceiling(damLQPDM->IdHTTP, ReadBackCeilingMs);
            found = KeikakuDecideSave(save.Expect, why, nullptr, &changed);
        }
        if (found == TSaveFound::Unknown) {
            stillUnknown = true;
            continue;
        }
        const bool stored = found == TSaveFound::Saved;
        if (record)
            record->Decided(save.Lines, stored, changed);
        {
            const std::lock_guard<std::mutex> lock(FSeizoNoMutex);
            for (const int row : save.Rows) {
                if (stored) {
                    FFoundStoredRows.insert(row + 1);
                    FNotStoredRows.erase(row + 1);
                } else {
                    FNotStoredRows[row + 1] = false;
                }
            }
        }
        if (!stored)
            FOrderFailed = true;
        LogOrderLine(gloOrvelLib_GetMessage(stored ? QStringLiteral("MES_SAVEFOUNDLATER") : QStringLiteral("MES_SAVENOTFOUNDLATER"),
                                            save.SeizoNo) +
                     (stored ? QString() : QStringLiteral(" (") + why + u')'));
        // Rows whose part someone changed since are left as the part is.
        if (!stored && !changed.empty()) {
            QStringList numbers;
            for (const int l : changed)
                numbers << QString::number(l);
            LogOrderLine(
                gloOrvelLib_GetMessageArgs(gloOrvelLib_CountKey(QStringLiteral("MES_SAVECHANGEDSINCE"), numbers.size()),
                                           {save.SeizoNo, numbers.join(QStringLiteral(", "))}));
        }
    }
    FSaveUnknown = stillUnknown;
}

void TFrmQtx4410::ReleaseLock(TKeikaku& Plan)
{
    if (!Plan.LockHeld())
        return;
    const THVResponseRec answer = SendRelease(Plan);
    if (answer.StatusCode == 200) {
        NoteReleaseConfirmed(Plan.SeizoNo);
        // The release frees every lock of the session, strays included.
        if (!FReleaseAfterLostLock) {
            FReleasePending = false;
            FNextReleaseMs = 0;
            FReleaseGapMs = 0;
        }
        return;
    }
    // The release was a call of the session: the server counts its drop,
    // and so the order's freeing, from it.
    NoteReleaseTried(Plan.SeizoNo);
    FReleasePending = true;
    ScheduleRelease();
    LogOrderLine(OrderNotReleasedText(Plan.SeizoNo, answer.StatusCode, QDateTime::currentSecsSinceEpoch()) +
                 ServerText(answer));
}

THVResponseRec TFrmQtx4410::SendRelease(TKeikaku& Plan)
{
    THVResponseRec answer;
    {
        const plat::THttpCancelScope scope({true, true, kReleaseReserveMs});
        answer = Plan.UnlockData();
    }
    // The program is being ended: the logout follows the release at once,
    // before the rest of the run's work (its rows, logs and files) can use
    // the budget up; it ends the session with any lock left.
    if (plat::HttpRequestsCancelled()) {
        const plat::THttpCancelScope scope({true, true, 0});
        LogoutNow();
        // Confirmed, it dropped the session's locks with the session.
        if (answer.StatusCode != 200 && HelvinDM && HelvinDM->LogID() <= 0)
            NoteReleaseConfirmed(QString());
    }
    return answer;
}

void TFrmQtx4410::ScheduleRelease()
{
    const int longest = std::max(1, std::min(kLongestReleaseGapMs, THelvinDM::KeepAliveInterval()));
    const int gap = FReleaseGapMs;
    const int next = gap <= 0 ? std::min(kFirstReleaseGapMs, longest) : std::min(gap * 2, longest);
    FReleaseGapMs = next;
    FNextReleaseMs = NowMs() + next;
}

bool TFrmQtx4410::SendPendingRelease(TKeikaku& Plan)
{
    if (!FReleasePending || Plan.LockHeld())
        return false;
    // The program is being ended and its session was logged out: the
    // server dropped the session's locks with it, a lock granted late
    // included.
    if (plat::HttpRequestsCancelled() && HelvinDM && HelvinDM->LogID() <= 0) {
        NoteReleaseConfirmed(Plan.SeizoNo);
        FReleaseAfterLostLock = false;
        FReleasePending = false;
        FNextReleaseMs = 0;
        FReleaseGapMs = 0;
        return true;
    }
    // Noted before it goes (a kill during the try leaves it named) and
    // again once it failed: each try is a call of the session.
    NoteReleaseTried(Plan.SeizoNo);
    if (SendRelease(Plan).StatusCode != 200) {
        NoteReleaseTried(Plan.SeizoNo);
        ScheduleRelease();
        return false;
    }
    NoteReleaseConfirmed(Plan.SeizoNo);
    // A lock given up without an answer may still be granted: only a
    // release after that time is the last one.
    if (FReleaseAfterLostLock && NowMs() < FLostLockUntilMs) {
        ScheduleRelease();
        return true;
    }
    FReleaseAfterLostLock = false;
    FReleasePending = false;
    FNextReleaseMs = 0;
    FReleaseGapMs = 0;
    return true;
}

void TFrmQtx4410::RetryPendingRelease()
{
    if (!FReleasePending || Running() || !damLQPDM || !damLQPDM->Keikaku())
        return;
    if (FNextReleaseMs != 0 && NowMs() < FNextReleaseMs)
        return;
    SendPendingRelease(*damLQPDM->Keikaku());
}

QString TFrmQtx4410::ServerText(const THVResponseRec& Response)
{
    const QString text = Response.ResultText.simplified();
    if (text.isEmpty())
        return QString();
    // A page instead of a message would flood the grid and the log.
    return QStringLiteral(" ") + (text.size() > 200 ? text.left(200) + QStringLiteral("...") : text);
}

void TFrmQtx4410::LogOrderLine(const QString& Msg)
{
    AppendErrorLines({TImportManager::ErrorLogLine(Msg)});
}

void TFrmQtx4410::ThreadStep(const QString& Step)
{
    if (Step == QStringLiteral("WORKER")) {
        // The last order: saved when it may be, released in any case; a
        // release that failed during the run is tried once more.
        const plat::THttpCancelScope noNewStep({false, false, 0});
        struct TEnd
        {
            TFrmQtx4410* Form;
            ~TEnd() { Form->EndRunRounds(); }
        } end{this};
        LeaveOrder(PlanOrder());
        SendPendingRelease(PlanOrder());
        if (plat::HttpRequestsCancelled()) {
            // The program is being ended: the logout goes now, within the
            // budget the release left, before the window's last work (the
            // rest file, the logs) can use it up; the end sends no second.
            const plat::THttpCancelScope scope({true, true, 0});
            LogoutNow();
            if (FReleasePending && HelvinDM && HelvinDM->LogID() <= 0)
                NoteReleaseConfirmed(QString());
            return;
        }
        // A save whose answer was lost and whose read-back failed is read
        // back once more now that the run is done: the server may be back.
        DecideUnknownSaves();
        return;
    }
    if (Step != QStringLiteral("UI"))
        return;
    const int rows = Preview()->RowCount() - 1;
    int imported = 0, errors = 0, skipped = 0, notReached = 0, passedOver = 0, passedOverEqual = 0;
    for (int row = 1; row <= rows; ++row) {
        const QString judge = GetCellText(JudgeCol(), row);
        if (RowNotReached(row))
            ++notReached;
        else if (judge == QStringLiteral("SP"))
            ++(PassedOverAsEqual(row) ? passedOverEqual : passedOver); // stored before: no error
        else if (judge.left(2) != QStringLiteral("OK"))
            ++errors;
        else if (RowCancelled(row))
            ++skipped;
        else
            ++imported;
    }
    // Only the rows processed count; the rows passed over (stored before)
    // and, after a stop, the rows not reached are shown apart.
    const QString n = QString::number(rows);
    // "1 row", "0 rows", "2 rows".
    const auto ken = [](int Count) {
        return QString::number(Count) + gloOrvelLib_GetCaption(Count == 1 ? QStringLiteral("KEN1") : QStringLiteral("KEN"));
    };
    QString apart;
    if (passedOver > 0)
        apart = QStringLiteral(" / ") + gloOrvelLib_GetCaption(QStringLiteral("PASSEDOVER")) + QStringLiteral(": ") +
                ken(passedOver);
    // Rows equal to rows of imports not taken for this file's, apart from
    // the rows this file's own imports stored.
    if (passedOverEqual > 0)
        apart += QStringLiteral(" / ") + gloOrvelLib_GetCaption(QStringLiteral("PASSEDOVEREQUAL")) +
                 QStringLiteral(": ") + ken(passedOverEqual);
    if (notReached > 0)
        apart += QStringLiteral(" / ") + gloOrvelLib_GetCaption(QStringLiteral("NOTREACHED")) + QStringLiteral(": ") +
                ken(notReached);
    labProgress->SetCaption(QString::number(rows - notReached) + QStringLiteral(" / ") + n + u' ' +
                            gloOrvelLib_GetCaption(QStringLiteral("SYORIKANRYO")) + QStringLiteral(" (") +
                            gloOrvelLib_GetCaption(QStringLiteral("TORIKOMI")) + QStringLiteral(": ") + ken(imported) +
                            QStringLiteral(" / ") + gloOrvelLib_GetCaption(QStringLiteral("DLG_ERROR")) +
                            QStringLiteral(": ") + ken(errors) + QStringLiteral(" / ") +
                            gloOrvelLib_GetCaption(QStringLiteral("SKIP")) + QStringLiteral(": ") + ken(skipped) + apart +
                            QStringLiteral(") "));
    labLastDate->SetCaption(gloOrvelLib_FormatDate(kLastDateFormat, FImpDate));
}

QString TFrmQtx4410::GetCellText(int ACol, int ARow) const
{
    const QString text = TFrmBaseImport::GetCellText(ACol, ARow);
    if (ACol != MessageCol())
        return text;
    QString result;
    if (!ImpManager()->Results().TryGetValue(ARow, result) || !result.startsWith(QStringLiteral("OK")))
        return text;
    // The row went in, but the save of this visit of its order has an
    // outcome that is not known, or failed.
    if (RowUnknown(ARow))
        return gloOrvelLib_GetMessage(QStringLiteral("MES_UNKNOWNUPDATE"), gloOrvelLib_GetCaption(QStringLiteral("DATA")));
    if (RowCancelled(ARow)) {
        {
            const std::lock_guard<std::mutex> lock(FSeizoNoMutex);
            if (const auto it = FRowNotStoredMsg.find(ARow); it != FRowNotStoredMsg.end())
                return it->second;
        }
        return gloOrvelLib_GetMessage(QStringLiteral("MES_CANCELLEDUPDATE"), gloOrvelLib_GetCaption(QStringLiteral("DATA")));
    }
    return text;
}

QStringList TFrmQtx4410::RestFileNotes() const
{
    return FTooLargeNotes;
}

bool TFrmQtx4410::CanDeleteCsv(int LeftCount)
{
    return LeftCount == ImpManager()->TitleRowCount && !FOrderFailed && !FSaveUnknown;
}
