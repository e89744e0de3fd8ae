#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/json.h"

namespace plat {

// What a reader keeps of a JSON text: the members of an object that it
// uses, each with what it keeps of that member's value (none given: the
// value whole). An array's elements are kept as the array is. A member the
// rule does not name is still read as JSON (a text that is not JSON is
// refused all the same) but not kept: its strings are checked byte by byte
// and let go as they arrive, never gathered, so that a long text in a
// member nobody reads costs nothing.
class TJsonKeep
{
public:
    TJsonKeep(std::initializer_list<std::string_view> Names,
              std::initializer_list<std::pair<std::string_view, const TJsonKeep*>> Inner = {});

    // Whether the member Name is kept; Rule gets what is kept of its value
    // (null: all of it).
    bool Kept(std::string_view Name, const TJsonKeep*& Rule) const
    {
        const auto found = FMembers.find(Name);
        if (found == FMembers.end())
            return false;
        Rule = found->second;
        return true;
    }
    // The longest name kept: a longer one is not gathered to be looked up.
    std::size_t LongestName() const { return FLongest; }
    // The names kept, in no order.
    const std::unordered_map<std::string_view, const TJsonKeep*>& Members() const { return FMembers; }

private:
    std::unordered_map<std::string_view, const TJsonKeep*> FMembers;
    std::size_t FLongest = 0;
};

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
// JsonParseStreaming describes. With Keep, only what it names of the root
// (an object then) is built; the rest is read and let go. After a raise the
// parser takes nothing more.
//
// A string is held once: one met whole in a piece goes from the piece into
// the tree; one gathered across pieces is moved into the tree, not copied,
// its room cut to its size when it is large.
class TJsonPushParser
{
public:
    // The names in Members and Keep must outlive the parser; Sink is copied.
    explicit TJsonPushParser(std::initializer_list<std::string_view> Members = {},
                             TJsonElementSink Sink = nullptr, const TJsonKeep* Keep = nullptr);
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
