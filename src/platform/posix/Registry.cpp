// The registry of a prefix: keys and values in an SQLite database (registry.db). Every operation
// is one transaction; WAL with synchronous writes keeps committed changes across a crash, a busy
// timeout lets several processes share the file, and one mutex serialises the threads of this
// process.
#include <sqlite3.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

#include "base/KxError.h"
#include "base/Text.h"
#include "platform/Registry.h"
#include "platform/posix/Prefix.h"
#include "platform/posix/RegistryStore.h"

namespace kx::os {

namespace {

constexpr int kBusyTimeoutMs = 30000;
constexpr size_t kMaxKeyNameLength = 255;
constexpr int kSchemaVersion = 1;

// Names are stored as written and compared through their upper-case form, the way Windows
// compares registry names (and orders subkeys).
std::string Fold(std::string_view name) {
  return UpperCase(name);
}

// A failure of the database during an operation; the public functions turn it into their
// failure result.
class DbError : public Exception {
 public:
  using Exception::Exception;
};

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) Fail();
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) Fail();
    return *this;
  }
  // Byte strings are bound as blobs: names and data are ANSI bytes, not UTF-8.
  Statement& Bind(int index, std::string_view bytes) {
    static const char kEmpty = 0;
    const char* data = bytes.empty() ? &kEmpty : bytes.data();  // never NULL for an empty blob
    if (sqlite3_bind_blob(stmt_, index, data, static_cast<int>(bytes.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
      Fail();
    }
    return *this;
  }

  // True while a row is available.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail();
  }
  void Run() {
    while (Step()) {
    }
  }

  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Bytes(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || size <= 0) return {};
    return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
  }

 private:
  [[noreturn]] void Fail() { throw DbError(sqlite3_errmsg(db_)); }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw DbError(text);
  }
}

