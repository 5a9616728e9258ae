#pragma once
// The database service over SQLite: "sql|load", "sql|execute",
// "sql|execute_batch", "sql|select", "sql|close". Each open connection has a worker thread of its own; calls
// only queue work there, so nothing waits on the caller's thread, and the
// work of one connection runs in the order it was asked for.
//
// Parameters are always bound, never put into the SQL text:
// - `$N` and `?N` take value N of the list (from 1), in every statement;
// - a bare `?` takes the value after the one the previous bare `?` of the
//   whole text took, so "INSERT ... (?); INSERT ... (?)" with [a, b] binds
//   a, then b;
// - in a statement that uses `?N`, every parameter keeps SQLite's own
//   number (a bare `?` there is the largest number before it plus one);
// - a parameter without a value is an error; values left over are not.
// Values: text, numbers, booleans as 0/1, null, arrays and objects as their
// JSON text.
//
// "sql|execute_batch" {db, query, rows}: the query once for each list of
// values in rows, in order, inside one transaction; answers one record per
// row, {rowsAffected, lastInsertId} or {error}. A failing row is undone alone
// and the others are still written. The call fails (and writes nothing) only
// when the transaction itself cannot be begun or committed.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shell/core/service.hpp"
#include "shell/services/command_table.hpp"

namespace tavrel::shell {

class SqlService final : public Service {
 public:
  SqlService();
  ~SqlService() override;
  std::string name() const override { return "sql"; }
  Result<void> init(ServiceEnv& env) override;
  void call(const std::string& command, const Json& args, const Caller& caller, const CallScopes& scopes,
            Reply reply) override;
  std::vector<std::string> commands() const override;

  class Connection;

 private:
  // A command queues its work on its connection's worker and answers from there.
  using Handler = void (SqlService::*)(const Json& args, Reply reply);
  static const CommandTable<Handler>& table();
  void load(const Json& args, Reply reply);
  void execute(const Json& args, Reply reply);
  void select(const Json& args, Reply reply);
  void execute_batch(const Json& args, Reply reply) { run_batch_query(args, std::move(reply)); }
  void run_query(const Json& args, bool rows, Reply reply);
  void run_batch_query(const Json& args, Reply reply);
  void close(const Json& args, Reply reply);
  std::shared_ptr<Connection> find(const std::string& db);

  // Shared with the connections' open step, which unregisters a failed
  // attempt even while the service is going away.
  struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Connection>> open;
  };
  std::shared_ptr<Registry> registry_;
  std::string relative_base_;  // folder for "sqlite:" + a relative path
};

}  // namespace tavrel::shell
