#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Publishes the host's ports into the browser's local storage: one SQLite file per page origin in the
// default profile's "Local Storage" folder, key OrvanePluginHost_Port, value the port as UTF-16LE text.
// Runs on the caller's thread; overlapping runs are serialised.

// Writes every port, in order, for every origin of Domains (the trusted domains' delimited text, entries
// separated by ";"). The file of each origin ends up holding the last port. Does nothing for an empty
// list or a missing folder. A file that cannot be opened or written is logged and skipped.
void WriteDomainPorts(std::string_view Domains, const std::vector<std::int32_t>& Ports);

// Whether the local-storage folder exists; logs a warning with the folder when not and LogIfMissing.
bool LocalStorageExists(bool LogIfMissing);

// The local-storage folder of the browser's default profile, with a trailing "/".
std::string LocalStorageFolder();

// The database file of Origin in the local-storage folder; logs it at debug level.
std::string LocalStorageFileName(std::string_view Origin);

// The file stem of Origin: "https://bank.example:0" gives "https_bank.example_0".
std::string OriginToFileName(std::string_view Origin);

// The port's decimal text as UTF-16LE bytes, rendered as uppercase hexadecimal digit pairs.
std::string PortToHexBlob(std::int64_t Port);

// The origins of the domain list, https before http, with malformed entries repaired and logged.
std::vector<std::string> BuildOrigins(std::string_view Domains);

// Writes the ports into the file of one origin, in one transaction. Call inside InitSQLite/FinalizeSQLite.
void WriteOriginPorts(std::string_view Origin, const std::vector<std::int32_t>& Ports);

// Create and destroy the connection shared by one run.
void InitSQLite();
void FinalizeSQLite();

// Opens (creating when missing) FileName on the shared connection; true when it is open afterwards.
bool OpenLocalStorageDB(const std::string& FileName);
