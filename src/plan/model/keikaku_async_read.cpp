// The background order read: a request task (number lookup, lock, order
// request) and a JSON task (reading the document into the plan) on the
// thread pool, each handing its end to the main thread. Whatever way the
// read ends, one routine on the main thread finishes it: the queries are
// closed and pointed back at the central connection, a lock the read took is
// released when the read failed, the progress event or error page follows,
// and the callback is called once.

#include "plan/model/keikaku.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <vector>

#include "common/helvin_dm.h"
#include "component/hv_query.h"
#include "component/hv_request.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/http_client.h"
#include "platform/threads.h"
#include "util/orvel_messages.h"

// How a read ends besides its status.
enum TReadEnd
{
    reSuccess,   // prgFinalize, ReadID
    reAbort,     // prgAbort
    reErrorPage, // the text as an error page
};

// One read under way. The tasks hold it too, so it outlives a plan that the
// main thread finishes while a task is still returning.
struct TKeikakuReadState
{
    TKeikaku* Plan = nullptr;
    int TagID = 0;
    QString SeizoNo;
    int SeizoID = 0;
    bool ExecLock = false;
    TKeikaku::TReadDataCallback Callback;
    std::unique_ptr<plat::Json> Root;
    // Set by the main thread to stop the read; hand-overs check it there.
    std::atomic<bool> Cancel{false};
    // Tasks started and not yet returned.
    std::atomic<int> Tasks{0};
    // The lock this read took (written by the request task before its
    // hand-over, read on the main thread after it).
    bool Locked = false;
    // Main thread only.
    bool Ended = false;
    std::function<bool(plat::THttpClient*)> PreviousOnProgress;

    // The end of every read, on the main thread; runs once.
    static void Finish(const std::shared_ptr<TKeikakuReadState>& State, int Status, const QString& Text,
                       TReadEnd End);
};

namespace {

// The plans whose read runs (main thread only).
std::vector<TKeikaku*>& RunningReads()
{
    static std::vector<TKeikaku*> plans;
    return plans;
}

QString MessageOf(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->Message();
    return QString::fromLocal8Bit(e.what());
}

void Progress(TKeikaku* Plan, TD2ProgressType Type)
{
    if (damLQPDM && damLQPDM->OnProgress)
        damLQPDM->OnProgress(hvreqGet, Type, Plan, 0, 0);
}

// Runs Body on the main thread and waits for it, unless the read has been
// cancelled by the time the main thread gets to it.
void HandOver(const std::shared_ptr<TKeikakuReadState>& State, const std::function<void()>& Body)
{
    plat::Synchronize([&] {
        if (!State->Cancel.load())
            Body();
    });
}

// Step 8 of the read: the queries the read used are closed and work on the
// central connection again.
void RestoreQueries()
{
    THVNoConnection* database = HelvinDM ? HelvinDM->Database() : nullptr;
    if (HelvinDM)
        HelvinDM->qCheck()->Close();
    if (damLQPDM) {
        for (THVQuery* q : {&damLQPDM->qCheck, damLQPDM->KeikakuA(), damLQPDM->KEIKAKUJW(), damLQPDM->JISEKIDATA(),
                            &damLQPDM->queSelKeikakuS}) {
            q->Close();
            q->Connection = database;
        }
        damLQPDM->ReadDataBase = database;
    }
    if (HelvinDM) {
        HelvinDM->qCheck()->Connection = database;
        HelvinDM->qCheck()->SQL().Clear();
    }
}

void StartJsonTask(const std::shared_ptr<TKeikakuReadState>& State);

} // namespace

