// The plan data module's options and accessors: program kinds, grid texts
// of the allocation kinds, the PERT set-up and its flags, the Gantt hook
// and the members a host window sets.

#include <QWidget>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "component/hv_dataset.h"
#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/schedule/pert_setup.h"
#include "platform/http_client.h"
#include "platform/window_messages.h"
#include "util/cv_ini_file.h"
#include "plan/lqp_test_env.h"

// A window of the class the Gantt hook looks for.
class TGanttForm : public QWidget
{
    Q_OBJECT
public:
    // Each received message's WParam and LParam, in arrival order.
    QList<QPair<qintptr, qintptr>> Received;
    unsigned LastMsg = 0;

protected:
    // Window message events are recorded and consumed; every other event goes to QWidget.
    bool event(QEvent* e) override
    {
        if (e->type() == plat::TWindowMessageEvent::EventType()) {
            auto* m = static_cast<plat::TWindowMessageEvent*>(e);
            LastMsg = m->Msg;
            Received.append({m->WParam, m->LParam});
            return true;
        }
        return QWidget::event(e);
    }
};

namespace {

// Sets ProgramKind for one scope.
struct TProgramKind
{
    // Saved takes the old value before the body overwrites it, and the destructor restores it even
    // when an assertion ends the test early.
    explicit TProgramKind(int Kind) : Saved(ProgramKind) { ProgramKind = static_cast<std::uint16_t>(Kind); }
    ~TProgramKind() { ProgramKind = Saved; }
    std::uint16_t Saved;
};

// Each test gets a newly created module; TLqpTestEnv and TCentralObjects are declared first, so
// they are destroyed after it.
class DamLQPDMOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Module = std::make_unique<TdamLQPDM>(Central.Central());
        Module->DataModuleCreate({}, 219);
    }
    void TearDown() override { Module.reset(); }

    TLqpTestEnv Env;
    TCentralObjects Central;
    std::unique_ptr<TdamLQPDM> Module;
};

