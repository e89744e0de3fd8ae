#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "platform/json.h"

namespace plat {

// The one JSON parser of the program: fed a text in pieces as they arrive
// (split anywhere, down to single bytes), it builds the tree as it goes, so
// that an answer is parsed while it is received and never held whole as
// text. JsonParse and JsonParseStreaming are one Feed and Finish of it.
//
// Strict RFC 8259 (a leading UTF-8 byte order mark is skipped): invalid
// UTF-8, escapes, numbers, literals and anything after the value raise
// EJsonError naming what is wrong and the byte where it is; the limits of
// JsonParse (nesting, members an object, the program's end) raise
// EJsonLimitError. The tree is the one nlohmann's own parser builds from
// the same text: a non-negative integer is unsigned, a negative one signed,
// an integer past 64 bits and any number with a fraction or exponent a
// double; a name given twice keeps its first place and takes the last
// value.
//
// With Members and a Sink, each element of the root object's arrays of
// those names goes to the sink as soon as it is complete, as
// JsonParseStreaming describes. After a raise the parser takes nothing more.
class TJsonPushParser
{
public:
    // The names in Members must outlive the parser; Sink is copied.
    explicit TJsonPushParser(std::initializer_list<std::string_view> Members = {},
                             TJsonElementSink Sink = nullptr);
    ~TJsonPushParser();
    TJsonPushParser(const TJsonPushParser&) = delete;
    TJsonPushParser& operator=(const TJsonPushParser&) = delete;

    // The next piece of the text.
    void Feed(std::string_view Chunk);
    // The text has ended: the value read, or EJsonError when it is incomplete.
    Json Finish();

private:
    class TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace plat
