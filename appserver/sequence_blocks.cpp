/*
 * Keeps one counter row per key in the server's own table, which must be created before the other
 * calls. A seed can raise where a key starts. A reservation reads the counter, hands out the next
 * count numbers and stores the number after them, inside one transaction.
 */
#include "sequence_blocks.h"

#include "server_util.h"

namespace appserver {

void CreateSequenceTable(sqlite3* db)
{
  Exec(db, std::string("CREATE TABLE IF NOT EXISTS ") + kSequenceTable +
               " (SEQKEY TEXT PRIMARY KEY, NEXTNO INTEGER NOT NULL)");
}

void SeedSequence(sqlite3* db, const std::string& key, long long next)
{
  Statement st(db, std::string("INSERT INTO ") + kSequenceTable +
                       " (SEQKEY, NEXTNO) VALUES (?, ?)"
                       " ON CONFLICT (SEQKEY) DO UPDATE SET NEXTNO = MAX(NEXTNO, excluded.NEXTNO)");
  st.Bind(1, key).Bind(2, next);
  st.Step();
}

NumberBlock ReserveBlock(sqlite3* db, const std::string& key, long long count)
{
  Transaction tx(db, true);
  // A key with no row yet starts at 1.
  long long next = 1;
  {
    Statement find(db, std::string("SELECT NEXTNO FROM ") + kSequenceTable + " WHERE SEQKEY = ?");
    find.Bind(1, key);
    if (find.Step())
      next = find.Int(0);
  }
  // For example, a counter of 5 and a count of 3 give the block 5..7, and 8 is stored.
  NumberBlock block{next, next + count - 1};
  // The client keeps these numbers in 32-bit integers.
  if (block.to > 2147483647LL)
    throw RequestError(409, "count", "the numbers of this key are used up");
  {
    Statement save(db, std::string("INSERT INTO ") + kSequenceTable +
                           " (SEQKEY, NEXTNO) VALUES (?, ?) ON CONFLICT (SEQKEY) DO UPDATE SET NEXTNO = excluded.NEXTNO");
    // The number after the block, so the next reservation starts right after it.
    save.Bind(1, key).Bind(2, block.to + 1);
    save.Step();
  }
  tx.Commit();
  return block;
}

}  // namespace appserver
