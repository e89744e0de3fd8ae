// The save of a large order against the stand-in's limits on a request
// body: an order of 50,000 parts with the steps of the demo's process
// patterns, written by the plan data module as an import writes it, holds
// fewer values, bytes, nesting and members than the stand-in takes, with a
// margin. Counted as figures (the body's own count against the limits the
// stand-in prints), not by the time anything takes.

#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/plan_test_env.h"
#include "platform/json.h"
#include "support/standin_server.h"
#include "support/timing.h"

namespace {

// The stand-in's nesting limit (appserver/json_body.h: JsonBodyLimits), which
// has no flag.
constexpr int kStandInDepth = 64;

// Counts a body as the stand-in's limits count it, apart from its code:
// every value, containers included; the deepest nesting; the most members
// of one object.
class TBodyCount : public nlohmann::json_sax<plat::Json>
{
public:
    size_t Values = 0;
    int Depth = 0;
    size_t Members = 0;

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return Open(true); }
    bool key(string_t&) override
    {
        Members = std::max(Members, ++FOpen.back().second);
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool Value()
    {
        ++Values;
        return true;
    }
    bool Open(bool Object)
    {
        ++Values;
        FOpen.emplace_back(Object, 0);
        Depth = std::max(Depth, static_cast<int>(FOpen.size()));
        return true;
    }
    bool Close()
    {
        FOpen.pop_back();
        return true;
    }
    std::vector<std::pair<bool, size_t>> FOpen;
};

// The defaults the stand-in prints for its limit flags ("--flag N ... [default]").
std::map<QString, qulonglong> StandInLimits()
{
    QProcess help;
    help.start(TStandInServer::ProgramPath(), {QStringLiteral("--help")});
    help.waitForFinished(30000);
    const QString text = QString::fromUtf8(help.readAllStandardOutput() + help.readAllStandardError());
    std::map<QString, qulonglong> limits;
    static const QRegularExpression line(QStringLiteral("(--[a-z-]+) N\\b[^\\n]*\\[(\\d+)\\]"));
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        limits[m.captured(1)] = m.captured(2).toULongLong();
    }
    return limits;
}

// An order as an import leaves it: parts from rows (number, name, quantity,
// drawing number, material, dates), each with the steps of one of the demo's
// process patterns in turn (four, three and two steps), linked in a chain.
void BuildImportedOrder(TKeikaku& Plan, int Parts)
{
    struct TStep
    {
        const char* Process;
        const char* Supplier;
        int Setup, Manned;
    };
    static const std::vector<std::vector<TStep>> patterns = {
        {{"K010", "", 10, 20}, {"K020", "", 30, 60}, {"K040", "S001", 0, 0}, {"K060", "", 0, 15}},
        {{"K010", "", 10, 20}, {"K030", "", 45, 90}, {"K060", "", 0, 15}},
        {{"K050", "", 15, 120}, {"K060", "", 0, 30}}};
    Plan.SeizoNo = QStringLiteral("SZ0012");
    int id = 10000001;
    for (int p = 1; p <= Parts; ++p) {
        TBuhin* part = Plan.BuhinAdd();
        part->NewNo();
        part->Bangou = QStringLiteral("B-%1").arg(p);
        part->BuhinName = QStringLiteral("part %1").arg(p);
        part->Suryo = 2;
        part->Zuban1 = QStringLiteral("DWG-%1").arg(p);
        part->Zaisitu = QStringLiteral("S45C");
        part->Cyakusyu = 46000;
        part->Nouki = 46020;
        for (const TStep& s : patterns[static_cast<size_t>(p % 3)]) {
            TKoutei* step = part->KouteiInsL();
            step->NewKMSEQNO(id++);
            step->SetKouteiCode(QString::fromLatin1(s.Process));
            step->SetSiCode(QString::fromLatin1(s.Supplier));
            step->SetKikaiCode(QStringLiteral("M001"));
            step->SetTantoCode(QStringLiteral("000002"));
            step->KEIKOMAEDANH = s.Setup;
            step->KEIKOYUJINH = s.Manned;
            step->SaisouSt = 46000.3;
            step->SaisouEd = 46000.4;
            step->SaichiSt = 46015.3;
            step->SaichiEd = 46015.4;
        }
    }
}

// The save of an order of 50,000 parts (149,999 steps, three a part) is
// within every limit of the stand-in with a margin of a third or more; its
// figures per part are printed for the limits' note in the architecture.
TEST(PostRequestSize, TheSaveOfA50000PartOrderIsWithinTheStandInsLimits)
{
    const std::map<QString, qulonglong> limits = StandInLimits();
    for (const char* flag : {"--max-body-values", "--max-body-bytes", "--max-body-members"})
        ASSERT_TRUE(limits.count(QString::fromLatin1(flag))) << flag << " is not among the stand-in's limits";

    TPlanTestEnv env;
    constexpr int kParts = 50000;
    std::string text;
    {
        TKeikaku plan;
        BuildImportedOrder(plan, kParts);
        int steps = 0;
        for (int i = 1; i <= plan.BuhinCount(); ++i)
            steps += plan.GetBuhin(i)->KouteiCount();
        // Of parts 1 to 50,000 a third less one have four steps, the
        // others three and two.
        ASSERT_EQ(steps, 149999);
        text = env.Module().CreatePostBytes(nullptr, &plan).toStdString();
    }
    TBodyCount count;
    ASSERT_TRUE(plat::Json::sax_parse(text, &count)) << "the body is JSON";
    std::printf("[ figure ] the save of %d parts, 149,999 steps: %zu bytes, %zu values, nesting %d, %zu members at"
                " most; a part with its three steps: %.0f bytes, %.1f values\n",
                kParts, text.size(), count.Values, count.Depth, count.Members,
                static_cast<double>(text.size()) / kParts, static_cast<double>(count.Values) / kParts);
    const auto within = [](double figure, double limit) { return figure <= 0.75 * limit; };
    EXPECT_TRUE(within(static_cast<double>(count.Values), limits.at(QStringLiteral("--max-body-values"))))
        << count.Values << " values";
    EXPECT_TRUE(within(static_cast<double>(text.size()), limits.at(QStringLiteral("--max-body-bytes"))))
        << text.size() << " bytes";
    EXPECT_TRUE(within(static_cast<double>(count.Members), limits.at(QStringLiteral("--max-body-members"))))
        << count.Members << " members";
    EXPECT_TRUE(within(count.Depth, kStandInDepth)) << count.Depth << " levels";
}

} // namespace
