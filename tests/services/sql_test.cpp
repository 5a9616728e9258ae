/*
 * Drives SqlService in-process through its command interface. Each fixture test loads a SQLite
 * file in a temporary directory, named with the "sqlite:" prefix. It then sends execute, select,
 * execute_batch and close commands and checks the JSON answers, the error messages and the file on
 * disk. The helpers ok, exec, select and error_of wrap call() so that a failure reports its
 * command and arguments. journal_mode opens the file read-only with the plain SQLite API to see
 * what another program would see. Later tests queue calls without waiting, through sql_.call with
 * a callback, to check the order in which answers come back.
 */
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "call.hpp"
#include "shell/services/paths.hpp"
#include "shell/services/sql_service.hpp"

using namespace tavrel::shell;
using tavrel::shell::testing::call;
using tavrel::shell::testing::TempDir;

namespace {

// What another program sees in the file: its journal mode, read directly.
std::string journal_mode(const std::string& path) {
  // Null until the open below; sqlite3_close accepts a null handle, so the close at the end runs
  // whatever the open did.
  sqlite3* db = nullptr;
  std::string mode;
  // Read-only, so checking cannot create or change the file; on a failed open the answer stays
  // empty, which no expected mode here matches.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    // sqlite3_finalize also accepts a null statement, so this runs even when prepare failed.
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return mode;
}

// Each test gets a fresh temporary directory and a freshly initialized SqlService; file_ is the
// path on disk and db_ the same path with the prefix the commands take.
class Sql : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty path would turn file_ into "/tavrel.db" at the filesystem root, so the test stops
    // here instead.
    ASSERT_FALSE(dir_.path().empty());
    ServiceEnv env;
    // A default-constructed ServiceEnv is all these tests pass; the relative-path case in
    // BadLoadsAreErrorsAndLeaveNothingOpen depends on what it leaves out.
    ASSERT_TRUE(sql_.init(env));
    file_ = dir_.path() + "/tavrel.db";
    db_ = "sqlite:" + file_;
  }

  // Runs one command to completion and expects success; on failure it records the command, its
  // arguments and the message, and returns a null Json so the test goes on.
  Json ok(const std::string& command, const Json& args) {
    auto r = call(sql_, command, args);
    EXPECT_TRUE(r) << command << " " << args.dump() << ": " << (r ? "" : r.error().message);
    return r ? r.value() : Json();
  }
  // Values default to an empty array, so a query without placeholders binds nothing; both helpers
  // always target db_.
  Json exec(const std::string& query, Json values = Json::array()) {
    return ok("execute", {{"db", db_}, {"query", query}, {"values", values}});
  }
  Json select(const std::string& query, Json values = Json::array()) {
    return ok("select", {{"db", db_}, {"query", query}, {"values", values}});
  }
  // The inverse of ok: it expects failure and returns the message for find() checks; an unexpected
  // success returns an empty string, so those checks fail too.
  std::string error_of(const std::string& command, const Json& args) {
    auto r = call(sql_, command, args);
    EXPECT_FALSE(r) << command << " " << args.dump();
    return r ? "" : r.error().message;
  }

  TempDir dir_;
  SqlService sql_;
  std::string file_, db_;
};

// The load answers with the connection text itself; the mode is read from outside only after a
// write has gone through the service's connection.
TEST_F(Sql, LoadCreatesTheFileInWalModeAndAnswersTheText) {
  EXPECT_EQ(ok("load", {{"db", db_}}), Json(db_));
  EXPECT_TRUE(std::filesystem::exists(file_));
  exec("CREATE TABLE t (x)");
  EXPECT_EQ(journal_mode(file_), "wal");
}

// The file is made first with the plain API in its default rollback mode, so loading and writing
// through the service must leave it in "delete" mode: WAL is set on new files but not forced on
// existing ones.
TEST_F(Sql, AnExistingFileKeepsItsJournalMode) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  ok("load", {{"db", db_}});
  exec("INSERT INTO t VALUES (1)");
  EXPECT_EQ(journal_mode(file_), "delete");
}

