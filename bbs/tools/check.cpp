/*
 * Gathers what is wrong in a BBS directory into one list of findings and turns findings into text.
 * checkBbsDirectory reads the two module files first, then opens the directory for the host key,
 * the address lists, the users and the keys. Its helpers return nothing: they append to one shared
 * vector, so the order of the calls is the order of the findings. A file that cannot be read
 * becomes a finding itself, and the checks after it still run; only a directory that cannot be
 * opened ends the check early.
 */
#include "bbs/tools/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "bbs/defence/ban_list.h"
#include "bbs/defence/list_file.h"
#include "bbs/login/keys_file.h"
#include "bbs/login/users.h"
#include "common/directory_file.h"
#include "common/log_text.h"
#include "common/plural.h"
#include "bbs/rlogin/rlogin_access.h"
#include "bbs/ssh/host_key.h"
#include "bbs/tools/check_lists.h"
#include "bbs/tools/check_messages.h"
#include "host/disk.h"
#include "host/dosname.h"

namespace fs = std::filesystem;

namespace {

// A list the BBS reads as it serves, or why it cannot.
void checkListFile(const HeldDirectory& held, const char* name,
                   const std::function<std::vector<Finding>(std::string_view)>& check,
                   std::vector<Finding>& findings) {
  std::string error;
  std::optional<ListFileText> text = readListFile(held, name, error);
  if (!text) {
    findings.push_back({FindingKind::Warning, name, 0, error + ": the BBS reads nothing from it"});
    return;
  }
  for (Finding& finding : check(text->bytes)) findings.push_back(std::move(finding));
}

// Read as the login reads it; what it cannot read refuses players too.
void checkKeysFile(const fs::path& directory, std::vector<Finding>& findings) {
  std::string error;
  std::optional<DirectoryFileRead> read =
      readDirectoryFile(directory, KEYS_FILE_NAME, KEYS_FILE_LIMIT, error);
  if (!read) {
    findings.push_back({FindingKind::Warning, KEYS_FILE_NAME, 0,
                        error + ": no key lets anyone in, and players without a password are "
                                "refused"});
    return;
  }
  for (Finding& finding : checkKeysList(read->bytes)) findings.push_back(std::move(finding));
}

// Read as the login reads it: its damaged lines claim no name.
void checkUsersFile(const fs::path& directory, std::vector<Finding>& findings) {
  std::string error;
  std::optional<UsersFile> users = UsersFile::load(directory / USERS_FILE_NAME, error);
  if (!users) {
    findings.push_back({FindingKind::Warning, USERS_FILE_NAME, 0, error});
    return;
  }
  if (users->reSaved()) {
    findings.push_back({FindingKind::Warning, USERS_FILE_NAME, 1,
                        "begins with a UTF-8 byte-order mark: an editor saved it as UTF-8, and "
                        "every line with a byte above 127 counts as damaged (change it with "
                        "gunmo-bbs passwd and users, not an editor)"});
  }
  for (const DamagedLine& line : users->damaged()) {
    findings.push_back({FindingKind::Warning, USERS_FILE_NAME, static_cast<int>(line.number),
                        line.why + ": the line is kept as it is and claims no name"});
  }
}

// Reports at most one finding. The status comes first because loadOrMakeHostKey would make a key
// where there is none, and a check must not add files.
void checkHostKey(const fs::path& directory, const HeldDirectory& held,
                  std::vector<Finding>& findings) {
  std::optional<struct stat> status = held.status(SSH_HOST_KEY_FILE_NAME);
  if (!status) return;  // serve --ssh makes one
  // 077 picks the group's and others' bits: 0640 leaves 040, a fault, while 0600 leaves 0. What is
  // no regular file goes on to the loading below.
  if ((status->st_mode & 077) != 0 && S_ISREG(status->st_mode)) {
    char mode[8];
    // 07777 drops the file type from the mode, so at most four octal digits and the final NUL go
    // into the buffer.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status->st_mode & 07777));
    findings.push_back({FindingKind::Fault, SSH_HOST_KEY_FILE_NAME, 0,
                        std::string("others may read the private key (mode ") + mode +
                            "): chmod 600 it, or remove it and let serve --ssh make a new one"});
    return;
  }
  std::string error;
  if (!loadOrMakeHostKey(directory, error)) {
    findings.push_back({FindingKind::Fault, SSH_HOST_KEY_FILE_NAME, 0, error});
  }
}

}  // namespace

std::vector<Finding> checkBbsDirectory(const fs::path& directory, const CheckScope& scope) {
  std::vector<Finding> findings;
  // The module's files as the host finds them: their names in any case.
  RealDisk disk(directory);
  // The returned vector lives until the loop ends, so its findings can be moved out instead of
  // copied.
  for (Finding& finding : checkShopMessageFile(readDosFile(disk, SHOP_MESSAGE_FILE))) {
    findings.push_back(std::move(finding));
  }
  for (Finding& finding : checkDescriptionFile(readDosFile(disk, SHOP_DESCRIPTION_FILE))) {
    findings.push_back(std::move(finding));
  }
  HeldDirectory held(directory);
  if (!held.valid()) {
    // "." stands for the directory itself. Findings of the module files stay in the list ahead of
    // this one.
    findings.push_back({FindingKind::Fault, ".", 0, "the BBS directory cannot be opened"});
    return findings;
  }
  if (scope.ssh) checkHostKey(directory, held, findings);
  // The true asks for the rules of a ban list: an expiry may follow the address, and very wide
  // networks are reported. ALLOWED.TXT passes false.
  checkListFile(held, BANNED_FILE_NAME,
                [](std::string_view text) { return checkAddressList(BANNED_FILE_NAME, text, true); },
                findings);
  checkListFile(held, ALLOWED_FILE_NAME,
                [](std::string_view text) { return checkAddressList(ALLOWED_FILE_NAME, text, false); },
                findings);
  checkListFile(held, RLOGIN_ACCESS_FILE_NAME, checkRloginList, findings);
  checkUsersFile(directory, findings);
  checkKeysFile(directory, findings);
  return findings;
}

std::string findingText(const fs::path& directory, const Finding& finding) {
  // Joining "." to the path would print a stray "/." at its end, so the directory is named alone.
  std::string text = finding.file == "." ? directory.string() : (directory / finding.file).string();
  if (finding.line > 0) text += ':' + std::to_string(finding.line);
  text += finding.kind == FindingKind::Fault ? ": fault: " : ": warning: ";
  // One line on the sysop's terminal, whatever a file put in it.
  return outsideLogText(text + finding.what);
}

bool hasFault(const std::vector<Finding>& findings) {
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding& finding) { return finding.kind == FindingKind::Fault; });
}

std::string checkSummary(const fs::path& directory, const std::vector<Finding>& findings) {
  const auto faults = std::count_if(findings.begin(), findings.end(), [](const Finding& finding) {
    return finding.kind == FindingKind::Fault;
  });
  // With only two kinds, what is no fault is a warning: 3 findings with 1 fault leave 2. The size
  // is made signed first to match the count.
  const auto warnings = static_cast<long long>(findings.size()) - faults;
  // Zero is written as a word, "no faults"; other counts go through counted, as in "1 fault, 2
  // warnings".
  auto many = [](long long count, const char* one, const char* several) {
    return count == 0 ? std::string("no ") + several : counted(count, one, several);
  };
  return directory.string() + ": " + many(faults, "fault", "faults") + ", " +
         many(warnings, "warning", "warnings");
}
