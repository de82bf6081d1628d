// A thin layer over SQLite's C interface: a connection and prepared statements whose values are
// always bound, never spliced into SQL text, and SQLite's failures as exceptions of one type
// inside the catalogue (the public interface turns them into a Failure).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace veld::catalogue::sql {

// A failed SQLite call: its primary result code and SQLite's words.
class Error : public std::runtime_error {
public:
    Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }
    int primary() const { return code_ & 0xFF; }

private:
    int code_;
};

class Statement;

class Db {
public:
    Db() = default;
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Opens the file as SQLite opens a file (no URI names); `create` makes it when it is missing.
    // Throws Error when it cannot be opened.
    void open(const std::string& path, bool write, bool create);
    sqlite3* handle() const { return db_; }

    // Runs statements without parameters.
    void exec(const char* sql);
    // The value of a statement that gives one integer (a PRAGMA, a count).
    std::int64_t integer(const char* sql);
    [[noreturn]] void fail(int code) const;

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(Db& db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1; each binder returns the statement for chaining.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind_null(int index);
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind_null(index);
    }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, unsigned value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, std::uint64_t value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }

    // One step: true while a row is there.
    bool step();
    // Runs to the end (a statement that gives no rows) and resets, keeping the bindings.
    void run();
    void reset();

    bool null(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optional_text(int column) const;
    std::optional<std::int64_t> optional_integer(int column) const;

private:
    Db& db_;
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace veld::catalogue::sql
