// Shared by the two halves of the manifest reader: the failure that ends a read, and the three
// ways a key is read (required, optional, lenient) on toml11's value tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <toml.hpp>

#include "mod_package.h"

namespace ZandrelV4::manifest {

// Thrown at the first violation; read_manifest turns it into "<path>: <message>".
struct Failure {
  std::string message;
};

[[noreturn]] inline void fail(std::string message) { throw Failure{std::move(message)}; }

// Where a key sits, for messages about missing keys and wrong types: "" for the top level, else
// the table array's name.
struct Where {
  std::string_view table;
};

bool has_key(const toml::value& table, std::string_view key);
// Keys of a table in byte-wise order (the TOML library keeps no order).
std::vector<std::string> sorted_keys(const toml::value& table);

std::string required_string(const toml::value& t, std::string_view key, Where where);
std::string optional_string(const toml::value& t, std::string_view key, std::string def,
                            Where where);
std::string lenient_string(const toml::value& t, std::string_view key, std::string def);
int64_t required_int(const toml::value& t, std::string_view key, Where where);
int64_t lenient_int(const toml::value& t, std::string_view key, int64_t def);
bool required_bool(const toml::value& t, std::string_view key, Where where);
bool lenient_bool(const toml::value& t, std::string_view key, bool def);
// An array of tables; empty when absent.
std::vector<toml::value> optional_tables(const toml::value& t, std::string_view key, Where where);
const toml::value& required_table(const toml::value& t, std::string_view key, Where where);
std::vector<std::string> string_array(const toml::value& t, std::string_view key, Where where);

// The condition keys of one table (when_option / when_value, when) into `out`, checked against
// the options of `feature`.
void read_conditions(const toml::value& table, const ModPackage& package,
                     const std::string& feature, ModConditions& out, std::string_view context);

// An integer option of `feature`, or null.
const ModOption* integer_option(const ModPackage& package, const std::string& feature,
                                const std::string& option);

// One line for a TOML library error about document `name`: its first line and, when the
// excerpt shows one, the line number where parsing stopped.
std::string toml_error_line(const std::string& what, const std::string& name);

// Continues the read with patches, overlays, plug-ins and derived discs.
void read_patch_tables(const toml::value& root, ModPackage& package, bool feature_style);

}  // namespace ZandrelV4::manifest
