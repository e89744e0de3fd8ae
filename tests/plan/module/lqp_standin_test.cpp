// The plan data module's texts run through the stand-in server's SQL endpoint
// on the demo site: every SELECT answers exactly the columns of its declared
// (and dynamic) fields, and every column a writing statement names exists.

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include "component/hv_query.h"
#include "plan/module/lqp_module_base.h"
#include "plan/module/lqp_statements.h"
#include "plan/module/mitu_dm.h"
#include "platform/json.h"
#include "support/standin_server.h"
#include "support/test_session.h"
#include "plan/lqp_test_env.h"

// Declared inside the Qt namespace, next to QStringList, so Google Test finds this printer by
// argument-dependent lookup and a failed comparison of column lists prints the names joined by
// commas.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& List, std::ostream* Os)
{
    *Os << '{' << List.join(QStringLiteral(", ")).toStdString() << '}';
}
QT_END_NAMESPACE

namespace {

class LqpStandInTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Server = new TStandInServer(TStandInOptions::FixedAt(QStringLiteral("2024-03-05 10:00:00")));
        Session = new TTestSession;
        ASSERT_TRUE(Server->Running());
        ASSERT_TRUE(Server->Login(*Session));
        SetHVQueryOperatorCode([] { return QStringLiteral("000001"); });
    }
    static void TearDownTestSuite()
    {
        // Undoes the suite setup in reverse order. The operator-code hook is cleared with an empty
        // function before the session and server are deleted, and both pointers are reset
        // afterwards.
        SetHVQueryOperatorCode({});
        delete Session;
        delete Server;
        Session = nullptr;
        Server = nullptr;
    }

    static TStandInServer* Server;
    static TTestSession* Session;
    TLqpTestEnv Env;
};

TStandInServer* LqpStandInTest::Server = nullptr;
TTestSession* LqpStandInTest::Session = nullptr;

// The column names of the last answer, upper-cased, sorted.
QStringList AnswerColumns(const THVQuery& Query)
{
    // Parses the raw text of the query's last answer, where each entry of its metadata array names
    // one column. Upper-casing and sorting let the result be compared with FieldNames whatever
    // case or order the server used.
    const plat::Json answer = plat::JsonParse(Query.LastResponse());
    QStringList names;
    for (const plat::Json& m : answer.at("metadata"))
        names << plat::JsonText(m.at("name")).toUpper();
    std::sort(names.begin(), names.end());
    return names;
}

// The names are sorted but not upper-cased, so a comparison with AnswerColumns passes only when
// the declared field names are already upper case.
QStringList FieldNames(const THVQuery& Query)
{
    QStringList names;
    for (int i = 0; i < Query.FieldCount(); ++i)
        names << Query.Fields(i)->FieldName();
    std::sort(names.begin(), names.end());
    return names;
}

// The module made with the switches the test set.
std::unique_ptr<TLqpModuleBase> MakeModule()
{
    auto module = std::make_unique<TLqpModuleBase>(TLqpComponents::TCentral{});
    module->CreateBegin();
    module->CreateRest({}, {}, 219);
    return module;
}

} // namespace

TEST_F(LqpStandInTest, KeikakuAAnswersExactlyItsFieldsInEveryConfiguration)
{
    struct Case
    {
        const char* Name;
        std::function<void()> Set;
        int Fields;
    } cases[] = {
        {"all off", [] {}, 410},
        {"all on",
         [] {
             // The listed user codes plus the rate switch turn on every optional part of the
             // select. The expected 426 is the 410 declared fields plus 16 dynamic ones.
             for (int n : {3, 12, 29, 37, 56, 78, 84, 85, 90, 100, 34, 46})
                 TLqpTestEnv::SetUserCode(n, true);
             HVSetUp().Rate_use = true;
         },
         426},
        {"department mode", [] { TLqpTestEnv::SetUserCode(84, true); }, 410},
        {"UserCode03", [] { TLqpTestEnv::SetUserCode(3, true); }, 410},
        {"UserCode85", [] { TLqpTestEnv::SetUserCode(85, true); }, 410},
    };
    // Each single switch on its own leaves the count at 410, so only the all-on case is expected
    // to grow the field list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Scoped to one pass of the loop and built before that case's switches are set, so each
        // case starts from its own environment.
        TLqpTestEnv env;
        c.Set();
        auto module = MakeModule();
        THVQuery& ka = *module->KeikakuA();
        ASSERT_EQ(ka.FieldCount(), c.Fields);
        ka.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(QStringLiteral("SZ0001"));
        ka.ParamByName(QStringLiteral("MID"))->SetAsString(QStringLiteral("HINMOK"));
        // Opening sends the statement to the server's SQL endpoint. The answer's columns must then
        // equal the fields, and the bound order number must come back in SEIZONO.
        ASSERT_NO_THROW(ka.Open());
        EXPECT_EQ(AnswerColumns(ka), FieldNames(ka));
        EXPECT_GT(ka.RecordCount(), 0);
        EXPECT_EQ(ka.FieldByName(QStringLiteral("SEIZONO"))->AsString(), QStringLiteral("SZ0001"));
        // The field reached through its component name (the dataset name followed by the column
        // name) is the very object the query holds.
        EXPECT_EQ(module->FindField(QStringLiteral("KeikakuASEIZONO")), ka.FieldByName(QStringLiteral("SEIZONO")));
        ka.Close();
        // Closing keeps the field list at the same count but empties the values.
        EXPECT_EQ(ka.FieldCount(), c.Fields);
        EXPECT_EQ(ka.FieldByName(QStringLiteral("SEIZONO"))->AsString(), QString());
    }
}