TEST_F(DamLQPDMOptionsTest, ProgramKindsDecideTitleRestrictionAndUseFlags)
{
    TKeikaku order;
    order.SeizoNo = QStringLiteral("NEW-2");
    TKeikaku fresh;
    fresh.SeizoNo = QStringLiteral("F-1");
    // An order with ReadSeizoNo set reports that number; one without reports its SeizoNo.
    order.ReadSeizoNo = QStringLiteral("OLD-1");
    for (int code : {67, 71, 78, 82})
        TLqpTestEnv::SetUserCode(code, true);
    // UserCode71 made the creation's restriction true.
    Module->DataModuleDestroy();
    Module->DataModuleCreate({}, 219);

    // Only kinds 29 and 30 restrict editing under these switches, and only kind 29 turns on the
    // three UserCode67 flags; kind 219 shares kind 29's title.
    struct Case
    {
        int Kind;
        const char* Title;
        bool Restriction;
        bool UC67Flags;
    } cases[] = {
        {22, "WRB8800", false, false},
        {29, "LQP4800", true, true},
        {30, "LQP5800", true, false},
        {219, "LQP4800", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        TProgramKind kind(c.Kind);
        EXPECT_EQ(Module->TitleResourceKey(), QLatin1String(c.Title));
        EXPECT_EQ(Module->EditRestriction(), c.Restriction);
        EXPECT_EQ(Module->UseGridLimitRange_CaseUC67(), c.UC67Flags);
        EXPECT_EQ(Module->UseRenzokuGR_CaseUC67(), c.UC67Flags);
        EXPECT_EQ(Module->UseKeikakuBufferFlg(), c.UC67Flags);
        EXPECT_EQ(Module->GetSEIZONO(&order), QStringLiteral("OLD-1"));
        EXPECT_EQ(Module->GetSEIZONO(&fresh), QStringLiteral("F-1"));
        EXPECT_TRUE(Module->GetSetUpDBName().isEmpty());
    }
    {
        // Kind 30 follows the switches as they stand at the call.
        TProgramKind kind(30);
        // With UserCode71 and 82 both off kind 30 does not restrict; turning 82 back on restricts
        // again.
        TLqpTestEnv::SetUserCode(71, false);
        TLqpTestEnv::SetUserCode(82, false);
        EXPECT_FALSE(Module->EditRestriction());
        TLqpTestEnv::SetUserCode(82, true);
        EXPECT_TRUE(Module->EditRestriction());
        TLqpTestEnv::SetUserCode(67, false);
    }
    {
        // With UserCode67 now off, kind 29 loses its grid range flag.
        TProgramKind kind(29);
        EXPECT_FALSE(Module->UseGridLimitRange_CaseUC67());
    }

    // The special decimal length of a foreign currency.
    THVSetUp& s = HVSetUp();
    s.StdRateCD = QStringLiteral("JPY");
    struct Rate
    {
        bool RateUse;
        bool UC70;
        const char* Code;
        bool Used;
    } rates[] = {
        {true, true, "USD", true}, {true, true, "JPY", false}, {true, true, "", false},
        {false, true, "USD", false}, {true, false, "USD", false},
    };
    // Only the first row uses the special length: each other row drops one condition, namely a
    // code equal to StdRateCD, an empty code, Rate_use off or UserCode70 off.
    for (const Rate& r : rates) {
        SCOPED_TRACE(r.Code);
        s.Rate_use = r.RateUse;
        TLqpTestEnv::SetUserCode(70, r.UC70);
        EXPECT_EQ(Module->IsUsed_SpDecimalLenght(QLatin1String(r.Code)), r.Used);
    }
}

TEST_F(DamLQPDMOptionsTest, AllocationKindTextsFollowTheBucketMode)
{
    // Reads the grid text of kind k straight from cnWARITUKEKBN.
    const auto text = [&](int k) { return Module->cnWARITUKEKBN[static_cast<size_t>(k)]; };
    ASSERT_EQ(text(0), QStringLiteral("0:Normal allocation"));
    ASSERT_EQ(text(5), QStringLiteral("5:Bucket allocation"));
    for (bool bucket : {false, true}) {
        SCOPED_TRACE(bucket);
        TLqpTestEnv::SetUserCode(51, bucket);
        // The bucket text appears only when UserCode51 is on; otherwise kind 5 has no grid text.
        const QString bucketText = bucket ? text(5) : QString();
        // Leading spaces are skipped and the leading digit decides: a non-digit or empty value
        // falls back to kind 0, 6 and 7 have no text but still give wkTujyo, and 5 always gives
        // wkBucket even when its text is hidden.
        struct Case
        {
            QString Value;
            QString Grid;
            TWaritukeKbn Kind;
        } cases[] = {
            {QString(), text(0), wkTujyo},
            {QStringLiteral("A:x"), text(0), wkTujyo},
            {QStringLiteral("6"), QString(), wkTujyo},
            {QStringLiteral("7"), QString(), wkTujyo},
            {QStringLiteral("5:Bucket"), bucketText, wkBucket},
            {QStringLiteral("   3:x"), text(3), wkRenzoku},
            {QStringLiteral("4"), text(4), wkKorogasi},
            {QStringLiteral("\u0663"), text(0), wkTujyo}, // a digit of another script
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Value.toStdString());
            EXPECT_EQ(Module->WaritukeKbnGetGrid(c.Value), c.Grid);
            EXPECT_EQ(Module->WaritukeKbnGetArray(c.Value), c.Kind);
        }
        // Out-of-range kinds, -1 here and 9 below, give an empty text.
        EXPECT_EQ(Module->WaritukeKbnSetGridN(-1), QString());
        EXPECT_EQ(Module->WaritukeKbnSetGridN(2), text(2));
        EXPECT_EQ(Module->WaritukeKbnSetGridW(wkBucket), bucketText);
        EXPECT_EQ(Module->WaritukeKbnSetGridW(static_cast<TWaritukeKbn>(9)), QString());
    }
}

