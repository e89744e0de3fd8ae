// Older values never put back, end to end, two PCs sharing the error log's
// folder: an update row of a rest file whose part another import set since
// the rest file's run began is passed over, naming that import; the same
// for a row of a run that began before the other PC's newer import went in.

#include "parts_import_fixture.h"

namespace {

// A machine of its own host name for as long as the object lives.
class TOtherPc
{
public:
    TOtherPc()
    {
        auto id = std::make_unique<plat::FixedMachineIdentity>();
        id->FHostName = QStringLiteral("pc-two");
        FPrevious = plat::SetMachineIdentity(std::move(id));
    }
    ~TOtherPc() { plat::SetMachineIdentity(std::move(FPrevious)); }

private:
    std::unique_ptr<plat::IMachineIdentity> FPrevious;
};

// Waits for the clock's next second: the memory of rows notes times to the
// second, and a row noted within the moment's own second is not known to be
// after it. Imports at a site are minutes apart.
void NextSecond()
{
    const QString now = RunStamp();
    for (int waited = 0; RunStamp() == now && waited < 300; ++waited)
        QThread::msleep(10);
}

// The questions asked so far, one text each.
QStringList Questions(plat::RecordingDialogs& Dialogs)
{
    QStringList texts;
    for (const auto& box : Dialogs.CallsOf(plat::RecordingDialogs::Kind::MessageBox))
        if (box.Box.Type == mtConfirmation)
            texts << box.Box.Text;
    return texts;
}

} // namespace

// PC 1's import leaves two update rows of its order to its rest file (the
// order locked); PC 2 then imports the next file, which updates one of
// those parts; PC 1's rest file, imported after it: the part PC 2 set keeps
// PC 2's values and its row is passed over, named with PC 2's import, at
// the question's default answer; the other part takes the rest file's
// values. Answered Yes, the rest file's values go in over PC 2's.
TEST_F(PartsImportTest, ARestFileLeavesAPartAnotherImportSetSinceAtItsNewerValues)
{
    DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    struct TCase
    {
        const char* What;
        int Answer;
        const char* Order;
        const char* Newer; // the part PC 2 sets
        const char* Other; // a part only the rest file sets ("" none)
    };
    const TCase cases[] = {
        {"the default answer", plat::mr::No, "SZ0001", "A-100", "A-110"},
        {"answered Yes", plat::mr::Yes, "SZ0002", "B-200", ""},
    };
    const auto part = [&](const QString& Order, const QString& Buban) {
        return Query(QStringLiteral("SELECT BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = '%1' AND BUBAN = '%2'")
                         .arg(Order, Buban))
            .join(u';');
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QString order = QString::fromLatin1(c.Order), newer = QString::fromLatin1(c.Newer),
                      other = QString::fromLatin1(c.Other);
        QStringList rows{order + u',' + newer + QStringLiteral(",旧値,7,PT03")};
        if (!other.isEmpty())
            rows << order + u',' + other + QStringLiteral(",旧値,8,PT03");
        WriteCsv(QStringList{kTitle} + rows);
        ImportFileNamed(QStringLiteral("parts.csv"));
        Fault(QStringLiteral(R"({"op":"lock","seizono":"%1","action":"status","status":500,"count":1})")
                  .arg(order)
                  .toUtf8());
        const TRunView first = Run();
        ASSERT_TRUE(first.Results.value(0).startsWith(QStringLiteral("LK:")));
        ASSERT_FALSE(first.RestFile.isEmpty());
        NextSecond();
        {
            const TOtherPc pc2;
            WriteCsv({kTitle, order + u',' + newer + QStringLiteral(",新値,9,PT03")}, QStringLiteral("next.csv"));
            ImportFileNamed(QStringLiteral("next.csv"));
            EXPECT_EQ(Run().Results, QStringList({"OK:U"}));
        }
        // The rest file goes in later, not within PC 2's second: an import
        // of it begun now would not see PC 2's row as newer.
        NextSecond();
        ASSERT_TRUE(ImportCopyOf(first.RestFile));
        Env->Dialogs().Clear();
        Env->Dialogs().PushAnswer(c.Answer);
        const TRunView rest = Run();
        const QStringList asked = Questions(Env->Dialogs());
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Update rows of this file whose parts another import set "
                                                       "after this file's values were read (")) &&
                    asked[0].contains(QStringLiteral("): 1 (the first, line 2, by the import of next.csv at ")) &&
                    asked[0].contains(QStringLiteral(" on pc-two)")))
            << asked[0].toStdString();
        if (c.Answer == plat::mr::No) {
            const QString named = rest.Results.value(0);
            EXPECT_TRUE(named.startsWith(QStringLiteral("SP:Passed over: its part was set after this file's values "
                                                        "were read (")) &&
                        named.contains(QStringLiteral("by the import of next.csv (its line 2) at ")) &&
                        named.contains(QStringLiteral(" on pc-two; this row would put older values back.")))
                << named.toStdString();
            EXPECT_EQ(part(order, newer), QStringLiteral("新値|9"));
            EXPECT_EQ(rest.Results.value(1), QStringLiteral("OK:U"));
            EXPECT_EQ(part(order, other), QStringLiteral("旧値|8"));
            // Every row went in or was passed over: no rest file again.
            EXPECT_TRUE(rest.RestFile.isEmpty());
        } else {
            EXPECT_EQ(rest.Results, QStringList({"OK:U"}));
            EXPECT_EQ(part(order, newer), QStringLiteral("旧値|7"));
        }
    }
}

