/*
 * Carries the data module's older direct-database operations: the operator check after connecting,
 * reading and rewriting the settings table, the operator-code format lookup and the settings
 * download from the server. The constructor builds five queries on the host's connection and HTTP
 * client; two start with an empty statement and get one at each use. DatabaseCSAfterConnect and
 * the settings routines write their results into public fields (FMenuLevel, LoginInfo,
 * TantoTableKind) and into the shared HVSetUp() object, which the data module reads afterwards.
 * Writing steps run between StartTransaction and Commit on the host connection, or on a local
 * THVNoConnection when the host has none, and roll back on any exception.
 */
#include "common/helvin_dm_legacy.h"

#include <QFile>
#include <QStringList>
#include <QtGlobal>

#include "common/dam_events.h"
#include "util/cv_ini_file.h"
#include "util/hv_setup_catalogue.h"
#include "util/orvel_dates.h"
#include "util/orvel_folders.h"
#include "util/orvel_identity.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"
#include "component/hv_query.h"
#include "component/hv_request.h"
#include "component/hv_session.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/json.h"

namespace {

// Builds the statement line by line, each clause padded with blanks and ended
// by a carriage return as the module's other hand-built statements are.
void AddClause(THVQuery& Query, const QString& Clause)
{
    // leftJustified pads short clauses to 60 characters but does not cut longer ones, so a long
    // clause is sent whole.
    Query.SQL().Add(Clause.leftJustified(60, u' ') + u'\r');
}

std::unique_ptr<THVQuery> NewQuery(const THVLegacyHost& Host, const QString& SQL)
{
    // Every query gets the host's connection and HTTP client; an empty SQL leaves the statement
    // unset, so that caller must set one before Open or ExecSQL.
    auto query = std::make_unique<THVQuery>();
    query->Connection = Host.Database;
    query->SetHttp(Host.IdHTTP);
    if (!SQL.isEmpty())
        query->SQL().SetText(SQL);
    return query;
}

bool IsSectoralMode()
{
    // User code 84 of the settings object switches on department mode, which changes the operator
    // statement and adds the department checks.
    return HVSetUp().GetUserCode(84);
}

QString ValueText(const plat::Json& Value)
{
    return plat::JsonText(Value);
}

bool FlagValue(const plat::Json& Value)
{
    bool ok = false;
    // Only text that trims to the integer 1 counts as set: "1" and " 1 " give true, "0", "2" and
    // "true" give false.
    const int n = ValueText(Value).trimmed().toInt(&ok);
    return ok && n == 1;
}

plat::TDateTime DateValue(const plat::Json& Value)
{
    const QString text = ValueText(Value);
    bool okY = false, okM = false, okD = false;
    // Reads fixed positions of text shaped YYYY-MM-DD: characters 0–3 are the year, 5–6 the month
    // and 8–9 the day. The separators at 4 and 7 are not checked, and any part that is not a
    // number raises EConvertError.
    const int y = text.mid(0, 4).toInt(&okY);
    const int m = text.mid(5, 2).toInt(&okM);
    const int d = text.mid(8, 2).toInt(&okD);
    if (!okY || !okM || !okD)
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return plat::EncodeDate(y, m, d);
}

} // namespace

THVSpecialOperatorCodes LoadSpecialOperatorCodes()
{
    THVSpecialOperatorCodes codes;
    const TCvMemIniFile ini(SetUpDefaultsFileName());
    // The lines as they stand: Ctrl+F5 empties reads, and these are defaults.
    for (const QString& line : ini.ReadSectionValues(QStringLiteral("SpecialOperators"))) {
        // A line with no '=' or one starting with '=' has no key and is skipped. Keys are trimmed
        // and upper-cased, so "menulevel_a = x" matches, and a later duplicate key overwrites an
        // earlier one.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toUpper();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QStringLiteral("MENULEVEL_A"))
            codes.MenuLevelA = value;
        else if (key == QStringLiteral("MENULEVEL_B"))
            codes.MenuLevelB = value;
    }
    return codes;
}

bool CheckV3SShiftUsed()
{
    return true;
}

bool HasSessionViewPrivilege(THVQuery* Query, const QString& Database)
{
    Q_UNUSED(Query);
    Q_UNUSED(Database);
    return false;
}