TEST_F(DamLQPDMOptionsTest, PertSetUpReadsDefaultsCutsWidthsAndKeepsKindsInRange)
{
    QTemporaryDir dir;
    // rec is a reference, so it shows each read's result.
    const TPertSetUpRec& rec = *Module->PertSetUpRec();
    {
        // An ini file with no keys yields the defaults.
        TCvMemIniFile empty(dir.filePath(QStringLiteral("empty.ini")));
        Module->ReadIniFilePertSetUp(empty, QStringLiteral("PERT"), QStringLiteral("LANG1"));
        EXPECT_EQ(rec.PERT_SETUP_BUHIN_SELECT, (std::vector<int>{1, 2, 4, 3, 8, 7}));
        // The default column width is 15, capped at Max_Pert_Buhin_Column_Max.
        const int width = std::min(15, rec.Max_Pert_Buhin_Column_Max);
        EXPECT_EQ(rec.PERT_BUHIN_COLUMN_MAX, (std::array<int, 3>{width, width, width}));
        EXPECT_EQ(rec.PERT_BUHIN_COLUMN_MAX_LEVEL, 0);
        EXPECT_EQ(rec.YojitsuTaihi1, yjtKeiH);
        EXPECT_EQ(rec.YojitsuTaihi2, yjtJK);
        EXPECT_EQ(rec.GANTT_KOTEI_PRINT_SELECT, (std::array<bool, 5>{true, true, false, true, false}));
        EXPECT_EQ(rec.PERT_DISPNITTEI, 0);
        EXPECT_EQ(rec.PERT_KEIKAKU, 1);
        EXPECT_EQ(rec.PERT_WARITUKE, 1);
        EXPECT_EQ(rec.PERT_KANRYO, 1);
        EXPECT_FALSE(rec.PERT_SavedNewSys_21261);
    }
    TCvMemIniFile ini(dir.filePath(QStringLiteral("set.ini")));
    // ITEMNO0 replaces only the first selection; COLMAX1 fills slot 0 and is cut back to the
    // maximum, while COLMAX2 keeps -4 in slot 1.
    ini.WriteInteger(QStringLiteral("PERT_SETUP_BUHIN"), QStringLiteral("ITEMNO0"), 9);
    ini.WriteInteger(QStringLiteral("PERT_SETUP_BUHIN"), QStringLiteral("COLMAX1"), rec.Max_Pert_Buhin_Column_Max + 50);
    ini.WriteInteger(QStringLiteral("PERT_SETUP_BUHIN"), QStringLiteral("COLMAX2"), -4);
    ini.WriteInteger(QStringLiteral("PERT_SETUP_BUHIN"), QStringLiteral("COLMAX_LV"), 6);
    // The key prefixed with the language name wins over the plain key.
    ini.WriteInteger(QStringLiteral("PERT"), QStringLiteral("LANG1PERT_DISPNITTEI"), 1);
    ini.WriteInteger(QStringLiteral("PERT"), QStringLiteral("PERT_DISPNITTEI"), 7); // not this language's key
    // PERT_KANRYO 3 reads as both start and end.
    ini.WriteInteger(QStringLiteral("PERT"), QStringLiteral("PERT_KANRYO"), 3);
    ini.WriteBool(QStringLiteral("PERT"), QStringLiteral("PERT_SavedNewSys_21261"), true);
    // Key "2" of GANTT_SETUP_KOTEI sets slot 2 of the print selection.
    ini.WriteBool(QStringLiteral("GANTT_SETUP_KOTEI"), QStringLiteral("2"), true);
    ini.WriteInteger(QStringLiteral("PERT_SETUP_KOTEI"), QStringLiteral("YOJITSUTAIHI1"), 2);
    ini.WriteInteger(QStringLiteral("PERT_SETUP_KOTEI"), QStringLiteral("YOJITSUTAIHI2"), 3);
    Module->ReadIniFilePertSetUp(ini, QStringLiteral("PERT"), QStringLiteral("LANG1"));
    EXPECT_EQ(rec.PERT_SETUP_BUHIN_SELECT, (std::vector<int>{9, 2, 4, 3, 8, 7}));
    EXPECT_EQ(rec.PERT_BUHIN_COLUMN_MAX[0], rec.Max_Pert_Buhin_Column_Max);
    EXPECT_EQ(rec.PERT_BUHIN_COLUMN_MAX[1], -4);
    EXPECT_EQ(rec.PERT_BUHIN_COLUMN_MAX_LEVEL, 6);
    EXPECT_EQ(rec.PERT_DISPNITTEI, 1);
    EXPECT_TRUE(rec.PERT_SavedNewSys_21261);
    EXPECT_TRUE(rec.GANTT_KOTEI_PRINT_SELECT[2]);
    EXPECT_EQ(rec.YojitsuTaihi1, yjtKakoSuryoJ);
    EXPECT_EQ(rec.YojitsuTaihi2, yjtJK); // 3 is no comparison kind: the default
    bool s = false, e = false;
    rec.Get_PERT_KANRYO(s, e);
    EXPECT_TRUE(s && e);
}

