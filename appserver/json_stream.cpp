#include "json_stream.h"

#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace appserver {

namespace {

// How much of the body is read at a time.
constexpr size_t kPieceBytes = 1 << 20;
// How often (in values) a check looks whether the server is stopping.
constexpr size_t kStopCheckValues = 4096;
// A member name up to this long is remembered as it is to find a name given
// twice; a longer one by its length, its first bytes and its digest, so an
// object of long names costs no more than one of short ones.
constexpr size_t kNameKept = 64;
// The first bytes of a name the refusal of a name given twice shows
// (Printable, 80) and a little more.
constexpr size_t kNameShown = 96;

[[noreturn]] void NotJson() { throw RequestError(400, "body", "the body is not JSON"); }

// The body's bytes a piece at a time.
class Input {
 public:
  explicit Input(const BodySource& source) : source_(source), buffer_(new char[kPieceBytes]) {}

  size_t Offset() const { return base_ + pos_; }
  bool AtEnd()
  {
    return pos_ == size_ && !Fill();
  }
  // The next byte, or 0 at the end (a 0 byte in the body is never valid JSON
  // where it is asked for, so both end the same).
  unsigned char Peek() { return pos_ < size_ || Fill() ? static_cast<unsigned char>(buffer_[pos_]) : 0; }
  unsigned char Get()
  {
    if (pos_ == size_ && !Fill())
      return 0;
    return static_cast<unsigned char>(buffer_[pos_++]);
  }
  void Space()
  {
    for (;;) {
      while (pos_ < size_) {
        const char c = buffer_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
          return;
        ++pos_;
      }
      if (!Fill())
        return;
    }
  }

 private:
  bool Fill()
  {
    base_ += size_;
    pos_ = size_ = 0;
    if (base_ >= source_.Size())
      return false;
    size_ = source_.Read(base_, buffer_.get(), std::min(kPieceBytes, source_.Size() - base_));
    return size_ > 0;
  }

