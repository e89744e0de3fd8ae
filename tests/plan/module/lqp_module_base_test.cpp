/*
 * Tests the plan module base and its components: the query catalogue and the connection or HTTP
 * client each query uses, the pure helpers for admin levels, edit limits, edit mode, part-table
 * requirements and PERT flag packing, and the module's lifecycle. Creation runs in two steps,
 * CreateBegin then CreateRest, which read the settings and switches once, add dynamic fields and
 * look up parameter handles. Shutdown likewise runs DestroyBegin then DestroyEnd, and must undo
 * exactly what creation made, also after a partial or failed creation. Several tests use a
 * scripted server to show that no request leaves the process.
 */
#include <QStringList>

#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include "common/item_set_mst.h"
#include "component/hatuban.h"
#include "component/hv_query.h"
#include "plan/editing/keikaku_buffer_list.h"
#include "plan/module/lqp_module_base.h"
#include "plan/module/mitu_dm.h"
#include "plan/schedule/pert_setup.h"
#include "support/scripted_server.h"
#include "support/test_session.h"
#include "plan/lqp_test_env.h"

// The PrintTo overloads sit in Qt's namespace so GoogleTest finds them by argument-dependent
// lookup and prints lists and strings as text in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& List, std::ostream* Os)
{
    *Os << '{' << List.join(QStringLiteral(", ")).toStdString() << '}';
}
inline void PrintTo(const QString& Text, std::ostream* Os)
{
    *Os << '"' << Text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Returns one-letter strings from "A" up to and including Last; for example, Letters('C') gives
// {"A", "B", "C"}. The results are used as expected admin-level lists.
QStringList Letters(char Last)
{
    QStringList out;
    for (char c = 'A'; c <= Last; ++c)
        out << QString(QLatin1Char(c));
    return out;
}

// Runs both creation steps with no number-change installer, so callers get a fully created module.
// Kind defaults to 219, which the edit-mode cases below treat as the ordinary program kind.
std::unique_ptr<TLqpModuleBase> Create(TCentralObjects& C, const QStringList& Params = {}, int Kind = 219)
{
    auto m = std::make_unique<TLqpModuleBase>(C.Central());
    m->CreateBegin();
    m->CreateRest({}, Params, Kind);
    return m;
}

} // namespace

// ---- Components --------------------------------------------------------------------------

TEST(LqpComponents, CatalogueAndConnections)
{
    // The catalogue must hold 71 declarations whose names are unique regardless of letter case,
    // because lookups such as FindQuery("keikakua") ignore case. removeDuplicates returns how many
    // names it dropped, so 0 means none clashed.
    const QList<TLqpDataSetDecl>& cat = LqpDataSetCatalogue();
    ASSERT_EQ(cat.size(), 71);
    QStringList names;
    for (const TLqpDataSetDecl& d : cat)
        names << d.Name.toUpper();
    EXPECT_EQ(names.removeDuplicates(), 0);

    TCentralObjects c;
    TLqpComponents m(c.Central());
    // There is one query per catalogue entry. The checks that follow pin each query's wiring:
    // qCheck uses the module's IdHTTP, KeikakuA has no client, HATUBAN uses the central sequence
    // client, and the lock, external and Quarne queries use their own connections.
    ASSERT_EQ(m.QueryCount(), 71);
    EXPECT_EQ(m.qCheck()->Http(), m.IdHTTP());
    EXPECT_EQ(m.KeikakuA()->Http(), nullptr);
    EXPECT_EQ(m.qLockCheck()->Connection, &c.HATUBANDB);
    EXPECT_EQ(m.GaibuKeikakuMst()->Connection, m.DatabaseGaibu());
    EXPECT_EQ(m.GaibuKeikakuJW()->Connection, m.DatabaseGaibu());
    EXPECT_EQ(m.queQuarne()->Connection, m.Quarnebase());
    EXPECT_EQ(m.queKOUTEIKMST()->Connection, &c.Database);
    EXPECT_EQ(m.HATUBAN()->Http(), &c.httpSeq);
    EXPECT_NE(m.IdHTTP(), m.httpSSE());
    EXPECT_EQ(m.opdMainmenu().InitialDir, QStringLiteral(".."));
    EXPECT_EQ(m.dsJISEKI().DataSet, nullptr);

    // Every component by its name, letter case aside.
    for (const QString& other : LqpOtherComponentNames())
        EXPECT_TRUE(m.HasComponent(other)) << other.toStdString();
    // Name lookup ignores case and returns null for an unknown name, whereas Query throws
    // Exception for one.
    EXPECT_EQ(m.FindQuery(QStringLiteral("keikakua")), m.KeikakuA());
    EXPECT_EQ(m.FindQuery(QStringLiteral("NoSuchQuery")), nullptr);
    EXPECT_THROW(m.Query(QStringLiteral("NoSuchQuery")), Exception);
    // 410 is KeikakuA's field count with no switch-dependent fields; the dynamic-field test below
    // counts from this base.
    EXPECT_EQ(m.KeikakuA()->FieldCount(), 410);
    // A field component's name is the query prefix followed by the column, so
    // "KeikakuAHACYUTANI_TANIMST" resolves to the field named "HACYUTANI_TANIMST".
    THVReqField* unit = m.FindField(QStringLiteral("KeikakuAHACYUTANI_TANIMST"));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->FieldName(), QStringLiteral("HACYUTANI_TANIMST"));
    EXPECT_EQ(m.FindField(QStringLiteral("KeikakuABUBAN"))->Size(), 12);
    EXPECT_EQ(m.FindField(QStringLiteral("KeikakuAMAEEND"))->DataType(), ftDateTime);
    EXPECT_EQ(m.FindField(QStringLiteral("kjw2GTEHAIKBN"))->DataType(), ftFloat);
    EXPECT_EQ(m.FindField(QStringLiteral("jdYMDS"))->DataType(), ftDateTime);
    EXPECT_EQ(m.KEIKAKUJW()->FieldCount(), 34);
    EXPECT_EQ(m.readKeikakuJw2()->FieldCount(), 32);
    EXPECT_EQ(m.JISEKIDATA()->FieldCount(), 14);
    EXPECT_EQ(m.qWork()->FieldCount(), 0);
}