TEST_F(Sql, ForeignKeysAreEnforcedOnEveryConnection) {
  ok("load", {{"db", db_}});
  exec(
      "CREATE TABLE event (id TEXT PRIMARY KEY);"
      "CREATE TABLE participant (id TEXT PRIMARY KEY, event_id TEXT NOT NULL REFERENCES event(id))");
  EXPECT_NE(error_of("execute", {{"db", db_}, {"query", "INSERT INTO participant VALUES ('p', 'nope')"}})
                .find("FOREIGN KEY constraint failed"),
            std::string::npos);
  // A new load is a new connection: still on.
  ok("load", {{"db", db_}});
  // The same insert, now on the connection the second load made; failing again shows that foreign
  // keys are switched on per connection.
  EXPECT_FALSE(call(sql_, "execute", {{"db", db_}, {"query", "INSERT INTO participant VALUES ('p', 'nope')"}}));
  // With the parent inserted earlier in the same text, the child row is accepted.
  exec("INSERT INTO event VALUES ('e'); INSERT INTO participant VALUES ('p', 'e')");
  EXPECT_EQ(select("SELECT count(*) AS n FROM participant"), Json::parse(R"([{"n":1}])"));
}

TEST_F(Sql, ParametersAreBoundByPositionAcrossStatements) {
  ok("load", {{"db", db_}});
  exec("CREATE TABLE t (a, b)");
  // Bare ? runs on through the whole text; $N names value N in any statement.
  auto r =
      exec("INSERT INTO t VALUES (?, ?); INSERT INTO t VALUES (?, $1); INSERT INTO t VALUES ($3, $2)", {"a", "b", "c"});
  // Trace: the bare ? placeholders take values 1, 2 and then 3 in text order, so the rows are
  // (a,b), then (c,a) from ? and $1, then (c,b) from $3 and $2; three one-row inserts give
  // rowsAffected 3 and a last rowid of 3.
  EXPECT_EQ(r["rowsAffected"], 3);
  EXPECT_EQ(r["lastInsertId"], 3);
  EXPECT_EQ(select("SELECT a, b FROM t ORDER BY rowid"),
            Json::parse(R"([{"a":"a","b":"b"},{"a":"c","b":"a"},{"a":"c","b":"b"}])"));
  // ?N keeps SQLite's own numbering.
  EXPECT_EQ(select("SELECT ?2 AS x, ?1 AS y", {10, 20}), Json::parse(R"([{"x":20,"y":10}])"));
  // $N also works in a single select; here it matches only the second row, (c, a).
  EXPECT_EQ(select("SELECT b FROM t WHERE a = $1 AND b = $2", {"c", "a"}), Json::parse(R"([{"b":"a"}])"));
}

// Each message is matched by a fragment: too few values for bare ?, a :name placeholder, $0
// (numbering starts at 1), and SQLite's own syntax error passed through.
TEST_F(Sql, ParameterErrors) {
  ok("load", {{"db", db_}});
  EXPECT_NE(error_of("select", {{"db", db_}, {"query", "SELECT ?, ?"}, {"values", {1}}}).find("no value"),
            std::string::npos);
  EXPECT_NE(error_of("select", {{"db", db_}, {"query", "SELECT :name"}, {"values", {1}}}).find("unsupported parameter"),
            std::string::npos);
  EXPECT_NE(error_of("select", {{"db", db_}, {"query", "SELECT $0"}, {"values", {1}}}).find("$0"), std::string::npos);
  EXPECT_NE(error_of("select", {{"db", db_}, {"query", "SELEKT 1"}}).find("syntax error"), std::string::npos);
}