TEST_F(LqpStandInTest, OtherDeclaredDatasetsAnswerAColumnForEachField)
{
    TLqpTestEnv::SetUserCode(29, true); // adds KINSUM to JISEKIDATA
    auto module = MakeModule();
    // A non-null KINSUM field shows that the switch was read when the module was made.
    ASSERT_NE(module->JdKINSUM, nullptr);
    struct Case
    {
        THVQuery* Query;
        int Fields;
    } cases[] = {
        {module->KEIKAKUJW(), 34},
        {module->readKeikakuJw2(), 32},
        {module->JISEKIDATA(), 15},
        {module->TANTOTBL(), 1},
    };
    for (const Case& c : cases) {
        THVQuery& q = *c.Query;
        SCOPED_TRACE(q.SQL().Text().left(40).toStdString());
        ASSERT_EQ(q.FieldCount(), c.Fields);
        // Parameters are filled by name. SEIZONO gets the order number, KMSEQNO gets 1, and any
        // other parameter gets the same text value.
        for (int i = 0; i < q.Params().Count(); ++i) {
            THVParam* p = q.Params().Items(i);
            if (p->Name() == u"SEIZONO")
                p->SetAsString(QStringLiteral("SZ0001"));
            else if (p->Name() == u"KMSEQNO")
                p->SetAsInteger(1);
            else
                p->SetAsString(QStringLiteral("TW01"));
        }
        ASSERT_NO_THROW(q.Open());
        EXPECT_EQ(AnswerColumns(q), FieldNames(q));
    }
    // The declared component names reach the fields.
    EXPECT_EQ(module->FindField(QStringLiteral("kjw_JSICD")), module->KEIKAKUJW()->FieldByName(QStringLiteral("JSICD")));
    EXPECT_EQ(module->FindField(QStringLiteral("kjs_JSINM_S")),
              module->KEIKAKUJW()->FieldByName(QStringLiteral("JSINM_S")));
    EXPECT_EQ(module->FindField(QStringLiteral("JISEKIDATAKAKOSURYO")),
              module->JISEKIDATA()->FieldByName(QStringLiteral("KAKOSURYO")));
    EXPECT_EQ(module->FindField(QStringLiteral("TANTOTBLTANTOWARIGRNM")),
              module->TANTOTBL()->FieldByName(QStringLiteral("TANTOWARIGRNM")));
}

TEST_F(LqpStandInTest, ProcessMasterRowHas34Or38Columns)
{
    struct Case
    {
        bool Sectoral, UserCode85;
        int Columns;
    } cases[] = {{false, false, 34}, {true, true, 38}, {true, false, 36}, {false, true, 36}};
    // Each of the two switches adds two columns to the 34 base ones. Both off gives 34, one on
    // gives 36, and both on gives 38. UNYOKBN stays the 34th column in every case, so the optional
    // columns come after it.
    for (const Case& c : cases) {
        TLqpTestEnv env;
        TLqpTestEnv::SetUserCode(84, c.Sectoral);
        TLqpTestEnv::SetUserCode(85, c.UserCode85);
        auto module = MakeModule();
        THVQuery& q = *module->queKOUTEIKMST();
        q.ParamByName(QStringLiteral("KEIKOTEICD"))->SetAsString(QStringLiteral("K010"));
        q.Open();
        EXPECT_EQ(q.FieldCount(), c.Columns);
        EXPECT_EQ(q.RecordCount(), 1);
        EXPECT_EQ(q.Fields(33)->FieldName(), QStringLiteral("UNYOKBN"));
        EXPECT_EQ(q.FieldByName(QStringLiteral("KEIKOTEICD"))->AsString(), QStringLiteral("K010"));
        q.Close();
        q.ParamByName(QStringLiteral("KEIKOTEICD"))->SetAsString(QStringLiteral("NOPE"));
        q.Open();
        EXPECT_EQ(q.RecordCount(), 0);
        // With no matching row the answer still carries its metadata, so the column count can be
        // checked on an empty result.
        EXPECT_EQ(AnswerColumns(q).size(), c.Columns);
    }
}

TEST_F(LqpStandInTest, TheOtherSelectsRun)
{
    auto module = MakeModule();
    for (const char* name : {"queSelKeikakuS", "qWork", "KIKAITBL", "JIGUTBL", "queSeizoColor", "queKBBSYUBETUMST",
                             "qLockCheck", "queJiguSelect"}) {
        SCOPED_TRACE(name);
        // Each query is looked up by name, and every one of its parameters gets the order number.
        // The only check is that the statement opens without throwing.
        THVQuery& q = *module->Query(QString::fromLatin1(name));
        for (int i = 0; i < q.Params().Count(); ++i)
            q.Params().Items(i)->SetAsString(QStringLiteral("SZ0001"));
        EXPECT_NO_THROW(q.Open());
    }
}