void TKeikakuReadState::Finish(const std::shared_ptr<TKeikakuReadState>& State, int Status, const QString& Text,
                               TReadEnd End)
{
    if (State->Ended)
        return;
    State->Ended = true;
    TKeikaku* plan = State->Plan;
    if (damLQPDM)
        damLQPDM->IdHTTP.OnProgress = State->PreviousOnProgress;
    try {
        RestoreQueries();
    } catch (...) {
        // Closing queries raises nothing of its own; the read ends anyway.
    }
    if (Status != 200) {
        // A failed read leaves no half-read order behind (the numbers it was
        // asked for stay), nor a lock.
        const QString seizoNo = plan->SeizoNo, originNo = plan->OriginNo, readSeizoNo = plan->ReadSeizoNo;
        try {
            plan->Clear();
        } catch (...) {
            // Freeing parts raises nothing of its own.
        }
        plan->SeizoNo = seizoNo;
        plan->OriginNo = originNo;
        plan->ReadSeizoNo = readSeizoNo;
        if (State->Locked)
            plan->UnlockData();
    }
    switch (End) {
    case reSuccess:
        Progress(plan, prgFinalize);
        plan->ReadID = State->SeizoID;
        break;
    case reAbort:
        Progress(plan, prgAbort);
        break;
    case reErrorPage:
        try {
            gloOrvelLib_ShowErrorHtml(Text);
        } catch (...) {
            // A page that cannot be written must not keep the callback back.
        }
        break;
    }
    auto& running = RunningReads();
    running.erase(std::remove(running.begin(), running.end(), plan), running.end());
    plan->FReadState.reset();
    if (State->Callback)
        State->Callback(Status, Text);
}

namespace {

void RequestTask(const std::shared_ptr<TKeikakuReadState>& State)
{
    int status = 200;
    QString text;
    bool failed = false;
    try {
        if (State->SeizoID == 0) {
            status = 423;
            THVQuery& q = damLQPDM->qCheck;
            q.Close();
            q.SQL().SetLines({QStringLiteral(" SELECT ID FROM SEIZOMST WHERE SEIZONO = :SEIZONO ")});
            q.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(State->SeizoNo);
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                State->SeizoID = q.FieldByName(QStringLiteral("ID"))->AsInteger();
                status = 200;
            }
            q.Close();
        }
        if (State->ExecLock && State->TagID == 0 && status == 200 && !State->Cancel.load()) {
            const THVResponseRec lock = State->Plan->LockData(State->SeizoID);
            status = lock.StatusCode;
            text = lock.ResultText;
            State->Locked = status == 200;
        }
        if (status == 200 && !State->Cancel.load()) {
            const THVResponseRec answer = State->Plan->RequestAPI(State->SeizoID, State->Root);
            status = answer.StatusCode;
            text = answer.ResultText;
        }
    } catch (const std::exception& e) {
        failed = true;
        status = 500;
        text = MessageOf(e);
    }
    HandOver(State, [&] {
        if (status == 200 && !failed) {
            StartJsonTask(State);
            Progress(State->Plan, prgRead);
        } else if (status == 500) {
            TKeikakuReadState::Finish(State, 500, text, reErrorPage);
        } else {
            TKeikakuReadState::Finish(State, status, text, reAbort);
        }
    });
}

void JsonTask(const std::shared_ptr<TKeikakuReadState>& State)
{
    int status = 200;
    QString text;
    try {
        State->Plan->ReadProcesses(State->SeizoNo, *State->Root);
    } catch (const std::exception& e) {
        status = 500;
        text = MessageOf(e);
    }
    HandOver(State, [&] {
        if (status == 200)
            TKeikakuReadState::Finish(State, 200, QString(), reSuccess);
        else
            TKeikakuReadState::Finish(State, 500, text, reErrorPage);
    });
}

// Starts Body on the pool; the count of running tasks goes down when it returns.
void StartTask(const std::shared_ptr<TKeikakuReadState>& State,
               void (*Body)(const std::shared_ptr<TKeikakuReadState>&))
{
    ++State->Tasks;
    plat::RunTask([State, Body] {
        Body(State);
        --State->Tasks;
    });
}

void StartJsonTask(const std::shared_ptr<TKeikakuReadState>& State)
{
    StartTask(State, JsonTask);
}

} // namespace