TEST_F(Sql, InjectedTextStaysData) {
  ok("load", {{"db", db_}});
  exec("CREATE TABLE t (name TEXT)");
  const std::string evil = "x'); DROP TABLE t; --";
  // The hostile text is bound as a value, so it is stored verbatim, found by equality, and table t
  // still exists in sqlite_master afterwards.
  exec("INSERT INTO t VALUES ($1)", {evil});
  EXPECT_EQ(select("SELECT name FROM t WHERE name = ?", {evil}), Json::array({{{"name", evil}}}));
  EXPECT_EQ(select("SELECT count(*) AS n FROM sqlite_master WHERE name = 't'"), Json::parse(R"([{"n":1}])"));
}

TEST_F(Sql, ValuesAndColumnTypes) {
  ok("load", {{"db", db_}});
  exec("CREATE TABLE v (i, f, s, n, b, j, big)");
  // One value of each JSON kind; on read-back, true comes back as the integer 1, the object as its
  // serialized text, and the large integer exactly as a 64-bit integer.
  exec("INSERT INTO v VALUES (?, ?, ?, ?, ?, ?, ?)",
       Json::array({42, 1.5, "text", nullptr, true, {{"k", 1}}, 9007199254740993LL}));
  const Json rows = select("SELECT * FROM v");
  ASSERT_EQ(rows.size(), 1u);
  const Json& row = rows[0];
  EXPECT_EQ(row["i"], 42);
  EXPECT_TRUE(row["i"].is_number_integer());
  EXPECT_DOUBLE_EQ(row["f"].get<double>(), 1.5);
  EXPECT_EQ(row["s"], "text");
  EXPECT_TRUE(row["n"].is_null());
  EXPECT_EQ(row["b"], 1);
  EXPECT_EQ(row["j"], "{\"k\":1}");
  EXPECT_EQ(row["big"].get<std::int64_t>(), 9007199254740993LL);
  // A select that finds no rows answers an empty array, not null.
  EXPECT_EQ(select("SELECT * FROM v WHERE 0"), Json::array());
}

TEST_F(Sql, RowsAffectedCountsOnlyWhatChanged) {
  ok("load", {{"db", db_}});
  auto create = exec("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2)");
  // The CREATE adds nothing, so 2 comes from the multi-row insert alone.
  EXPECT_EQ(create["rowsAffected"], 2);
  // The SELECT and the CREATE after an UPDATE add nothing.
  auto mixed = exec("UPDATE t SET x = x + 1; SELECT * FROM t; CREATE TABLE u (y)");
  EXPECT_EQ(mixed["rowsAffected"], 2);
  // A write that matches no rows answers 0, not an error.
  EXPECT_EQ(exec("DELETE FROM t WHERE x > 100")["rowsAffected"], 0);
}

TEST_F(Sql, WorkRunsOffTheCallersThread) {
  ok("load", {{"db", db_}});
  // call_with_thread records the thread the answer was produced on, which must differ from the
  // test's own thread.
  auto answer = tavrel::shell::testing::call_with_thread(sql_, "select", {{"db", db_}, {"query", "SELECT 1 AS one"}});
  ASSERT_TRUE(answer.result);
  EXPECT_NE(answer.thread, std::this_thread::get_id());
}

TEST_F(Sql, CloseOneOrAllThenLoadAgain) {
  const std::string other = "sqlite:" + dir_.path() + "/other.db";
  ok("load", {{"db", db_}});
  ok("load", {{"db", other}});
  exec("CREATE TABLE t (x); INSERT INTO t VALUES (7)");

  // With a db text, close answers whether that connection was open: true the first time, false
  // once it is gone.
  EXPECT_EQ(ok("close", {{"db", other}}), true);
  EXPECT_EQ(ok("close", {{"db", other}}), false);
  EXPECT_EQ(ok("close", Json::object()), true);  // closes db_ as well
  // With nothing left open, closing all answers false rather than failing.
  EXPECT_EQ(ok("close", Json::object()), false);
  EXPECT_NE(error_of("select", {{"db", db_}, {"query", "SELECT 1"}}).find("not loaded"), std::string::npos);
  // A db that is not a string makes the call fail instead of answering false.
  EXPECT_FALSE(call(sql_, "close", {{"db", 3}}));

  // Closing drops the connection, not the data: reloading finds the row written before.
  ok("load", {{"db", db_}});
  EXPECT_EQ(select("SELECT x FROM t"), Json::parse(R"([{"x":7}])"));
}

