#include "shell/services/sql_service.hpp"

#include <pthread.h>
#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "shell/core/context.hpp"
#include "shell/core/runtime.hpp"
#include "shell/services/args.hpp"
#include "shell/services/command_table.hpp"
#include "shell/services/dirs.hpp"
#include "shell/services/paths.hpp"

namespace tavrel::shell {

namespace {

Error sqlite_error(sqlite3* db, int rc) {
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return make_error(std::string(msg) + " (code " + std::to_string(db ? sqlite3_extended_errcode(db) : rc) + ")");
}

// Drops connections on the shared runtime, never on the caller's thread:
// their destructor waits for queued work to finish.
void dispose(std::vector<std::shared_ptr<SqlService::Connection>> conns, std::function<void()> then = {}) {
  Runtime::shared().spawn([conns = std::move(conns), then = std::move(then)]() mutable {
    conns.clear();
    if (then) then();
  });
}

// Moved, not copied: a braced list would keep a copy on the caller's thread,
// and when that copy is the last one the connection's own worker joins itself.
void dispose(std::shared_ptr<SqlService::Connection> conn) {
  std::vector<std::shared_ptr<SqlService::Connection>> one;
  one.push_back(std::move(conn));
  dispose(std::move(one));
}

}  // namespace

class SqlService::Connection {
 public:
  // One command's work on this connection; its answer goes to the command's reply.
  using Work = std::function<Result<Json>(sqlite3* db, const std::string& open_error)>;

  explicit Connection(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "tavrel-sql");
      loop();
    });
  }

  // Runs what is queued, then closes the database.
  ~Connection() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    if (db_) sqlite3_close_v2(db_);
  }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void post(Work work, Reply reply) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({std::move(work), std::move(reply)});
    }
    wake_.notify_one();
  }

  // Queued by every load: closes what this worker has open, then opens the
  // file anew, so a new load still gets a new connection.
  Result<void> open() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    open_error_.clear();
    std::error_code ec;
    const bool memory = path_ == ":memory:";
    const bool existed = memory || std::filesystem::exists(path_, ec);
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      Error e = sqlite_error(db, rc);
      sqlite3_close_v2(db);
      open_error_ = e.message;
      return e;
    }
    db_ = db;
    sqlite3_busy_timeout(db_, 5000);
    // Foreign keys are off by default in SQLite and per connection.
    if (sqlite3_exec(db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr) != SQLITE_OK ||
        (!existed && sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) != SQLITE_OK)) {
      Error e = sqlite_error(db_, sqlite3_errcode(db_));
      sqlite3_close_v2(db_);
      db_ = nullptr;
      open_error_ = e.message;
      return e;
    }
    return {};
  }

  // Counts the loads queued here; guarded by the registry's mutex.
  std::uint64_t loads = 0;

 private:
  void loop() {
    for (;;) {
      Queued next;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      // A command that throws is answered with the error; the worker goes on
      // with the next one.
      next.reply(answer_of([&] { return next.work(db_, open_error_); }));
    }
  }

  std::string path_;
  sqlite3* db_ = nullptr;  // used on the worker only, until the join
  std::string open_error_;
  std::mutex mutex_;
  std::condition_variable wake_;
  struct Queued {
    Work work;
    Reply reply;
  };
  std::deque<Queued> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