THelvinDMLegacy::THelvinDMLegacy(THVLegacyHost Host) : FHost(std::move(Host))
{
    // Three queries get their statements here; FInsSetting and FqCheck start empty and receive
    // their text in HVSetUpWriteSetUp and in the department insert below.
    FqueGetMenuLevel = NewQuery(FHost, QStringLiteral("SELECT MENULEVEL FROM TANTOMST WHERE TANTOCD = :TANTOCD"));
    FqueSelSettingValue = NewQuery(
        FHost, QStringLiteral("SELECT KEY, VALUE FROM (\n"
                              "  SELECT SUBSTRB(SETTING, 1, INSTRB(SETTING, '=') - 1) AS KEY,\n"
                              "         SUBSTRB(SETTING, INSTRB(SETTING, '=') + 1) AS VALUE\n"
                              "  FROM SETTINGMST\n"
                              ") S\n"
                              "WHERE UPPER(KEY) = UPPER(:KEY)"));
    FSelSetting = NewQuery(FHost, QStringLiteral("SELECT SETTING, SEQNO FROM SETTINGMST ORDER BY SEQNO"));
    FInsSetting = NewQuery(FHost, QString());
    FqCheck = NewQuery(FHost, QString());
}

THelvinDMLegacy::~THelvinDMLegacy() = default;