// One transaction; rolled back unless committed. Writers take the write lock at the start so
// that the busy timeout, not a failed upgrade, settles contention between processes.
class Transaction {
 public:
  Transaction(sqlite3* db, bool write) : db_(db) { Exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN"); }
  ~Transaction() {
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    Exec(db_, "COMMIT");
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool done_ = false;
};

void CreateSchema(sqlite3* db) {
  // Root keys have parent 0. AUTOINCREMENT keeps ids of deleted keys from being reused, so a
  // handle to a deleted key never reaches a new key of the same name.
  Exec(db,
       "CREATE TABLE keys("
       "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
       "  parent INTEGER NOT NULL,"
       "  name BLOB NOT NULL,"
       "  folded BLOB NOT NULL,"
       "  UNIQUE(parent, folded));"
       "CREATE TABLE vals("
       "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
       "  key INTEGER NOT NULL,"
       "  name BLOB NOT NULL,"
       "  folded BLOB NOT NULL,"
       "  type INTEGER NOT NULL,"
       "  data BLOB NOT NULL,"
       "  UNIQUE(key, folded));");
  for (const RootKey root : kAllRootKeys) {
    Statement(db, "INSERT INTO keys(parent, name, folded) VALUES(0, ?1, ?2)")
        .Bind(1, RootKeyName(root))
        .Bind(2, Fold(RootKeyName(root)))
        .Run();
  }
}

// --- the connection and the open handles

struct OpenKey {
  std::string database;  // the database the key belongs to (KX_PREFIX may change)
  int64_t id = 0;
  bool writable = false;
};

struct State {
  std::mutex mutex;
  sqlite3* db = nullptr;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  std::map<intptr_t, OpenKey> handles;
  intptr_t nextHandle = 1;

  ~State() { CloseDatabase(); }

  void CloseDatabase() {
    if (db != nullptr) sqlite3_close(db);
    db = nullptr;
    path.clear();
  }
};

State& TheState() {
  static State state;
  return state;
}

void SeedValue(sqlite3* db, int64_t key, const char* name, const std::string& text);
int64_t CreatePath(sqlite3* db, int64_t id, const std::vector<std::string>& parts);
int64_t RootId(sqlite3* db, RootKey root);

void InitializeDatabase(sqlite3* db) {
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // WAL needs shared memory; where the file system refuses it the rollback journal stays.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  Exec(db, "PRAGMA synchronous=FULL");
  Transaction tx(db, true);
  Statement version(db, "PRAGMA user_version");
  const int64_t current = version.Step() ? version.Int(0) : 0;
  if (current == 0) {
    CreateSchema(db);
    const int64_t key = CreatePath(db, RootId(db, RootKey::LocalMachine),
                                   {"Software", "Microsoft", "Windows", "CurrentVersion"});
    SeedValue(db, key, "ProgramFilesDir", posix::kProgramFilesDir);
    SeedValue(db, key, "CommonFilesDir", posix::kCommonFilesDir);
    // Keys every Windows installation has, so that a setup never records them as its own.
    CreatePath(db, RootId(db, RootKey::CurrentUser),
               {"Software", "Microsoft", "Windows", "CurrentVersion"});
    CreatePath(db, RootId(db, RootKey::LocalMachine),
               {"System", "CurrentControlSet", "Control", "Session Manager"});
    Exec(db, Format("PRAGMA user_version=%d", kSchemaVersion).c_str());
  } else if (current != kSchemaVersion) {
    throw DbError(Format("unknown registry format %lld", static_cast<long long>(current)));
  }
  tx.Commit();
}

// The connection to the current prefix's database, opened (and created) on first use and
// reopened when the prefix changes or the file was replaced. Caller holds the mutex.
sqlite3* Database(State& state) {
  const std::string path = posix::RegistryDatabasePath();
  struct stat st;
  if (state.db != nullptr && state.path == path && stat(path.c_str(), &st) == 0 &&
      st.st_dev == state.device && st.st_ino == state.inode) {
    return state.db;
  }
  state.CloseDatabase();
  posix::EnsurePrefix();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(
      path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  try {
    if (rc != SQLITE_OK) throw DbError(db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    InitializeDatabase(db);
  } catch (const DbError& e) {
    sqlite3_close(db);
    throw Exception(Format("Cannot open the registry %s: %s", path.c_str(), e.what()));
  }
  if (stat(path.c_str(), &st) != 0) {
    sqlite3_close(db);
    throw Exception(Format("Cannot open the registry %s", path.c_str()));
  }
  state.db = db;
  state.path = path;
  state.device = st.st_dev;
  state.inode = st.st_ino;
  return db;
}

// --- keys and values

// Splits a key path into its names: nothing for a path that starts with "\", holds an empty
// name ("a\\b") or a name longer than Windows allows. One trailing "\" is accepted.
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path) {
  std::vector<std::string> parts;
  if (path.empty()) return parts;
  if (path.back() == '\\') path.remove_suffix(1);
  size_t start = 0;
  while (true) {
    const size_t end = path.find('\\', start);
    const std::string_view part =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part.size() > kMaxKeyNameLength) return std::nullopt;
    parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

int64_t RootId(sqlite3* db, RootKey root) {
  Statement find(db, "SELECT id FROM keys WHERE parent = 0 AND folded = ?1");
  find.Bind(1, Fold(RootKeyName(root)));
  if (find.Step()) return find.Int(0);
  throw DbError("root key missing");
}

std::optional<int64_t> FindChild(sqlite3* db, int64_t parent, const std::string& name) {
  Statement find(db, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
  find.Bind(1, parent).Bind(2, Fold(name));
  if (find.Step()) return find.Int(0);
  return std::nullopt;
}

std::optional<int64_t> FindPath(sqlite3* db, int64_t id, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    const std::optional<int64_t> child = FindChild(db, id, part);
    if (!child) return std::nullopt;
    id = *child;
  }
  return id;
}

int64_t CreatePath(sqlite3* db, int64_t id, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    if (const std::optional<int64_t> child = FindChild(db, id, part)) {
      id = *child;
      continue;
    }
    Statement(db, "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)")
        .Bind(1, id)
        .Bind(2, part)
        .Bind(3, Fold(part))
        .Run();
    id = sqlite3_last_insert_rowid(db);
  }
  return id;
}

bool KeyExists(sqlite3* db, int64_t id) {
  Statement find(db, "SELECT 1 FROM keys WHERE id = ?1");
  find.Bind(1, id);
  return find.Step();
}

std::optional<RegValue> QueryValue(sqlite3* db, int64_t key, const std::string& name) {
  Statement find(db, "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2");
  find.Bind(1, key).Bind(2, Fold(name));
  if (!find.Step()) return std::nullopt;
  return RegValue{static_cast<uint32_t>(find.Int(0)), find.Bytes(1)};
}

// Inserts or replaces a value; a replaced value keeps its name's spelling and its place in the
// enumeration order, as on Windows.
void StoreValue(sqlite3* db, int64_t key, const std::string& name, uint32_t type,
                std::string_view data) {
  Statement(db,
            "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
            "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data")
      .Bind(1, key)
      .Bind(2, name)
      .Bind(3, Fold(name))
      .Bind(4, static_cast<int64_t>(type))
      .Bind(5, data)
      .Run();
}

bool RemoveValue(sqlite3* db, int64_t key, const std::string& name) {
  Statement(db, "DELETE FROM vals WHERE key = ?1 AND folded = ?2")
      .Bind(1, key)
      .Bind(2, Fold(name))
      .Run();
  return sqlite3_changes(db) > 0;
}

void SeedValue(sqlite3* db, int64_t key, const char* name, const std::string& text) {
  StoreValue(db, key, name, RegType::Sz, std::string_view(text.c_str(), text.size() + 1));
}

// Strings are kept the way RegQueryValueExA returns them: with their terminating zero.
std::string NormalizedData(uint32_t type, std::string_view data) {
  std::string stored(data);
  if ((type == RegType::Sz || type == RegType::ExpandSz) &&
      (stored.empty() || stored.back() != '\0')) {
    stored.push_back('\0');
  }
  return stored;
}

// Runs body under the process mutex with the current database; database failures become
// failed. The body must not let a DbError escape half-done work: every body runs in a
// transaction that is rolled back when it throws.
template <typename Result, typename Body>
Result Guarded(Result failed, Body body) {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  sqlite3* db = Database(state);
  try {
    return body(state, db);
  } catch (const DbError&) {
    return failed;
  }
}

// The open key behind a handle when it still belongs to the current database.
const OpenKey* Lookup(State& state, intptr_t handle) {
  const auto it = state.handles.find(handle);
  if (it == state.handles.end() || it->second.database != state.path) return nullptr;
  return &it->second;
}

intptr_t AddHandle(State& state, int64_t id, bool writable) {
  const intptr_t handle = state.nextHandle++;
  state.handles[handle] = OpenKey{state.path, id, writable};
  return handle;
}

}  // namespace

struct RegKeyAccess {
  static RegKey Make(intptr_t handle) {
    RegKey key;
    key.handle_ = handle;
    return key;
  }
  static intptr_t Handle(const RegKey& key) { return key.handle_; }
};

// --- RegKey

void RegKey::Close() {
  if (handle_ == 0) return;
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  state.handles.erase(handle_);
  handle_ = 0;
}

std::optional<RegKey> RegKey::Open(RootKey root, const std::string& path, RegAccess access) {
  const auto parts = SplitKeyPath(path);
  if (!parts) return std::nullopt;
  const std::optional<intptr_t> handle =
      Guarded(std::optional<intptr_t>(), [&](State& state, sqlite3* db) {
        Transaction tx(db, false);
        const std::optional<int64_t> id = FindPath(db, RootId(db, root), *parts);
        tx.Commit();
        if (!id) return std::optional<intptr_t>();
        return std::optional<intptr_t>(AddHandle(state, *id, access == RegAccess::All));
      });
  if (!handle) return std::nullopt;
  return RegKeyAccess::Make(*handle);
}

std::optional<RegKey> RegKey::Create(RootKey root, const std::string& path) {
  const auto parts = SplitKeyPath(path);
  if (!parts) return std::nullopt;
  const std::optional<intptr_t> handle =
      Guarded(std::optional<intptr_t>(), [&](State& state, sqlite3* db) {
        Transaction tx(db, true);
        const int64_t id = CreatePath(db, RootId(db, root), *parts);
        tx.Commit();
        return std::optional<intptr_t>(AddHandle(state, id, true));
      });
  if (!handle) return std::nullopt;
  return RegKeyAccess::Make(*handle);
}

std::optional<RegValue> RegKey::Query(const std::string& name) const {
  return Guarded(std::optional<RegValue>(), [&](State& state, sqlite3* db) {
    const OpenKey* key = Lookup(state, handle_);
    if (key == nullptr) return std::optional<RegValue>();
    Transaction tx(db, false);
    std::optional<RegValue> value = QueryValue(db, key->id, name);
    tx.Commit();
    return value;
  });
}

bool RegKey::Set(const std::string& name, uint32_t type, std::string_view data) {
  return Guarded(false, [&](State& state, sqlite3* db) {
    const OpenKey* key = Lookup(state, handle_);
    if (key == nullptr || !key->writable) return false;
    Transaction tx(db, true);
    if (!KeyExists(db, key->id)) return false;
    StoreValue(db, key->id, name, type, NormalizedData(type, data));
    tx.Commit();
    return true;
  });
}

bool RegKey::DeleteValue(const std::string& name) {
  return Guarded(false, [&](State& state, sqlite3* db) {
    const OpenKey* key = Lookup(state, handle_);
    if (key == nullptr || !key->writable) return false;
    Transaction tx(db, true);
    const bool removed = RemoveValue(db, key->id, name);
    tx.Commit();
    return removed;
  });
}

std::vector<std::string> RegKey::SubKeyNames() const {
  return Guarded(std::vector<std::string>(), [&](State& state, sqlite3* db) {
    std::vector<std::string> names;
    const OpenKey* key = Lookup(state, handle_);
    if (key == nullptr) return names;
    Transaction tx(db, false);
    Statement list(db, "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded");
    list.Bind(1, key->id);
    while (list.Step())
      names.push_back(list.Bytes(0));
    tx.Commit();
    return names;
  });
}

std::vector<std::string> RegKey::ValueNames() const {
  return Guarded(std::vector<std::string>(), [&](State& state, sqlite3* db) {
    std::vector<std::string> names;
    const OpenKey* key = Lookup(state, handle_);
    if (key == nullptr) return names;
    Transaction tx(db, false);
    Statement list(db, "SELECT name FROM vals WHERE key = ?1 ORDER BY id");
    list.Bind(1, key->id);
    while (list.Step())
      names.push_back(list.Bytes(0));
    tx.Commit();
    return names;
  });
}

bool RegDeleteKey(RootKey root, const std::string& path) {
  const auto parts = SplitKeyPath(path);
  if (!parts || parts->empty()) return false;  // a root key cannot be deleted
  return Guarded(false, [&](State&, sqlite3* db) {
    Transaction tx(db, true);
    const std::optional<int64_t> id = FindPath(db, RootId(db, root), *parts);
    if (!id) return false;
    Statement children(db, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    children.Bind(1, *id);
    if (children.Step()) return false;
    Statement(db, "DELETE FROM vals WHERE key = ?1").Bind(1, *id).Run();
    Statement(db, "DELETE FROM keys WHERE id = ?1").Bind(1, *id).Run();
    tx.Commit();
    return true;
  });
}

namespace posix {

bool UpdateRegistryValue(RootKey root, const std::string& path, const std::string& name,
                         const RegValueChange& change) {
  const auto parts = SplitKeyPath(path);
  if (!parts) return false;
  return Guarded(false, [&](State&, sqlite3* db) {
    Transaction tx(db, true);
    const int64_t id = CreatePath(db, RootId(db, root), *parts);
    const std::optional<RegValue> updated = change(QueryValue(db, id, name));
    if (updated) {
      StoreValue(db, id, name, updated->type, NormalizedData(updated->type, updated->data));
    } else {
      RemoveValue(db, id, name);
    }
    tx.Commit();
    return true;
  });
}

}  // namespace posix

}  // namespace kx::os
