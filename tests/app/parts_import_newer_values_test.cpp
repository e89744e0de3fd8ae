// Older values never put back, end to end, two PCs sharing the error log's
// folder: an update row of a rest file whose part another import set since
// the rest file's run began is passed over, naming that import; the same
// for a row of a run that began before the other PC's newer import went in.

#include "parts_import_fixture.h"

namespace {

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
            const TOtherPC pc2;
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
        EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Update rows of this file whose parts another import set, "
                                                       "one whose values were read after this file's (")) &&
                    asked[0].contains(QStringLiteral("): 1 (the first, line 2, by the import of next.csv at ")) &&
                    asked[0].contains(QStringLiteral(" on pc-two)")))
            << asked[0].toStdString();
        if (c.Answer == plat::mr::No) {
            const QString named = rest.Results.value(0);
            EXPECT_TRUE(named.startsWith(QStringLiteral("SP:Passed over: its part was set by the import of next.csv "
                                                        "(its line 2) at ")) &&
                        named.contains(QStringLiteral(" on pc-two, whose values were read after this file's (")) &&
                        named.contains(QStringLiteral("); this row would put older values back.")))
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

// PC 1's import begins; before it reaches its order, PC 2's import stores
// an update of a part of it, as PC 2's program notes it. PC 2's import begun
// later: PC 1's row of that part is passed over when its order is locked,
// naming PC 2's import, and the part keeps PC 2's values. PC 2's import
// begun before PC 1's click (its values the older, stored only now): PC 1's
// row goes in. PC 1's row of another part of the order goes in either way.
TEST_F(PartsImportTest, ARunThatBeganBeforeTheOtherPcsNewerImportPassesItsRowOfThatPartOver)
{
    const QString logDir = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    for (const bool pc2Later : {true, false}) {
        SCOPED_TRACE(pc2Later ? "PC 2's import begun later" : "PC 2's import begun earlier");
        const QString order = QStringLiteral("SZ0001"), part = QStringLiteral("A-100"), other = QStringLiteral("A-110");
        // Values of this round's own (a row of the first would be stored before).
        const QString mine = pc2Later ? QStringLiteral("旧値") : QStringLiteral("古値");
        WriteCsv({kTitle, order + u',' + part + u',' + mine + QStringLiteral(",7,PT03"),
                  order + u',' + other + u',' + mine + QStringLiteral(",8,PT03")});
        const QString earlier = RunStamp();
        NextSecond();
        bool storedByPc2 = false;
        TImportRunRecord::SetEntryHookForTests([&](const QByteArray& Entry) {
            if (storedByPc2 || !Entry.startsWith("lock\t" + order.toLatin1()))
                return 0;
            storedByPc2 = true;
            NextSecond();
            // PC 2's save of the part and its note, as PC 2's program writes them.
            Server->RunSql(QStringLiteral("UPDATE BUHINKOMST SET BUNM = '新値', SURYO = 9 WHERE SEIZONO = '%1' AND "
                                          "BUBAN = '%2'")
                               .arg(order, part));
            const TOtherPC pc2;
            TStoredRowsNote note;
            note.Begin(logDir, QStringLiteral("/pc2/next.csv"), pc2Later ? RunStamp() : earlier,
                       {{2, TRowKey{QByteArray(32, pc2Later ? 'n' : 'e'), 1}}});
            note.NoteParts({{2, PartDigestOf(QStringLiteral("SEIZONO=%1\nBUBAN=%2\n").arg(order, part))}});
            QString error;
            EXPECT_TRUE(note.Note({2}, error)) << error.toStdString();
            return 0;
        });
        Env->Dialogs().Clear();
        const TRunView run = Run();
        TImportRunRecord::SetEntryHookForTests({});
        ASSERT_TRUE(storedByPc2);
        // Nothing was newer at the click: no question.
        EXPECT_TRUE(Questions(Env->Dialogs()).isEmpty()) << Questions(Env->Dialogs()).join(u'\n').toStdString();
        ASSERT_EQ(run.Results.size(), 2);
        if (pc2Later) {
            EXPECT_TRUE(run.Results[0].startsWith(
                            QStringLiteral("SP:Passed over: its part was set by the import of next.csv (its line 2) at ")) &&
                        run.Results[0].contains(QStringLiteral(" on pc-two, whose values were read after this file's")))
                << run.Results[0].toStdString();
        } else {
            EXPECT_EQ(run.Results[0], QStringLiteral("OK:U"));
        }
        EXPECT_EQ(run.Results[1], QStringLiteral("OK:U"));
        EXPECT_EQ(Query(QStringLiteral("SELECT BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = '%1' AND BUBAN IN ('%2', "
                                       "'%3') ORDER BY BUBAN = '%3'")
                            .arg(order, part, other)),
                  QStringList({pc2Later ? QStringLiteral("新値|9") : mine + QStringLiteral("|7"), mine + QStringLiteral("|8")}));
    }
}

// Both PCs' imports leave their update of one part to their rest files
// (the order locked), PC 1's begun first; PC 1's rest file goes in first,
// then PC 2's: PC 2's values, the newer, are stored (the older rest file
// imported later counts as old as the run that wrote it).
TEST_F(PartsImportTest, TheNewerRunsRestFileGoesInAfterTheOlderOnes)
{
    const QString logDir = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    const QString dirs[2] = {ImportDir, App->Path() + QStringLiteral("/pc2")};
    ASSERT_TRUE(QDir().mkpath(dirs[1]));
    const QString row = QStringLiteral("SZ0001,A-100,%1,%2,PT03");
    // PC 1 or PC 2: its identity and import folder.
    const auto asPc = [&](int Pc) {
        ImportDir = dirs[Pc];
        UseFolders(ImportDir, logDir);
        return Pc == 1 ? std::make_unique<TOtherPC>() : nullptr;
    };
    QString rests[2];
    for (int pc = 0; pc < 2; ++pc) {
        const std::unique_ptr<TOtherPC> pc2 = asPc(pc);
        WriteCsv({kTitle, row.arg(pc == 0 ? QStringLiteral("旧値") : QStringLiteral("新値")).arg(pc == 0 ? 7 : 9)});
        ImportFileNamed(QStringLiteral("parts.csv"));
        Fault(R"({"op":"lock","seizono":"SZ0001","action":"status","status":500,"count":1})");
        const TRunView run = Run();
        ASSERT_TRUE(run.Results.value(0).startsWith(QStringLiteral("LK:"))) << run.Results.value(0).toStdString();
        ASSERT_FALSE(run.RestFile.isEmpty());
        rests[pc] = run.RestFile;
        NextSecond();
    }
    QStringList results;
    for (int pc = 0; pc < 2; ++pc) {
        const std::unique_ptr<TOtherPC> pc2 = asPc(pc);
        const QString name = QFileInfo(rests[pc]).fileName();
        ASSERT_TRUE(QFile::copy(rests[pc], ImportDir + u'/' + name));
        ImportFileNamed(name);
        Env->Dialogs().Clear();
        results << Run().Results;
        NextSecond();
    }
    ImportDir = dirs[0];
    EXPECT_EQ(results, QStringList({"OK:U", "OK:U"}));
    EXPECT_EQ(Query(QStringLiteral("SELECT BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-100'")),
              QStringList({"新値|9"}));
}