void THelvinDMLegacy::DatabaseCSAfterConnect(QObject* Sender)
{
    Q_UNUSED(Sender);
    // Clearing these first means a failed or short-cut check never leaves values from an earlier
    // connect behind.
    FLostQuery.clear();
    QString result;
    LoginInfo.BumonCD.clear();

    const QString tantoCD = FHost.TantoCD ? FHost.TantoCD() : QString();
    const QString trimmed = tantoCD.trimmed();
    const THVSpecialOperatorCodes special = LoadSpecialOperatorCodes();
    // A code missing from the defaults file must never match an empty operator.
    if (!special.MenuLevelA.isEmpty() && trimmed == special.MenuLevelA) {
        // A special operator returns before the master is read, so TantoNM, LoginOK and the
        // department fields stay as they were.
        FMenuLevel = QStringLiteral("A");
        return;
    }
    if (!special.MenuLevelB.isEmpty() && trimmed == special.MenuLevelB) {
        FMenuLevel = QStringLiteral("B");
        return;
    }

    const bool sectoral = IsSectoralMode();
    const bool withBiz = HVSetUp().GetUserCode(85);
    THVQuery& q = *FqueGetMenuLevel;
    // The query is closed before its statement is replaced or its parameter set; without
    // department mode the constructor's one-column statement is used.
    q.Close();
    if (sectoral) {
        q.SQL().Clear();
        AddClause(q, QStringLiteral("SELECT T.MENULEVEL, T.TANTONM, T.BUMONCD AS T_BUMONCD,"));
        AddClause(q, withBiz ? QStringLiteral("       B.BUMONCD AS B_BUMONCD, B.BUMONNM, T.BIZCD")
                             : QStringLiteral("       B.BUMONCD AS B_BUMONCD, B.BUMONNM"));
        AddClause(q, QStringLiteral("FROM TANTOMST_ALL T, BUMONMST B"));
        AddClause(q, QStringLiteral("WHERE T.TANTOCD = :TANTOCD"));
        AddClause(q, QStringLiteral("AND T.BUMONCD = B.BUMONCD(+)"));
    }
    // The code is formatted by gloOrvelLib_FormatTantoCD before binding, so the master's stored
    // form must match that format.
    q.ParamByName(QStringLiteral("TANTOCD"))->SetAsString(gloOrvelLib_FormatTantoCD(trimmed));
    q.Open();
    // No row means an unknown operator: the menu level is emptied and BumonCD holds the marker
    // TANTO_NG, which the department branch below turns into the error text.
    if (q.RecordCount() == 0 || q.Eof()) {
        FMenuLevel.clear();
        LoginInfo.BumonCD = QStringLiteral("TANTO_NG");
        result = QStringLiteral("TANTO_NG");
    } else {
        FMenuLevel = q.FieldByName(QStringLiteral("MENULEVEL"))->AsString();
        // The plain statement has no operator name: the name stays empty then.
        if (THVReqField* name = q.FindField(QStringLiteral("TANTONM")))
            LoginInfo.TantoNM = name->AsString();
        else
            LoginInfo.TantoNM.clear();
        if (sectoral) {
            LoginInfo.BumonCD = q.FieldByName(QStringLiteral("B_BUMONCD"))->AsString();
            LoginInfo.BumonNM = q.FieldByName(QStringLiteral("BUMONNM"))->AsString();
            const QString own = q.FieldByName(QStringLiteral("T_BUMONCD"))->AsString();
            // The outer join gives an empty B_BUMONCD when the operator's department is missing
            // from BUMONMST. If the operator row still has a code, for example T_BUMONCD "X1",
            // BumonCD becomes "X1" and the result is BUMON_NG.
            if (LoginInfo.BumonCD.isEmpty() && !own.isEmpty()) {
                LoginInfo.BumonCD = own;
                result = QStringLiteral("BUMON_NG");
            }
            // BIZCD is read only when user code 85 added that column to the statement; otherwise
            // FieldByName would find no such field.
            if (withBiz)
                LoginInfo.BIZCD = q.FieldByName(QStringLiteral("BIZCD"))->AsString();
        }
    }
    q.Close();

    // Outside department mode no error text is built and LoginOK is left untouched, even for an
    // unknown operator.
    if (!sectoral)
        return;

    const int kind = FHost.ProgramKind ? FHost.ProgramKind() : 0;
    // Program kinds 2 and 3 drop both the department and any error, so they always reach the
    // insert branch with an empty department and list every department.
    if (kind == 2 || kind == 3) {
        LoginInfo.BumonCD.clear();
        result.clear();
    }
    const QString ending = QStringLiteral("システム管理者へ連絡してください。プログラムを終了します。");
    if (result == QStringLiteral("TANTO_NG")) {
        // An empty operator code gets the missing-argument message; a non-empty one that is not in
        // the master gets the not-registered message, which quotes the untrimmed code.
        if (trimmed.isEmpty())
            LoginInfo.ErrorMessage = QStringLiteral("引数に") + gloOrvelLib_GetCaption(QStringLiteral("TANTOCD")) +
                                     QStringLiteral("がセットされていません。プログラムを終了します。");
        else
            LoginInfo.ErrorMessage = QStringLiteral("ログイン担当者CD:") + tantoCD +
                                     QStringLiteral("がマスタに登録されていません。") + u'\r' + ending;
        // ShowLoginMessages only decides whether the dialog appears; ErrorMessage and LoginOK are
        // set either way.
        if (ShowLoginMessages)
            gloOrvelLib_MessageDlg(LoginInfo.ErrorMessage, mtError, {mbOK}, 0);
        LoginInfo.LoginOK = false;
    } else if (result == QStringLiteral("BUMON_NG")) {
        LoginInfo.ErrorMessage = QStringLiteral("ログイン担当者の部門CD:") + LoginInfo.BumonCD +
                                 QStringLiteral("がマスタに登録されていません。") + u'\r' + ending;
        if (ShowLoginMessages)
            gloOrvelLib_MessageDlg(LoginInfo.ErrorMessage, mtError, {mbOK}, 0);
        LoginInfo.LoginOK = false;
    } else if (result.isEmpty()) {
        // With no host connection, a local THVNoConnection takes the transaction calls so the
        // steps can run unchanged.
        THVNoConnection* db = FHost.Database;
        THVNoConnection noDatabase;
        if (!db)
            db = &noDatabase;
        db->StartTransaction();
        try {
            auto insert = NewQuery(FHost, QStringLiteral("INSERT INTO TEMP_LOGINBUMON(BUMONCD)VALUES(:BUMONCD) "));
            // An empty department or AllBumonLogin inserts every code found in the nine tables.
            // UNION removes duplicates, and blank codes are skipped. Otherwise only the operator's
            // own department is inserted.
            if (LoginInfo.BumonCD.isEmpty() || AllBumonLogin) {
                THVQuery& c = *FqCheck;
                c.Close();
                c.SQL().SetText(QStringLiteral("SELECT BUMONCD FROM (\n"
                                               "  SELECT DISTINCT BUMONCD FROM BUMONMST\n"
                                               "  UNION SELECT DISTINCT BUMONCD FROM KIKAIGRMST_ALL\n"
                                               "  UNION SELECT DISTINCT BUMONCD FROM KIKAIMST_ALL\n"
                                               "  UNION SELECT DISTINCT BUMONCD FROM KIKAITBL_ALL\n"
                                               "  UNION SELECT DISTINCT BUMONCD FROM TANTOGRMST_ALL\n"
                                               "  UNION SELECT DISTINCT BUMONCD FROM TANTOMST_ALL\n"
                                               "  UNION SELECT DISTINCT BUMONCD FROM TANTOTBL_ALL\n"
                                               "  UNION SELECT DISTINCT BUMONCD FROM KOUTEIKMST_ALL\n"
                                               "  UNION SELECT DISTINCT BUMONCD FROM SEIZOMST_ALL\n"
                                               ") U\n"
                                               "ORDER BY BUMONCD"));
                c.Open();
                for (c.First(); !c.Eof(); c.Next()) {
                    const QString code = c.FieldByName(QStringLiteral("BUMONCD"))->AsString();
                    if (code.trimmed().isEmpty())
                        continue;
                    insert->ParamByName(QStringLiteral("BUMONCD"))->SetAsString(code);
                    insert->ExecSQL();
                }
                c.Close();
            } else {
                insert->ParamByName(QStringLiteral("BUMONCD"))->SetAsString(LoginInfo.BumonCD);
                insert->ExecSQL();
            }
            // Any exception from the select or the inserts lands in the catch below, which rolls
            // back and swallows it.
            db->Commit();
        } catch (...) {
            // The department list is a convenience of the direct connection;
            // the login goes on without it.
            db->Rollback();
        }
    }
}

