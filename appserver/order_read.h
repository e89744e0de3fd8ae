#pragma once

#include <memory>
#include <optional>
#include <string>

#include "server_util.h"

struct sqlite3;

namespace appserver {

// The answer of GET /api/processeditor/v2/<id>: the whole order whose
// SEIZOMST.ID is `id`, read in one read transaction with one statement per
// table and a look-up by id per step (never a query per part):
//   {"gaicyukouho": [...], "product": [{...}], "parts": [...],
//    "processes": [...], "unplanned": {...}, "sub": [...], "links": [...],
//    "dnitteidata": [], "sagyosengen": []}
// Every member the client's readers look up is present, whatever the site's
// settings; values are JSON numbers (whole or not, by the member's kind),
// strings, "YYYY-MM-DD HH:NN:SS" dates, or null for NULL and for members this
// site stores nowhere.
// The text is written as the order is read, a piece at a time, in the form
// the JSON library gives a document (compact, members in this order, its
// number formats and escapes; texts that are not UTF-8 with replacement
// characters): what it holds is a piece and the statements' rows, whatever
// the order's size. The handle must outlive the answer.
class OrderAnswer {
 public:
  // Begins the read transaction and reads the order's head; Found() is
  // false when no order has that id.
  OrderAnswer(sqlite3* db, long long id);
  ~OrderAnswer();
  OrderAnswer(const OrderAnswer&) = delete;
  OrderAnswer& operator=(const OrderAnswer&) = delete;

  bool Found() const;
  // Appends the answer's next bytes to `out` until it holds at least
  // `atLeast` bytes or the answer is whole; true while more is to come.
  bool Next(std::string& out, size_t atLeast);
  // The elements of the answer's lists (candidates, parts, steps, step
  // details, links) read so far.
  long long Records() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The elements every order answer of the process has read so far: how far
// the reads got, for the tests that see whether a read goes on.
long long OrderRecordsRead();

// The order number of an order id, nullopt when there is none.
std::optional<std::string> OrderNumberOfId(sqlite3* db, long long id);

}  // namespace appserver