// PC 1's import begins; before it reaches its order, PC 2's import (begun
// later) stores an update of a part of it, as PC 2's program notes it: PC
// 1's row of that part is passed over when its order is locked, naming PC
// 2's import, and the part keeps PC 2's values; PC 1's row of another part
// of the order goes in.
TEST_F(PartsImportTest, ARunThatBeganBeforeTheOtherPcsNewerImportPassesItsRowOfThatPartOver)
{
    const QString logDir = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-100,旧値,7,PT03"), QStringLiteral("SZ0001,A-110,旧値,8,PT03")});
    bool storedByPc2 = false;
    TImportRunRecord::SetEntryHookForTests([&](const QByteArray& Entry) {
        if (storedByPc2 || !Entry.startsWith("lock\tSZ0001"))
            return 0;
        storedByPc2 = true;
        NextSecond();
        // PC 2's save of A-100 and its note, as PC 2's program writes them.
        Server->RunSql(QStringLiteral(
            "UPDATE BUHINKOMST SET BUNM = '新値', SURYO = 9 WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-100'"));
        const TOtherPc pc2;
        TStoredRowsNote note;
        note.Begin(logDir, QStringLiteral("/pc2/next.csv"), RunStamp(), {{2, TRowKey{QByteArray(32, 'n'), 1}}});
        note.NoteParts({{2, PartDigestOf(QStringLiteral("SEIZONO=SZ0001\nBUBAN=A-100\n"))}});
        QString error;
        EXPECT_TRUE(note.Note({2}, error)) << error.toStdString();
        return 0;
    });
    const TRunView run = Run();
    TImportRunRecord::SetEntryHookForTests({});
    ASSERT_TRUE(storedByPc2);
    // Nothing was newer at the click: no question.
    EXPECT_TRUE(Questions(Env->Dialogs()).isEmpty()) << Questions(Env->Dialogs()).join(u'\n').toStdString();
    ASSERT_EQ(run.Results.size(), 2);
    EXPECT_TRUE(run.Results[0].startsWith(QStringLiteral("SP:Passed over: its part was set after this file's values")) &&
                run.Results[0].contains(QStringLiteral("by the import of next.csv (its line 2) at ")) &&
                run.Results[0].contains(QStringLiteral(" on pc-two;")))
        << run.Results[0].toStdString();
    EXPECT_EQ(run.Results[1], QStringLiteral("OK:U"));
    EXPECT_EQ(Query(QStringLiteral("SELECT BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN IN "
                                   "('A-100', 'A-110') ORDER BY BUBAN")),
              QStringList({"新値|9", "旧値|8"}));
}