TEST_F(Sql, ReloadReplacesTheConnectionAndKeepsTheQueueOrder) {
  ok("load", {{"db", db_}});
  exec("CREATE TABLE t (x)");
  // Answers are not awaited between these calls: each queues behind the last.
  std::vector<std::future<bool>> pending;
  // Twenty inserts are queued without waiting, and at i == 10 a load of the same db is queued
  // among them; all twenty must still succeed, so the reload neither drops queued work nor runs
  // ahead of it.
  for (int i = 0; i < 20; ++i) {
    auto p = std::make_shared<std::promise<bool>>();
    pending.push_back(p->get_future());
    // The shared_ptr keeps the promise alive inside the copied lambda until the service calls it
    // back.
    sql_.call("execute", {{"db", db_}, {"query", "INSERT INTO t VALUES (?)"}, {"values", {i}}}, {}, {},
              [p](Result<Json> r) { p->set_value(r.ok()); });
    if (i == 10) sql_.call("load", {{"db", db_}}, {}, {}, [](Result<Json>) {});
  }
  for (auto& f : pending) {
    // A bounded wait, so a stuck queue fails the test instead of hanging it.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(f.get());
  }
  EXPECT_EQ(select("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":20}])"));
}

TEST_F(Sql, BadLoadsAreErrorsAndLeaveNothingOpen) {
  EXPECT_NE(error_of("load", {{"db", "postgres://x"}}).find("sqlite:"), std::string::npos);
  // An empty path after the prefix must fail; its message is not checked.
  error_of("load", {{"db", "sqlite:"}});
  const std::string missing = "sqlite:" + dir_.path() + "/no/such/folder/x.db";
  EXPECT_NE(error_of("load", {{"db", missing}}).find("unable to open"), std::string::npos);
  // A failed open leaves nothing registered under that text: commands say "not loaded" and a close
  // of all finds nothing.
  EXPECT_NE(error_of("select", {{"db", missing}, {"query", "SELECT 1"}}).find("not loaded"), std::string::npos);
  EXPECT_EQ(ok("close", Json::object()), false);
  // Without the app's identity there is no folder for a relative path.
  EXPECT_FALSE(call(sql_, "load", {{"db", "sqlite:relative.db"}}));
}

// SQLite reads a text only up to a NUL; the rest would never be read, and the
// statement loop must not wait for it.
TEST_F(Sql, TextsWithANulAreRefusedAndTheConnectionStaysUsable) {
  using namespace std::string_literals;
  ok("load", {{"db", db_}});
  exec("CREATE TABLE t (x)");
  // The NUL sits at the end, alone, mid-statement or between two statements; each text is refused
  // whole by both commands.
  for (const std::string& bad :
       {"SELECT 1;\0"s, "\0"s, "SELECT 1\0; DROP TABLE t"s, "INSERT INTO t VALUES (1);\0INSERT INTO t VALUES (2)"s}) {
    for (const char* command : {"select", "execute"}) {
      const auto started = std::chrono::steady_clock::now();
      auto r = call(sql_, command, {{"db", db_}, {"query", bad}});
      ASSERT_FALSE(r) << command << " " << ::testing::PrintToString(bad);
      // The two-second bound catches a statement loop that keeps waiting for text past the NUL.
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
      EXPECT_NE(r.error().message.find("NUL"), std::string::npos) << r.error().message;
    }
  }
  EXPECT_EQ(select("SELECT 1 AS one"), Json::parse(R"([{"one":1}])"));
  // The table is still empty even after the INSERT case, so no statement before the NUL ran
  // either.
  EXPECT_EQ(select("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])")) << "nothing of a refused text ran";
  // A reload and a close still work after the refusals.
  ok("load", {{"db", db_}});
  EXPECT_EQ(ok("close", {{"db", db_}}), true);
}