TEST(LqpComponents, NeverOpenedDeclaredFieldsReadEmptyAndZero)
{
    // The server and bearer session exist only to record any request that reading the fields might
    // cause. The last check expects none, while every conversion of a never-opened field reads
    // empty or zero, including date-time as 0.0.
    TScriptedServer server;
    TTestSession session;
    session.UseBearer(server.BaseUrl(), QStringLiteral("t"));
    TLqpComponents m(TLqpComponents::TCentral{});
    for (const char* name : {"KeikakuAQD_SAGYONM", "KeikakuAQD_DISPCOLOR", "KeikakuAHACYUTANI_TANIMST",
                             "KeikakuASAICHIYMDE", "kjwKMSEQNO", "jdKMSEQNO"}) {
        THVReqField* f = m.FindField(QString::fromLatin1(name));
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->AsString(), QString()) << name;
        EXPECT_EQ(f->AsInteger(), 0) << name;
        EXPECT_EQ(f->AsFloat(), 0.0) << name;
        EXPECT_EQ(f->AsDateTime(), 0.0) << name;
    }
    EXPECT_TRUE(server.Requests().isEmpty());
}

// ---- Creation ------------------------------------------------------------------------------

TEST(LqpCreation, PermissionLimitAndTorikbnRules)
{
    // Each permission maps to admin levels as follows. "A" gives none and "C" gives the letters
    // before it, A and B. Lower case "c", an empty string and more than one letter all give the
    // full A to Z. "Z" gives A to Y.
    struct PermissionCase
    {
        const char* Permission;
        QStringList Levels;
    } permissions[] = {
        {"A", {}}, {"C", {"A", "B"}}, {"c", Letters('Z')}, {"", Letters('Z')}, {"AB", Letters('Z')}, {"Z", Letters('Y')},
    };
    for (const PermissionCase& c : permissions)
        EXPECT_EQ(LqpAdminLevels(QString::fromLatin1(c.Permission)), c.Levels) << c.Permission;

    // Values 1 to 3 map to the three limits; any other value, including 4 and -1, maps to kmlNone.
    const std::pair<int, TKotei_Edit_Limit> limits[] = {{0, kmlNone},     {1, kmlWarituke}, {2, kmlCyakusyu},
                                                        {3, kmlKanryo},   {4, kmlNone},     {-1, kmlNone}};
    for (const auto& [value, limit] : limits)
        EXPECT_EQ(LqpKoteiEditLimitOf(value), limit) << value;

    // Splitting on ';' keeps empty pieces, including a trailing one, but an empty string gives an
    // empty list rather than a list with one empty item.
    EXPECT_EQ(LqpSplitTorikbn(QStringLiteral("a;;b")), (QStringList{"a", "", "b"}));
    EXPECT_EQ(LqpSplitTorikbn(QStringLiteral("a;")), (QStringList{"a", ""}));
    EXPECT_EQ(LqpSplitTorikbn(QString()), QStringList());
    EXPECT_EQ(LqpSplitTorikbn(QStringLiteral("a;b")), (QStringList{"a", "b"}));
}