int THelvinDMLegacy::GetSettingValue(const QString& AKey)
{
    // The debug note points callers to LoadSetting_Update_to_Memory and the settings object's
    // properties.
    qDebug("Use LoadSetting_Update_to_Memory method and HVSetup propertys (THelvinDM.GetSettingValue)");
    THVQuery& q = *FqueSelSettingValue;
    q.Close();
    q.ParamByName(QStringLiteral("KEY"))->SetAsString(AKey);
    // -1 stays when no row has the key; only the first row is read.
    int value = -1;
    try {
        q.Open();
        if (q.RecordCount() > 0 && !q.Eof())
            value = gloOrvelLib_StrToIntSafe(q.FieldByName(QStringLiteral("VALUE"))->AsString());
    } catch (...) {
        // The query is closed before rethrowing so the next call does not find it still open.
        q.Close();
        throw;
    }
    q.Close();
    return value;
}

void THelvinDMLegacy::HVSetUpWriteSetUp(THVSetUp* Sender)
{
    Q_UNUSED(Sender);
    THVNoConnection noDatabase;
    // Falls back to a local THVNoConnection so the transaction calls below have an object to act
    // on.
    THVNoConnection* db = FHost.Database ? FHost.Database : &noDatabase;
    // The connection keeps no transaction open between calls, so there is
    // none to roll back before starting.
    db->StartTransaction();
    try {
        THVQuery& ins = *FInsSetting;
        // Only rows of TYPE below 8 are deleted; rows of TYPE 8 and above survive, and every row
        // inserted below is TYPE 0.
        ins.SQL().SetText(QStringLiteral("DELETE         SETTINGMST WHERE TYPE < 8"));
        ins.ExecSQL();

        const QString fileName = gloOrvelLib_GetUserFolder(QStringLiteral("SetUp")) + QStringLiteral("ServerSetUp.Ini");
        QFile file(fileName);
        // A file that cannot be opened raises inside the try, so the delete above is rolled back
        // with it.
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
        QByteArray bytes = file.readAll();
        // A UTF-8 byte-order mark would otherwise become part of the first setting line.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        QStringList lines = QString::fromUtf8(bytes).split(u'\n');
        // A file ending in a newline splits into a last empty string; dropping it stops an empty
        // row being stored.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();

        ins.SQL().SetText(QStringLiteral("INSERT                INTO SETTINGMST (        SEQNO              ,TYPE               "
                                         ",SETTING           ) VALUES (           :SEQNO             ,:TYPE              "
                                         ",:SETTING           )              "));
        for (int i = 0; i < lines.size(); ++i) {
            QString line = lines.at(i);
            // Lines ending in CRLF keep the CR after the split on LF. For example "A=1\r\nB=2\r\n"
            // stores SEQNO 1 "A=1" and SEQNO 2 "B=2".
            if (line.endsWith(u'\r'))
                line.chop(1);
            ins.ParamByName(QStringLiteral("SEQNO"))->SetAsInteger(i + 1);
            ins.ParamByName(QStringLiteral("TYPE"))->SetAsInteger(0);
            ins.ParamByName(QStringLiteral("SETTING"))->SetAsString(line);
            ins.ExecSQL();
        }
        db->Commit();
    } catch (...) {
        // The error is rethrown after the flag is cleared and the rollback is done.
        ErrorShownFlag = false;
        db->Rollback();
        throw;
    }
}