  const BodySource& source_;
  std::unique_ptr<char[]> buffer_;
  size_t base_ = 0;
  size_t pos_ = 0;
  size_t size_ = 0;
};

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, unsigned long cp)
{
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int HexValue(unsigned char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// A member name as the check of names given twice keeps it.
class NameDigest {
 public:
  NameDigest() : ctx_(EVP_MD_CTX_new()) {}
  ~NameDigest() { EVP_MD_CTX_free(ctx_); }
  NameDigest(const NameDigest&) = delete;
  NameDigest& operator=(const NameDigest&) = delete;

  void Start()
  {
    kept_.clear();
    bytes_ = 0;
    hashing_ = false;
  }
  void Add(const char* data, size_t size)
  {
    bytes_ += size;
    if (!hashing_ && kept_.size() + size <= kNameKept) {
      kept_.append(data, size);
      return;
    }
    if (!hashing_) {
      hashing_ = true;
      EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
      EVP_DigestUpdate(ctx_, kept_.data(), kept_.size());
      shown_ = kept_;
    }
    if (shown_.size() < kNameShown)
      shown_.append(data, std::min(size, kNameShown - shown_.size()));
    EVP_DigestUpdate(ctx_, data, size);
  }
  // The name's fingerprint: the name itself when short, else longer than
  // any short name (so the two never meet).
  std::string Finish()
  {
    if (!hashing_) {
      shown_ = kept_;
      return kept_;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_, digest, &length);
    std::string print = shown_.substr(0, kNameKept);
    print.append(reinterpret_cast<const char*>(&bytes_), sizeof bytes_);
    print.append(reinterpret_cast<const char*>(digest), length);
    return print;
  }
  // The name's first bytes.
  const std::string& Shown() const { return shown_; }
  // True when Shown() is the whole name.
  bool Whole() const { return !hashing_; }

 private:
  EVP_MD_CTX* ctx_;
  std::string kept_, shown_;
  size_t bytes_ = 0;
  bool hashing_ = false;
};

// One pass over the body by the JSON grammar that keeps nothing of its
// values: the limits as ParseJsonBody's first pass counts them, and what its
// build would refuse (UTF-8, surrogate escapes, numbers beyond a double, a
// member named twice), the first of which is only told when the body keeps
// within the limits to its end. The root object's members are indexed.
class BodyCheck {
 public:
  BodyCheck(const BodySource& source, const JsonBodyLimits& limits) : in_(source), limits_(limits) {}

  BodyIndex Run()
  {
    // A byte order mark may open the body.
    if (in_.Peek() == 0xEF) {
      in_.Get();
      if (in_.Get() != 0xBB || in_.Get() != 0xBF)
        Break();
    }
    Value();
    in_.Space();
    if (!in_.AtEnd())
      Break();
    if (!buildError_.empty())
      throw RequestError(400, "body", buildError_);
    return std::move(index_);
  }

 private:
  struct Frame {
    std::unordered_set<std::string> names;
    std::string twice;  // the first name given twice, as shown
    bool hasTwice = false;
  };

  [[noreturn]] void Break(const std::string& why = "the body is not JSON")
  {
    throw RequestError(400, "body", why);
  }
  void BuildError(const std::string& why)
  {
    if (buildError_.empty())
      buildError_ = why;
  }

  void Count()
  {
    if (++values_ > limits_.maxValues)
      Break("the body holds more than " + std::to_string(limits_.maxValues) + " JSON values");
    if (values_ % kStopCheckValues == 0 && limits_.stop && limits_.stop->load())
      throw RequestError(503, "body", "the server is stopping");
  }

  // Returns the elements of an array (0 for anything else).
  size_t Value()
  {
    in_.Space();
    switch (in_.Peek()) {
      case '{':
      case '[':
        return Container();
      case '"':
        in_.Get();
        String(nullptr);
        Count();
        return 0;
      case 't':
        Word("true");
        Count();
        return 0;
      case 'f':
        Word("false");
        Count();
        return 0;
      case 'n':
        Word("null");
        Count();
        return 0;
      default:
        Number();
        Count();
        return 0;
    }
  }

  size_t Container()
  {
    const bool object = in_.Get() == '{';
    if (++depth_ > limits_.maxDepth)
      Break("the body nests deeper than " + std::to_string(limits_.maxDepth) + " levels");
    const bool root = depth_ == 1;
    index_.rootObject = index_.rootObject || (root && object);
    Count();
    const char close = object ? '}' : ']';
    in_.Space();
    size_t elements = 0;
    if (in_.Peek() == close) {
      in_.Get();
      --depth_;
      return 0;
    }
    if (object)
      frames_.emplace_back();
    for (;;) {
      BodyMember member;
      if (object) {
        member.keyAt = in_.Offset();
        in_.Space();
        if (in_.Get() != '"')
          Break();
        digest_.Start();
        String(&digest_);
        std::string print = digest_.Finish();
        if (++elements > limits_.maxMembers)
          Break("an object of the body holds more than " + std::to_string(limits_.maxMembers) + " members");
        Frame& frame = frames_.back();
        if (!frame.names.insert(std::move(print)).second && !frame.hasTwice) {
          frame.hasTwice = true;
          frame.twice = digest_.Shown();
        }
        if (root) {
          member.whole = digest_.Whole();
          if (member.whole)
            member.name = digest_.Shown();
        }
        in_.Space();
        if (in_.Get() != ':')
          Break();
      } else {
        ++elements;
      }
      in_.Space();
      const size_t begin = in_.Offset();
      const size_t inner = Value();
      if (root && object) {
        member.span = BodySpan{begin, in_.Offset(), inner};
        index_.members.push_back(std::move(member));
      }
      in_.Space();
      const unsigned char next = in_.Get();
      if (next == close)
        break;
      if (next != ',')
        Break();
    }
    if (object) {
      // The build refuses a name given twice when its object closes.
      if (frames_.back().hasTwice)
        BuildError("an object of the body names the member \"" + Printable(frames_.back().twice, 80) + "\" twice");
      frames_.pop_back();
    }
    --depth_;
    return object ? 0 : elements;
  }

  // A string after its opening quote; a name's decoded bytes go to `name`.
  void String(NameDigest* name)
  {
    std::string piece;
    const auto flush = [&] {
      if (name && !piece.empty())
        name->Add(piece.data(), piece.size());
      piece.clear();
    };
    for (;;) {
      const unsigned char c = in_.Get();
      if (c == '"')
        break;
      if (c < 0x20)
        Break();
      if (c == '\\') {
        const unsigned char e = in_.Get();
        switch (e) {
          case '"': piece += '"'; break;
          case '\\': piece += '\\'; break;
          case '/': piece += '/'; break;
          case 'b': piece += '\b'; break;
          case 'f': piece += '\f'; break;
          case 'n': piece += '\n'; break;
          case 'r': piece += '\r'; break;
          case 't': piece += '\t'; break;
          case 'u': {
            const long first = Hex4();
            if (first < 0)
              Break();
            unsigned long cp = static_cast<unsigned long>(first);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              // A high surrogate needs its low one at once.
              if (in_.Peek() != '\\') {
                BuildError("the body is not JSON");
                break;
              }
              in_.Get();
              if (in_.Peek() != 'u') {
                BuildError("the body is not JSON");
                // The escape that follows is checked as the grammar says.
                Escape(piece);
                break;
              }
              in_.Get();
              const long second = Hex4();
              if (second < 0)
                Break();
              if (second < 0xDC00 || second > 0xDFFF) {
                BuildError("the body is not JSON");
                break;
              }
              cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<unsigned long>(second) - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              BuildError("the body is not JSON");
              break;
            }
            AppendUtf8(piece, cp);
            break;
          }
          default:
            Break();
        }
      } else if (c < 0x80) {
        piece += static_cast<char>(c);
      } else {
        Utf8(c, piece);
      }
      if (piece.size() >= 4096)
        flush();
    }
    flush();
  }

  // An escape after its backslash, for the grammar only.
  void Escape(std::string& piece)
  {
    const unsigned char e = in_.Get();
    if (e == 'u') {
      if (Hex4() < 0)
        Break();
    } else if (std::string_view("\"\\/bfnrt").find(static_cast<char>(e)) == std::string_view::npos || e == 0) {
      Break();
    }
    (void)piece;
  }

  long Hex4()
  {
    long v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = HexValue(in_.Get());
      if (h < 0)
        return -1;
      v = v * 16 + h;
    }
    return v;
  }

  // A UTF-8 sequence from its first byte, as the build accepts it (RFC 3629):
  // a byte that breaks it is the build's refusal, the grammar goes on.
  void Utf8(unsigned char c, std::string& piece)
  {
    int more = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c == 0xE0) {
      more = 2;
      low = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      more = 2;
    } else if (c == 0xED) {
      more = 2;
      high = 0x9F;
    } else if (c == 0xF0) {
      more = 3;
      low = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      more = 3;
    } else if (c == 0xF4) {
      more = 3;
      high = 0x8F;
    } else {
      BuildError("the body is not JSON");
      return;
    }
    piece += static_cast<char>(c);
    for (int i = 0; i < more; ++i) {
      const unsigned char n = in_.Peek();
      if (n < low || n > high) {
        BuildError("the body is not JSON");
        return;
      }
      piece += static_cast<char>(in_.Get());
      low = 0x80;
      high = 0xBF;
    }
  }

  void Word(std::string_view word)
  {
    for (const char w : word)
      if (in_.Get() != static_cast<unsigned char>(w))
        Break();
  }

  bool Digits(std::string& token)
  {
    const size_t from = token.size();
    while (in_.Peek() >= '0' && in_.Peek() <= '9')
      token += static_cast<char>(in_.Get());
    return token.size() > from;
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, and within a double.
  void Number()
  {
    std::string token;
    bool whole = true;
    if (in_.Peek() == '-')
      token += static_cast<char>(in_.Get());
    if (in_.Peek() == '0')
      token += static_cast<char>(in_.Get());
    else if (!Digits(token))
      Break();
    if (in_.Peek() == '.') {
      whole = false;
      token += static_cast<char>(in_.Get());
      if (!Digits(token))
        Break();
    }
    if (in_.Peek() == 'e' || in_.Peek() == 'E') {
      whole = false;
      token += static_cast<char>(in_.Get());
      if (in_.Peek() == '+' || in_.Peek() == '-')
        token += static_cast<char>(in_.Get());
      if (!Digits(token))
        Break();
    }
    if (whole) {
      errno = 0;
      if (token[0] == '-')
        (void)std::strtoll(token.c_str(), nullptr, 10);
      else
        (void)std::strtoull(token.c_str(), nullptr, 10);
      if (errno == 0)
        return;
    }
    if (!std::isfinite(std::strtod(token.c_str(), nullptr)))
      BuildError("the body is not JSON");
  }

  Input in_;
  JsonBodyLimits limits_;
  size_t values_ = 0;
  int depth_ = 0;
  std::vector<Frame> frames_;
  NameDigest digest_;
  std::string buildError_;
  BodyIndex index_;
};

}  // namespace