// Until PERT_SavedNewSys_21261 is set each item is a single legacy choice; the first Set_ call
// switches to flag sets and repacks the other items so they read as before.
TEST(PertSetUpRecTest, LegacyAndNewStyleReadsAndTheRepackOnTheFirstSet)
{
    TPertSetUpRec rec;
    rec.PERT_SavedNewSys_21261 = false;
    bool f[6] = {};
    // Reads the six planned-date flags of PERT_KEIKAKU.
    const auto keikaku = [&] {
        rec.Get_PERT_KEIKAKU(f[0], f[1], f[2], f[3], f[4], f[5]);
        return std::vector<bool>(f, f + 6);
    };
    // Legacy single choices of the planned dates.
    const std::vector<std::vector<bool>> legacy = {
        {true, true, false, false, false, false},
        {false, false, false, true, true, false},
        {true, false, true, false, false, false},
        {false, false, false, true, false, true},
        {false, false, false, false, false, false},
    };
    for (int v = 0; v <= 4; ++v) {
        rec.PERT_KEIKAKU = v;
        EXPECT_EQ(keikaku(), legacy[static_cast<size_t>(v)]) << v;
    }
    bool s = false, e = false;
    // Legacy completion: 0 is the start only, 1 the end only, and 2 or a negative value neither.
    for (auto [value, ys, ye] : {std::tuple{0, true, false}, {1, false, true}, {2, false, false}, {-1, false, false}}) {
        rec.PERT_KANRYO = value;
        rec.Get_PERT_KANRYO(s, e);
        EXPECT_EQ(s, ys) << value;
        EXPECT_EQ(e, ye) << value;
    }

    // The first Set_ keeps what the other items read as: a latest start
    // stays a latest start.
    rec.PERT_KEIKAKU = 1;
    rec.PERT_WARITUKE = 0;
    rec.PERT_DISPNITTEI = 5;
    // After the switch the stored values match flag i as bit i: start and end give 1 + 2 = 3, and
    // below the first and third planned-date flags give 1 + 4 = 5.
    rec.Set_PERT_KANRYO(true, true);
    EXPECT_TRUE(rec.PERT_SavedNewSys_21261);
    EXPECT_EQ(rec.PERT_KANRYO, 3);
    // PERT_KEIKAKU 1 still reads as its legacy choice, WARITUKE 0 as start only and DISPNITTEI 5
    // as neither.
    EXPECT_EQ(keikaku(), legacy[1]);
    rec.Get_PERT_WARITUKE(s, e);
    EXPECT_TRUE(s);
    EXPECT_FALSE(e);
    rec.Get_PERT_DISPNITTEI(s, e);
    EXPECT_FALSE(s || e);

    rec.Set_PERT_KEIKAKU(true, false, true, false, false, false);
    EXPECT_EQ(rec.PERT_KEIKAKU, 5);
    EXPECT_EQ(keikaku(), legacy[2]);
    rec.PERT_KEIKAKU = -3;
    // A negative stored value reads as no flags.
    EXPECT_EQ(keikaku(), legacy[4]);
}