namespace {

class Statement {
 public:
  explicit Statement(sqlite3_stmt* s) : s_(s) {}
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3_stmt* s_;
};

bool all_digits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

Result<void> bind_value(sqlite3* db, sqlite3_stmt* stmt, int index, const Json& v) {
  int rc = SQLITE_OK;
  switch (v.type()) {
    case Json::value_t::null:
      rc = sqlite3_bind_null(stmt, index);
      break;
    case Json::value_t::boolean:
      rc = sqlite3_bind_int(stmt, index, v.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      rc = sqlite3_bind_int64(stmt, index, v.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned: {
      const auto u = v.get<std::uint64_t>();
      rc = u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(u))
               : sqlite3_bind_double(stmt, index, static_cast<double>(u));
      break;
    }
    case Json::value_t::number_float:
      rc = sqlite3_bind_double(stmt, index, v.get<double>());
      break;
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case Json::value_t::binary: {
      const auto& b = v.get_binary();
      rc = sqlite3_bind_blob64(stmt, index, b.data(), b.size(), SQLITE_TRANSIENT);
      break;
    }
    default: {
      const std::string s = v.dump(-1, ' ', false, Json::error_handler_t::replace);
      rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) return sqlite_error(db, rc);
  return {};
}

// Binds one statement's parameters (numbering rules in the header).
Result<void> bind_all(sqlite3* db, sqlite3_stmt* stmt, const Json& values, std::size_t& next_bare) {
  const int count = sqlite3_bind_parameter_count(stmt);
  bool native = false;  // the statement uses ?N
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(stmt, i);
    if (name && name[0] == '?') native = true;
  }
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(stmt, i);
    std::size_t value_index = 0;
    std::string shown;
    if (native) {
      value_index = static_cast<std::size_t>(i - 1);
      shown = name ? name : "?" + std::to_string(i);
    } else if (!name) {
      value_index = next_bare++;
      shown = "? number " + std::to_string(value_index + 1);
    } else if (name[0] == '$' && all_digits(name + 1)) {
      const unsigned long n = std::strtoul(name + 1, nullptr, 10);
      if (n == 0) return make_error("parameter $0 does not exist: values count from $1");
      value_index = n - 1;
      shown = name;
    } else {
      return make_error(std::string("unsupported parameter ") + name + ": use $1, $2, ... or ?");
    }
    if (value_index >= values.size())
      return make_error("no value for parameter " + shown + " (" + std::to_string(values.size()) + " given)");
    if (auto r = bind_value(db, stmt, i, values[value_index]); !r) return r;
  }
  return {};
}

Json column_value(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, col);
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, col));
      const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, col));
      Json bytes = Json::array();
      for (std::size_t k = 0; k < n; ++k) bytes.push_back(p[k]);
      return bytes;
    }
    default:
      return nullptr;
  }
}

// Runs every statement of the text in order. Each one commits on its own,
// as SQLite does for a statement outside a transaction.
Result<Json> run_text(sqlite3* db, const std::string& query, const Json& values, bool want_rows) {
  const char* tail = query.data();
  const char* const end = query.data() + query.size();
  std::size_t next_bare = 0;
  std::int64_t affected = 0;
  Json rows = Json::array();
  while (tail < end) {
    sqlite3_stmt* raw = nullptr;
    const char* next = nullptr;
    const int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &raw, &next);
    if (rc != SQLITE_OK) return sqlite_error(db, rc);
    // SQLite stops reading at a NUL; without this the loop would never end.
    if (!raw && next <= tail)
      return make_error("cannot read the query past byte " + std::to_string(tail - query.data()));
    tail = next;
    if (!raw) continue;  // only white space or a comment was left
    Statement stmt(raw);
    if (auto b = bind_all(db, raw, values, next_bare); !b) return b.error();
    const auto total_before = sqlite3_total_changes64(db);
    int step;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
      if (!want_rows) continue;
      Json row = Json::object();
      const int cols = sqlite3_column_count(raw);
      for (int c = 0; c < cols; ++c) row[sqlite3_column_name(raw, c)] = column_value(raw, c);
      rows.push_back(std::move(row));
    }
    if (step != SQLITE_DONE) return sqlite_error(db, step);
    // sqlite3_changes keeps the count of the last INSERT/UPDATE/DELETE, so a
    // statement that changed nothing must not add it again.
    if (sqlite3_total_changes64(db) != total_before) affected += sqlite3_changes64(db);
  }
  if (want_rows) return rows;
  return Json{{"rowsAffected", affected}, {"lastInsertId", static_cast<std::int64_t>(sqlite3_last_insert_rowid(db))}};
}

// A row's own BEGIN, COMMIT, ROLLBACK or SAVEPOINT would end or split the
// batch's transaction; they fail that row instead, when it is prepared.
int refuse_transaction_control(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT ? SQLITE_DENY : SQLITE_OK;
}

