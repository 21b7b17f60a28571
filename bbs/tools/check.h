// gunmo-bbs check: what a BBS directory holds, read as serve would read it,
// with every mistake found one line each: "FILE:LINE: fault: WHAT" or
// "FILE:LINE: warning: WHAT" (FILE without ":LINE" for the file as a whole).
//
// A fault is what would close the shop or keep the BBS from serving what
// it is asked to: a gunmo.mcv that cannot be read, lacks a message or an
// option the shop uses, gives one the wrong number of %s or swallows one
// message into another; a GUNMO.MDF without its Description; an
// SSH_HOST_KEY others may read or that is no Ed25519 key. A warning is what
// the BBS loads and lives with: damaged lines of USERS.TXT, lines of
// BANNED.TXT, ALLOWED.TXT, RLOGIN.TXT and KEYS.TXT that grant or refuse
// nothing, and bans so wide that they shut out a whole provider. serve runs the same check first and refuses to
// start on a fault.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

enum class FindingKind { Fault, Warning };

struct Finding {
  FindingKind kind = FindingKind::Fault;
  std::string file;  // the file's name in the directory, "gunmo.mcv"
  int line = 0;      // from 1; 0 for the file as a whole
  std::string what;
};

// What the BBS is asked to serve: a key for SSH is checked only with SSH.
struct CheckScope {
  bool ssh = true;
};

// Every finding of the directory, file by file, by line.
std::vector<Finding> checkBbsDirectory(const std::filesystem::path& directory,
                                       const CheckScope& scope = {});

// "bbs-data/gunmo.mcv:46: fault: U+2019 has no code page 437 form".
std::string findingText(const std::filesystem::path& directory, const Finding& finding);

bool hasFault(const std::vector<Finding>& findings);

// "bbs-data: 1 fault, 2 warnings" or "bbs-data: no faults, no warnings".
std::string checkSummary(const std::filesystem::path& directory,
                         const std::vector<Finding>& findings);