TEST_F(DamLQPDMOptionsTest, SetGanttReachesTheGanttWindowOnlyWithUserCode07)
{
    TGanttForm gantt;
    QWidget other;
    // Without the switch nothing is sent.
    Module->SetGantt(17);
    EXPECT_TRUE(gantt.Received.isEmpty());
    TLqpTestEnv::SetUserCode(7, true);
    // Message 1554 carries SetGantt's argument as WParam and 0 as LParam.
    Module->SetGantt(17);
    ASSERT_EQ(gantt.Received.size(), 1);
    EXPECT_EQ(gantt.LastMsg, 1554u);
    EXPECT_EQ(gantt.Received[0], (QPair<qintptr, qintptr>{17, 0}));
    {
        // No Gantt window: nothing happens.
        TGanttForm* gone = new TGanttForm;
        delete gone;
        // Sending to a class with no live window returns false.
        EXPECT_FALSE(plat::SendWindowMessage(QStringLiteral("TNoSuchForm"), 1554, 1, 0));
    }
    // A replaced seam gets the call instead.
    QString cls;
    qintptr w = 0;
    // The hook receives the class name and WParam instead of delivery and returns true; the form's
    // count stays at one, so the hook replaces the send.
    plat::SetSendWindowMessageHook([&](const QString& C, unsigned, qintptr W, qintptr) {
        cls = C;
        w = W;
        return true;
    });
    Module->SetGantt(23);
    // An empty hook restores normal delivery for later tests.
    plat::SetSendWindowMessageHook({});
    EXPECT_EQ(cls, QStringLiteral("TGanttForm"));
    EXPECT_EQ(w, 23);
    EXPECT_EQ(gantt.Received.size(), 1);
}

TEST_F(DamLQPDMOptionsTest, HostHooksAndMembersStartEmptyAndKeepWhatIsSet)
{
    // Every host hook starts empty, the progress position at 0,0 and SiireInfo blank.
    EXPECT_FALSE(static_cast<bool>(Module->OnSaveDataOption()));
    EXPECT_FALSE(static_cast<bool>(Module->OnDataSetPrepare()));
    EXPECT_FALSE(static_cast<bool>(Module->OnDataSetUnPrepare()));
    EXPECT_FALSE(static_cast<bool>(Module->OnDataSetLocate()));
    EXPECT_EQ(Module->ProgressPos().X, 0);
    EXPECT_EQ(Module->ProgressPos().Y, 0);
    EXPECT_TRUE(Module->SiireInfo.SICD.isEmpty());
    EXPECT_EQ(Module->SiireInfo.CONVRATE, 0);

    // A host answers master rows: a row set for a known code, one at its
    // end for an unknown code.
    THVDataSet known;
    THVDataSet atEnd;
    Module->SetOnDataSetLocate([&](THVMasterType Type, const QString& Code) {
        return Type == hvmstKouteiK && Code == QLatin1String("K01") ? &known : &atEnd;
    });
    EXPECT_EQ(Module->OnDataSetLocate()(hvmstKouteiK, QStringLiteral("K01")), &known);
    THVDataSet* unknown = Module->OnDataSetLocate()(hvmstKouteiK, QStringLiteral("NONE"));
    EXPECT_EQ(unknown, &atEnd);
    // The data set given for an unknown code reads Eof.
    EXPECT_TRUE(unknown->Eof());

    int prepared = 0;
    // Prepare adds 10 when forced and 1 otherwise, and unprepare adds 100, so one forced prepare
    // and one unprepare give 110.
    Module->SetOnDataSetPrepare([&](bool Force) { prepared += Force ? 10 : 1; });
    Module->SetOnDataSetUnPrepare([&] { prepared += 100; });
    Module->OnDataSetPrepare()(true);
    Module->OnDataSetUnPrepare()();
    EXPECT_EQ(prepared, 110);
    TKeikaku* seen = nullptr;
    Module->SetOnSaveDataOption([&](THVRequestType, TKeikaku* K, TKeikaku*) { seen = K; });
    // The saving hook is called directly with the module's own Keikaku and gets it back as K.
    Module->OnSaveDataOption()(hvreqDelete, Module->Keikaku(), nullptr);
    EXPECT_EQ(seen, Module->Keikaku());

    // The position is one value: negative and large parts survive.
    Module->SetProgressPos(-2, 2147483647);
    EXPECT_EQ(Module->ProgressPos().X, -2);
    EXPECT_EQ(Module->ProgressPos().Y, 2147483647);
}

} // namespace

#include "dam_lqpdm_options_test.moc"