size_t BodySource::Read(size_t offset, char* into, size_t n) const
{
  if (offset >= size_)
    return 0;
  n = std::min(n, size_ - offset);
  if (fd_ < 0) {
    std::memcpy(into, bytes_.data() + offset, n);
    return n;
  }
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd_, into + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    done += static_cast<size_t>(got);
  }
  return done;
}

BodyIndex CheckJsonBody(const BodySource& source, const JsonBodyLimits& limits)
{
  BodyCheck check(source, limits);
  return check.Run();
}

}  // namespace appserver

namespace appserver {

namespace {

// A reader's first fill is small (an element read where it lies), later
// ones larger (a pass over an array).
constexpr size_t kFirstFill = 4096;
constexpr size_t kLaterFill = 256 * 1024;

}  // namespace

BodyReader::BodyReader(const BodySource& source, BodySpan span) : BodyReader(source, span.begin, span.end) {}

BodyReader::BodyReader(const BodySource& source, size_t begin, size_t end)
    : source_(source), at_(begin), end_(std::min(end, source.Size())), bufferAt_(begin)
{
}

bool BodyReader::Fill()
{
  if (at_ >= end_)
    return false;
  const size_t want = std::min(buffer_.capacity() >= kLaterFill || !buffer_.empty() ? kLaterFill : kFirstFill,
                               end_ - at_);
  buffer_.resize(want);
  buffer_.resize(source_.Read(at_, buffer_.data(), want));
  bufferAt_ = at_;
  return !buffer_.empty();
}

char BodyReader::Get()
{
  if (at_ >= end_)
    return 0;
  if (at_ - bufferAt_ >= buffer_.size() && !Fill())
    return 0;
  return buffer_[at_++ - bufferAt_];
}

void BodyReader::Space()
{
  for (;;) {
    if (at_ >= end_)
      return;
    if (at_ - bufferAt_ >= buffer_.size() && !Fill())
      return;
    const char c = buffer_[at_ - bufferAt_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
      return;
    ++at_;
  }
}

char BodyReader::Peek()
{
  Space();
  if (at_ >= end_)
    return 0;
  if (at_ - bufferAt_ >= buffer_.size() && !Fill())
    return 0;
  return buffer_[at_ - bufferAt_];
}

void BodyReader::Open()
{
  const char c = Peek();
  if (c != '{' && c != '[')
    NotJson();
  Get();
}

bool BodyReader::Next(bool& first)
{
  const char c = Peek();
  if (c == '}' || c == ']') {
    Get();
    return false;
  }
  if (!first) {
    if (c != ',')
      NotJson();
    Get();
  }
  first = false;
  return true;
}

std::string BodyReader::Key(size_t keep)
{
  if (Peek() != '"')
    NotJson();
  Get();
  std::string key;
  Text(&key, keep, nullptr, nullptr);
  if (Peek() != ':')
    NotJson();
  Get();
  return key;
}

void BodyReader::Text(std::string* into, size_t keep, TextFacts* facts, bool* cut)
{
  unsigned char before1 = 0, before2 = 0;
  std::string decoded;
  const auto take = [&](unsigned char u) {
    if (facts) {
      ++facts->bytes;
      facts->characters += (u & 0xC0) != 0x80;
      if ((u < 0x20 && u != '\t' && u != '\r' && u != '\n') || u == 0x7f || (before1 == 0xc2 && u >= 0x80 && u <= 0x9f) ||
          (before2 == 0xe2 && before1 == 0x80 && (u == 0xa8 || u == 0xa9)))
        facts->control = true;
      before2 = before1;
      before1 = u;
    }
    if (into->size() < keep)
      *into += static_cast<char>(u);
    else if (cut)
      *cut = true;
  };
  for (;;) {
    if (at_ >= end_)
      NotJson();
    const char c = Get();
    if (c == '"')
      return;
    if (c != '\\') {
      take(static_cast<unsigned char>(c));
      continue;
    }
    const char e = Get();
    switch (e) {
      case '"': take('"'); break;
      case '\\': take('\\'); break;
      case '/': take('/'); break;
      case 'b': take('\b'); break;
      case 'f': take('\f'); break;
      case 'n': take('\n'); break;
      case 'r': take('\r'); break;
      case 't': take('\t'); break;
      case 'u': {
        const auto hex4 = [&] {
          unsigned long v = 0;
          for (int i = 0; i < 4; ++i) {
            const int h = HexValue(static_cast<unsigned char>(Get()));
            if (h < 0)
              NotJson();
            v = v * 16 + static_cast<unsigned long>(h);
          }
          return v;
        };
        unsigned long cp = hex4();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (Get() != '\\' || Get() != 'u')
            NotJson();
          cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
        }
        decoded.clear();
        AppendUtf8(decoded, cp);
        for (const char d : decoded)
          take(static_cast<unsigned char>(d));
        break;
      }
      default:
        NotJson();
    }
  }
}

Json BodyReader::Scalar(size_t keep, TextFacts* facts, bool* cut)
{
  const char c = Peek();
  const auto word = [&](std::string_view w) {
    for (const char ch : w)
      if (Get() != ch)
        NotJson();
  };
  switch (c) {
    case '"': {
      Get();
      std::string text;
      Text(&text, keep, facts, cut);
      return Json(std::move(text));
    }
    case 't':
      word("true");
      return Json(true);
    case 'f':
      word("false");
      return Json(false);
    case 'n':
      word("null");
      return Json(nullptr);
    case '{':
    case '[':
    case 0:
      NotJson();
    default:
      break;
  }
  // A number, turned into what the library's parser makes of it: a whole
  // number within 64 bits stays whole (unsigned when not negative), any
  // other is a double.
  std::string token;
  bool whole = true;
  for (;;) {
    if (at_ >= end_)
      break;
    const char d = buffer_.size() > at_ - bufferAt_ || Fill() ? buffer_[at_ - bufferAt_] : 0;
    if ((d >= '0' && d <= '9') || d == '-' || d == '+') {
      token += d;
    } else if (d == '.' || d == 'e' || d == 'E') {
      token += d;
      whole = false;
    } else {
      break;
    }
    ++at_;
  }
  if (token.empty())
    NotJson();
  if (whole) {
    errno = 0;
    if (token[0] == '-') {
      const long long v = std::strtoll(token.c_str(), nullptr, 10);
      if (errno == 0)
        return Json(static_cast<Json::number_integer_t>(v));
    } else {
      const unsigned long long v = std::strtoull(token.c_str(), nullptr, 10);
      if (errno == 0)
        return Json(static_cast<Json::number_unsigned_t>(v));
    }
  }
  return Json(std::strtod(token.c_str(), nullptr));
}

void BodyReader::Skip()
{
  const char c = Peek();
  if (c != '{' && c != '[') {
    if (c == '"') {
      Get();
      for (;;) {
        if (at_ >= end_)
          NotJson();
        const char s = Get();
        if (s == '"')
          return;
        if (s == '\\')
          Get();
      }
    }
    Scalar(0);
    return;
  }
  int depth = 0;
  for (;;) {
    if (at_ >= end_)
      NotJson();
    const char s = Get();
    if (s == '{' || s == '[') {
      ++depth;
    } else if (s == '}' || s == ']') {
      if (--depth == 0)
        return;
    } else if (s == '"') {
      for (;;) {
        if (at_ >= end_)
          NotJson();
        const char t = Get();
        if (t == '"')
          break;
        if (t == '\\')
          Get();
      }
    }
  }
}

Json BodyReader::Build()
{
  const char c = Peek();
  if (c != '{' && c != '[')
    return Scalar();
  const size_t begin = at_;
  Skip();
  std::string text(at_ - begin, '\0');
  text.resize(source_.Read(begin, text.data(), text.size()));
  return Json::parse(text);
}

}  // namespace appserver