TEST_F(Sql, ConnectionTextsWithANulOrBrokenUtf8AreForbidden) {
  using namespace std::string_literals;
  for (const std::string& bad : {"sqlite:" + file_ + "\0.x"s, "sqlite:" + dir_.path() + "/\0"s,
                                 "sqlite:" + dir_.path() + "/t\xff.db"s, "sqlite:\0:memory:"s}) {
    auto r = call(sql_, "load", {{"db", bad}});
    ASSERT_FALSE(r) << ::testing::PrintToString(bad);
    // substr(7) drops the seven-character "sqlite:" prefix; the message shows the rest through
    // paths::shown, exactly as compared here.
    EXPECT_EQ(r.error().message, "forbidden path: " + paths::shown(bad.substr(7)));
  }
  EXPECT_FALSE(std::filesystem::exists(file_));
  // Nothing is created: neither the file nor any other entry in the temporary directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 0);
  EXPECT_EQ(ok("close", Json::object()), false);
}

// A repeated load keeps its worker but still gives a new connection: what
// belonged to the old one (an open transaction, temporary tables) is gone, and
// a file removed in between is created anew.
TEST_F(Sql, EveryLoadIsANewConnection) {
  ok("load", {{"db", db_}});
  // BEGIN leaves the insert in an open transaction, and the TEMP table exists only on this
  // connection; the reload below must discard both.
  exec("CREATE TABLE t (x); CREATE TEMP TABLE scratch (y); BEGIN; INSERT INTO t VALUES (1)");
  EXPECT_EQ(select("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":1}])"));
  ok("load", {{"db", db_}});
  EXPECT_EQ(select("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])")) << "rolled back";
  EXPECT_NE(error_of("select", {{"db", db_}, {"query", "SELECT * FROM scratch"}}).find("no such table"),
            std::string::npos);

  ok("close", {{"db", db_}});
  ok("load", {{"db", db_}});
  // Removing the directory under an open connection makes the next load fail to open; that failed
  // load also drops the earlier connection, as the "not loaded" select shows.
  std::filesystem::remove_all(dir_.path());
  EXPECT_NE(error_of("load", {{"db", db_}}).find("unable to open"), std::string::npos);
  EXPECT_NE(error_of("select", {{"db", db_}, {"query", "SELECT 1"}}).find("not loaded"), std::string::npos);
  std::filesystem::create_directories(dir_.path());
  // With the directory back, the load creates a new, empty file, again in WAL mode.
  ok("load", {{"db", db_}});
  EXPECT_TRUE(std::filesystem::exists(file_));
  EXPECT_EQ(select("SELECT count(*) AS n FROM sqlite_master"), Json::parse(R"([{"n":0}])"));
  EXPECT_EQ(journal_mode(file_), "wal");
}