THVSetUp::TNotifySetUpEvent THelvinDMLegacy::WriteSetUpEvent()
{
    // The event keeps this pointer, so it must not be called after the object is destroyed.
    return [this](THVSetUp* Sender) { HVSetUpWriteSetUp(Sender); };
}

bool THelvinDMLegacy::TantoCDsetting()
{
    THVSetUp& setUp = HVSetUp();
    // The defaults are set first, so every early return leaves length 6, justify 0, block 0 and
    // table kind 0.
    setUp.TantoCDLength = 6;
    setUp.TantoCDJustify = 0;
    setUp.TantoCDBlock = 0;
    TantoTableKind = 0;
    TTantoSetupRec rec;
    // No HATUBANDB connection means no record; the defaults stand and the result is true.
    if (!SetTantoSetupRec(FHost.HATUBANDB, rec))
        return true;
    setUp.TantoCDLength = rec.Length;
    setUp.TantoCDJustify = rec.Justify;
    setUp.TantoCDBlock = rec.Block;
    // Table 3 (no SETTINGDATA table) keeps TantoTableKind at 0, the same as a table without format
    // rows.
    if (rec.Table != 3)
        TantoTableKind = rec.Table;
    return rec.Table != 2;
}

bool THelvinDMLegacy::SetTantoSetupRec(THVNoConnection* ADataBase, TTantoSetupRec& TantoSetupRec)
{
    // Returns false before anything is sent when there is no connection.
    if (!ADataBase)
        return false;
    THVQuery q;
    q.Connection = ADataBase;
    q.SetHttp(FHost.IdHTTP);
    // The dictionary has a row per column: DISTINCT makes it one row per
    // table, so that an existing table is found whatever its column count.
    q.SQL().SetText(QStringLiteral("SELECT DISTINCT TABLE_NAME FROM information_schema.columns WHERE upper(TABLE_NAME) = "
                                   "'SETTINGDATA' AND table_catalog = :DBNAME AND table_schema = 'public' "));
    q.ParamByName(QStringLiteral("DBNAME"))->SetAsString(HVSetUp().DatabaseName);
    q.Open();
    const int tables = q.RecordCount();
    q.Close();

    TantoSetupRec.Length = 6;
    TantoSetupRec.Justify = 0;
    TantoSetupRec.Block = 0;
    // Any count other than one, none or several, is treated as no SETTINGDATA table and leaves the
    // defaults with Table 3.
    if (tables != 1) {
        TantoSetupRec.Table = 3;
        return true;
    }
    TantoSetupRec.Table = 0;
    q.SQL().Clear();
    AddClause(q, QStringLiteral("SELECT SETNAME, ITEMNAME, CDINT, CDKBN"));
    AddClause(q, QStringLiteral("FROM SETTINGDATA"));
    AddClause(q, QStringLiteral("WHERE SETNAME = 'TANTOCDLENGTH'"));
    AddClause(q, QStringLiteral("ORDER BY ORDERNO"));
    q.Open();
    const int rows = q.RecordCount();
    // Only exactly three rows are read. Item names other than CDLENGTH, JUSTIFY and BLOCK are
    // ignored, so their fields keep the defaults.
    if (rows == 3) {
        for (q.First(); !q.Eof(); q.Next()) {
            const QString item = q.FieldByName(QStringLiteral("ITEMNAME"))->AsString();
            if (item == QStringLiteral("CDLENGTH")) {
                const int length = q.FieldByName(QStringLiteral("CDINT"))->AsInteger();
                // Lengths below 6 fall back to 6: CDINT 4 gives 6, CDINT 8 gives 8.
                TantoSetupRec.Length = length > 5 ? length : 6;
            } else if (item == QStringLiteral("JUSTIFY")) {
                TantoSetupRec.Justify = q.FieldByName(QStringLiteral("CDKBN"))->AsInteger();
            } else if (item == QStringLiteral("BLOCK")) {
                TantoSetupRec.Block = q.FieldByName(QStringLiteral("CDKBN"))->AsInteger();
            }
        }
        TantoSetupRec.Table = 1;
    } else if (rows != 0) {
        TantoSetupRec.Table = 2;
    }
    q.Close();
    return true;
}

