/*
 * Gives each audit test a private folder that lives as long as the object, and a ready record of a
 * level change to append.
 */
#pragma once

#include "audit/AuditRecord.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// A folder of the test's own under the temporary folder, removed with everything in it at the end.
class CAuditTestFolder
{
public:
    CAuditTestFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "varno-audit-XXXXXX").string();
        // mkdtemp fills in the X's in place and makes the folder, so the name is kept only once
        // the folder exists.
        if (::mkdtemp(pattern.data()) != nullptr)
            folder = pattern;
    }
    ~CAuditTestFolder()
    {
        std::error_code ignored;
        // Gives the owner full rights again, without which the contents could not be removed.
        // Errors go into a variable, since a destructor must not throw.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(folder, ignored);
    }
    // A copy would remove the same folder a second time, while the other object still used it.
    CAuditTestFolder(const CAuditTestFolder&) = delete;
    CAuditTestFolder& operator=(const CAuditTestFolder&) = delete;

    std::string Path(const std::string& name) const { return folder + "/" + name; }
    const std::string& Folder() const { return folder; }

private:
    std::string folder;
};

// A command as the shell tool records it.
inline varno::AuditRecord LevelRecord(int before, int after)
{
    varno::AuditRecord record;
    record.source = "cli";
    record.who = "operator";
    record.port = "/dev/ttyUSB0";
    record.version = "3.8";
    record.action = "set level";
    record.line = "!L" + std::to_string(after);
    record.before = std::to_string(before);
    record.after = std::to_string(after);
    record.result = "acknowledged";
    record.answer = "ACK L";
    return record;
}