// One statement over many rows: one answer per row, in order; a failing row is
// undone alone (all of its statements) and the others are written.
TEST_F(Sql, BatchAnswersPerRowAndUndoesOnlyTheFailingRow) {
  ok("load", {{"db", db_}});
  exec("CREATE TABLE t (id TEXT PRIMARY KEY, name TEXT NOT NULL); CREATE TABLE log (id TEXT NOT NULL)");
  // Each row runs both statements, with $1 used twice; the log insert succeeds even in rows whose
  // second insert fails, so the log shows whether the whole row was undone.
  const std::string pair = "INSERT INTO log VALUES ($1); INSERT INTO t VALUES ($1, $2)";
  auto answers =
      ok("execute_batch",
         {{"db", db_}, {"query", pair}, {"rows", Json::parse(R"([["a","A"],["b",null],["c","C"],["a","again"]])")}});
  // Trace: row a writes 2; row b fails NOT NULL on name; row c writes 2; the second a fails UNIQUE
  // on id. The batch itself still succeeds, and each failure is an error inside its own row's
  // answer.
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0]["rowsAffected"], 2);
  EXPECT_NE(answers[1].value("error", "").find("NOT NULL"), std::string::npos) << answers[1].dump();
  EXPECT_EQ(answers[2]["rowsAffected"], 2);
  EXPECT_NE(answers[3].value("error", "").find("UNIQUE"), std::string::npos) << answers[3].dump();
  EXPECT_EQ(select("SELECT id FROM log ORDER BY id"), Json::parse(R"([{"id":"a"},{"id":"c"}])"))
      << "the failing rows' first statements were undone with them";
  EXPECT_EQ(select("SELECT id, name FROM t ORDER BY id"),
            Json::parse(R"([{"id":"a","name":"A"},{"id":"c","name":"C"}])"));

  auto update = ok("execute_batch", {{"db", db_},
                                     {"query", "UPDATE t SET name = $1 WHERE id = $2"},
                                     {"rows", Json::parse(R"([["x","a"],["y","gone"]])")}});
  EXPECT_EQ(update[0]["rowsAffected"], 1);
  EXPECT_EQ(update[1]["rowsAffected"], 0) << "a row that matched nothing says so";

  // An empty rows array answers an empty array.
  EXPECT_EQ(ok("execute_batch", {{"db", db_}, {"query", pair}, {"rows", Json::array()}}), Json::array());
  // Bad input is refused whole: nothing of it is written.
  for (const Json& rows : {Json(nullptr), Json("a"), Json::parse(R"([["d","D"],"e"])")})
    error_of("execute_batch", {{"db", db_}, {"query", pair}, {"rows", rows}});
  // A row with too few values fails alone, naming the missing parameter, as an answer rather than
  // a refusal of the batch.
  auto short_row = ok("execute_batch",
                      {{"db", db_}, {"query", "INSERT INTO t VALUES ($1, $2)"}, {"rows", Json::parse(R"([["d"]])")}});
  EXPECT_NE(short_row[0].value("error", "").find("no value for parameter $2"), std::string::npos);
  // Still two rows: the refused batches, the update and the short row added none.
  EXPECT_EQ(select("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":2}])"));
  // A batch on a db never loaded is refused before any row runs.
  EXPECT_NE(error_of("execute_batch",
                     {{"db", "sqlite:" + dir_.path() + "/other.db"}, {"query", pair}, {"rows", Json::array()}})
                .find("not loaded"),
            std::string::npos);
}