void TKeikaku::ReadData(int TagID, const QString& ASeizoNo, int ASeizoID, bool ExecLock,
                        TReadDataCallback AfterReadData)
{
    if (FReadState)
        throw EReadDataRunning(QStringLiteral("Order ") + ReadSeizoNo + QStringLiteral(" is still being read."));
    if (OnBeforeReadData)
        OnBeforeReadData(this);
    SeizoNo = ASeizoNo;
    OriginNo = ASeizoNo;
    // A copy's number carries "-" and five characters after the original's.
    if (TagID > 0 && OriginNo.size() > 6 && OriginNo[OriginNo.size() - 6] == u'-')
        OriginNo.chop(6);
    ReadData_Ver2(TagID, ASeizoNo, ASeizoID, ExecLock, [this, AfterReadData](int Status, const QString& Text) {
        if (OnAfterReadData)
            OnAfterReadData(this);
        if (AfterReadData)
            AfterReadData(Status, Text);
    });
}

void TKeikaku::ReadData_Ver2(int TagID, const QString& ASeizoNo, int ASeizoID, bool ExecLock,
                             TReadDataCallback AfterReadData)
{
    if (FReadState)
        throw EReadDataRunning(QStringLiteral("Order ") + ReadSeizoNo + QStringLiteral(" is still being read."));
    auto state = std::make_shared<TKeikakuReadState>();
    state->Plan = this;
    state->TagID = TagID;
    state->SeizoNo = ASeizoNo;
    state->SeizoID = ASeizoID;
    state->ExecLock = ExecLock;
    state->Callback = std::move(AfterReadData);
    FReadState = state;
    RunningReads().push_back(this);
    try {
        Clear();
        ReadSeizoNo = ASeizoNo;
        ReadID = 0;
        Progress(this, prgInitialize);
        FChanged = false;
        FProcessDictionary.clear();
        damLQPDM->KeikakuA()->Close();
        damLQPDM->KeikakuA()->Connection = damLQPDM->ReadDataBase;

        plat::THttpClient& http = damLQPDM->IdHTTP;
        PrepareSessionHeaders(http, HelvinDM ? HelvinDM->SessionID() : QString(),
                              HelvinDM ? HelvinDM->TokenType() : QString());
        if (HelvinDM)
            HelvinDM->SetSaveTagID(0);
        if (TagID <= 0) {
            http.RemoveHeader(QStringLiteral("tagid"));
        } else {
            http.SetHeader(QStringLiteral("tagid"), QString::number(TagID));
            if (HelvinDM)
                HelvinDM->SetSaveTagID(TagID);
        }
        // A cancelled read stops its request at the client's next progress call.
        state->PreviousOnProgress = http.OnProgress;
        http.OnProgress = [state, previous = state->PreviousOnProgress](plat::THttpClient* Sender) {
            if (state->Cancel.load())
                return false;
            return previous ? previous(Sender) : true;
        };
        StartTask(state, RequestTask);
    } catch (const std::exception& e) {
        TKeikakuReadState::Finish(state, 500, MessageOf(e), reErrorPage);
    }
}

void TKeikaku::CancelReadData()
{
    const std::shared_ptr<TKeikakuReadState> state = FReadState;
    if (!state)
        return;
    state->Cancel = true;
    // A task may wait in a hand-over: the main thread must keep running the
    // hand-overs (which now do nothing) until every task has returned.
    while (state->Tasks.load() > 0) {
        plat::ProcessMessages();
        QThread::msleep(2);
    }
    TKeikakuReadState::Finish(state, 0, QStringLiteral("The read of order ") + state->SeizoNo + QStringLiteral(" was cancelled."),
               reAbort);
}

void CancelPlanReads()
{
    const std::vector<TKeikaku*> plans = RunningReads();
    for (TKeikaku* plan : plans)
        plan->CancelReadData();
}
