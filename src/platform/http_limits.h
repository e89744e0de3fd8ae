#pragma once

#include <QtGlobal>

// Limits that every request of the HTTP client (platform/http_client.h)
// keeps, process-wide.
//
// The answer's size: a collected body that passes HttpMaxAnswerBytes()
// (default 768 MiB: the read of an order of 50,000 parts with three steps
// each is about 530 MB) is refused while it arrives, before anything parses it;
// the request raises EHttpTransportError (kind hteOther) saying that the
// answer is larger than the limit. A streamed body (CollectBody false) is
// limited only when the client says so (LimitStreamedBody).
//
// The end of the program: after CancelHttpRequests() every request still
// sent shares one budget of 5 s counted from the first cancel (each gets at
// most 3 s to connect); a request started once the budget is spent fails at
// once (hteTimeout). So a program ending on a signal takes at most a few
// seconds more even against a silent server.
namespace plat {

inline constexpr qint64 kDefaultHttpMaxAnswerBytes = 768LL * 1024 * 1024;
// 0 or less restores the default.
void SetHttpMaxAnswerBytes(qint64 bytes);
qint64 HttpMaxAnswerBytes();

} // namespace plat
