/*
 * Turns what the parsers of the address lists, the rlogin list and the keys file make of a text
 * into warnings. Each function takes text already read and touches no file, so the caller reports
 * a file that cannot be read. The parsers decide what is malformed; the code here adds the effect
 * on the BBS and, for bans, looks at the width of the network.
 */
#include "bbs/tools/check_lists.h"

#include "bbs/defence/address_list.h"
#include "bbs/login/keys_file.h"
#include "common/plural.h"
#include "bbs/rlogin/rlogin_access.h"

namespace {

constexpr const char* KEYS_DAMAGE_EFFECT =
    "it lets no one in, and while it is there players without a password are refused";

std::string addressCount(int freeBits) {
  // A 64-bit one cannot be shifted by 64 or more, so such counts stay a power: an IPv6 /32 leaves
  // 96 free bits, "2^96 addresses".
  if (freeBits >= 64) return "2^" + std::to_string(freeBits) + " addresses";
  return counted(static_cast<int64_t>(uint64_t{1} << freeBits), "address", "addresses");
}

}  // namespace

std::vector<Finding> checkAddressList(const char* file, std::string_view text, bool withExpiry) {
  std::vector<Finding> findings;
  // The position in this vector gives the line number, so the parser must return an item for blank
  // and comment lines too.
  std::vector<ListLine> lines = parseList(text, withExpiry);
  const bool bans = withExpiry;
  for (size_t at = 0; at < lines.size(); ++at) {
    const int line = static_cast<int>(at) + 1;
    if (lines[at].kind == ListLineKind::Malformed) {
      findings.push_back({FindingKind::Warning, file, line,
                          std::string("is not ADDRESS[/BITS]") +
                              (withExpiry ? " [until=YYYY-MM-DDTHH:MM:SSZ]" : "") +
                              " [# reason]: it " + (bans ? "bans" : "allows") + " nothing"});
      continue;
    }
    // Width matters for bans only: a wide network in ALLOWED.TXT gives no finding.
    if (!bans || lines[at].kind != ListLineKind::Entry) continue;
    const Network& network = lines[at].entry.network;
    if (isWideNetwork(network)) {
      findings.push_back({FindingKind::Warning, file, line,
                          "bans " + networkText(network) + ", " +
                              addressCount((network.base.v4 ? 32 : 128) - network.bits) +
                              ": more than one provider's callers"});
    }
  }
  return findings;
}

std::vector<Finding> checkRloginList(std::string_view text) {
  std::vector<Finding> findings;
  for (const RloginProblem& problem : parseRloginAccess(text).problems) {
    findings.push_back({FindingKind::Warning, RLOGIN_ACCESS_FILE_NAME, problem.line,
                        problem.why + ": it lets no front BBS in"});
  }
  return findings;
}

std::vector<Finding> checkKeysList(std::string_view text) {
  std::vector<Finding> findings;
  for (const KeyDamage& damage : parseKeysFile(text).damaged) {
    findings.push_back({FindingKind::Warning, KEYS_FILE_NAME, static_cast<int>(damage.line),
                        damage.why + ": " + KEYS_DAMAGE_EFFECT});
  }
  return findings;
}