TEST_F(LqpStandInTest, EveryColumnOfTheWritingStatementsExists)
{
    // All switches on names every optional column.
    for (int n : {3, 12, 29, 37, 56, 78, 84, 85, 90, 100, 34, 46})
        TLqpTestEnv::SetUserCode(n, true);
    HVSetUp().Rate_use = true;
    auto module = MakeModule();
    // Captures the table and the column list up to the first closing parenthesis. For example,
    // INSERT INTO T (A, B) VALUES ... gives table T and columns A and B.
    static const QRegularExpression insertRe(QStringLiteral("^INSERT INTO (\\w+)\\s*\\(([^)]*)\\)"),
                                             QRegularExpression::DotMatchesEverythingOption);
    // Captures the table name and an optional alias placed before SET.
    static const QRegularExpression updateRe(QStringLiteral("^UPDATE (\\w+)( \\w+)? SET"),
                                             QRegularExpression::CaseInsensitiveOption);
    int checked = 0;
    for (int i = 0; i < module->QueryCount(); ++i) {
        const QString text = module->Queries(i)->SQL().Lines().join(u'\n');
        QString table;
        QStringList columns;
        if (const auto m = insertRe.match(text); m.hasMatch()) {
            table = m.captured(1);
            for (const QString& c : m.captured(2).split(u','))
                columns << c.trimmed();
        } else if (const auto u = updateRe.match(text);
                   u.hasMatch() && !module->Queries(i)->SQL().Lines()[0].contains(QStringLiteral("WHERE")) &&
                   !text.contains(QStringLiteral("BU.SURYO"))) {
            // (The hand-written one-line updates are left out.)
            table = u.captured(1);
            const QStringList lines = module->Queries(i)->SQL().Lines();
            // Lines after the first are read up to the WHERE line. Each line is split on commas
            // that are not inside parentheses, and the last word before each '=' is taken as the
            // column. For example, ,X = NVL(:X, 0) yields only X.
            for (const QString& line : lines.mid(1)) {
                if (line.startsWith(QStringLiteral("WHERE")) || line.startsWith(QStringLiteral(" WHERE")))
                    break;
                for (const QString& part : line.split(QRegularExpression(QStringLiteral(",(?![^(]*\\))"))))
                    if (part.contains(u'='))
                        columns << part.section(u'=', 0, 0).trimmed().section(u' ', -1);
            }
            // The first line of a one-line SET carries the first column.
            const QString first = lines[0].section(QStringLiteral(" Set "), 1).section(QStringLiteral(" SET "), 0);
            if (first.contains(u'='))
                for (const QString& part : first.split(u','))
                    columns << part.section(u'=', 0, 0).trimmed();
        } else {
            continue;
        }
        // Removes the empty names left by leading commas before the probe is built.
        columns.removeAll(QString());
        SCOPED_TRACE(module->QueryName(i).toStdString());
        THVQuery probe;
        // Selects the collected columns under a condition that no row meets. The probe returns
        // nothing but fails if the table or any column does not exist. For example, columns A and
        // B of T give SELECT A,B FROM T WHERE 1 = 0.
        probe.SQL().SetText(QStringLiteral("SELECT %1 FROM %2 WHERE 1 = 0").arg(columns.join(u','), table));
        EXPECT_NO_THROW(probe.Open()) << probe.SQL().Text().toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 25); // inserts and multi-line updates of the catalogue and the save
}

TEST_F(LqpStandInTest, QuotationNumberCheck)
{
    QString error;
    // Writes two quotation rows for the same order straight to the server: E01 as live and E02 as
    // marked deleted.
    ASSERT_TRUE(Server->RunSql(QStringLiteral("INSERT INTO MITUMORINODATA (SEIZONO, MITUMORINO, MITUMORINM, DELFLG) "
                                              "VALUES ('SZ0001', 'E01', 'First estimate', 0), "
                                              "('SZ0001', 'E02', 'Withdrawn', 1)"),
                               &error))
        << error.toStdString();
    TMituDM mitu;
    // Making a local TMituDM leaves the global MituDM pointer unset.
    EXPECT_EQ(MituDM, nullptr);
    EXPECT_FALSE(mitu.NotExistMituNo(QStringLiteral("SZ0001"), QStringLiteral("E01")));
    EXPECT_TRUE(mitu.queCheck()->Active()) << "the query stays open";
    EXPECT_TRUE(mitu.NotExistMituNo(QStringLiteral("SZ0001"), QStringLiteral("E02"))) << "deleted row";
    EXPECT_TRUE(mitu.NotExistMituNo(QStringLiteral("SZ0002"), QStringLiteral("E01")));
    // A number containing quotes is taken as a literal value and matches no row.
    EXPECT_TRUE(mitu.NotExistMituNo(QStringLiteral("SZ0001"), QStringLiteral("E01' OR '1'='1")));
}
