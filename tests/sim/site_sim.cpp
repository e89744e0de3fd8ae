// qtx-site-sim: plays weeks of a site of two or three PCs through the real
// import against the stand-in, every question at its default, and counts
// with the oracle of site_sim_model.h the rows lost, doubled and set back.
//
//   qtx-site-sim [--seeds A-B] [--size small|month] [--pcs 2|3]
//                [--features a,b,c | --no-a --no-b ...] [--list-features]
//
// It is a test program (gtest) built on the end-to-end fixture of the parts
// import (tests/app/parts_import_fixture.h): each seed is a SiteSim.Plays
// round on a fresh stand-in; a failing seed prints the line that replays it
// and what the oracle saw. The hand-made cases of the oracle are the
// SiteSimOracle tests of the same program (site_sim_oracle_test.cpp).

#include "site_sim.h"

#include "platform/runtime_dir.h"
#include "util/shared_clock.h"

namespace sim {

TConfig& Config()
{
    static TConfig config;
    return config;
}

QString ReplayLine(unsigned Seed)
{
    const TConfig& c = Config();
    return QStringLiteral("qtx-site-sim --seeds %1 --size %2 --pcs %3 --features %4")
        .arg(Seed)
        .arg(c.SizeName)
        .arg(c.PCs > 0 ? c.PCs : PCsOfSeed(Seed))
        .arg(FeaturesText(c.Features));
}

} // namespace sim

namespace {

using namespace sim;

std::unique_ptr<plat::IMachineIdentity> Identity(const QString& Host, const QString& MachineId)
{
    auto pc = std::make_unique<plat::FixedMachineIdentity>();
    pc->FHostName = Host;
    pc->FComputerName = Host.toUpper();
    pc->FSystemMachineId = MachineId;
    return pc;
}

// A PC's import, killed from outside: the program as a process of its own
// (this program with --child), its folder, identity and clock from the
// environment.
// The question at Import read HoldMs before its default answer, as a
// planner reads it.
class THeldDialogs : public plat::RecordingDialogs
{
public:
    explicit THeldDialogs(int HoldMs) : FHoldMs(HoldMs) {}
    int MessageBox(const plat::MessageBoxRequest& Request) override
    {
        if (Request.Buttons.size() > 1)
            QThread::msleep(static_cast<unsigned long>(FHoldMs));
        return RecordingDialogs::MessageBox(Request);
    }

private:
    int FHoldMs;
};

int ChildImport()
{
    SetPCClock(qEnvironmentVariable("QTX_SITE_SIM_AHEAD").toDouble());
    TProgramRunEnv env(qEnvironmentVariable("QTX_SITE_SIM_APP"));
    plat::SetMachineIdentity(
        Identity(qEnvironmentVariable("QTX_SITE_SIM_HOST"), qEnvironmentVariable("QTX_SITE_SIM_MACHINE")));
    plat::SetHttpCaFile(TestCaFile());
    const int holdMs = qEnvironmentVariableIntValue("QTX_SITE_SIM_HOLD_MS");
    if (holdMs > 0)
        plat::SetDialogs(std::make_unique<THeldDialogs>(holdMs));
    RunProgramImportingOnce();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    plat::EnsurePrivateRuntimeDir();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return ChildImport();

    // The simulator's own options; the rest goes to gtest.
    std::vector<char*> rest{argv[0]};
    bool filtered = false;
    TConfig& config = Config();
    config.Features = DefaultFeatures();
    bool featuresGiven = false;
    TFeatures removed;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        const auto value = [&](QString& Out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", argv[i]);
                std::exit(2);
            }
            Out = QString::fromLocal8Bit(argv[++i]);
        };
        QString v;
        if (a == QStringLiteral("--seeds")) {
            value(v);
            bool ok1 = true, ok2 = true;
            config.SeedFrom = v.section(u'-', 0, 0).toUInt(&ok1);
            config.SeedTo = v.contains(u'-') ? v.section(u'-', 1, 1).toUInt(&ok2) : config.SeedFrom;
            if (!ok1 || !ok2 || config.SeedTo < config.SeedFrom) {
                std::fprintf(stderr, "--seeds takes A or A-B (A <= B), not %s\n", qPrintable(v));
                return 2;
            }
        } else if (a == QStringLiteral("--size")) {
            value(v);
            bool known = false;
            config.Size = SizeNamed(v, known);
            config.SizeName = v;
            if (!known) {
                std::fprintf(stderr, "--size takes small or month, not %s\n", qPrintable(v));
                return 2;
            }
        } else if (a == QStringLiteral("--pcs")) {
            value(v);
            config.PCs = v.toInt();
            if (config.PCs < 2 || config.PCs > 3) {
                std::fprintf(stderr, "--pcs takes 2 or 3\n");
                return 2;
            }
        } else if (a == QStringLiteral("--features")) {
            value(v);
            QString error;
            if (!ParseFeatures(v, config.Features, error)) {
                std::fprintf(stderr, "--features: %s\n", qPrintable(error));
                return 2;
            }
            featuresGiven = true;
        } else if (a.startsWith(QStringLiteral("--no-"))) {
            TFeatures one;
            QString error;
            if (!ParseFeatures(a.mid(5), one, error)) {
                std::fprintf(stderr, "%s: %s\n", argv[i], qPrintable(error));
                return 2;
            }
            removed.insert(one.begin(), one.end());
        } else if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            std::printf(
                "qtx-site-sim [--seeds A-B] [--size small|month] [--pcs 2|3] [--features a,b,c | --no-a ...]\n"
                "             [--list-features] [gtest options]\n"
                "  plays each seed's weeks of a site of two or three PCs through the real import against\n"
                "  the stand-in (started with --faults, and --clock-steps with server-clock-steps), every\n"
                "  question at its default, and counts rows lost, doubled and set back; a failing seed\n"
                "  prints the line that replays it. Without --features: the default features (see\n"
                "  --list-features). Run with QT_QPA_PLATFORM=offscreen and QTX_TEST_CERTS set.\n\n");
            rest.push_back(argv[i]);
        } else if (a == QStringLiteral("--list-features")) {
            for (const TFeatureInfo& f : FeatureList())
                std::printf("%-26s %s%s\n", f.Name, f.What, DefaultFeatures().count(f.Feature) ? "" : " (not by default)");
            return 0;
        } else {
            filtered = filtered || a.startsWith(QStringLiteral("--gtest_filter"));
            rest.push_back(argv[i]);
        }
    }
    (void)featuresGiven;
    for (TFeature f : removed)
        config.Features.erase(f);
    std::string filter = "--gtest_filter=SiteSim.Plays";
    if (!filtered)
        rest.push_back(filter.data());
    int restCount = static_cast<int>(rest.size());
    ::testing::InitGoogleTest(&restCount, rest.data());
    return RUN_ALL_TESTS();
}