TEST(LqpCreation, EditModeFromSwitchesCommandLineAndProgramKind)
{
    struct Case
    {
        bool UserCode71, UserCode82;
        QStringList Params;
        int Kind;
        bool Restriction;
        TEditMode Mode;
    } cases[] = {
        {false, false, {}, 219, false, emNone},
        {true, false, {}, 219, true, emNone},
        {false, true, {}, 219, true, emNone},
        {true, false, {"000001", "/edit=y"}, 219, false, emNone},
        {true, false, {"/EDIT=Y"}, 219, false, emNone},
        {true, false, {"/EDIT=YES"}, 219, true, emNone},
        {false, false, {"/VIEWER"}, 219, false, emView},
        {false, false, {"/view"}, 219, false, emNone},
        {false, false, {"xVIEWx"}, 219, false, emView},
        {false, false, {"/VIEW"}, 22, false, emJiseki},
        {false, false, {}, 22, false, emJiseki},
        {false, false, {}, 30, false, emView},
    };
    for (const Case& c : cases) {
        // Both outputs start opposite to the expected result, so each case proves that
        // LqpEditModeOf writes them. UserCode71 or 82 sets the restriction; "/edit=y" lifts it in
        // either letter case, but "/EDIT=YES" does not. A parameter containing upper-case "VIEW"
        // gives emView, but "/view" does not. Kind 22 gives emJiseki even with "/VIEW", and kind
        // 30 gives emView.
        bool restriction = !c.Restriction;
        TEditMode mode = emEdit;
        LqpEditModeOf(c.UserCode71, c.UserCode82, c.Params, c.Kind, restriction, mode);
        EXPECT_EQ(restriction, c.Restriction) << c.Params.join(u' ').toStdString() << " kind " << c.Kind;
        EXPECT_EQ(mode, c.Mode) << c.Params.join(u' ').toStdString() << " kind " << c.Kind;
    }
}

TEST(LqpCreation, SettingsDerivedValuesOfTheModule)
{
    TLqpTestEnv env;
    // With permission "C" the admin levels should be A and B, limit 2 should map to kmlCyakusyu,
    // and UserCode71 should make CreateRest call the installer once.
    HVSetUp().Kotei_Edit_Permission = QStringLiteral("C");
    HVSetUp().Kotei_Edit_Limit = 2;
    HVSetUp().OPTFOLDER3 = QStringLiteral("/opt/three");
    TLqpTestEnv::SetUserCode(71, true);
    TCentralObjects c;
    auto m = std::make_unique<TLqpModuleBase>(c.Central());
    m->OnProgress = [](THVRequestType, TD2ProgressType, TKeikaku*, int, int) {};
    m->CreateBegin();
    // CreateBegin clears an OnProgress handler that was set before it.
    EXPECT_FALSE(m->OnProgress);
    ASSERT_NE(m->KeikakuBufferList(), nullptr);
    int installed = 0;
    // "/VIEWER" makes the start-up mode emView, and "/edit=y" lifts the restriction that
    // UserCode71 set, so EditRestriction ends up false.
    m->CreateRest([&] { ++installed; }, {QStringLiteral("/VIEWER"), QStringLiteral("/edit=y")}, 219);

    EXPECT_EQ(installed, 1) << "the number-change handler goes in under UserCode71";
    EXPECT_EQ(m->KeikakuBufferList()->Count(), 0);
    EXPECT_EQ(m->KeikakuBufferList()->CopyBufferIndex(), -1);
    EXPECT_TRUE(m->BuhinErrs()->isEmpty());
    EXPECT_TRUE(m->KoteiErrs()->isEmpty());
    EXPECT_EQ(m->HATUBAN()->Http(), &c.httpSeq);
    EXPECT_EQ(m->opdMainmenu().Filter, QStringLiteral("All files (*.*)|*.*"));
    EXPECT_EQ(m->ColMikeikaku, 0x00FFFFFFu);
    EXPECT_EQ(m->ColChudan, 0x000000FFu);
    EXPECT_EQ(m->ColHacyuZumi, 0x00FFE17Du);
    EXPECT_EQ(m->ColKensyuKan, m->ColKanryo);
    EXPECT_EQ(m->ColUkeire, 0u);
    EXPECT_EQ(m->FrameCl, 0u);
    EXPECT_EQ(m->cnWARITUKEKBN[0], QStringLiteral("0:Normal allocation"));
    EXPECT_EQ(m->cnWARITUKEKBN[5], QStringLiteral("5:Bucket allocation"));
    EXPECT_FALSE(m->CloseFlg);
    EXPECT_FALSE(m->GaibuKOpen);
    EXPECT_EQ(TorikbnItems.size(), 6);
    EXPECT_EQ(TorikbnItems[0], QStringLiteral("0:None"));
    ASSERT_NE(m->PertSetUpRec(), nullptr);
    EXPECT_EQ(m->PertSetUpRec()->PERT_BUHIN_COLUMN_MAX_LEVEL, 15);
    EXPECT_EQ(m->Kotei_Edit_Limit(), kmlCyakusyu);
    // AdminLevelList is a global that creation fills and DestroyBegin frees. TorikbnItems and
    // LqpOptFolder3 are emptied only by LqpFinalizeUnit, as the end of the test shows.
    ASSERT_NE(AdminLevelList, nullptr);
    EXPECT_EQ(*AdminLevelList, (QStringList{"A", "B"}));
    EXPECT_EQ(m->ReadDataBase, &c.Database);
    EXPECT_EQ(LqpOptFolder3, QStringLiteral("/opt/three"));
    EXPECT_EQ(m->YOKUJITU, QStringLiteral("Next day"));
    EXPECT_EQ(m->KANSETU, QStringLiteral("Indirect"));
    EXPECT_EQ(m->StartUpEditMode(), emView);
    EXPECT_FALSE(m->EditRestriction());
    EXPECT_FALSE(m->queKOUTEIKMST()->SQL().Lines().isEmpty());
    EXPECT_FALSE(m->queInsSeizoOpt()->SQL().Lines().isEmpty());

    // DestroyBegin clears the admin levels; only DestroyEnd frees the PERT record, the buffer list
    // and the error lists.
    m->DestroyBegin();
    EXPECT_EQ(AdminLevelList, nullptr);
    m->DestroyEnd();
    EXPECT_EQ(m->PertSetUpRec(), nullptr);
    EXPECT_EQ(m->KeikakuBufferList(), nullptr);
    EXPECT_EQ(m->BuhinErrs(), nullptr);
    LqpFinalizeUnit();
    EXPECT_TRUE(TorikbnItems.isEmpty());
    EXPECT_TRUE(LqpOptFolder3.isEmpty());
}

