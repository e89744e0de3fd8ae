#pragma once

// The site simulator's run: its command line's choices and the fixture its
// rounds and the oracle's end-to-end cases share (the parts import's
// end-to-end fixture, with the stand-in's stored parts read for the oracle).

#include "app/parts_import_fixture.h"
#include "site_sim_model.h"

namespace sim {

struct TConfig
{
    unsigned SeedFrom = 1, SeedTo = 1;
    TSize Size;
    QString SizeName = QStringLiteral("small");
    int PCs = 0; // 0: two or three, by the seed
    TFeatures Features;
};
TConfig& Config();

inline int PCsOfSeed(unsigned Seed)
{
    return 2 + static_cast<int>(Seed % 2);
}

// The features a run plays unless the command line says otherwise.
TFeatures DefaultFeatures();

// The command that plays this seed again with the same choices.
QString ReplayLine(unsigned Seed);

class TRound;

} // namespace sim

class SiteSim : public PartsImportTest
{
    // A round of the simulator plays on the fixture's program and stand-in.
    friend class sim::TRound;

protected:
    // Writes the file Name of Rows into the import folder (anew) and imports
    // it in the next second; its run's view.
    TRunView ImportDayFile(const QString& Name, const std::vector<sim::TRow>& Rows)
    {
        QFile f(ImportDir + u'/' + Name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Name.toStdString();
        f.write(sim::FileBytes(Rows));
        f.close();
        ImportFileNamed(Name);
        NextSecond();
        return Run();
    }

    // The parts of the simulator's orders as the stand-in stores them.
    std::vector<sim::TStoredPart> StoredParts() const
    {
        std::vector<sim::TStoredPart> parts;
        const QStringList rows = Query(
            QStringLiteral("SELECT SEIZONO, IFNULL(BUBAN, ''), IFNULL(BUNM, ''), IFNULL(SURYO, '') FROM BUHINKOMST "
                           "WHERE SEIZONO IN ('%1')")
                .arg(sim::TGenerator::Orders().join(QStringLiteral("', '"))));
        for (const QString& row : rows) {
            const QStringList f = row.split(u'|');
            parts.push_back({f.value(0), f.value(1), f.value(2), f.value(3)});
        }
        return parts;
    }
};
