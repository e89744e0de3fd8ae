/*
 * Runs the loading of a row table off the main thread and merges further rows into it by key. Open
 * raises the table's generation counter, marks a running load aborted and starts a THVAsyncLoad
 * task that first waits for that earlier load. The task then alternates: Start on the main thread,
 * fetch and Load on its pool thread, LoadCompletion on the main thread, the OnCrossTab merge on
 * the pool thread, MergeCompletion on the main thread. The atomic FNowLoading carries the
 * progress, and every main-thread step checks the generation, so a superseded load changes
 * nothing.
 */
#include "component/hv_async_load.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "component/hv_dataset.h"
#include "component/hv_query.h"
#include "component/hv_session.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/text.h"
#include "platform/threads.h"

// Background loads and cross-tab merges of the row tables.

namespace {

// The client of the load running on this thread, for the merge's query.
thread_local plat::THttpClient* tLoadClient = nullptr;

// Waits until Done() holds or Limit ms have passed (Limit < 0: no limit).
// On the main thread the hand-overs of the work being waited for run
// meanwhile; elsewhere the thread just polls.
bool WaitFor(const std::function<bool()>& Done, int Limit)
{
    // A negative Limit never times out; a Limit of 0 returns false at once unless Done already
    // holds.
    const auto start = std::chrono::steady_clock::now();
    while (!Done()) {
        if (Limit >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(Limit))
            return false;
        plat::ProcessMessages();
        QThread::msleep(10);
    }
    return true;
}

void ToErrorDisplay(std::exception_ptr Error)
{
    // Queued rather than run, so any thread may report without blocking; the display itself runs
    // on the main thread.
    plat::Queue([Error] { plat::HandleMainThreadException(Error); });
}

QString MessageOf(std::exception_ptr Error)
{
    // The first matching handler gives the text; anything not derived from Exception or
    // std::exception gets a fixed message.
    try {
        std::rethrow_exception(Error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

QString MemberTextOf(const plat::Json& V)
{
    // A JSON null becomes an empty string, so a null key compares as "" and a null number parses
    // as nothing and counts as 0.
    return V.is_null() ? QString() : plat::JsonText(V);
}

} // namespace

// ---- THVWorkerThread -----------------------------------------------------------------

void HVReportMergeAssertion(const QString& Message, int Line)
{
    const QString text = QStringLiteral("%1 (COMPONENT\\HVDATASETS, line %2)").arg(Message).arg(Line);
    ToErrorDisplay(std::make_exception_ptr(EAssertionFailed(text)));
}

std::shared_ptr<THVWorkerThread> THVWorkerThread::Create(std::function<void()> WorkerThread,
                                                         std::function<void()> SynchroMethod)
{
    // Plain new because the constructor is private and not reachable from make_shared.
    std::shared_ptr<THVWorkerThread> thread(new THVWorkerThread());
    thread->FWorkerThread = std::move(WorkerThread);
    thread->FSynchroMethod = std::move(SynchroMethod);
    // The task keeps the object alive until it has ended.
    plat::RunTask([thread] { thread->Execute(); });
    return thread;
}

QString THVWorkerThread::ErrorMsg() const
{
    // Empty until Execute has ended; FFinished is set last, so the message written by the pool
    // thread is complete once it shows.
    return FFinished ? FErrorMsg : QString();
}

void THVWorkerThread::Execute()
{
    try {
        if (FWorkerThread)
            FWorkerThread();
    } catch (...) {
        // An exception without text still needs a non-empty message, or the check below would take
        // the failure for success.
        FErrorMsg = MessageOf(std::current_exception());
        if (FErrorMsg.isEmpty())
            FErrorMsg = QStringLiteral("The work failed");
    }
    if (!FErrorMsg.isEmpty()) {
        HVReportMergeAssertion(FErrorMsg, 4156);
    } else if (FSynchroMethod && !FTerminated) {
        try {
            plat::Synchronize([this] {
                if (!FTerminated)
                    FSynchroMethod();
            });
        } catch (...) {
            ToErrorDisplay(std::current_exception());
        }
    }
    // Set last, after the completion too, so waiting for Finished also waits for the completion.
    FFinished = true;
}

// ---- One background load ---------------------------------------------------------------

struct THVAsyncLoad
{
    // TableGeneration shares the table's counter, so the load can still compare generations after
    // the table has moved on.
    THVAsyncLoad(THVDataSet* ATable, int AGeneration)
        : Table(ATable), Generation(AGeneration), TableGeneration(ATable->FGeneration)
    {
        // A client of its own, set up like the session's general client.
        if (IHVSession* session = HVSession()) {
            if (plat::THttpClient* general = session->IdHTTP()) {
                Http.SetCaFile(general->CaFile());
                Http.SetClientCertificate(general->ClientCertFile(), general->ClientKeyFile());
                Http.SetConnectTimeout(general->ConnectTimeout());
                Http.SetTransferTimeout(general->TransferTimeout());
            }
        }
        // The progress callback answers false once Cancel is set.
        Http.OnProgress = [this](plat::THttpClient*) { return !Cancel.load(); };
    }

    THVDataSet* Table;
    // The counter value this load was started with; IsCurrent compares it with the table's present
    // value.
    const int Generation;
    std::shared_ptr<std::atomic<int>> TableGeneration;
    plat::THttpClient Http;
    std::atomic<bool> Cancel{false};
    // Set as the last step of Run, also after a failure; Open and StopBackgroundWork read it to
    // know whether the load still runs.
    std::atomic<bool> Done{false};
    // While a hand-over to the main thread runs: waiting for Done there would
    // wait for the caller itself.
    std::atomic<bool> InCompletion{false};
    std::atomic<bool> CrossOk{false};
    std::atomic<bool> ErrFlg{false};
    // ErrMsg and Failure are written by Fail and read by LoadCompletion on the main thread.
    QString ErrMsg;
    THVResponseRec Failure;
    // The response passed to OnAfterCrossTab after the merge; 200 unless OnCrossTab raised.
    THVResponseRec Merge;

    bool IsCurrent() const { return TableGeneration->load() == Generation; }

    void Run(const std::shared_ptr<THVAsyncLoad>& Previous);

private:
    void Start(bool& Current);
    void Load();
    bool LoadCompletion();
    void RunMerge();
    void MergeCompletion();
    void Fail(const QString& Message, const THVResponseRec& Response);
    void OnMain(const std::function<void()>& Call);
};

void THVAsyncLoad::OnMain(const std::function<void()>& Call)
{
    // Synchronize blocks until Call has run on the main thread, which is why capturing the
    // caller's locals by reference holds.
    plat::Synchronize([&] {
        InCompletion = true;
        try {
            Call();
        } catch (...) {
            // Cleared on the exception path too, so StopBackgroundWork waits for Done again once a
            // raising hand-over is over.
            InCompletion = false;
            throw;
        }
        InCompletion = false;
    });
}

void THVAsyncLoad::Fail(const QString& Message, const THVResponseRec& Response)
{
    ErrMsg = Message;
    Failure = Response;
    ErrFlg = true;
    THVLoadingStatus current = Table->FNowLoading.load();
    // compare_exchange_weak reloads current on failure, so the loop retries with the present
    // status; an abort or an idle status set meanwhile is left as it is.
    while (current != dlstNotLoading && current != dlstLoadAbort &&
           !Table->FNowLoading.compare_exchange_weak(current, dlstLoadException)) {
    }
}

void THVAsyncLoad::Run(const std::shared_ptr<THVAsyncLoad>& Previous)
{
    // ExecCrossTab, called from OnCrossTab on this thread, reads it to give a merge query without
    // a client this load's client.
    tLoadClient = &Http;
    try {
        // The load before this one ends first, however long its cancelled
        // request takes to give up.
        if (Previous)
            WaitFor([&] { return Previous->Done.load(); }, -1);
        bool current = false;
        // The steps on the main thread and on this thread strictly alternate, since each OnMain
        // returns only after its step has run.
        OnMain([&] { Start(current); });
        if (current) {
            Load();
            bool merge = false;
            OnMain([&] { merge = LoadCompletion(); });
            if (merge) {
                RunMerge();
                OnMain([&] { MergeCompletion(); });
            }
        }
    } catch (...) {
        // An event handler that raised: its exception goes where every
        // error of the main thread goes, never out of the task.
        ToErrorDisplay(std::current_exception());
    }
    // Cleared because the pool thread may run other tasks later.
    tLoadClient = nullptr;
    Done = true;
}

void THVAsyncLoad::Start(bool& Current)
{
    // A superseded load stops here and leaves the table untouched.
    Current = IsCurrent();
    if (!Current)
        return;
    Table->FNowLoading = dlstBeforeFetching;
    if (Table->FSource)
        Table->FSource->Close();
    // The table is emptied before the fetch, so its rows are gone even if the load later fails.
    Table->Clear(true);
}

void THVAsyncLoad::Load()
{
    THVQuery* source = Table->FSource;
    if (!source) {
        THVResponseRec rec;
        rec.ResultText = QStringLiteral("The table has no source query");
        rec.RaiseException = true;
        Fail(rec.ResultText, rec);
        return;
    }
    // The table's own hooks on the source would load it a second time, on
    // this thread; the load below does it.
    auto beforeOpen = std::move(source->BeforeOpen);
    auto afterOpen = std::move(source->AfterOpen);
    source->BeforeOpen = nullptr;
    source->AfterOpen = nullptr;
    // The load's own client is lent only to a source that has none, and the source's previous
    // client is restored after the open, failed or not.
    plat::THttpClient* previousHttp = source->Http();
    if (!previousHttp)
        source->SetHttp(&Http);
    try {
        source->Open();
    } catch (const EHVReqException& e) {
        Fail(e.Message(), e.Response());
    } catch (...) {
        THVResponseRec rec;
        rec.StatusCode = 0;
        rec.ResultText = MessageOf(std::current_exception());
        rec.RaiseException = true;
        Fail(rec.ResultText, rec);
    }
    source->SetHttp(previousHttp);
    source->BeforeOpen = std::move(beforeOpen);
    source->AfterOpen = std::move(afterOpen);
    if (ErrFlg)
        return;

    // Fails when the status left dlstBeforeFetching, for example by an abort; the rows are then
    // not loaded, and LoadCompletion sets the table back to idle.
    if (!Table->AdvanceLoadingStatus(dlstBeforeFetching, dlstNowLoading))
        return; // aborted meanwhile
    try {
        Table->Load(*source);
        Table->FActive = true;
        Table->First();
    } catch (...) {
        THVResponseRec rec;
        rec.ResultText = MessageOf(std::current_exception());
        rec.RaiseException = true;
        Fail(rec.ResultText, rec);
        return;
    }
    // Also a compare-and-swap, so an abort during Table->Load is kept rather than overwritten.
    Table->AdvanceLoadingStatus(dlstNowLoading, Table->OnCrossTab ? dlstBeforeCrossTab : dlstAfterLoad);
    CrossOk = true;
}

bool THVAsyncLoad::LoadCompletion()
{
    // A handler may reopen or stop the table, which raises the generation; every handler is
    // therefore followed by a new check, and a superseded load returns at once.
    if (!IsCurrent())
        return false;
    const THVLoadingStatus status = Table->FNowLoading.load();
    // An abort during the load ends it quietly: no handler runs, and the table becomes idle.
    if (status == dlstNotLoading || status == dlstLoadAbort) {
        Table->FNowLoading = dlstNotLoading;
        return false;
    }
    if (Table->HasOnAfterSourceOpen())
        for (const auto& h : Table->FAfterSourceOpen) {
            h.Handler(Table);
            if (!IsCurrent())
                return false;
        }
    if (status == dlstLoadException) {
        if (Table->OnAfterLoad) {
            QStringList message{ErrMsg};
            // On failure OnAfterLoad receives a list holding the error message instead of the
            // Sender given to Open.
            Table->OnAfterLoad(&message);
            if (!IsCurrent())
                return false;
        }
        // The failure reaches OnAfterCrossTab once, with or without OnAfterLoad.
        if (Table->OnAfterCrossTab)
            Table->OnAfterCrossTab(nullptr, Failure);
        if (IsCurrent())
            Table->FNowLoading = dlstNotLoading;
        return false;
    }
    if (Table->OnAfterLoad) {
        Table->OnAfterLoad(Table->OpenSender);
        if (!IsCurrent())
            return false;
    }
    if (!Table->OnCrossTab) {
        Table->FNowLoading = dlstNotLoading;
        return false;
    }
    // True only for a load that succeeded on a table with OnCrossTab, which makes Run start the
    // merge.
    return true;
}

void THVAsyncLoad::RunMerge()
{
    Merge = THVResponseRec();
    // A merge that does not raise reports status 200.
    Merge.StatusCode = 200;
    const THVLoadingStatus status = Table->FNowLoading.load();
    // The status is read again, since an abort may have come while LoadCompletion ran.
    if (status == dlstNotLoading || status == dlstLoadAbort || status == dlstLoadException || !Table->OnCrossTab)
        return;
    const auto failed = [this] {
        THVLoadingStatus current = Table->FNowLoading.load();
        while (current != dlstNotLoading && current != dlstLoadAbort &&
               !Table->FNowLoading.compare_exchange_weak(current, dlstLoadException)) {
        }
    };
    try {
        // Runs on the load's pool thread, where tLoadClient is the load's client.
        Table->OnCrossTab(Table);
    } catch (const EHVReqException& e) {
        Merge = e.Response();
        failed();
    } catch (...) {
        Merge = THVResponseRec();
        Merge.ResultText = MessageOf(std::current_exception());
        Merge.RaiseException = true;
        failed();
    }
}

void THVAsyncLoad::MergeCompletion()
{
    // A superseded load reports nothing; the newer load owns the status.
    if (!IsCurrent())
        return;
    if (Table->OnAfterCrossTab)
        Table->OnAfterCrossTab(nullptr, Merge);
    if (IsCurrent()) {
        Table->FNowLoading = dlstNotLoading;
        Table->FCrossTabThread.reset();
    }
}

// ---- The table's side --------------------------------------------------------------------

bool THVDataSet::AdvanceLoadingStatus(THVLoadingStatus From, THVLoadingStatus To)
{
    // From is a copy, so the caller's value is not changed; true only when the status was exactly
    // From.
    return FNowLoading.compare_exchange_strong(From, To);
}

namespace {

void SetAbort(std::atomic<THVLoadingStatus>& Status)
{
    THVLoadingStatus current = Status.load();
    // An idle table stays dlstNotLoading; any other status becomes dlstLoadAbort.
    while (current != dlstNotLoading && !Status.compare_exchange_weak(current, dlstLoadAbort)) {
    }
}

} // namespace

void THVDataSet::Open(void* Sender)
{
    OpenSender = Sender;
    // OnBeforeOpen runs before the generation rises, so a load still running is current while it
    // runs.
    if (OnBeforeOpen)
        OnBeforeOpen(this);
    std::shared_ptr<THVAsyncLoad> previous = FAsync;
    // Raising the counter makes every earlier load not current, so none of its later main-thread
    // steps touches the table.
    const int generation = ++*FGeneration;
    // A finished previous load is dropped so the new load does not wait for it; a running one is
    // cancelled and aborted, and the new load waits until its task ends.
    if (previous && !previous->Done) {
        previous->Cancel = true;
        SetAbort(FNowLoading);
    } else {
        previous.reset();
    }
    auto load = std::make_shared<THVAsyncLoad>(this, generation);
    FAsync = load;
    // The task holds its own share of load, so a load that FAsync no longer names still finishes.
    plat::RunTask([load, previous] { load->Run(previous); });
}

void THVDataSet::AbortLoading()
{
    if (FNowLoading.load() != dlstNotLoading) {
        SetAbort(FNowLoading);
        if (FAsync)
            FAsync->Cancel = true;
        // Waits up to 3000 ms, pumping messages so the load's hand-overs can bring the status back
        // to idle; it returns after that time in any case. The generation stays, so LoadCompletion
        // still sees the abort.
        WaitFor([this] { return FNowLoading.load() == dlstNotLoading; }, 3000);
    }
    if (FCrossTabThread) {
        // Only the merge's completion is dropped; the merge itself is neither waited for nor
        // stopped.
        FCrossTabThread->Terminate();
        FCrossTabThread.reset();
    }
}

void THVDataSet::StopBackgroundWork()
{
    if (FAsync && !FAsync->Done) {
        // Superseded: nothing of it reaches the table any more.
        ++*FGeneration;
        SetAbort(FNowLoading);
        FAsync->Cancel = true;
        // Inside one of this load's own hand-overs on the main thread, waiting for Done would
        // never end, so the wait is skipped.
        if (!FAsync->InCompletion)
            WaitFor([load = FAsync] { return load->Done.load(); }, -1);
    }
    FAsync.reset();
    if (FCrossTabThread) {
        FCrossTabThread->Terminate();
        // No time limit: the merge thread is waited for to its end.
        WaitFor([thread = FCrossTabThread] { return thread->Finished(); }, -1);
        FCrossTabThread.reset();
    }
}

void THVDataSet::RunCrossTabAfterLoad()
{
    // With AsyncLoad the merge runs on a worker thread; without it, at once, and a failure of the
    // merge leaves DoAfterCrossTab unrun.
    if (AsyncLoad) {
        FCrossTabThread = THVWorkerThread::Create([this] { DoCrossTab(); }, [this] { DoAfterCrossTab(); });
        return;
    }
    try {
        DoCrossTab();
    } catch (const Exception& e) {
        throw EAssertionFailed(QStringLiteral("%1 (COMPONENT\\HVDATASETS, line 1023)").arg(e.Message()));
    }
    DoAfterCrossTab();
}

void THVDataSet::DoCrossTab()
{
    if (!OnCrossTab)
        return;
    // dlstBeforeCrossTab is the status from which ExecCrossTab moves on to dlstCrossingTab.
    FNowLoading = dlstBeforeCrossTab;
    OnCrossTab(this);
}

void THVDataSet::DoAfterCrossTab()
{
    THVResponseRec response;
    response.StatusCode = 200;
    // The destructor runs also when OnAfterCrossTab raises, so the table always returns to idle.
    // Resetting FCrossTabThread from inside the thread's own completion works because the pool
    // task holds its own share of the thread object.
    struct TReset
    {
        THVDataSet* Table;
        ~TReset()
        {
            Table->FNowLoading = dlstNotLoading;
            Table->FCrossTabThread.reset();
        }
    } reset{this};
    if (OnAfterCrossTab)
        OnAfterCrossTab(nullptr, response);
}

// ---- Merges --------------------------------------------------------------------------------

bool THVDataSet::CompareKeys(int Index, const std::vector<THVField*>& KeyFields, const plat::Json& JsonObject,
                             bool& Beyond) const
{
    Beyond = false;
    // The table's rows and the JSON objects must be in the same ascending key order for the
    // merges' walk.
    const THVTableRow* row = Items(Index);
    // The whole key tuple decides, in order: the first key that differs
    // tells whether the row lies beyond the object.
    for (THVField* field : KeyFields) {
        // Each key is looked up as a member named by the field name in lower case.
        const plat::Json& member = plat::JsonRequire(JsonObject, plat::ToUtf8(plat::LowerCase(field->FieldName())));
        const QString text = MemberTextOf(member);
        const THVTableCell* cell = row->CellOf(field);
        switch (field->FieldType()) {
        case dcftString: {
            // QString::compare is case-sensitive; row "A02" against object "A01" gives c > 0, so
            // Beyond is true.
            const int c = HVCellAsString(cell).compare(text);
            if (c != 0) {
                Beyond = c > 0;
                return false;
            }
            break;
        }
        case dcftInteger: {
            std::int64_t value = 0;
            // A text that is no integer counts as 0.
            if (!plat::TryStrToInt64(text, value))
                value = 0;
            const std::int64_t own = HVCellAsInteger(cell);
            if (own != value) {
                Beyond = own > value;
                return false;
            }
            break;
        }
        // Keys of other types are not compared and so count as equal.
        default:
            break;
        }
    }
    return true;
}

namespace {

std::vector<THVField*> FieldsByName(const THVDataSet& Table, const QStringList& Names)
{
    std::vector<THVField*> fields;
    for (const QString& name : Names) {
        THVField* f = Table.FindField(name);
        if (!f)
            throw EHVDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
        fields.push_back(f);
    }
    return fields;
}

} // namespace

void THVDataSet::ExecCrossTab(THVQuery& Query, const QStringList& KeyFields, const QStringList& UpdateFields)
{
    THVLoadingStatus status = FNowLoading.load();
    // On an idle or aborted table the query is closed without being opened and nothing is merged.
    if (status == dlstNotLoading || status == dlstLoadAbort) {
        Query.Close();
        return;
    }
    plat::THttpClient* previousHttp = Query.Http();
    if (!previousHttp && tLoadClient)
        Query.SetHttp(tLoadClient);
    // The destructor closes the query and restores its client on every exit, exceptions included.
    struct TRestore
    {
        THVQuery& Query;
        plat::THttpClient* Http;
        ~TRestore()
        {
            Query.Close();
            Query.SetHttp(Http);
        }
    } restore{Query, previousHttp};

    Query.Open();
    // A status other than dlstCrossingTab after this, such as an abort, ends the merge without
    // touching a row.
    AdvanceLoadingStatus(dlstBeforeCrossTab, dlstCrossingTab);
    if (FNowLoading.load() != dlstCrossingTab)
        return;

    const std::vector<THVField*> keys = FieldsByName(*this, KeyFields);
    const std::vector<THVField*> updates = FieldsByName(*this, UpdateFields);
    int position = 0;
    const bool convert = HasOnConvertQueryField();

    const auto update = [&](THVTableRow* row, const plat::Json& obj) {
        for (THVField* field : updates) {
            const plat::Json& member = plat::JsonRequire(obj, plat::ToUtf8(plat::LowerCase(field->FieldName())));
            const QString text = MemberTextOf(member);
            THVTableCell* cell = row->CellOf(field);
            if (!cell)
                continue;
            switch (field->FieldType()) {
            case dcftString: {
                // Strings replace the cell's value after the convert handlers may change it;
                // currency and integer values are added to it, so several objects with the same
                // key sum into one row; a date replaces it, and an empty or unreadable date
                // becomes 0.
                THVCellValue value = THVCellValue::FromString(text);
                if (convert)
                    RunConvertHandlers(obj, cell, value);
                cell->SetAsString(value.ToString());
                break;
            }
            case dcftCurrency: {
                plat::Currency c;
                if (!plat::TryStrToCurr(text, c))
                    c = plat::Currency();
                cell->SetAsCurrency(cell->AsCurrency() + c);
                break;
            }
            // Types without a case here leave the cell as it is.
            case dcftInteger:
            case dcftKosu: {
                std::int64_t i = 0;
                if (!plat::TryStrToInt64(text, i))
                    i = 0;
                cell->SetAsInteger(cell->AsInteger() + i);
                break;
            }
            case dcftDate: {
                plat::TDateTime d = 0;
                if (text.isEmpty() || !TryStrToDateTimeAnySep(HVDataSetDateSettings(), text, d))
                    d = 0;
                cell->SetAsDateTime(d);
                break;
            }
            }
        }
    };

    try {
        // Walk example: row keys 1, 3, 5 and objects 1, 1, 4, 5. Both 1s add to row 0; 4 passes
        // row 1 and stops at row 2 (5 > 4), matching nothing; 5 then matches row 2. The position
        // never goes back.
        Query.AllNext([&](const plat::Json& obj) {
            const THVLoadingStatus now = FNowLoading.load();
            if (now == dlstNotLoading || now == dlstLoadAbort)
                return false;
            while (position < Count()) {
                bool beyond = false;
                if (CompareKeys(position, keys, obj, beyond)) {
                    THVTableRow* row = Items(position);
                    update(row, obj);
                    if (OnLoading)
                        OnLoading(obj, row, dlstCrossingTab);
                    // The position stays: the next object may add to this row too.
                    break;
                }
                if (beyond)
                    break; // no row for this object
                ++position;
            }
            // The callback answers false once every row has been passed, and also when the table
            // is idle or aborted.
            return position < Count();
        });
    } catch (const Exception& e) {
        throw Exception(e.Message());
    } catch (const std::exception& e) {
        throw Exception(QString::fromLocal8Bit(e.what()));
    }
    // Reached only when the walk did not raise.
    for (THVField* field : updates)
        field->EmptyHook();
}

void THVDataSet::ExecCrossTab(const plat::Json& JsonArray, const QStringList& KeyFields,
                              const std::function<void(THVTableRow* Row, const plat::Json& Element)>& UpdateFields)
{
    try {
        const std::vector<THVField*> keys = FieldsByName(*this, KeyFields);
        // Sets the shared sort-name list that CompareRowsBySortFields reads; it keeps KeyFields
        // afterwards. The stable sort keeps rows with equal keys in their previous order.
        HVSortNameList() = KeyFields;
        std::stable_sort(FTable.begin(), FTable.end(),
                         [](THVTableRow* a, THVTableRow* b) { return CompareRowsBySortFields(a, b) < 0; });
        // Checked after the sort, so the table is sorted even when JsonArray is rejected.
        if (!JsonArray.is_array())
            throw EJsonError(QStringLiteral("The rows to merge are not a JSON array"));
        int position = 0;
        for (const plat::Json& element : JsonArray) {
            while (position < Count()) {
                bool beyond = false;
                if (CompareKeys(position, keys, element, beyond)) {
                    if (UpdateFields)
                        UpdateFields(Items(position), element);
                    break;
                }
                if (beyond)
                    break;
                ++position;
            }
            // Once every row has been passed, no later element can match, so the walk ends.
            if (position >= Count())
                break;
        }
    } catch (const Exception& e) {
        throw Exception(e.Message());
    } catch (const std::exception& e) {
        throw Exception(QString::fromLocal8Bit(e.what()));
    }
}