TEST(LqpCreation, ParameterHandlesAreLookedUpOnce)
{
    TLqpTestEnv env;
    TCentralObjects c;
    auto m = Create(c);
    // One handle is kept per update column. A column whose parameter is absent from the statement
    // keeps a null handle, as KATANM1, BUMONCD and OPTIONDATE6 show; present ones equal
    // FindParam's result.
    EXPECT_EQ(m->UpdSeizoParams.Handles.size(), static_cast<size_t>(TUpdSeizoParams::Columns().size()));
    EXPECT_EQ(TUpdSeizoParams::Columns().size(), 71);
    EXPECT_EQ(TInsSeizoParams::Columns().size(), 90);
    EXPECT_EQ(m->UpdSeizoParams.Get(QStringLiteral("KATANM1")), nullptr);
    EXPECT_EQ(m->UpdSeizoParams.Get(QStringLiteral("KATANM2")), nullptr);
    EXPECT_EQ(m->UpdSeizoParams.Get(QStringLiteral("SEIZONO")), m->UpdSeizo()->FindParam(QStringLiteral("SEIZONO")));
    EXPECT_NE(m->UpdSeizoParams.Get(QStringLiteral("SEIZOTANTOCD")), nullptr);
    // Columns of switches that were off at creation have no parameter.
    EXPECT_EQ(m->UpdSeizoParams.Get(QStringLiteral("BUMONCD")), nullptr);
    EXPECT_EQ(m->InsSeizoParams.Get(QStringLiteral("OPTIONDATE6")), nullptr);
    EXPECT_NE(m->InsSeizoParams.Get(QStringLiteral("OPTIONDATE3")), nullptr);
    EXPECT_EQ(LqpParamHandles.at(QStringLiteral("UpdBuhinKoMst")).size(), 130u);
    EXPECT_NE(LqpParamHandles.at(QStringLiteral("UpdBuhinKoMst")).at(QStringLiteral("READSEIZONO")), nullptr);
    EXPECT_EQ(LqpParamHandles.at(QStringLiteral("UpdBuhinKoMst")).at(QStringLiteral("BUHINLEVEL")), nullptr);
    EXPECT_EQ(LqpParamHandles.at(QStringLiteral("InsKeikakuJWmst")).size(), 55u);
    EXPECT_EQ(LqpParamHandles.at(QStringLiteral("UpdKeikakuJWMst")).size(), 25u);
    EXPECT_EQ(LqpParamHandles.at(QStringLiteral("UpdKeikakuMst")).count(QStringLiteral("MEMO_2")), 0u);
    EXPECT_EQ(LqpParamHandles.at(QStringLiteral("UpdKeikakuMst")).at(QStringLiteral("RATECD")), nullptr);
    EXPECT_NE(LqpParamHandles.at(QStringLiteral("queUpdSeizoopt")).at(QStringLiteral("READSEIZONO")), nullptr);
    // The first entry of every statement's handle map must resolve to a parameter.
    for (const auto& [statement, handles] : LqpParamHandles)
        EXPECT_NE(handles.begin()->second, nullptr) << statement.toStdString();

    // With UserCode12 the memo parameters are looked up and exist.
    TLqpTestEnv env2;
    // With UserCode12 on, the UpdKeikakuMst text has MEMO_2, so its handle exists. In the first
    // module MEMO_2 was never entered at all (count 0) rather than stored as null.
    TLqpTestEnv::SetUserCode(12, true);
    auto m2 = Create(c);
    EXPECT_NE(LqpParamHandles.at(QStringLiteral("UpdKeikakuMst")).at(QStringLiteral("MEMO_2")), nullptr);
}