// The rows commit together: a deferred foreign key that only the last row
// satisfies holds, as it could not if each row committed on its own.
TEST_F(Sql, BatchRowsShareOneTransaction) {
  ok("load", {{"db", db_}});
  exec(
      "CREATE TABLE parent (id TEXT PRIMARY KEY);"
      "CREATE TABLE child (parent TEXT REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)");
  // Trace: row (p, 0) inserts child p while no parent exists yet; row (p, 1) then inserts parent
  // p. A deferred key is checked at commit, so this holds only if both rows commit together.
  auto answers = ok("execute_batch",
                    {{"db", db_},
                     {"query", "INSERT INTO child SELECT $1 WHERE $2 = 0; INSERT INTO parent SELECT $1 WHERE $2 = 1"},
                     {"rows", Json::parse(R"([["p",0],["p",1]])")}});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[0].contains("error")) << answers.dump();
  EXPECT_EQ(select("SELECT count(*) AS n FROM child"), Json::parse(R"([{"n":1}])"));
  // A row may not end or split the transaction: such a row fails alone.
  auto controls =
      ok("execute_batch",
         {{"db", db_}, {"query", "INSERT INTO parent VALUES ($1); COMMIT"}, {"rows", Json::parse(R"([["q"],["r"]])")}});
  // Each row that tries to COMMIT fails with "not authorized", and its INSERT is undone with it.
  for (const auto& a : controls) EXPECT_NE(a.value("error", "").find("not authorized"), std::string::npos) << a.dump();
  for (const char* control : {"BEGIN", "ROLLBACK", "SAVEPOINT x", "RELEASE batch_row"}) {
    auto one = ok("execute_batch", {{"db", db_},
                                    {"query", std::string("INSERT INTO parent VALUES ('t'); ") + control},
                                    {"rows", Json::parse(R"([[]])")}});
    // Each of the other transaction controls makes its single row fail.
    EXPECT_TRUE(one[0].contains("error")) << control;
  }
  // None of q, r or t was written by the refused rows.
  EXPECT_EQ(select("SELECT count(*) AS n FROM parent WHERE id IN ('q', 'r', 't')"), Json::parse(R"([{"n":0}])"));
  // The connection still takes an ordinary write after the refusals.
  EXPECT_EQ(exec("INSERT INTO parent VALUES ('s')")["rowsAffected"], 1);
}

// Another window's load (which replaces the connection), its writes and a
// close, all sent while a batch is queued, wait for the batch to commit: none
// of them falls inside its transaction or rolls it back.
TEST_F(Sql, NothingCutsIntoARunningBatch) {
  ok("load", {{"db", db_}});
  exec("CREATE TABLE t (x INTEGER NOT NULL); CREATE TABLE other (y)");
  Json rows = Json::array();
  // A 5000-row batch; the commands below are sent right after it, without waiting for it.
  for (int i = 0; i < 5000; ++i) rows.push_back(Json::array({i}));
  std::mutex mutex;
  std::vector<std::string> order;
  std::vector<std::future<Result<Json>>> pending;
  const auto send = [&](const std::string& name, const std::string& command, Json args) {
    auto p = std::make_shared<std::promise<Result<Json>>>();
    pending.push_back(p->get_future());
    // Callbacks may run on other threads than the test's, so the order vector is guarded by the
    // mutex; the promise hands each result back.
    sql_.call(command, args, {"tab-1", "tavrel://localhost/"}, {}, [&, name, p](Result<Json> r) {
      {
        std::lock_guard lock(mutex);
        order.push_back(name);
      }
      p->set_value(std::move(r));
    });
  };
  send("batch", "execute_batch", {{"db", db_}, {"query", "INSERT INTO t VALUES ($1)"}, {"rows", rows}});
  // The load and the write come from a second thread, as another window's would; join makes sure
  // both are queued before the close.
  std::thread other([&] {
    send("load", "load", {{"db", db_}});
    send("write", "execute", {{"db", db_}, {"query", "INSERT INTO other VALUES (1)"}});
  });
  other.join();
  send("close", "close", Json::object());
  for (auto& f : pending) ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  std::vector<Result<Json>> answers;
  for (auto& f : pending) answers.push_back(f.get());
  ASSERT_TRUE(answers[0]);
  EXPECT_EQ(answers[0].value().size(), 5000u);
  for (const auto& a : answers[0].value()) ASSERT_FALSE(a.contains("error")) << a.dump();
  for (std::size_t i = 1; i < answers.size(); ++i) EXPECT_TRUE(answers[i]) << i;
  // Answers arrive in send order, with the batch first and all 5000 of its rows successful.
  EXPECT_EQ(order, (std::vector<std::string>{"batch", "load", "write", "close"}));
  // The close closed everything, so the file is loaded again to count both tables.
  ok("load", {{"db", db_}});
  EXPECT_EQ(select("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":5000}])"));
  EXPECT_EQ(select("SELECT count(*) AS n FROM other"), Json::parse(R"([{"n":1}])"));
}

}  // namespace
