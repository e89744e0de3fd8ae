#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json_body.h"

namespace appserver {

// Where a request body's bytes are: in memory, or in a file the connection
// stage wrote them to as they arrived (a large save's body is never held
// whole). Reading copies at most a buffer's worth at a time.
class BodySource {
 public:
  static BodySource Memory(std::string_view bytes) { return BodySource(bytes, -1, bytes.size()); }
  static BodySource File(int fd, size_t size) { return BodySource({}, fd, size); }

  size_t Size() const { return size_; }
  // Copies up to `n` bytes from `offset`; fewer only at the end (or when
  // the file cannot be read, which ends the parse as a body that is not JSON).
  size_t Read(size_t offset, char* into, size_t n) const;

 private:
  BodySource(std::string_view bytes, int fd, size_t size) : bytes_(bytes), fd_(fd), size_(size) {}

  std::string_view bytes_;
  int fd_ = -1;
  size_t size_ = 0;
};

// Where one value lies in the body, and of an array how many elements it holds.
struct BodySpan {
  size_t begin = 0;
  size_t end = 0;
  size_t elements = 0;
};

// A member of the root object: its name (when it is short; a long one is
// read again from `keyAt`, its opening quote, when it must be shown) and
// where its value lies.
struct BodyMember {
  std::string name;
  bool whole = false;
  size_t keyAt = 0;
  BodySpan span;
};

// The root object's members in the body's order (empty when the root is
// not an object).
struct BodyIndex {
  bool rootObject = false;
  std::vector<BodyMember> members;
  const BodySpan* Find(std::string_view key) const
  {
    for (const auto& member : members)
      if (member.whole && member.name == key)
        return &member.span;
    return nullptr;
  }
};

// Refuses what ParseJsonBody refuses, with the same RequestError, without
// building anything: the limits first (over the whole body), then what the
// document's build would have met first (a member named twice, text that is
// not UTF-8, a number beyond a double). What it holds is bounded by the
// nesting and the members of the open objects, not by the body. Returns
// the root object's members.
BodyIndex CheckJsonBody(const BodySource& source, const JsonBodyLimits& limits = {});

// What a text holds, as the stored-text checks look at it, counted over all
// of it while only its first bytes are kept.
struct TextFacts {
  size_t bytes = 0;
  size_t characters = 0;  // UTF-8 characters
  bool control = false;   // as HoldsControlCharacter
};

// Reads the values of a body that CheckJsonBody has passed, in order,
// between two offsets; builds only what it is asked for.
class BodyReader {
 public:
  BodyReader(const BodySource& source, BodySpan span);
  BodyReader(const BodySource& source, size_t begin, size_t end);

  // The first byte of the next value (after white space): '{', '[', '"',
  // 't', 'f', 'n' or a number's first byte; 0 at the end.
  char Peek();
  size_t Offset() const { return at_; }

  // Enters an object or an array (the next value must be one).
  void Open();
  // True while the container entered last has one more element (or
  // member) to read; false once its end is read. `first` starts true.
  bool Next(bool& first);
  // The next member's name (its first `keep` bytes), up to its colon.
  std::string Key(size_t keep = SIZE_MAX);
  // The next value when it is not a container: a number, a boolean, null or
  // a text, of which the first `keep` bytes are kept (`facts` hears of all
  // of it). A text cut short is marked in `cut`.
  Json Scalar(size_t keep = SIZE_MAX, TextFacts* facts = nullptr, bool* cut = nullptr);
  // Passes over the next value, whatever it is.
  void Skip();
  // The next value built whole (only for values known to be small).
  Json Build();

 private:
  bool Fill();
  char Get();
  void Space();
  void Text(std::string* into, size_t keep, TextFacts* facts, bool* cut);

  const BodySource& source_;
  size_t at_ = 0;
  size_t end_ = 0;
  std::string buffer_;
  size_t bufferAt_ = 0;  // the body offset of buffer_[0]
};

}  // namespace appserver
