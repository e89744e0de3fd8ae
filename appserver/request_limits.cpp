#include "request_limits.h"

#include <algorithm>
#include <cctype>

namespace appserver {

namespace {

constexpr size_t kMaxLine = 16 * 1024;  // the library's own limit on one line is 8 KiB
// A chunk's size line: the size in hex and its extensions, which nobody here
// reads.
constexpr size_t kMaxChunkLine = 256;

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
      return false;
  }
  return true;
}

std::string ValueAfterColon(const std::string& line)
{
  const auto colon = line.find(':');
  std::string value = line.substr(colon + 1);
  const auto b = value.find_first_not_of(" \t");
  const auto e = value.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
}

}  // namespace

size_t RequestFraming::BreakAt(const std::string& why, int status, size_t at)
{
  Break(why, status);
  return at;
}

bool RequestFraming::Break(const std::string& why, int status)
{
  state_ = State::Broken;
  violation_ = why;
  status_ = status;
  return false;
}

bool RequestFraming::BodyAllowed(unsigned long long bytes)
{
  if (bytes <= limits_.maxAnonymousBodyBytes || !limits_.hasSession)
    return true;
  if (sessionKnown_ < 0)
    sessionKnown_ = limits_.hasSession(credentials_) ? 1 : 0;
  if (sessionKnown_ == 1)
    return true;
  anonymousRefused_ = true;
  return Break("a request without a session may bring at most " + std::to_string(limits_.maxAnonymousBodyBytes) +
                   " bytes of body",
               413);
}

bool RequestFraming::Feed(const char* data, size_t size)
{
  Consume(data, size, false);
  return state_ != State::Broken;
}

size_t RequestFraming::Take(const char* data, size_t size) { return Consume(data, size, true); }

size_t RequestFraming::Consume(const char* data, size_t size, bool stopAtEnd)
{
  size_t i = 0;
  while (i < size) {
    if (stopAtEnd && i > 0 && state_ == State::Idle)
      return i;  // a request ended: the rest is the next one's
    switch (state_) {
      case State::Broken:
        return i;
      case State::Idle:
        state_ = State::Head;
        line_.clear();
        headLines_ = headBytes_ = 0;
        contentLength_ = bodyBytes_ = framingBytes_ = 0;
        lengthSeen_ = false;
        chunked_ = false;
        credentials_.clear();
        sessionKnown_ = -1;
        [[fallthrough]];
      case State::Head:
      case State::ChunkSize:
      case State::Trailer: {
        const char c = data[i++];
        if (state_ != State::ChunkSize && ++headBytes_ > limits_.maxHeaderBytes)
          return BreakAt("the request's header is too large", 431, i);
        if (state_ != State::Head && !CountBodyByte())
          return i;
        if (c != '\n') {
          line_ += c;
          if (state_ == State::ChunkSize && line_.size() > kMaxChunkLine)
            return BreakAt("a chunk's size line is too long", 400, i);
          if (line_.size() > kMaxLine)
            return BreakAt("a line of the request is too long", 431, i);
          break;
        }
        if (!line_.empty() && line_.back() == '\r')
          line_.pop_back();
        const bool wasHead = state_ == State::Head;
        if (!LineDone())
          return i;
        line_.clear();
        if (stopAtEnd && wasHead && state_ != State::Head && state_ != State::Idle)
          return i;  // the head is whole: its body's bytes are taken by the next call
        break;
      }
      case State::Body:
      case State::ChunkData: {
        const size_t take = static_cast<size_t>(std::min<unsigned long long>(remaining_, size - i));
        if (chunkSink_ && state_ == State::ChunkData)
          chunkSink_->append(data + i, take);
        i += take;
        remaining_ -= take;
        if (remaining_ == 0)
          state_ = state_ == State::Body ? State::Idle : State::ChunkDataEnd;
        break;
      }
      case State::ChunkDataEnd: {
        // The line end after a chunk's data.
        const char c = data[i++];
        if (!CountBodyByte())
          return i;
        if (c == '\n')
          state_ = State::ChunkSize;
        else if (c != '\r')
          return BreakAt("a chunk of the body is malformed", 400, i);
        break;
      }
    }
  }
  return i;
}

bool RequestFraming::LineDone()
{
  if (state_ == State::Head) {
    if (line_.empty()) {
      if (headLines_ == 0)
        return true;  // blank lines before a request line are skipped
      if (chunked_) {
        state_ = State::ChunkSize;
      } else if (contentLength_ > 0) {
        // A declared length over the limit is the library's to refuse (413).
        if (contentLength_ <= limits_.maxBodyBytes && !BodyAllowed(contentLength_))
          return false;
        state_ = State::Body;
        remaining_ = contentLength_;
      } else {
        state_ = State::Idle;
      }
      return true;
    }
    if (++headLines_ > limits_.maxHeaderLines)
      return Break("the request has too many header lines", 431);
    if (StartsWithNoCase(line_, "content-length:")) {
      const std::string value = ValueAfterColon(line_);
      if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
        return Break("the request's Content-Length is not a number", 400);
      // Two lengths that differ leave the body's end in doubt.
      if (lengthSeen_ && std::stoull(value) != contentLength_)
        return Break("the request declares two different Content-Lengths", 400);
      lengthSeen_ = true;
      contentLength_ = std::stoull(value);
    } else if (StartsWithNoCase(line_, "transfer-encoding:")) {
      std::string value = ValueAfterColon(line_);
      std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
      if (value.find("chunked") != std::string::npos)
        chunked_ = true;
    } else {
      for (const char* name : {"cookie", "authorization", "sessionid", "exelogid"}) {
        const std::string prefix = std::string(name) + ":";
        if (StartsWithNoCase(line_, prefix.c_str())) {
          credentials_.emplace_back(name, ValueAfterColon(line_));
          break;
        }
      }
    }
    return true;
  }
  if (state_ == State::ChunkSize) {
    std::string digits = line_.substr(0, line_.find(';'));
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t'))
      digits.pop_back();
    if (digits.empty() || digits.size() > 15 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return Break("a chunk of the body is malformed", 400);
    const unsigned long long chunk = std::stoull(digits, nullptr, 16);
    if (chunk == 0) {
      state_ = State::Trailer;
      return true;
    }
    bodyBytes_ += chunk;
    if (bodyBytes_ > limits_.maxBodyBytes)
      return Break("the request's body is too large", 413);
    if (!BodyAllowed(bodyBytes_ + framingBytes_))
      return false;
    remaining_ = chunk;
    state_ = State::ChunkData;
    return true;
  }
  // Trailer lines count like header lines; an empty one ends the request.
  if (line_.empty()) {
    state_ = State::Idle;
    return true;
  }
  if (++headLines_ > limits_.maxHeaderLines)
    return Break("the request has too many header lines", 431);
  return true;
}

bool RequestFraming::CountBodyByte()
{
  // The chunks' size lines, their line ends and the trailer are bytes the
  // client sends with the body. They are bounded as much as its data, apart
  // from it (a body of the largest size is taken in chunks as by its
  // length), and count with it against what a client without a session may
  // send.
  if (++framingBytes_ > limits_.maxBodyBytes)
    return Break("the request's body is too large", 413);
  const unsigned long long sent = bodyBytes_ + framingBytes_;
  return sent <= limits_.maxAnonymousBodyBytes || BodyAllowed(sent);
}

}  // namespace appserver
