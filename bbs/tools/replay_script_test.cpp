// Runs the real `gunmo-bbs replay` on every script in bbs/testdata/ and
// checks what each script says it expects. Lines of a script read here:
//   # expect {JSON}   a record with these fields comes next, after the one
//                     that matched the expectation before it; a key ending
//                     in "~" asks for a text field that contains the value
//   # never {JSON}    no record of the whole run has these fields
//   # remove FILE     the file is removed from the BBS directory first
// Each script runs on a fresh directory made by `gunmo-bbs init` and must
// exit 0.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bbs/testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<std::string> scriptNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(GUNMO_BBS_TESTDATA)) {
    if (entry.path().extension() == ".script") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Expectations {
  std::vector<std::pair<int, json>> inOrder;  // script line, fragment
  std::vector<std::pair<int, json>> never;
  std::vector<std::string> removed;
};

Expectations readExpectations(const std::string& script) {
  Expectations expectations;
  std::istringstream lines(script);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    for (const char* directive : {"# expect ", "# never "}) {
      if (line.rfind(directive, 0) != 0) continue;
      json fragment = json::parse(line.substr(std::strlen(directive)));
      EXPECT_TRUE(fragment.is_object()) << "line " << number;
      auto& list = directive[2] == 'e' ? expectations.inOrder : expectations.never;
      list.emplace_back(number, fragment);
    }
    if (line.rfind("# remove ", 0) == 0) expectations.removed.push_back(line.substr(9));
  }
  return expectations;
}

bool matches(const json& record, const json& fragment) {
  for (const auto& [key, value] : fragment.items()) {
    bool contains = !key.empty() && key.back() == '~';
    std::string field = contains ? key.substr(0, key.size() - 1) : key;
    if (!record.contains(field)) return false;
    if (!contains) {
      if (record.at(field) != value) return false;
    } else if (!record.at(field).is_string() ||
               record.at(field).get<std::string>().find(value.get<std::string>()) ==
                   std::string::npos) {
      return false;
    }
  }
  return true;
}

class ReplayScript : public ::testing::TestWithParam<std::string> {};

TEST_P(ReplayScript, PrintsWhatItExpects) {
  fs::path script = fs::path(GUNMO_BBS_TESTDATA) / GetParam();
  Expectations expectations = readExpectations(readFile(script));
  ASSERT_FALSE(expectations.inOrder.empty()) << "a script that expects nothing checks nothing";

  TempDir temp;
  fs::path dir = temp.path() / "bbs";
  ProgramRun init = runProgram({"init", "--samples", dir.string()});
  ASSERT_EQ(init.exitStatus, 0) << init.err;
  for (const std::string& name : expectations.removed) fs::remove(dir / name);

  ProgramRun run = runProgram({"replay", "--dir", dir.string(), script.string()});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::vector<json> records = parseJsonLines(run.out);

  size_t next = 0;
  for (const auto& [line, fragment] : expectations.inOrder) {
    while (next < records.size() && !matches(records[next], fragment)) ++next;
    ASSERT_LT(next, records.size()) << GetParam() << " line " << line << ": no record "
                                    << fragment.dump() << " in order; the run printed:\n"
                                    << run.out;
    ++next;
  }
  for (const auto& [line, fragment] : expectations.never) {
    for (const json& record : records) {
      EXPECT_FALSE(matches(record, fragment))
          << GetParam() << " line " << line << ": " << record.dump();
    }
  }
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param.substr(0, info.param.rfind('.'))) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Testdata, ReplayScript, ::testing::ValuesIn(scriptNames()), testName);

}  // namespace
