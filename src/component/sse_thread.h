#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace plat {
class THttpClient;
}

// Follows a server-sent event stream: a long GET on a pool task that hands
// every event with a "data:" line to the work event and reconnects when the
// server closes the stream, until Finish.
//
//  - The client given to Execute must be one that no other request uses
//    while the reader runs: the reader sets its headers, its OnReceive and
//    OnProgress handlers and its body switch, and takes them off again when
//    it ends.
//  - Msg is exactly one event, as received between two blank lines, decoded
//    as UTF-8 ("data: {...}"). Split and merged pieces give one work event
//    per event; an event of comments only (": keep-alive") calls none.
//  - Ends on Finish (within about 100 ms, even on a silent stream), on a
//    401, 403 or 500 answer, and after 10 failed attempts in a row (no
//    answer, or another error status). Attempts after a failure pause 1 s,
//    doubling up to 10 s. A 403 body is shown in the text window, posted to
//    the main thread (never waited for).
//  - A refusal for load (429 or 503 with Retry-After) is no failure: the
//    server is there and says when to come again. The stream is asked again
//    after Retry-After, within the pause's bounds (1 s to 10 s), for as long
//    as the reader runs.
//  - The work event runs on the reader's task; anything for the windows it
//    must hand to the main thread itself.
//  - The destructor finishes the reader and waits for its task to end.
//    Once Ended is true (or the destructor has returned) the task no longer
//    touches the reader: its owner may free it at once.
class TSSEThread
{
public:
    using TWorkEvent = std::function<void(TSSEThread* Sender)>;

    TSSEThread(bool CreateSuspended, const QString& url, TWorkEvent WorkEvent);
    ~TSSEThread();
    TSSEThread(const TSSEThread&) = delete;
    TSSEThread& operator=(const TSSEThread&) = delete;

    // Starts reading RestURL + AURL (AURL begins with "/api") on HttpClient
    // and returns at once. Ignored while a run is still going.
    void Execute(plat::THttpClient* HttpClient, const QString& AURL);
    void Finish();

    QString Msg() const;
    QString url() const { return FUrl; }
    // The status of the last answer (0 before any), the text of the last
    // failure, and whether the task has ended.
    int LastStatus() const { return FLastStatus; }
    QString ErrorText() const;
    bool Ended() const;
    // True while the reader runs and a byte of the stream (an event or a
    // keep-alive comment) arrived within the last Ms milliseconds.
    bool ReceivedWithin(int Ms) const;
    // True while the reader runs and the server was heard within the last Ms
    // milliseconds: a byte of the stream, or a refusal for load (the stream
    // is asked again after its Retry-After).
    bool HeardWithin(int Ms) const;

    // The pause after the first failure and its ceiling, in ms (tests
    // shorten them; also the bounds of the wait a refusal's Retry-After
    // asks for), and the failures in a row that end the reader.
    int ReconnectPauseMs = 1000;
    int MaxReconnectPauseMs = 10000;
    int MaxFailures = 10;

    // Tests only: Hook runs on a reader's task, under the reader's lock, at
    // these moments; it must not call the reader. Set while no reader runs;
    // nullptr for none.
    enum class TMoment {
        PauseLooked, // a pause found Finish not called yet and is about to wait
        Ending,      // the reader's last use of itself as its task ends
    };
    static void SetMomentHookForTests(std::function<void(TMoment)> Hook);

private:
    void Run(const QString& URL);
    bool OnReceive(const QByteArray& Chunk);
    // Sleeps Ms unless Finish comes first; false when it came.
    bool Pause(int Ms);

    QString FUrl;
    TWorkEvent FWorkEvent;
    plat::THttpClient* FHttp = nullptr;
    int FStallTimeoutBefore = 0;
    std::atomic<bool> FFinished{false};
    std::atomic<int> FLastStatus{0};
    // When the last bytes arrived, and when the server was last heard (bytes
    // or a refusal for load) (steady clock, ms); 0 for never.
    std::atomic<long long> FLastReceiveMs{0};
    std::atomic<long long> FLastHeardMs{0};

    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    bool FRunning = false;
    QString FMsg;
    QString FErrorText;
    QByteArray FBuffer; // bytes of an event not yet complete
};