// Runs one statement text once per row of values, all inside one transaction,
// and answers per row what "execute" would answer, or {"error": text} for a row
// that failed. A savepoint around each row undoes only that row, so the other
// rows are still written; the transaction commits once, after the last row.
// The connection's worker runs one command at a time, so no other call's
// statement (nor a new load's reopening) can fall inside the transaction.
Result<Json> run_batch(sqlite3* db, const std::string& query, const Json& rows) {
  Json answers = Json::array();
  if (rows.empty()) return answers;
  if (!sqlite3_get_autocommit(db)) return make_error("a transaction is already open on this connection");
  const auto exec = [db](const char* sql) -> Result<void> {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return sqlite_error(db, rc);
    return {};
  };
  // Taken for writing at once: a writer in another process makes it wait
  // (busy timeout) here rather than fail halfway through the rows.
  if (auto begun = exec("BEGIN IMMEDIATE"); !begun) return begun.error();
  const auto abandon = [&](Error e) -> Result<Json> {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return e;
  };
  for (const auto& values : rows) {
    if (auto saved = exec("SAVEPOINT batch_row"); !saved) return abandon(saved.error());
    sqlite3_set_authorizer(db, refuse_transaction_control, nullptr);
    auto done = run_text(db, query, values, false);
    sqlite3_set_authorizer(db, nullptr, nullptr);
    // The transaction is gone: SQLite rolled it back on a hard error, or the
    // row's own text ended it. The earlier rows are not kept either way.
    if (sqlite3_get_autocommit(db))
      return abandon(done ? make_error("a row's statement ended the batch's transaction") : done.error());
    if (done) {
      if (auto released = exec("RELEASE batch_row"); !released) return abandon(released.error());
      answers.push_back(std::move(done.value()));
      continue;
    }
    if (auto undone = exec("ROLLBACK TO batch_row"); !undone) return abandon(undone.error());
    if (auto released = exec("RELEASE batch_row"); !released) return abandon(released.error());
    answers.push_back(Json{{"error", done.error().message}});
  }
  if (auto committed = exec("COMMIT"); !committed) return abandon(committed.error());
  return answers;
}

constexpr std::string_view kPrefix = "sqlite:";

}  // namespace

SqlService::SqlService() : registry_(std::make_shared<Registry>()) {}

SqlService::~SqlService() {
  std::map<std::string, std::shared_ptr<Connection>> open;
  {
    std::lock_guard lock(registry_->mutex);
    open.swap(registry_->open);
  }
  open.clear();
}

Result<void> SqlService::init(ServiceEnv& env) {
  // The runtime exists from here on; replies of dropped connections run there.
  (void)Runtime::shared();
  if (env.package && !env.package->identifier.empty())
    relative_base_ = resolve_directories(env.package->identifier).get("AppData").value();
  return {};
}

std::shared_ptr<SqlService::Connection> SqlService::find(const std::string& db) {
  std::lock_guard lock(registry_->mutex);
  const auto it = registry_->open.find(db);
  return it == registry_->open.end() ? nullptr : it->second;
}

const CommandTable<SqlService::Handler>& SqlService::table() {
  static const CommandTable<Handler> t("sql", {
                                                  {"close", &SqlService::close},
                                                  {"execute", &SqlService::execute},
                                                  {"execute_batch", &SqlService::execute_batch},
                                                  {"load", &SqlService::load},
                                                  {"select", &SqlService::select},
                                              });
  return t;
}

std::vector<std::string> SqlService::commands() const { return table().names(); }

void SqlService::call(const std::string& command, const Json& args, const Caller&, const CallScopes&, Reply reply) {
  auto handler = table().find(command);
  if (!handler) return reply(handler.error());
  (this->*handler.value())(args, std::move(reply));
}

void SqlService::execute(const Json& args, Reply reply) { run_query(args, false, std::move(reply)); }

void SqlService::select(const Json& args, Reply reply) { run_query(args, true, std::move(reply)); }

