/*
 * Prepares one SQL statement on an open connection, runs it with string parameters and hands its
 * result back as strings. The constructor prepares once, run() can then bind and execute
 * repeatedly, and rows() belongs after a run() of a statement that returns rows. All of them work
 * on the one statement handle, which the object owns and closes, so copying is ruled out.
 */
#pragma once
// The floor of the close benchmarks: a prepared statement run straight on the
// MariaDB C library, with text parameters and text results.

#include <mysql.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

struct BareStmt {
    MYSQL_STMT *stmt;
    BareStmt(MYSQL *m, const char *sql) : stmt(mysql_stmt_init(m))
    {
        if (mysql_stmt_prepare(stmt, sql, std::strlen(sql)) != 0)
            throw std::runtime_error(mysql_stmt_error(stmt));
    }
    ~BareStmt() { mysql_stmt_close(stmt); }
    BareStmt(const BareStmt &) = delete;
    BareStmt &operator=(const BareStmt &) = delete;

    // The binds hold only pointers into params, so the by-value copy keeps the strings in place
    // until the execute has read them.
    void run(std::vector<std::string> params)
    {
        std::vector<MYSQL_BIND> binds(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            // Zeroed, the bind has no length or null pointer, so the client library takes the
            // length from buffer_length.
            std::memset(&binds[i], 0, sizeof(MYSQL_BIND));
            binds[i].buffer_type = MYSQL_TYPE_STRING;
            binds[i].buffer = params[i].data();
            binds[i].buffer_length = params[i].size();
        }
        if (!binds.empty())
            mysql_stmt_bind_param(stmt, binds.data());
        if (mysql_stmt_execute(stmt) != 0)
            throw std::runtime_error(mysql_stmt_error(stmt));
    }

    // Rows of text columns (at most 255 bytes each).
    std::vector<std::vector<std::string>> rows()
    {
        mysql_stmt_store_result(stmt);
        const unsigned n = mysql_stmt_field_count(stmt);
        std::vector<std::vector<std::string>> out;
        std::vector<MYSQL_BIND> binds(n);
        std::vector<std::array<char, 256>> buf(n);
        std::vector<unsigned long> len(n);
        // my_bool is a char type, so each element has an address to bind, which vector<bool> could
        // not give.
        std::vector<my_bool> null(n);
        for (unsigned c = 0; c < n; ++c) {
            std::memset(&binds[c], 0, sizeof(MYSQL_BIND));
            binds[c].buffer_type = MYSQL_TYPE_STRING;
            binds[c].buffer = buf[c].data();
            binds[c].buffer_length = 256;
            binds[c].length = &len[c];
            binds[c].is_null = &null[c];
        }
        mysql_stmt_bind_result(stmt, binds.data());
        while (mysql_stmt_fetch(stmt) == 0) {
            std::vector<std::string> row;
            for (unsigned c = 0; c < n; ++c)
                row.emplace_back(null[c] ? std::string() : std::string(buf[c].data(), len[c]));
            out.push_back(row);
        }
        mysql_stmt_free_result(stmt);
        return out;
    }

    unsigned long long insertId() const { return mysql_stmt_insert_id(stmt); }
};