TEST(LqpCreation, DynamicFieldsAndPartLevelsFollowTheSwitches)
{
    // The switches change the field counts as follows. UserCode12 adds 2 KeikakuA fields and
    // Rate_use adds 7. UserCode29 adds 7 plus 1 JISEKIDATA field, so all three together reach 426
    // and 15. UserCode37, 49 or 63 turn on part-level management, which puts BM.BUHINLEVEL in the
    // text but adds no fields.
    struct Case
    {
        const char* Name;
        std::vector<int> UserCodes;
        bool RateUse;
        int KeikakuAFields, JisekiFields;
        bool BuhinLevelKanri;
    } cases[] = {
        {"none", {}, false, 410, 14, false},
        {"UserCode12", {12}, false, 412, 14, false},
        {"Rate_use", {}, true, 417, 14, false},
        {"UserCode29", {29}, false, 417, 15, false},
        {"all three", {12, 29}, true, 426, 15, false},
        {"UserCode37", {37}, false, 410, 14, true},
        {"UserCode49", {49}, false, 410, 14, true},
        {"UserCode63", {63}, false, 410, 14, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TLqpTestEnv env;
        for (int n : c.UserCodes)
            TLqpTestEnv::SetUserCode(n, true);
        HVSetUp().Rate_use = c.RateUse;
        // Starting BuhinLevelKanri at the opposite value proves that creation writes it from the
        // switches.
        HVSetUp().BuhinLevelKanri = !c.BuhinLevelKanri; // creation overwrites it
        TCentralObjects objects;
        auto m = Create(objects);
        EXPECT_EQ(m->KeikakuA()->FieldCount(), c.KeikakuAFields);
        EXPECT_EQ(m->JISEKIDATA()->FieldCount(), c.JisekiFields);
        // Counts only fields added beyond the 410 and 14 bases; for example, "all three" gives 16
        // + 1 = 17.
        EXPECT_EQ(m->DynamicFieldCount(), c.KeikakuAFields - 410 + c.JisekiFields - 14);
        EXPECT_EQ(HVSetUp().BuhinLevelKanri, c.BuhinLevelKanri);
        const QString text = m->KeikakuA()->SQL().Text();
        EXPECT_EQ(text.contains(QStringLiteral("BM.BUHINLEVEL")), c.BuhinLevelKanri);
        EXPECT_EQ(m->kaMEMO_2 != nullptr, c.KeikakuAFields == 412 || c.KeikakuAFields == 426);
        EXPECT_EQ(m->kaRATECD != nullptr, c.RateUse);
        EXPECT_EQ(m->JdKINSUM != nullptr, c.JisekiFields == 15);
        if (m->kaRATECD) {
            EXPECT_EQ(m->kaRATECD->Size(), 6);
            EXPECT_EQ(m->FindField(QStringLiteral("kaRATECD")), m->kaRATECD);
        }
        if (m->KaYUJINTANKA) {
            EXPECT_EQ(m->KaYUJINTANKA->FieldName(), QStringLiteral("MYUJINTANKA"));
        }
        m->DestroyBegin();
        m->DestroyEnd();
        // After shutdown both queries are back at their base counts and the dynamic field pointers
        // are null again.
        EXPECT_EQ(m->KeikakuA()->FieldCount(), 410);
        EXPECT_EQ(m->JISEKIDATA()->FieldCount(), 14);
        EXPECT_EQ(m->kaMEMO_2, nullptr);
        EXPECT_EQ(m->JdKINSUM, nullptr);
    }
}

TEST(LqpCreation, UserCode29ComesFromTheLoginCopy)
{
    TLqpTestEnv env;
    HVSetUp().SetUserCode(29, true); // the settings object alone does not count
    HVSetUp().SetUserCode(37, true);
    TCentralObjects c;
    // UserCode29 and 37 set on the settings object leave KaGKOTEICD null and BuhinLevelKanri
    // false, and the text keeps its constant "0 BUSEQNO1" column.
    auto m = Create(c);
    EXPECT_EQ(m->KaGKOTEICD, nullptr);
    EXPECT_FALSE(HVSetUp().BuhinLevelKanri);
    EXPECT_TRUE(m->KeikakuA()->SQL().Text().contains(QStringLiteral("0 BUSEQNO1")));
}

TEST(LqpCreation, TextsAreNotRebuiltWhenSettingsChangeLater)
{
    TLqpTestEnv env;
    TCentralObjects c;
    auto m = Create(c);
    // Texts are built once, during creation; switch changes afterwards leave them as they were,
    // and the all-off text has no "QDS." column.
    const QString before = m->KeikakuA()->SQL().Text();
    TLqpTestEnv::SetUserCode(3, true);
    HVSetUp().Rate_use = true;
    EXPECT_EQ(m->KeikakuA()->SQL().Text(), before);
    EXPECT_FALSE(before.contains(QStringLiteral("QDS.")));
}

// ---- Shutdown -------------------------------------------------------------------------------

TEST(LqpShutdown, FreesExactlyWhatCreationMadeWhateverTheSettingsSayNow)
{
    // Each pass creates the module under one setting state, then flips Rate_use and UserCode29 and
    // turns on UserCode12 before shutdown. Shutdown must remove exactly the fields recorded in
    // made, not the ones the current settings imply.
    for (bool flipTo : {false, true}) {
        TLqpTestEnv env;
        HVSetUp().Rate_use = !flipTo;
        TLqpTestEnv::SetUserCode(29, flipTo);
        TCentralObjects c;
        auto m = Create(c);
        const int made = m->DynamicFieldCount();
        // The settings turn round before the shutdown.
        HVSetUp().Rate_use = flipTo;
        TLqpTestEnv::SetUserCode(29, !flipTo);
        TLqpTestEnv::SetUserCode(12, true);
        m->DestroyBegin();
        EXPECT_EQ(m->DynamicFieldCount(), 0);
        EXPECT_EQ(m->KeikakuA()->FieldCount(), 410) << made;
        m->DestroyEnd();
        m->DestroyBegin(); // a second run finds nothing left to free
        m->DestroyEnd();
    }
}

TEST(LqpShutdown, AfterACreationThatFailedPartWay)
{
    // The item-setting master cannot be loaded: the PERT record's part-name
    // length raises in the middle of the creation.
    class TFailingManager : public THVItemSetMstManager
    {
    public:
        bool IsAvailable() override { return true; }
        void LoadFromTable() override { throw EHVReqException(QStringLiteral("unreachable"), THVResponseRec()); }
    };
    TLqpTestEnv env;
    HVSetUp().Rate_use = true;
    // The factory makes the item-setting manager throw on load, so CreateRest raises
    // EHVReqException partway. The PERT record, the admin levels and the fields already added
    // under Rate_use must all be gone by then.
    ItemSetMstManagerFactory = [] { return std::make_unique<TFailingManager>(); };
    TCentralObjects c;
    auto m = std::make_unique<TLqpModuleBase>(c.Central());
    m->CreateBegin();
    EXPECT_THROW(m->CreateRest({}, {}, 219), EHVReqException);
    EXPECT_EQ(m->PertSetUpRec(), nullptr);
    EXPECT_EQ(AdminLevelList, nullptr);
    EXPECT_EQ(m->DynamicFieldCount(), 0);
    m->DestroyBegin();
    m->DestroyEnd();
    m.reset();

    // Only the first step ran; and the destructor alone after a full creation.
    auto early = std::make_unique<TLqpModuleBase>(c.Central());
    // Shutdown must also run on a module that never called CreateBegin.
    early->DestroyBegin();
    early->DestroyEnd();
    ItemSetMstManagerFactory = nullptr;
    // Clearing the factory and freeing the global manager lets the next creation load normally.
    // With Rate_use still on it adds 7 fields, and the destructor alone has to clean them up.
    FreeItemSetMstManager();
    auto full = Create(c);
    EXPECT_EQ(full->DynamicFieldCount(), 7);
    full.reset();
}

// ---- Live members ---------------------------------------------------------------------------

TEST(LqpLiveMembers, NumberChangeAndWritingStatementsSendNothing)
{
    TScriptedServer server;
    TTestSession session;
    session.UseBearer(server.BaseUrl(), QStringLiteral("t"));
    TLqpTestEnv env;
    TCentralObjects c;
    auto m = Create(c);
    // KeikakuChangeSeizoNo only prepares qWork: it sets the text and both parameters but does not
    // run the query, so qWork stays inactive.
    m->KeikakuChangeSeizoNo(QStringLiteral("OLD-1"), QStringLiteral("NEW-1"));
    THVQuery& q = *m->qWork();
    EXPECT_TRUE(q.SQL().Text().contains(QStringLiteral("UPDATE SYUKKAMST SET SEIZONO = :SEIZONO, UPDYMD = SYSDATE")));
    EXPECT_TRUE(q.SQL().Text().contains(QStringLiteral("WHERE SEIZONO = :READSEIZONO")));
    EXPECT_EQ(q.ParamByName(QStringLiteral("SEIZONO"))->AsString(), QStringLiteral("NEW-1"));
    EXPECT_EQ(q.ParamByName(QStringLiteral("READSEIZONO"))->AsString(), QStringLiteral("OLD-1"));
    EXPECT_FALSE(q.Active());
    // Each writing statement, recognised by its first keyword, is executed, and the estimate check
    // also runs. The server must still record no request.
    for (int i = 0; i < m->QueryCount(); ++i) {
        THVQuery* w = m->Queries(i);
        const QString first = w->SQL().Lines().value(0).trimmed().toUpper();
        if (first.startsWith(QStringLiteral("INSERT")) || first.startsWith(QStringLiteral("UPDATE")) ||
            first.startsWith(QStringLiteral("DELETE")))
            w->ExecSQL();
    }
    TMituDM mitu;
    EXPECT_FALSE(mitu.NotExistMituNo(QStringLiteral("SZ0001"), QString()));
    EXPECT_FALSE(mitu.queCheck()->Active());
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST(LqpLiveMembers, IsRequiredBuhinkoTable)
{
    // The pure function takes the switches as arguments, so each case sets them freely; a name
    // such as BUNM is never required.
    struct Case
    {
        const char* Field;
        bool UC34, UC37, UC46, LQP_BuhinMemo, Expected;
    } cases[] = {
        {"SYONINZUMI", false, false, true, true, true},   {"syoninzumi", true, true, false, false, false},
        {"buhinmemo", false, false, false, true, false},  {"BUHINMEMO", false, false, false, false, true},
        {"BUHINMEMO", true, false, false, true, true},    {"BUHINMEMO", false, false, true, true, true},
        {"TANTOCD", true, false, false, true, true},      {"TANTOCD", false, true, true, false, false},
        {"BUSEQNOS", false, true, false, true, true},     {"BUSEQNOS", true, false, true, false, false},
        {"BUNM", true, true, true, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LqpIsRequiredBuhinko(QString::fromLatin1(c.Field), c.UC34, c.UC37, c.UC46, c.LQP_BuhinMemo),
                  c.Expected)
            << c.Field << c.UC34 << c.UC37 << c.UC46 << c.LQP_BuhinMemo;

    // The module's test reads UserCode34 and 37 from the login copies.
    TLqpTestEnv env;
    HVSetUp().SetUserCode(34, true);
    HVSetUp().LQP_BuhinMemo = true;
    TLqpComponents::TCentral none;
    TLqpModuleBase m(none);
    EXPECT_FALSE(m.IsRequiredBuhinko(QStringLiteral("TANTOCD")));
    // The member ignores UserCode34 set on the settings object and reads the login copy instead,
    // so TANTOCD becomes required only after LoginCodes()[34] is set. The name then matches in
    // lower case too.
    TLqpTestEnv::LoginCodes()[34] = true;
    EXPECT_TRUE(m.IsRequiredBuhinko(QStringLiteral("tantocd")));
    EXPECT_TRUE(IsRequiredBuhinko(QStringLiteral("BUHINMEMO")));
}

TEST(LqpLiveMembers, PertFlagsAndRecord)
{
    // Six flags pack as bits with the first flag lowest, so true,false,true,false,false,true gives
    // 1 + 4 + 32 = 37. Unpacking writes every output, clearing all of them for values outside 0 to
    // 63 such as -1, 64 or -63.
    EXPECT_EQ(PackPertFlags6(true, false, true, false, false, true), 37);
    EXPECT_EQ(PackPertFlags6(true, true, true, true, true, true), 63);
    EXPECT_EQ(PackPertFlags2(false, true), 2);
    EXPECT_EQ(PackPertFlags2(true, true), 3);
    struct Case
    {
        int Value;
        std::array<bool, 6> Flags;
    } cases[] = {
        {63, {true, true, true, true, true, true}},       {-1, {}}, {0, {}},
        {37, {true, false, true, false, false, true}},    {64, {}},
        {-63, {}},
    };
    for (const Case& c : cases) {
        std::array<bool, 6> f{true, true, true, true, true, true};
        UnpackPertFlags6(c.Value, f[0], f[1], f[2], f[3], f[4], f[5]);
        EXPECT_EQ(f, c.Flags) << c.Value;
    }
    bool a = true, b = false;
    UnpackPertFlags2(2, a, b);
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    UnpackPertFlags2(-2, a, b);
    EXPECT_FALSE(a || b);

    TLqpTestEnv env;
    TPertSetUpRec rec;
    rec.PERT_BUHIN_COLUMN_MAX = {7, 8, 9};
    rec.PERT_SETUP_BUHIN_SELECT = {1, 2};
    rec.PERT_KEIKAKU = 5;
    rec.PERT_SavedNewSys_21261 = true;
    // Initialize zeroes the column maxima and sets 15 as their default and as the level. It also
    // empties the part selection and clears the saved flag, but does not touch PERT_KEIKAKU.
    rec.Initialize();
    EXPECT_EQ(rec.PERT_BUHIN_COLUMN_MAX, (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(rec.PERT_BUHIN_COLUMN_MAX_DEFAULT, (std::array<int, 3>{15, 15, 15}));
    EXPECT_EQ(rec.PERT_BUHIN_COLUMN_MAX_LEVEL, 15);
    EXPECT_TRUE(rec.PERT_SETUP_BUHIN_SELECT.empty());
    EXPECT_EQ(rec.YojitsuTaihi1, yjtKeiH);
    EXPECT_EQ(rec.YojitsuTaihi2, yjtJK);
    EXPECT_GT(rec.Max_Pert_Buhin_Column_Max, 0);
    EXPECT_FALSE(rec.PERT_SavedNewSys_21261);
    EXPECT_EQ(rec.PERT_KEIKAKU, 5) << "left for the ini reader";
}

TEST(LqpLiveMembers, EmptyEditHistory)
{
    TKeikakuBufferList list;
    // A new edit history holds up to five buffers and has no copy buffer (index -1); Clear keeps
    // that state.
    EXPECT_EQ(list.MaxCount(), 5);
    EXPECT_EQ(list.CopyBufferIndex(), -1);
    EXPECT_EQ(list.Count(), 0);
    list.Clear();
    EXPECT_EQ(list.CopyBufferIndex(), -1);
    EXPECT_EQ(list.Count(), 0);
}

TEST(LqpComponents, ClientsVerifyTheServerLikeEveryOtherClient)
{
    TScriptedServer server;
    server.Script(QStringLiteral("GET"), QStringLiteral("/api/ping"), TScriptedAnswer::Json(200, "{}"));
    server.Script(QStringLiteral("GET"), QStringLiteral("/api/ping"), TScriptedAnswer::Json(200, "{}"));
    TLqpComponents m(TLqpComponents::TCentral{});
    // The process-wide CA file is saved and restored because SetHttpCaFile changes it for every
    // client. While it is empty, both clients refuse the scripted server.
    const QString previousCa = plat::HttpCaFile();
    plat::SetHttpCaFile(QString());
    // A server whose CA nobody trusts is refused by both clients.
    EXPECT_THROW(m.IdHTTP()->Get(server.BaseUrl() + QStringLiteral("/api/ping")), EHttpTransportError);
    EXPECT_THROW(m.httpSSE()->Get(server.BaseUrl() + QStringLiteral("/api/ping")), EHttpTransportError);
    // The process-wide CA file (the site's HELVIN_CA_FILE) is trusted.
    plat::SetHttpCaFile(TScriptedServer::CaFile());
    EXPECT_EQ(m.IdHTTP()->Get(server.BaseUrl() + QStringLiteral("/api/ping")).StatusCode, 200);
    EXPECT_EQ(m.httpSSE()->Get(server.BaseUrl() + QStringLiteral("/api/ping")).StatusCode, 200);
    plat::SetHttpCaFile(previousCa);
}