void THelvinDMLegacy::ChangeLoginStatus(bool LoginStatus)
{
    LoginInfo.LoginOK = LoginStatus;
}

void THelvinDMLegacy::HATUBANDB1AfterConnect(QObject* Sender)
{
    Q_UNUSED(Sender);
    // Only the lost-query text is reset; no operator check runs for this connection.
    FLostQuery.clear();
}

void THelvinDMLegacy::ConnectDataArea(THVNoConnection* Connection)
{
    Q_UNUSED(Connection);
}

void THelvinDMLegacy::LoadSetting_Update_to_Memory()
{
    // A missing session raises before any request, since its ID, tag and window handle are needed.
    IHVSession* session = HVSession();
    if (!session)
        throw Exception(QStringLiteral("No session for the settings request"));
    // The host's client is used when set, otherwise the session's.
    plat::THttpClient* http = FHost.IdHTTP ? FHost.IdHTTP : session->IdHTTP();
    const THVResponseRec answer =
        SendGetRequest(session->MainWindowHandle(), http, QStringLiteral("/setting"), session->SessionID(), session->SaveTagID());
    const plat::Json items = plat::JsonParse(answer.ResultText);
    if (!items.is_array())
        throw EConvertError(QStringLiteral("The settings answer is not a JSON array"));

    // Returns the value of the first object whose "key" matches case-insensitively. A matching
    // item without "value" yields a shared null value, and a key that is absent yields nullptr.
    // Items that are not objects are passed over.
    auto find = [&items](const char* key) -> const plat::Json* {
        const QString wanted = QString::fromLatin1(key);
        for (const plat::Json& item : items) {
            if (!item.is_object())
                continue;
            if (plat::JsonMemberText(item, "key").compare(wanted, Qt::CaseInsensitive) == 0) {
                const plat::Json* value = plat::JsonMember(item, "value");
                static const plat::Json null;
                return value ? value : &null;
            }
        }
        return nullptr;
    };
    THVSetUp& s = HVSetUp();
    // An absent key leaves the field as it was, so a partial answer changes only the settings it
    // names.
    auto flag = [&](const char* key, bool& field) {
        if (const plat::Json* v = find(key))
            field = FlagValue(*v);
    };
    auto date = [&](const char* key, plat::TDateTime& field) {
        if (const plat::Json* v = find(key))
            field = DateValue(*v);
    };
    auto integer = [&](const char* key, int& field) {
        if (const plat::Json* v = find(key))
            field = gloOrvelLib_JsonToInt(*v);
    };
    // The fields are written in this order; a bad date or number raises after the earlier fields
    // are already stored.
    flag("wrbkikan", s.JisekInp);
    date("wrbdates", s.JisekInpDateS);
    integer("wrbtimes", s.JisekInpTimeS);
    date("wrbdatee", s.JisekInpDateE);
    integer("wrbtimee", s.JisekInpTimeE);
    flag("gaikikan", s.GaiInp);
    date("gaidates", s.GaiInpDateS);
    integer("gaitimes", s.GaiInpTimeS);
    date("gaidatee", s.GaiInpDateE);
    integer("gaitimee", s.GaiInpTimeE);
    integer("katakanjiseki", s.KataKanJiseki);
    integer("katakanjisekiymd", s.KataKanJisekiYmd);
    integer("katakanryo", s.KataKanryo);
    integer("katakanryoymd", s.KataKanryoYmd);
}