void SqlService::load(const Json& a, Reply reply) {
  auto db = args::text(a, "db");
  if (!db) return reply(db.error());
  const std::string& text = db.value();
  if (text.compare(0, kPrefix.size(), kPrefix) != 0 || text.size() == kPrefix.size())
    return reply(make_error("unsupported database " + text + ": expected sqlite:<path>"));
  std::string path = text.substr(kPrefix.size());
  // SQLite would open the path cut short at a NUL.
  if (!paths::is_clean_text(path)) return reply(make_error("forbidden path: " + paths::shown(path)));
  if (path != ":memory:" && !paths::is_absolute(path)) {
    if (relative_base_.empty()) return reply(make_error("database path must be absolute: " + path));
    path = relative_base_ + "/" + path;
  }

  std::shared_ptr<Connection> conn;
  std::uint64_t load_number = 0;
  {
    // Registered at once: calls made after this load queue behind its open.
    // A text already open keeps its worker: what was queued before runs on the
    // old connection, then this load's open replaces it, in call order, with
    // no thread to start or join.
    std::lock_guard lock(registry_->mutex);
    auto& slot = registry_->open[text];
    if (!slot) slot = std::make_shared<Connection>(path);
    conn = slot;
    load_number = ++conn->loads;
  }

  Connection* raw = conn.get();
  std::weak_ptr<Registry> weak = registry_;
  conn->post(
      [weak, raw, text, load_number](sqlite3*, const std::string&) -> Result<Json> {
        auto opened = raw->open();
        if (opened) return Json(text);
        // Unregister only when no later load is queued behind this one, and only
        // our own worker; a close and a new load may already have replaced it.
        std::shared_ptr<Connection> failed;
        if (auto registry = weak.lock()) {
          std::lock_guard lock(registry->mutex);
          const auto it = registry->open.find(text);
          if (it != registry->open.end() && it->second.get() == raw && raw->loads == load_number) {
            failed = std::move(it->second);
            registry->open.erase(it);
          }
        }
        if (failed) dispose(std::move(failed));
        return opened.error();
      },
      std::move(reply));
}

namespace {
// SQLite reads a text only up to a NUL: what follows would be dropped unseen.
Result<std::string> query_text(const Json& a) {
  auto query = args::text(a, "query");
  if (!query) return query;
  if (const auto nul = query.value().find('\0'); nul != std::string::npos)
    return make_error("the query holds a NUL character at byte " + std::to_string(nul));
  return query;
}
}  // namespace

void SqlService::run_query(const Json& a, bool rows, Reply reply) {
  auto db = args::text(a, "db");
  if (!db) return reply(db.error());
  auto query = query_text(a);
  if (!query) return reply(query.error());
  Json values = Json::array();
  if (a.contains("values") && !a["values"].is_null()) {
    if (!a["values"].is_array()) return reply(make_error("argument values must be a list"));
    values = a["values"];
  }
  auto conn = find(db.value());
  if (!conn) return reply(make_error("database " + db.value() + " is not loaded"));
  conn->post(
      [query = std::move(query.value()), values = std::move(values), rows](
          sqlite3* handle, const std::string& open_error) -> Result<Json> {
        if (!handle) return make_error(open_error);
        return run_text(handle, query, values, rows);
      },
      std::move(reply));
}

void SqlService::run_batch_query(const Json& a, Reply reply) {
  auto db = args::text(a, "db");
  if (!db) return reply(db.error());
  auto query = query_text(a);
  if (!query) return reply(query.error());
  if (!a.contains("rows") || !a["rows"].is_array())
    return reply(make_error("argument rows must be a list of value lists"));
  Json rows = a["rows"];
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!rows[i].is_array() && !rows[i].is_null())
      return reply(make_error("row " + std::to_string(i) + " of rows must be a list of values"));
  for (auto& row : rows)
    if (row.is_null()) row = Json::array();
  auto conn = find(db.value());
  if (!conn) return reply(make_error("database " + db.value() + " is not loaded"));
  conn->post(
      [query = std::move(query.value()), rows = std::move(rows)](sqlite3* handle,
                                                                 const std::string& open_error) -> Result<Json> {
        if (!handle) return make_error(open_error);
        return run_batch(handle, query, rows);
      },
      std::move(reply));
}

void SqlService::close(const Json& a, Reply reply) {
  if (a.is_object() && a.contains("db") && !a["db"].is_null() && !a["db"].is_string())
    return reply(make_error("argument db must be text"));
  std::vector<std::shared_ptr<Connection>> closing;
  {
    std::lock_guard lock(registry_->mutex);
    auto& open = registry_->open;
    if (const auto db = args::opt_text(a, "db")) {
      if (auto it = open.find(*db); it != open.end()) {
        closing.push_back(std::move(it->second));
        open.erase(it);
      }
    } else {
      for (auto& [_, c] : open) closing.push_back(std::move(c));
      open.clear();
    }
  }
  if (closing.empty()) return reply(Json(false));
  // Answer once the queued work has run and the files are closed.
  dispose(std::move(closing), [reply = std::move(reply)] { reply(Json(true)); });
}

}  // namespace tavrel::shell
